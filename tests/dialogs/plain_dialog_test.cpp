// The plain parameters dialog and the utilities it rests on, driven with
// scripted input on the headless screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "dialog_input.h"
#include "ondule_dialog_items.h"
#include "test_host.h"
#include "toolbox_control/managers.h"
#include "toolbox_control/screen.h"

namespace {

constexpr int16_t kPlainDialog = 16252;

// Where the front window's content starts, seen from the host's side while
// the dialog is up (null events reach the host's event routine), and the
// windows whose update events the host was handed.
Point gDialogOrigin;
int gHostEvents = 0;
std::vector<intptr_t> gUpdatesHandedOver;
void capture_dialog_origin(EventRecord* event) {
    ++gHostEvents;
    if (event && event->what == updateEvt) gUpdatesHandedOver.push_back(event->message);
    GrafPtr saved;
    GetPort(&saved);
    SetPort(FrontWindow());
    Point p{0, 0};
    LocalToGlobal(&p);
    gDialogOrigin = p;
    SetPort(saved);
}

class PlainDialog : public ::testing::Test {
   protected:
    void SetUp() override {
        open(1024, 768);
        toolbox::set_resource(FourCC("WPRF"), 16000, {0});
        host.set_params(10, 5, kStyleDiagonalShift);
        host.record.eventCallback = capture_dialog_origin;
        gHostEvents = 0;
        gUpdatesHandedOver.clear();
    }
    void TearDown() override { toolbox::close_screen(); }

    void open(int width, int height) {
        toolbox::ScreenOptions options;
        options.width = width;
        options.height = height;
        std::string error;
        ASSERT_TRUE(toolbox::open_screen(options, &error)) << error;
        toolbox::reset_beep_count();
    }

    // Runs the Parameters phase on the input queued so far.
    int16_t run_dialog() {
        int16_t result = host.call(kSelectorParameters);
        EXPECT_EQ(toolbox::pending_input(), 0u) << "the dialog closed before its input ran out";
        toolbox::discard_input();
        return result;
    }

    // A point inside an item of the plain dialog, in global coordinates.
    Point item_centre(int16_t top, int16_t left, int16_t bottom, int16_t right) const {
        // 350 x 186 on 1024 x 768: left (1024 - 350) / 2, top (768 - 186 - 20) / 3 + 20.
        return Point{int16_t(207 + (top + bottom) / 2), int16_t(337 + (left + right) / 2)};
    }

    TestHost host;
};

std::vector<uint8_t> dialog_template(int16_t width, int16_t height) {
    Handle h = GetResource(FourCC("DLOG"), kPlainDialog);
    std::vector<uint8_t> bytes(*h, *h + GetHandleSize(h));
    ReleaseResource(h);
    Rect bounds{0, 0, height, width};
    std::memcpy(bytes.data(), &bounds, sizeof bounds);
    return bytes;
}

// Saves the screen round the dialog once, at the first event the host sees.
struct Snap {
    static void on_event(EventRecord*) {
        if (taken) return;
        taken = true;
        std::string error;
        const Rect area{182, 330, 400, 694};  // the dialog with its frame
        saved = toolbox::save_screen_png(path, area, &error);
    }
    static inline bool taken = false, saved = false;
    static inline std::string path;
};

}  // namespace

TEST_F(PlainDialog, IsCentredOnTheScreen) {
    // 300 x 200 on 640 x 480 ends at (106, 170); 700 x 500 at (7, -30),
    // since (480 - 500 - 20) / 3 truncates to -13.
    struct Case {
        int16_t width, height;
        Point origin;
    };
    const Case cases[] = {{300, 200, {106, 170}}, {700, 500, {7, -30}}};
    const std::vector<uint8_t> original = dialog_template(350, 186);
    for (const Case& c : cases) {
        toolbox::close_screen();
        open(640, 480);
        toolbox::set_resource(FourCC("DLOG"), kPlainDialog, dialog_template(c.width, c.height));
        toolbox::post_wait(2);
        toolbox::post_key(kEscapeChar);
        EXPECT_EQ(run_dialog(), kResultStopped);
        EXPECT_GT(gHostEvents, 0);
        EXPECT_EQ(gDialogOrigin.v, c.origin.v) << c.width << " x " << c.height;
        EXPECT_EQ(gDialogOrigin.h, c.origin.h) << c.width << " x " << c.height;
    }
    toolbox::set_resource(FourCC("DLOG"), kPlainDialog, original);
}

TEST_F(PlainDialog, DragsByItsTitleWithinTheDesktopInsetBy4) {
    // A window of the host's behind the dialog: uncovered by the drag, its
    // update goes to the host; the dialog's own updates do not.
    const Rect bounds{60, 40, 700, 980};
    WindowPtr document =
        NewWindow(nullptr, &bounds, reinterpret_cast<const unsigned char*>("\3doc"), true, 0,
                  reinterpret_cast<WindowPtr>(-1), false, 0);
    // The title bar lies just above the content at (207, 337); the mouse
    // is dragged far above the desktop, whose box is (20, 0, 768, 1024).
    toolbox::post_mouse_down(437, 197);
    toolbox::post_mouse_move(500, 5);
    toolbox::post_mouse_up(500, 5);
    toolbox::post_wait(2);
    toolbox::post_key(kEscapeChar);
    EXPECT_EQ(run_dialog(), kResultStopped);
    // The mouse stopped at the inset box's top, 24: the window moved by
    // 24 - 197 rows and 500 - 437 columns.
    EXPECT_EQ(gDialogOrigin.v, 207 + 24 - 197);
    EXPECT_EQ(gDialogOrigin.h, 337 + 500 - 437);
    EXPECT_NE(std::count(gUpdatesHandedOver.begin(), gUpdatesHandedOver.end(),
                         reinterpret_cast<intptr_t>(document)),
              0);
    for (intptr_t window : gUpdatesHandedOver)
        EXPECT_EQ(window, reinterpret_cast<intptr_t>(document)) << "the dialog's own update";
    DisposeWindow(document);
}

TEST_F(PlainDialog, KeyRules) {
    // Each key is pressed into the amount field, whose whole text "10" is
    // selected; then Return confirms, unless the key itself closed the
    // dialog. An amount of 0 (an emptied or lone "-" field) is a cancel.
    struct Case {
        uint8_t ch;
        int16_t modifiers;
        int beeps;
        int16_t result;
        int16_t amount;  // stored, or 10 when the block was left alone
        const char* what;
    };
    const Case cases[] = {
        {kReturnChar, 0, 0, 0, 10, "Return confirms"},
        {kEnterChar, 0, 0, 0, 10, "Enter confirms"},
        {kReturnChar, cmdKey, 0, 0, 10, "Command-Return confirms"},
        {kEscapeChar, 0, 0, kResultStopped, 10, "Escape cancels"},
        {kEscapeChar, cmdKey, 0, kResultStopped, 10, "Command-Escape cancels"},
        {'.', cmdKey, 0, kResultStopped, 10, "Command-. cancels"},
        {'.', 0, 1, 0, 10, ". is refused"},
        {'a', 0, 1, 0, 10, "a letter is refused"},
        {'"', 0, 1, 0, 10, "0x22 is refused"},
        {'/', 0, 1, 0, 10, "0x2F is refused"},
        {':', 0, 1, 0, 10, "0x3A is refused"},
        {'~', 0, 1, 0, 10, "0x7E is refused"},
        {kDeleteChar, 0, 1, 0, 10, "Delete is refused"},
        {'a', cmdKey, 0, 0, 10, "a command key is never refused"},
        {'7', 0, 0, 0, 7, "a digit replaces the selection"},
        {'0', 0, 0, kResultStopped, 10, "0 typed, then confirmed, is a cancel"},
        {'-', 0, 0, kResultStopped, 10, "a lone - reads as 0"},
        {kBackspaceChar, 0, 0, kResultStopped, 10, "Backspace empties the selection"},
        {kTabChar, 0, 0, 0, 10, "Tab moves to the ridges"},
        {kLeftArrowChar, 0, 0, 0, 10, "an arrow key passes"},
        {'!', 0, 0, 0, -15, "0x21 passes, and reads as the digit '!' - '0'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.set_params(10, 5, kStyleDiagonalShift);
        toolbox::reset_beep_count();
        toolbox::post_key(c.ch, c.modifiers);
        const bool closes = c.ch == kReturnChar || c.ch == kEnterChar || c.ch == kEscapeChar ||
                            (c.ch == '.' && (c.modifiers & cmdKey));
        if (!closes) toolbox::post_key(kReturnChar);
        EXPECT_EQ(run_dialog(), c.result);
        EXPECT_EQ(toolbox::beep_count(), c.beeps);
        EXPECT_EQ(host.params()->amount, c.amount);
        EXPECT_EQ(host.params()->ridges, 5);
    }
}

TEST_F(PlainDialog, ConfirmationCorrectsOutOfRangeValuesAndStaysOpen) {
    struct Case {
        const char* amount;
        const char* ridges;
        int beeps;
        int16_t storedAmount, storedRidges;
    };
    const Case cases[] = {
        {"150", "5", 1, 100, 5},
        {"-250", "0", 2, -100, 1},
        {"40", "25", 1, 40, 20},
        {"-100", "20", 0, -100, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.amount) + ", " + c.ridges);
        host.set_params(10, 5, kStyleAngular);
        toolbox::reset_beep_count();
        post_fields_and_return(c.amount, c.ridges);
        // A corrected confirmation leaves the dialog open for a second one.
        if (c.beeps) toolbox::post_key(kReturnChar);
        EXPECT_EQ(run_dialog(), 0);
        EXPECT_EQ(toolbox::beep_count(), c.beeps);
        EXPECT_EQ(host.params()->amount, c.storedAmount);
        EXPECT_EQ(host.params()->ridges, c.storedRidges);
        EXPECT_EQ(host.params()->style, kStyleAngular);
    }
}

TEST_F(PlainDialog, CancellingLeavesTheBlockAlone) {
    const Point cancel = item_centre(150, 170, 170, 240);
    struct Case {
        const char* what;
        std::function<void()> post;
    };
    // Typed values are thrown away, whatever was typed.
    const Case cases[] = {
        {"the Cancel button",
         [&] {
             toolbox::post_text("55");
             toolbox::post_click(cancel.h, cancel.v);
         }},
        {"Escape",
         [] {
             toolbox::post_text("55");
             toolbox::post_key(kEscapeChar);
         }},
        {"Command-.",
         [] {
             toolbox::post_text("55");
             toolbox::post_key('.', cmdKey);
         }},
        {"an amount of 0",
         [] {
             toolbox::post_text("0");
             toolbox::post_key(kReturnChar);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.set_params(-33, 7, kStyleRadialScale);
        c.post();
        EXPECT_EQ(run_dialog(), kResultStopped);
        EXPECT_EQ(host.params()->amount, -33);
        EXPECT_EQ(host.params()->ridges, 7);
        EXPECT_EQ(host.params()->style, kStyleRadialScale);
    }
}

TEST_F(PlainDialog, StyleButtons) {
    const Point radial = item_centre(100, 110, 118, 340);
    const Point angular = item_centre(80, 110, 98, 340);
    toolbox::post_click(radial.h, radial.v);
    toolbox::post_key(kReturnChar);
    EXPECT_EQ(run_dialog(), 0);
    EXPECT_EQ(host.params()->style, kStyleRadialScale);
    // A click on a style button leaves the typing where it was: in the
    // amount after a first digit, in the ridges after Tab.
    toolbox::post_text("4");
    toolbox::post_click(angular.h, angular.v);
    toolbox::post_text("2");
    toolbox::post_key(kTabChar);
    toolbox::post_text("1");
    toolbox::post_click(radial.h, radial.v);
    toolbox::post_text("2");
    toolbox::post_key(kReturnChar);
    EXPECT_EQ(run_dialog(), 0);
    EXPECT_EQ(host.params()->style, kStyleRadialScale);
    EXPECT_EQ(host.params()->amount, 42);
    EXPECT_EQ(host.params()->ridges, 12);
}

TEST_F(PlainDialog, UnknownStoredStyleIsKept) {
    host.set_params(10, 5, 7);
    toolbox::post_key(kReturnChar);
    EXPECT_EQ(run_dialog(), 0);
    EXPECT_EQ(host.params()->style, 7);
}

TEST_F(PlainDialog, DamagedTemplatesAreRefusedWithTheAlert) {
    // No dialog the user could not confirm: the alert, a result naming the
    // fault for the host (not the user's cancel), the block as it was.
    const std::vector<uint8_t> dlog = dialog_template(350, 186);
    Handle h = GetResource(FourCC("DITL"), kPlainDialog);
    const std::vector<uint8_t> items(*h, *h + GetHandleSize(h));
    ReleaseResource(h);
    struct Case {
        const char* what;
        std::vector<uint8_t> dlog, items;  // empty: removed
        int16_t item;
        ItemFault fault;
    };
    const Case cases[] = {
        {"no template", {}, items, 0, kTemplateUnusable},
        {"a template shorter than its bounds", std::vector<uint8_t>(dlog.begin(), dlog.begin() + 6),
         items, 0, kTemplateUnusable},
        {"a template without its title", std::vector<uint8_t>(dlog.begin(), dlog.begin() + 18),
         items, 0, kTemplateUnusable},
        {"an item list too short", dlog, std::vector<uint8_t>(items.begin(), items.begin() + 30), 0,
         kTemplateUnusable},
        {"no style buttons", dlog, item_list_cut(items, 7), 8, kItemWrongKind},
        {"Cancel as a user item", dlog, item_list_with_type(items, 2, userItem), 2, kItemWrongKind},
        {"an enabled ridges field", dlog, item_list_with_type(items, 6, editText), 6,
         kItemWrongEnabling},
        {"an empty OK button", dlog, item_list_with_box(items, 1, Rect{150, 260, 150, 330}), 1,
         kItemEmpty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.dlog.empty())
            toolbox::remove_resource(FourCC("DLOG"), kPlainDialog);
        else
            toolbox::set_resource(FourCC("DLOG"), kPlainDialog, c.dlog);
        if (c.items.empty())
            toolbox::remove_resource(FourCC("DITL"), kPlainDialog);
        else
            toolbox::set_resource(FourCC("DITL"), kPlainDialog, c.items);
        const int alerts = toolbox::alert_count();
        toolbox::post_key(kReturnChar);  // OK in the alert
        EXPECT_EQ(run_dialog(), DialogFaultCode(kPlainDialog, c.item, c.fault));
        EXPECT_EQ(toolbox::alert_count(), alerts + 1);
        EXPECT_EQ(toolbox::last_alert(), 16008);
        EXPECT_EQ(FrontWindow(), nullptr) << "a dialog stayed open";
        EXPECT_EQ(host.params()->amount, 10);
        EXPECT_FALSE(toolbox::handle_locked(host.record.paramHandle));
        toolbox::set_resource(FourCC("DLOG"), kPlainDialog, dlog);
        toolbox::set_resource(FourCC("DITL"), kPlainDialog, items);
    }
}

TEST_F(PlainDialog, LeavesNothingBehind) {
    host.call(kSelectorAbout);
    const int64_t live = toolbox::live_blocks();
    toolbox::post_key(kEscapeChar);
    run_dialog();
    toolbox::post_key(kReturnChar);
    run_dialog();
    // The template stays loaded, purgeable, as a loaded resource does.
    Handle dlog = toolbox::resource_in_memory(FourCC("DLOG"), kPlainDialog);
    ASSERT_NE(dlog, nullptr);
    EXPECT_TRUE(toolbox::handle_purgeable(dlog));
    EXPECT_LE(toolbox::live_blocks(), live + 1);
    EXPECT_EQ(toolbox::bad_releases(), 0);
    EXPECT_FALSE(toolbox::handle_locked(host.record.paramHandle));
}

TEST_F(PlainDialog, EveryAllocationFailingInTurn) {
    // Each allocation of a Parameters call failed in turn: the dialog is
    // never half made; out of memory is told as such; nothing leaks.
    toolbox::post_key(kEscapeChar);
    run_dialog();  // the template, once loaded, stays so, as resources do
    bool sawSuccess = false, sawMemFull = false;
    for (int n = 1; n < 20 && !sawSuccess; ++n) {
        SCOPED_TRACE(n);
        host.set_params(10, 5, kStyleDiagonalShift);
        const int64_t live = toolbox::live_blocks();
        toolbox::reset_memory_counters();
        toolbox::post_text("33");
        toolbox::post_key(kReturnChar);
        toolbox::fail_nth_allocation(n);
        const int16_t result = host.call(kSelectorParameters);
        const bool failed = toolbox::allocation_count() >= n;
        toolbox::fail_nth_allocation(0);
        toolbox::discard_input();
        // The preference can be done without (a missing one means this
        // dialog); the dialog's own blocks cannot.
        if (result == memFullErr) {
            EXPECT_EQ(host.params()->amount, 10);
            sawMemFull = true;
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(host.params()->amount, 33);
        }
        sawSuccess = !failed;
        EXPECT_EQ(toolbox::live_blocks(), live);
        EXPECT_EQ(toolbox::bad_releases(), 0);
        EXPECT_FALSE(toolbox::handle_locked(host.record.paramHandle));
        EXPECT_EQ(FrontWindow(), nullptr) << "the dialog stayed open";
    }
    EXPECT_TRUE(sawSuccess);
    EXPECT_TRUE(sawMemFull);
}

TEST_F(PlainDialog, LooksAsStored) {
    // The dialog as it first appears, against a stored picture; set
    // ONDULE_UPDATE_PICTURES=1 to store a new one after a deliberate change.
    const std::string stored = std::string(DIALOG_TEST_DATA) + "/plain_dialog.png";
    const std::string shot = testing::TempDir() + "plain_dialog.png";
    Snap::path = shot;
    Snap::taken = Snap::saved = false;
    host.record.eventCallback = Snap::on_event;
    toolbox::post_wait(2);
    toolbox::post_key(kEscapeChar);
    run_dialog();
    ASSERT_TRUE(Snap::saved);
    expect_as_stored(shot, stored);
}
