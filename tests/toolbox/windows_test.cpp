// Windows on the desktop: hit testing, dragging, updates.
#include <gtest/gtest.h>

#include "screen_fixture.h"
#include "window_manager.h"

namespace {

class WindowTest : public ScreenTest {
   protected:
    void SetUp() override {
        ScreenTest::SetUp();
        Rect bounds{100, 100, 200, 300};
        const unsigned char title[] = "\004Drag";
        window = NewWindow(nullptr, &bounds, title, true, movableDBoxProc,
                           reinterpret_cast<WindowPtr>(-1), false, 0);
    }
    void TearDown() override {
        DisposeWindow(window);
        ScreenTest::TearDown();
    }
    WindowPtr window = nullptr;
};

}  // namespace

TEST_F(WindowTest, FindWindowTellsThePartAndTheWindow) {
    struct Case {
        int16_t h, v, part;
        bool inWindow;
    };
    const Case cases[] = {
        {200, 90, inDrag, true},      // the title bar
        {150, 150, inContent, true},  // inside
        {10, 250, inDesk, false},     // the desktop
        {10, 5, inMenuBar, false},    // the menu bar
        {300, 150, inDrag, true},     // the frame's right line
        {301, 150, inDesk, false},    // just beyond it
    };
    for (const Case& c : cases) {
        WindowPtr hit = reinterpret_cast<WindowPtr>(1);
        EXPECT_EQ(FindWindow(Point{c.v, c.h}, &hit), c.part) << c.h << "," << c.v;
        EXPECT_EQ(hit, c.inWindow ? window : nullptr) << c.h << "," << c.v;
    }
    Rect gray = (*GetGrayRgn())->rgnBBox;
    EXPECT_EQ(gray.top, 20);
    EXPECT_EQ(gray.bottom, 320);
    EXPECT_EQ(gray.right, 480);
}

TEST_F(WindowTest, DragWindowFollowsTheMouseWithinTheLimit) {
    struct Case {
        int16_t toH, toV;
        int16_t left, top;  // where the content ends up
    };
    // Pressed at (200, 90); the limit keeps the mouse in 150 .. 400, 30 .. 250.
    const Case cases[] = {
        {230, 110, 130, 120},  // moved by (30, 20)
        {900, 900, 299, 259},  // pinned to the limit's far corner (399, 249)
        {0, 0, 50, 40},        // pinned to (150, 30)
    };
    for (const Case& c : cases) {
        MoveWindow(window, 100, 100, false);
        Rect limit{30, 150, 250, 400};
        toolbox::post_mouse_down(200, 90);
        toolbox::post_mouse_move(int16_t((200 + c.toH) / 2), int16_t((90 + c.toV) / 2));
        toolbox::post_mouse_move(c.toH, c.toV);
        toolbox::post_mouse_up(c.toH, c.toV);
        EventRecord e;
        while (!GetNextEvent(mDownMask, &e)) {
        }
        DragWindow(window, e.where, &limit);
        Rect content = toolbox::content_bounds(window);
        EXPECT_EQ(content.left, c.left) << c.toH << "," << c.toV;
        EXPECT_EQ(content.top, c.top) << c.toH << "," << c.toV;
        EXPECT_EQ(content.right - content.left, 200);
        // The port follows: local (0, 0) is the content's corner.
        SetPort(window);
        Point p{0, 0};
        LocalToGlobal(&p);
        EXPECT_EQ(p.h, c.left);
        EXPECT_EQ(p.v, c.top);
        FlushEvents(everyEvent, 0);
    }
}

TEST_F(WindowTest, MovingAWindowAwayUpdatesTheOneItUncovers) {
    Rect bounds{60, 40, 260, 440};
    WindowPtr back = NewWindow(nullptr, &bounds, nullptr, true, plainDBox, nullptr, false, 0);
    SetPort(back);
    BeginUpdate(back);
    EndUpdate(back);
    EXPECT_EQ(toolbox::window_needing_update(), window);  // the front one, still new
    BeginUpdate(window);
    EndUpdate(window);
    EXPECT_EQ(toolbox::window_needing_update(), nullptr);

    MoveWindow(window, 10, 280, false);
    EventRecord e;
    ASSERT_TRUE(GetNextEvent(updateMask, &e));
    EXPECT_EQ(e.what, updateEvt);
    EXPECT_EQ(reinterpret_cast<WindowPtr>(e.message), back);
    // Until it is redrawn it keeps asking; afterwards it is quiet.
    ASSERT_TRUE(EventAvail(updateMask, &e));
    BeginUpdate(back);
    EndUpdate(back);
    EXPECT_FALSE(EventAvail(updateMask, &e));
    DisposeWindow(back);
}
