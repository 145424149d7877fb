// What the tests of both parameter dialogs do alike: their input, and
// their stored pictures.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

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
