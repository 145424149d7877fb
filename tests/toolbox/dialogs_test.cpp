// The Dialog Manager on the headless screen: templates, items, editing,
// ModalDialog and alerts.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "dialog_manager.h"
#include "screen_fixture.h"
#include "window_manager.h"

namespace {

// The item must be a text item, since its handle goes straight to GetIText. The result is a Pascal
// string: s[0] is the length and the characters start at s[1].
std::string text_of(DialogPtr d, int16_t item) {
    int16_t type;
    Handle h;
    Rect box;
    GetDItem(d, item, &type, &h, &box);
    Str255 s;
    GetIText(h, s);
    return std::string(reinterpret_cast<char*>(s + 1), s[0]);
}

// Gives each test a dialog made from template 128, in front and set as the port. Tests queue their
// input first and then call run, which lets ModalDialog work through it. A test may replace the
// dialog, because TearDown disposes of whatever the pointer holds by then.
class DialogTest : public ScreenTest {
   protected:
    void SetUp() override {
        ScreenTest::SetUp();
        dialog = GetNewDialog(128, nullptr, reinterpret_cast<WindowPtr>(-1));
        ASSERT_NE(dialog, nullptr) << toolbox::last_dialog_error();
        SetPort(dialog);
    }
    void TearDown() override {
        // Googletest still calls TearDown when the assertion in SetUp fails, and then there is no
        // dialog.
        if (dialog) DisposDialog(dialog);
        ScreenTest::TearDown();
    }
    Rect box(int16_t item) {
        int16_t type;
        Handle h;
        Rect r;
        GetDItem(dialog, item, &type, &h, &r);
        return r;
    }
    // Clicks the middle of an item (or a local point).
    void click_item(int16_t item) {
        // Item 1 has its left and right at 160 and 220, top and bottom at 85 and 105, so the click
        // lands at h 190, v 95.
        Rect r = box(item);
        click_at(int16_t((r.left + r.right) / 2), int16_t((r.top + r.bottom) / 2));
    }
    void click_at(int16_t h, int16_t v) {
        // Posted input is in screen coordinates, while item boxes are local to the dialog.
        Point g = global_of(dialog, h, v);
        toolbox::post_click(g.h, g.v);
    }
    // Runs ModalDialog until item 1 or 2; every item reported in order.
    std::vector<int16_t> run(ModalFilterProcPtr filter = nullptr) {
        std::vector<int16_t> items;
        int16_t item = 0;
        // The item that ends the loop is in the list too. The input queued beforehand must lead to
        // item 1 or 2, or the loop goes on.
        do {
            ModalDialog(filter, &item);
            items.push_back(item);
        } while (item != 1 && item != 2);
        return items;
    }
    DialogPtr dialog = nullptr;
};

int gFilterEvents = 0;
int gFilterNulls = 0;

Boolean counting_filter(DialogPtr, EventRecord* e, int16_t* item) {
    ++gFilterEvents;
    // Counted before a 'q' is changed below, so that key does not count as a null event.
    if (e->what == nullEvent) ++gFilterNulls;
    if (e->what == keyDown && (e->message & charCodeMask) == 'x') {
        *item = 2;
        // Returning true ends ModalDialog with the item set here, whatever the dialog itself would
        // have made of the key.
        return true;
    }
    // Returning false lets ModalDialog carry on with the event as changed, so the 'q' never
    // reaches the text field.
    if (e->what == keyDown && (e->message & charCodeMask) == 'q') e->what = nullEvent;  // refused
    return false;
}

}  // namespace

TEST_F(DialogTest, GetNewDialogBuildsTheItemsOfTheTemplate) {
    struct Case {
        int16_t item, type;
        Rect box;
    };
    // Boxes read top, left, bottom, right. itemDisable is added to the type, so items 4 and 5
    // carry it in the value GetDItem returns.
    const Case cases[] = {
        {1, ctrlItem + btnCtrl, {85, 160, 105, 220}},
        {3, editText, {15, 80, 31, 220}},
        {4, editText + itemDisable, {45, 80, 61, 220}},
        {5, statText + itemDisable, {15, 10, 31, 70}},
        {6, ctrlItem + radCtrl, {45, 10, 61, 75}},
        {7, userItem, {70, 10, 80, 70}},
    };
    for (const Case& c : cases) {
        int16_t type;
        Handle h;
        Rect r;
        GetDItem(dialog, c.item, &type, &h, &r);
        EXPECT_EQ(type, c.type) << "item " << c.item;
        EXPECT_TRUE(EqualRect(&r, &c.box)) << "item " << c.item;
    }
    EXPECT_EQ(text_of(dialog, 3), "12");
    EXPECT_EQ(text_of(dialog, 4), "abc");
    Rect content = toolbox::content_bounds(dialog);
    EXPECT_EQ(content.top, 100);
    EXPECT_EQ(content.left, 100);
    EXPECT_EQ(FrontWindow(), dialog);
    // portRect is local, so right and bottom are the width and height, wherever the dialog stands
    // on the screen.
    EXPECT_EQ(dialog->portRect.right, 240);
    EXPECT_EQ(dialog->portRect.bottom, 120);
}

TEST_F(DialogTest, TheTemplateInMemoryPlacesTheDialog) {
    // The fixture's dialog was built from the unmoved template, so it makes way for one built
    // after the change.
    DisposDialog(dialog);
    Handle t = GetResource(FourCC("DLOG"), 128);
    ASSERT_NE(t, nullptr);
    // Keeps the changed copy from being purged before GetNewDialog reads it.
    HNoPurge(t);
    auto* bounds = reinterpret_cast<Rect*>(*t);
    // The bounds are the template's first field, so the start of its data can be used as a Rect.
    // Left goes from 100 to 60 and top from 100 to 130.
    OffsetRect(bounds, -40, 30);  // as a caller centring it would
    dialog = GetNewDialog(128, nullptr, reinterpret_cast<WindowPtr>(-1));
    ASSERT_NE(dialog, nullptr);
    Rect content = toolbox::content_bounds(dialog);
    EXPECT_EQ(content.left, 60);
    EXPECT_EQ(content.top, 130);
    HPurge(t);
    ReleaseResource(t);
}

TEST_F(DialogTest, AFaultyItemListIsNamedAndMakesNoDialog) {
    EXPECT_EQ(GetNewDialog(130, nullptr, reinterpret_cast<WindowPtr>(-1)), nullptr);
    EXPECT_EQ(toolbox::last_dialog_error(), "DITL 130: item 2 of 2 runs past the end (26 bytes)");
    EXPECT_EQ(GetNewDialog(999, nullptr, reinterpret_cast<WindowPtr>(-1)), nullptr);
    EXPECT_EQ(toolbox::last_dialog_error(), "DLOG 999 is missing");
    // The failed calls leave no window in front of the fixture's dialog.
    EXPECT_EQ(FrontWindow(), dialog);
}

TEST_F(DialogTest, ADamagedTemplateIsNotHandedOut) {
    // Callers read a template's bounds in place before making the dialog:
    // one too short for them (or its other fields) is refused as it is
    // loaded, and the fault is recorded for the program to tell.
    Handle good = GetResource(FourCC("DLOG"), 128);
    ASSERT_NE(good, nullptr);
    // Copied while the handle is still held; the shortened templates below are cut from these
    // bytes.
    const std::vector<uint8_t> bytes(*good, *good + GetHandleSize(good));
    ReleaseResource(good);
    struct Case {
        size_t size;
        std::string error;
    };
    // A Rect takes 8 bytes, so 0 and 6 stop before the bounds are complete, while 18 has them
    // whole but lacks later fields.
    const Case cases[] = {
        {0,
         "DLOG 131: 0 bytes are too few (bounds, procID, visible, goAway, refCon, item list, "
         "title)"},
        {6,
         "DLOG 131: 6 bytes are too few (bounds, procID, visible, goAway, refCon, item list, "
         "title)"},
        {18,
         "DLOG 131: 18 bytes are too few (bounds, procID, visible, goAway, refCon, item "
         "list, title)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Each round puts a new length under the same number, so the error must tell of the
        // present bytes and not of an earlier round.
        toolbox::set_resource(FourCC("DLOG"), 131,
                              std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(c.size)));
        EXPECT_EQ(GetResource(FourCC("DLOG"), 131), nullptr);
        // ResError tells of the latest resource call, so it is read before GetNewDialog makes
        // another.
        EXPECT_EQ(ResError(), resDamagedErr);
        EXPECT_EQ(toolbox::last_dialog_error(), c.error);
        EXPECT_EQ(GetNewDialog(131, nullptr, reinterpret_cast<WindowPtr>(-1)), nullptr);
        EXPECT_EQ(toolbox::last_dialog_error(), c.error);
    }
    // With the resource gone the same lookup must report it missing instead of damaged.
    toolbox::remove_resource(FourCC("DLOG"), 131);
    EXPECT_EQ(GetResource(FourCC("DLOG"), 131), nullptr);
    EXPECT_EQ(ResError(), resNotFound);
    EXPECT_EQ(toolbox::last_dialog_error(), "DLOG 131 is missing");
    EXPECT_EQ(FrontWindow(), dialog);
}

TEST_F(DialogTest, ClicksReportEnabledItemsOnly) {
    click_item(4);  // disabled edit text: edited, not reported
    click_item(5);  // disabled static text
    click_item(6);  // radio button
    click_item(7);  // user item
    click_item(3);  // enabled edit text
    click_item(1);
    // Six clicks give four reports: items 4 and 5 are disabled, and item 1 comes last because it
    // ends run.
    EXPECT_EQ(run(), (std::vector<int16_t>{6, 7, 3, 1}));
}

TEST_F(DialogTest, TheFilterSeesEveryEventFirstAndMayChoose) {
    // The counters are globals shared with the filter, so they start from zero here.
    gFilterEvents = gFilterNulls = 0;
    toolbox::post_wait(10);
    toolbox::post_key('q');  // turned into a null event by the filter
    toolbox::post_key('7');
    toolbox::post_key('x');  // chosen by the filter as item 2
    // 'q' reports nothing, '7' is typed into item 3, and 'x' ends the dialog as item 2.
    EXPECT_EQ(run(counting_filter), (std::vector<int16_t>{3, 2}));
    EXPECT_EQ(text_of(dialog, 3), "7");
    // The ten ticks of waiting pass as null events, at least one for each tick.
    EXPECT_GE(gFilterNulls, 10);
    EXPECT_GT(gFilterEvents, gFilterNulls);
}

TEST_F(DialogTest, ReturnChoosesTheDefaultButtonWithoutAFilter) {
    // With a null filter it is ModalDialog itself that turns Return into item 1.
    toolbox::post_key(kReturnChar);
    EXPECT_EQ(run(), (std::vector<int16_t>{1}));
}

TEST_F(DialogTest, TypingEditsTheCurrentField) {
    // Item 3 starts current with all of "12" selected.
    toolbox::post_text("7");            // replaces the selection: "7"
    toolbox::post_text("89");           // "789"
    toolbox::post_key(kBackspaceChar);  // "78"
    toolbox::post_key(kLeftArrowChar);
    toolbox::post_text("x");      // "7x8"
    toolbox::post_key(kTabChar);  // to item 4, all selected
    toolbox::post_text("qr");     // "qr": disabled, so not reported
    // Shift with the arrow selects the "r" to the left of the caret, and the Delete after it
    // removes just that.
    toolbox::post_key(kLeftArrowChar, shiftKey);
    toolbox::post_key(kDeleteChar);  // "q"
    toolbox::post_key(kTabChar);     // round to item 3, all selected
    toolbox::post_text("5");
    click_item(1);
    std::vector<int16_t> items = run();
    // Each 3 stands for one keystroke, so "89" alone gives two. Editing in item 4 leaves no 4 in
    // the list.
    EXPECT_EQ(items, (std::vector<int16_t>{3, 3, 3, 3, 3, 3, 3, 3, 1}));
    EXPECT_EQ(text_of(dialog, 3), "5");
    EXPECT_EQ(text_of(dialog, 4), "q");
}

TEST_F(DialogTest, TheMousePlacesTheCaretAndDragsASelection) {
    // Drops the initial selection of "12"; otherwise the "z" could replace text instead of going
    // in at the caret.
    SelIText(dialog, 3, 0, 0);
    Rect r = box(3);
    // One pixel past the first digit, so the click is closest to the gap between "1" and "2".
    int16_t afterFirst = int16_t(r.left + CharWidth('1') + 1);
    click_at(afterFirst, int16_t(r.top + 5));
    toolbox::post_text("z");  // "1z2"
    // Drag from the start past the end: everything.
    Point a = global_of(dialog, r.left, int16_t(r.top + 5));
    Point b = global_of(dialog, int16_t(r.right - 2), int16_t(r.top + 5));
    toolbox::post_mouse_move(a.h, a.v);
    toolbox::post_mouse_down(a.h, a.v);
    toolbox::post_mouse_move(int16_t((a.h + b.h) / 2), b.v);
    toolbox::post_mouse_move(b.h, b.v);
    toolbox::post_mouse_up(b.h, b.v);
    // Typing replaces the selection, so a drag that missed any character would leave it beside the
    // "4".
    toolbox::post_text("4");
    click_item(2);
    run();
    EXPECT_EQ(text_of(dialog, 3), "4");
}

TEST_F(DialogTest, SetITextAndSelITextShowTheNewText) {
    int16_t type;
    Handle h;
    Rect r;
    GetDItem(dialog, 3, &type, &h, &r);
    // The first byte is the length. The hex escape ends at the '-', which is no hex digit.
    const unsigned char text[] = "\x03-42";
    SetIText(h, text);
    // The end lies far beyond the text and stands for its end: "42" is selected, the '-' is not,
    // and typing "7" gives "-7".
    SelIText(dialog, 3, 1, 32767);
    toolbox::post_text("7");
    click_item(1);
    run();
    EXPECT_EQ(text_of(dialog, 3), "-7");
}

TEST_F(DialogTest, UserItemsDrawWithTheDialogAsThePort) {
    // Static because the procedure is passed as a plain function pointer, which a lambda with
    // captures cannot become. They are reset by hand below, as statics outlive a run of the test.
    static GrafPtr portSeen;
    static int calls;
    static int16_t itemSeen;
    portSeen = nullptr;
    calls = 0;
    UserItemProcPtr proc = [](WindowPtr, int16_t item) {
        GetPort(&portSeen);
        ++calls;
        itemSeen = item;
        Rect r{70, 10, 80, 70};
        PaintRect(&r);
    };
    Rect r = box(7);
    // For a user item the handle's place holds the drawing procedure.
    SetDItem(dialog, 7, userItem, reinterpret_cast<Handle>(proc), &r);
    // The dialog's first update draws it, while the user is still idle.
    toolbox::post_wait(2);
    click_item(1);
    run();
    EXPECT_GE(calls, 1);
    EXPECT_EQ(portSeen, dialog);
    EXPECT_EQ(itemSeen, 7);
    // The middle of the painted box, which runs from 10 to 70 across and 70 to 80 down.
    Point g = global_of(dialog, 40, 75);
    EXPECT_TRUE(black(g.h, g.v));
}

TEST_F(DialogTest, AClickOutsideTheDialogBeeps) {
    // h 5 lies left of the dialog, whose content starts at 100. The click must beep once and add
    // nothing to the list.
    toolbox::post_click(5, 300);
    click_item(2);
    EXPECT_EQ(run(), (std::vector<int16_t>{2}));
    EXPECT_EQ(toolbox::beep_count(), 1);
}

namespace {

// Reads any PNG as packed RGB, three bytes a pixel. The size is known only after the begin call
// and depends on the format, so both come before the resize. On failure w and h stay unset.
bool read_png(const std::string& path, int* w, int* h, std::vector<uint8_t>* rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    rgb->resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr)) return false;
    *w = int(image.width);
    *h = int(image.height);
    return true;
}

}  // namespace

// The look of a small dialog, pixel for pixel. After a deliberate change of
// the look, regenerate with ONDULE_UPDATE_REFERENCES=1 and check the image.
TEST_F(DialogTest, ASmallDialogLooksAsStored) {
    SetPort(dialog);
    BeginUpdate(dialog);
    DrawDialog(dialog);
    EndUpdate(dialog);
    // The structure takes in the window's frame as well as its content, so the stored picture
    // covers both.
    Rect area = toolbox::structure_bounds(dialog);
    const std::string reference = TOOLBOX_TEST_DATA "/small_dialog.png";
    std::string actual = ::testing::TempDir() + "small_dialog_actual.png";
    std::string error;
    ASSERT_TRUE(toolbox::save_screen_png(actual, area, &error)) << error;
    // Written before the reference is read, so an updating run compares the new picture with
    // itself.
    if (std::getenv("ONDULE_UPDATE_REFERENCES")) {
        ASSERT_TRUE(toolbox::save_screen_png(reference, area, &error)) << error;
    }
    int rw = 0, rh = 0, aw = 0, ah = 0;
    std::vector<uint8_t> want, got;
    ASSERT_TRUE(read_png(reference, &rw, &rh, &want)) << reference;
    ASSERT_TRUE(read_png(actual, &aw, &ah, &got)) << actual;
    // Equal sizes are required first, because the loop below indexes both buffers by the length of
    // one.
    ASSERT_EQ(aw, rw);
    ASSERT_EQ(ah, rh);
    int differing = 0;
    // Steps by whole pixels, so a pixel off in all three channels counts once.
    for (size_t i = 0; i < want.size(); i += 3) differing += std::memcmp(&want[i], &got[i], 3) != 0;
    EXPECT_EQ(differing, 0) << "see " << actual;
}

// Has no dialog of its own: an alert makes its window and takes it away again, so afterwards no
// window is left.
class AlertTest : public ScreenTest {};

TEST_F(AlertTest, StopAlertShowsItsTextAndWaitsForOK) {
    GrafPtr before = nullptr;
    GetPort(&before);
    uint32_t start = TickCount();
    // The alert's OK button, global: bounds (80, 60) + item (65, 220 .. 85, 280).
    toolbox::post_wait(40);
    // The button's middle is h (220 + 280) / 2 = 250 and v (65 + 85) / 2 = 75 in the alert, so the
    // click lands at (310, 155).
    toolbox::post_click(60 + 250, 80 + 75);
    static bool textShown;
    static bool okRinged;
    textShown = okRinged = false;
    // The screen has to be looked at from inside the filter, as the alert is gone once StopAlert
    // returns. The mouse press is a moment when it is sure to be up.
    ModalFilterProcPtr look = [](DialogPtr d, EventRecord* e, int16_t*) -> Boolean {
        if (e->what == mouseDown) {
            // Ink in the message's box, and the ring round OK.
            for (int h = 130; h < 350 && !textShown; ++h)
                for (int v = 90; v < 130; ++v)
                    if (toolbox::screen_pixel(h, v) == 0) textShown = true;
            // Two pixels left of the button's edge at 220, half way down.
            Point ring = global_of(d, 218, 75);
            okRinged = toolbox::screen_pixel(ring.h, ring.v) == 0;
        }
        return false;
    };
    EXPECT_EQ(StopAlert(129, look), 1);
    // The click is held back for 40 ticks, so an earlier return would mean that the alert had not
    // waited for it.
    EXPECT_GE(TickCount() - start, 40u);
    EXPECT_TRUE(textShown);
    EXPECT_TRUE(okRinged);
    EXPECT_EQ(FrontWindow(), nullptr);
    EXPECT_EQ(toolbox::last_alert(), 129);
    GrafPtr after = nullptr;
    GetPort(&after);
    EXPECT_EQ(after, before);
}

TEST_F(AlertTest, ReturnConfirmsAnAlert) {
    toolbox::post_key(kReturnChar);
    EXPECT_EQ(StopAlert(129, nullptr), 1);
}

TEST_F(AlertTest, WithoutAScreenTheHostHearsOfIt) {
    toolbox::close_screen();
    int16_t heard = 0;
    // The handler stands in for the user: its return value becomes the result of StopAlert.
    toolbox::set_alert_handler([&](int16_t id) {
        heard = id;
        return int16_t(1);
    });
    EXPECT_EQ(StopAlert(16008, nullptr), 1);
    EXPECT_EQ(heard, 16008);
    // The handler refers to a local of this test, so it must not outlive it.
    toolbox::set_alert_handler(nullptr);
}
