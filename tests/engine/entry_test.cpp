// The entry point: dispatch, result codes, the parameter block and the
// preference that picks the dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "test_host.h"
#include "toolbox_control/managers.h"
#include "toolbox_control/screen.h"

namespace {

// Installs a one-byte preference, replacing whatever an earlier test left: in these tests 0
// selects the plain dialog and 1 the preview dialog.
void set_preview_preference(uint8_t value) {
    toolbox::set_resource(FourCC("WPRF"), 16000, {value});
}

class EntryPoint : public ::testing::Test {
   protected:
    // A screen for the plain dialog, which these tests cancel at once.
    void SetUp() override {
        toolbox::reset_memory_counters();
        std::string error;
        ASSERT_TRUE(toolbox::open_screen(toolbox::ScreenOptions{}, &error)) << error;
    }
    // Resources are not owned by the fixture, so the preference goes back to 0 here. That also
    // restores it after the test that removes it.
    void TearDown() override {
        toolbox::reset_memory_counters();
        set_preview_preference(0);
        toolbox::close_screen();
    }
    // The Escape is queued before the call because the dialog runs inside it. An empty queue
    // afterwards shows that something read the key; discarding the input keeps an unread key from
    // reaching a later dialog.
    int16_t cancelled_plain_dialog() {
        toolbox::post_key(kEscapeChar);
        int16_t result = host.call(kSelectorParameters);
        EXPECT_EQ(toolbox::pending_input(), 0u) << "no dialog ran";
        toolbox::discard_input();
        return result;
    }
    TestHost host;
};

}  // namespace

TEST_F(EntryPoint, SelectorsAndTheirResults) {
    struct Case {
        int16_t selector;
        int16_t result;
    };
    // Negative values and both ends of int16_t are included, so a check of the upper bound alone
    // would not pass.
    const Case cases[] = {
        {0, 0},
        {6, kErrBadSelector},
        {7, kErrBadSelector},
        {-1, kErrBadSelector},
        {-32768, kErrBadSelector},
        {32767, kErrBadSelector},
    };
    for (const Case& c : cases) EXPECT_EQ(host.call(c.selector), c.result) << c.selector;
}

TEST_F(EntryPoint, FirstCallCreatesTheBlockWithDefaults) {
    // Selectors 6 and -1 are rejected, yet the block must exist afterwards: it is created before
    // the selector is judged.
    for (int16_t selector : {0, 6, -1}) {
        TestHost fresh;
        fresh.call(selector);
        ASSERT_NE(fresh.record.paramHandle, nullptr) << selector;
        EXPECT_EQ(GetHandleSize(fresh.record.paramHandle), 52);
        EXPECT_EQ(fresh.params()->amount, 10);
        EXPECT_EQ(fresh.params()->ridges, 5);
        EXPECT_EQ(fresh.params()->style, 2);
        EXPECT_FALSE(toolbox::handle_locked(fresh.record.paramHandle));
    }
}

TEST_F(EntryPoint, KeepsTheHostsBlock) {
    // All three values differ from the defaults 10, 5 and 2, so a block that was filled in again
    // would show.
    host.set_params(-40, 12, 0);
    Handle h = host.record.paramHandle;
    EXPECT_EQ(host.call(kSelectorAbout), 0);
    EXPECT_EQ(host.record.paramHandle, h);
    EXPECT_EQ(host.params()->amount, -40);
    EXPECT_EQ(host.params()->ridges, 12);
    EXPECT_EQ(host.params()->style, 0);
}

TEST_F(EntryPoint, NoMemoryForTheBlockRunsNoHandler) {
    for (int16_t selector : {0, 2, 3, 9}) {
        TestHost fresh;
        int64_t live = toolbox::live_blocks();
        toolbox::fail_nth_allocation(1);
        // The failed allocation outranks the selector: even 9 gives memFullErr here, not
        // kErrBadSelector.
        EXPECT_EQ(fresh.call(selector), memFullErr) << selector;
        EXPECT_EQ(fresh.record.paramHandle, nullptr);
        EXPECT_EQ(toolbox::live_blocks(), live);
        EXPECT_TRUE(fresh.queries.empty()) << "a handler ran for selector " << selector;
    }
}

TEST_F(EntryPoint, ResultIsResetOnEveryCall) {
    EXPECT_EQ(host.call(-1), kErrBadSelector);
    EXPECT_EQ(host.call(kSelectorAbout), 0);
}

TEST_F(EntryPoint, PreferenceChoosesTheDialog) {
    // The plain dialog runs at once; the preview dialog waits for the first
    // Continue, where it is cancelled here.
    set_preview_preference(0);
    EXPECT_EQ(cancelled_plain_dialog(), kResultStopped);
    set_preview_preference(1);
    // No key is queued, so both calls must return without running a dialog; they only leave one
    // pending.
    EXPECT_EQ(host.call(kSelectorParameters), 0);
    EXPECT_EQ(host.call(kSelectorParameters), 0);
    // The pending preview dialog runs in place of the first tile.
    EXPECT_EQ(host.call(kSelectorPrepare), 0);
    EXPECT_EQ(host.call(kSelectorStart), 0);
    // Copied before Continue, which empties the record's rectangles when the dialog is cancelled.
    Rect src = host.record.srcRect;
    host.deliver_buffers();
    toolbox::post_key(kEscapeChar);
    EXPECT_EQ(host.call(kSelectorContinue), kResultStopped);
    EXPECT_EQ(toolbox::pending_input(), 0u) << "no dialog ran";
    EXPECT_TRUE(std::all_of(host.dst.begin(), host.dst.end(), [](uint8_t b) { return b == 0xEE; }))
        << "a tile was rendered";
    // Cancelling leaves an empty rectangle: top, left and right stay and bottom moves up to top.
    // That equality is what ends a host's tile loop, and the destination and mask rectangles must
    // agree with it.
    EXPECT_EQ(host.record.srcRect.top, src.top);
    EXPECT_EQ(host.record.srcRect.left, src.left);
    EXPECT_EQ(host.record.srcRect.right, src.right);
    EXPECT_EQ(host.record.srcRect.bottom, src.top);
    EXPECT_EQ(host.record.dstRect.bottom, host.record.dstRect.top);
    EXPECT_EQ(std::memcmp(&host.record.maskArea, &host.record.srcRect, sizeof(Rect)), 0);
    EXPECT_EQ(host.call(kSelectorFinish), 0);
    // The Continue that ran the dialog cleared it: the next run renders.
    set_preview_preference(0);
    EXPECT_EQ(host.run(), 0);
    EXPECT_FALSE(host.resamples.empty());
}

TEST_F(EntryPoint, MissingPreferenceMeansThePlainDialog) {
    toolbox::remove_resource(FourCC("WPRF"), 16000);
    EXPECT_EQ(cancelled_plain_dialog(), kResultStopped);
}

TEST_F(EntryPoint, PreferenceResourceIsReleased) {
    set_preview_preference(1);
    // This first call allocates the parameter block, so the count read next already includes it.
    // Otherwise Parameters would add the block and hide whether the preference resource was
    // released.
    host.call(kSelectorAbout);
    int64_t live = toolbox::live_blocks();
    host.call(kSelectorParameters);
    EXPECT_EQ(toolbox::live_blocks(), live);
    EXPECT_EQ(toolbox::bad_releases(), 0);
    // The pending preview dialog runs (and is cancelled) at the next Continue.
    toolbox::post_key(kEscapeChar);
    EXPECT_EQ(host.run(), kResultStopped);
}
