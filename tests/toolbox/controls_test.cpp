// Buttons as the platform draws and tracks them.
#include <gtest/gtest.h>

#include "screen_fixture.h"

namespace {

class ControlTest : public ScreenTest {
   protected:
    void SetUp() override {
        ScreenTest::SetUp();
        Rect bounds{60, 60, 260, 400};
        window = NewWindow(nullptr, &bounds, nullptr, true, plainDBox,
                           reinterpret_cast<WindowPtr>(-1), false, 0);
        SetPort(window);
        Rect b{20, 20, 40, 100};
        const unsigned char ok[] = "\x02OK";
        button = NewControl(window, &b, ok, true, 0, 0, 1, pushButProc, 0);
        Rect r{60, 20, 76, 120};
        const unsigned char one[] = "\x03One";
        radio = NewControl(window, &r, one, true, 0, 0, 1, radioButProc, 0);
    }
    void TearDown() override {
        DisposeWindow(window);
        ScreenTest::TearDown();
    }
    // Screen colour of a local point of the window.
    bool dark(int h, int v) {
        Point g = global_of(window, h, v);
        return black(g.h, g.v);
    }
    int16_t track(Point local) {
        EventRecord e;
        while (!GetNextEvent(mDownMask, &e)) {
        }
        return TrackControl(button, local, action);
    }
    static void action(ControlHandle, int16_t) {
        ++inside_calls;
        pressedSeen = pressedSeen || pressedNow();
    }
    static bool pressedNow() { return toolbox::screen_pixel(60 + 30, 60 + 30) == 0; }

    WindowPtr window = nullptr;
    ControlHandle button = nullptr;
    ControlHandle radio = nullptr;
    static inline int inside_calls = 0;
    static inline bool pressedSeen = false;
};

}  // namespace

TEST_F(ControlTest, APushButtonIsARoundedFrameWithItsTitleCentred) {
    EXPECT_TRUE(dark(60, 20));   // top side, middle
    EXPECT_TRUE(dark(20, 30));   // left side
    EXPECT_FALSE(dark(20, 20));  // corner cut
    EXPECT_FALSE(dark(99, 39));
    EXPECT_FALSE(dark(30, 30));  // inside, left of the title
    // The title's ink lies in the middle third.
    int first = 1000, last = -1;
    for (int h = 21; h < 99; ++h)
        for (int v = 22; v < 38; ++v)
            if (dark(h, v)) {
                first = std::min(first, h);
                last = std::max(last, h);
            }
    ASSERT_LT(first, last);
    EXPECT_NEAR((first + last) / 2.0, 60, 2);

    HiliteControl(button, 1);
    EXPECT_TRUE(dark(30, 30));  // pressed: shown inverted
    HiliteControl(button, 0);
    EXPECT_FALSE(dark(30, 30));
}

TEST_F(ControlTest, ARadioButtonIsACircleFilledWhenOn) {
    // The circle's centre lies 8 pixels in from the item's left, mid height.
    EXPECT_FALSE(dark(28, 68));
    EXPECT_TRUE(dark(22, 68));  // the circle's left edge
    SetCtlValue(radio, 1);
    EXPECT_EQ(GetCtlValue(radio), 1);
    EXPECT_TRUE(dark(28, 68));
    SetCtlValue(radio, 0);
    EXPECT_FALSE(dark(28, 68));
}

TEST_F(ControlTest, ATrackedButtonCountsOnlyWhenReleasedInside) {
    struct Case {
        int16_t upH, upV;
        int16_t part;
    };
    const Case cases[] = {
        {50, 30, inButton},  // released inside
        {200, 150, 0},       // dragged out and released outside
        {99, 39, inButton},  // the last pixel inside
        {100, 30, 0},        // one pixel beyond
    };
    for (const Case& c : cases) {
        inside_calls = 0;
        pressedSeen = false;
        Point down = global_of(window, 40, 30);
        Point up = global_of(window, c.upH, c.upV);
        toolbox::post_mouse_down(down.h, down.v);
        toolbox::post_wait(3);
        toolbox::post_mouse_move(up.h, up.v);
        toolbox::post_wait(3);
        toolbox::post_mouse_up(up.h, up.v);
        EXPECT_EQ(track(Point{30, 40}), c.part) << c.upH << "," << c.upV;
        EXPECT_GT(inside_calls, 0);
        EXPECT_TRUE(pressedSeen);    // highlighted while inside
        EXPECT_FALSE(pressedNow());  // and normal afterwards
        FlushEvents(everyEvent, 0);
    }
}
