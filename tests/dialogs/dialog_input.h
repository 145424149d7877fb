// What the tests of both parameter dialogs do alike: their input, and
// their stored pictures.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "toolbox_control/screen.h"

// Types into the amount field, whose text is selected when the dialog
// opens, then Tab to the ridges (all selected), types there, and Return.
inline void post_fields_and_return(const std::string& amount, const std::string& ridges) {
    toolbox::post_text(amount);
    toolbox::post_key(kTabChar);
    toolbox::post_text(ridges);
    toolbox::post_key(kReturnChar);
}

// Compares a screenshot with the stored picture; ONDULE_UPDATE_PICTURES=1
// stores it instead, after a deliberate change of the dialog's look.
inline void expect_as_stored(const std::string& shot, const std::string& stored) {
    if (std::getenv("ONDULE_UPDATE_PICTURES")) {
        std::ifstream in(shot, std::ios::binary);
        std::ofstream(stored, std::ios::binary) << in.rdbuf();
    }
    std::ifstream a(shot, std::ios::binary), b(stored, std::ios::binary);
    ASSERT_TRUE(b) << "no stored picture " << stored;
    std::string got((std::istreambuf_iterator<char>(a)), {});
    std::string want((std::istreambuf_iterator<char>(b)), {});
    EXPECT_TRUE(got == want) << "the dialog looks different: compare " << shot << " with "
                             << stored;
}

// Item lists as the resource file lays them out (toolbox/dialogs.h), for
// templates damaged on purpose: where an item starts.
inline size_t item_offset(const std::vector<uint8_t>& list, int item) {
    size_t at = 2;
    for (int i = 1; i < item; ++i) {
        at += 4 + 8 + 1;
        at += 1 + list[at];
        at += at & 1;
    }
    return at;
}

// The item list with one item's rectangle replaced.
inline std::vector<uint8_t> item_list_with_box(const std::vector<uint8_t>& list, int item,
                                               Rect box) {
    std::vector<uint8_t> out = list;
    std::memcpy(out.data() + item_offset(out, item) + 4, &box, sizeof box);
    return out;
}

// The item list with one item's type byte (kind, +128 when disabled) replaced.
inline std::vector<uint8_t> item_list_with_type(const std::vector<uint8_t>& list, int item,
                                                uint8_t type) {
    std::vector<uint8_t> out = list;
    out[item_offset(out, item) + 4 + 8] = type;
    return out;
}

// The item list cut after its first `count` items.
inline std::vector<uint8_t> item_list_cut(const std::vector<uint8_t>& list, int count) {
    std::vector<uint8_t> out(list.begin(), list.begin() + long(item_offset(list, count + 1)));
    const int16_t countLess1 = int16_t(count - 1);
    std::memcpy(out.data(), &countLess1, sizeof countLess1);
    return out;
}
