// QuickDraw's pixel rules, in a tiny 1-bit port and on the screen.
#include <gtest/gtest.h>

#include <vector>

#include "screen_fixture.h"

namespace {

// A 1-bit offscreen port, 24 x 24, as the plug-in builds its own.
class Offscreen {
   public:
    Offscreen() : bits_(size_t(kRowBytes) * kSize, 0) {
        GetPort(&saved_);
        OpenPort(&port_);
        Rect r{0, 0, kSize, kSize};
        port_.portRect = r;
        port_.portBits = BitMap{reinterpret_cast<Ptr>(bits_.data()), kRowBytes, r};
        RectRgn(port_.visRgn, &r);
        RectRgn(port_.clipRgn, &r);
    }
    ~Offscreen() {
        ClosePort(&port_);
        SetPort(saved_);
    }
    bool bit(int h, int v) const {
        return (bits_[size_t(v * kRowBytes + h / 8)] >> (7 - h % 8)) & 1;
    }
    int count() const {
        int n = 0;
        for (int v = 0; v < kSize; ++v)
            for (int h = 0; h < kSize; ++h) n += bit(h, v);
        return n;
    }
    GrafPort& port() { return port_; }

    static constexpr int16_t kSize = 24;
    static constexpr int16_t kRowBytes = 4;

   private:
    std::vector<uint8_t> bits_;
    GrafPort port_{};
    GrafPtr saved_ = nullptr;
};

}  // namespace

TEST_F(ScreenTest, AFreshPortCoversTheScreenWithAOnePixelBlackPen) {
    GrafPtr saved = nullptr;
    GetPort(&saved);
    GrafPort port{};
    OpenPort(&port);
    GrafPtr now = nullptr;
    GetPort(&now);
    EXPECT_EQ(now, &port);
    EXPECT_EQ(port.portRect.bottom, 320);
    EXPECT_EQ(port.portRect.right, 480);
    EXPECT_EQ(port.pnSize.h, 1);
    EXPECT_EQ(port.pnSize.v, 1);
    Rect r{40, 40, 41, 41};
    FrameRect(&r);
    EXPECT_TRUE(black(40, 40));
    ClosePort(&port);
    SetPort(saved);
    GetPort(&now);
    EXPECT_EQ(now, saved);
}

struct FrameCase {
    Rect rect;
    int16_t penW, penH;
    int pixels;
};

TEST_F(ScreenTest, AFrameLiesJustInsideItsRectangle) {
    const FrameCase cases[] = {
        {{3, 2, 4, 3}, 1, 1, 1},   // 1 x 1: its single pixel
        {{2, 2, 6, 6}, 1, 1, 12},  // 4 x 4: the ring round a 2 x 2 hole
        {{2, 2, 7, 7}, 2, 2, 24},  // 5 x 5 with a 2 x 2 pen: all but the centre
        {{2, 2, 5, 5}, 2, 2, 9},   // a pen too wide for a hole fills it
        {{2, 2, 2, 9}, 1, 1, 0},   // empty
    };
    for (const FrameCase& c : cases) {
        Offscreen off;
        PenSize(c.penW, c.penH);
        FrameRect(&c.rect);
        EXPECT_EQ(off.count(), c.pixels) << "rect " << c.rect.top << " " << c.rect.left << " "
                                         << c.rect.bottom << " " << c.rect.right;
        for (int v = 0; v < Offscreen::kSize; ++v)
            for (int h = 0; h < Offscreen::kSize; ++h)
                if (off.bit(h, v)) {
                    EXPECT_TRUE(h >= c.rect.left && h < c.rect.right && v >= c.rect.top &&
                                v < c.rect.bottom);
                }
    }
}

TEST_F(ScreenTest, ALineIsDrawnWithThePenAtEveryPointItPasses) {
    {
        // The 3 x 3 pen hangs below and to the right of (2, 2) .. (8, 2).
        Offscreen off;
        PenSize(3, 3);
        MoveTo(2, 2);
        LineTo(8, 2);
        EXPECT_EQ(off.count(), 9 * 3);
        EXPECT_TRUE(off.bit(2, 2));
        EXPECT_TRUE(off.bit(10, 4));
        EXPECT_FALSE(off.bit(11, 2));
        EXPECT_FALSE(off.bit(2, 5));
        EXPECT_FALSE(off.bit(1, 2));
        Point pen;
        GetPen(&pen);
        EXPECT_EQ(pen.h, 8);
        EXPECT_EQ(pen.v, 2);
    }
    {
        Offscreen off;
        MoveTo(1, 1);
        LineTo(5, 5);
        EXPECT_EQ(off.count(), 5);
        for (int i = 1; i <= 5; ++i) EXPECT_TRUE(off.bit(i, i));
    }
    {
        // A line to the point it starts from still shows the pen.
        Offscreen off;
        PenSize(2, 2);
        MoveTo(4, 4);
        LineTo(4, 4);
        EXPECT_EQ(off.count(), 4);
    }
}

TEST_F(ScreenTest, ARoundRectangleCutsItsCornersAndKeepsItsSides) {
    Offscreen off;
    Rect r{0, 0, 20, 20};
    FrameRoundRect(&r, 10, 10);
    EXPECT_FALSE(off.bit(0, 0));
    EXPECT_FALSE(off.bit(19, 19));
    EXPECT_FALSE(off.bit(1, 0));
    EXPECT_FALSE(off.bit(0, 1));
    EXPECT_TRUE(off.bit(1, 1));    // on the curve
    EXPECT_TRUE(off.bit(10, 0));   // top side
    EXPECT_TRUE(off.bit(0, 10));   // left side
    EXPECT_TRUE(off.bit(19, 10));  // right side
    EXPECT_TRUE(off.bit(10, 19));  // bottom side
    EXPECT_FALSE(off.bit(10, 10));
    // The corners are alike in all four quarters.
    for (int v = 0; v < 20; ++v)
        for (int h = 0; h < 20; ++h) {
            EXPECT_EQ(off.bit(h, v), off.bit(19 - h, v)) << h << "," << v;
            EXPECT_EQ(off.bit(h, v), off.bit(h, 19 - v)) << h << "," << v;
        }
    // The curve is closed: every row of the frame has a pixel at each end.
    for (int v = 0; v < 20; ++v) {
        int first = -1;
        for (int h = 0; h < 20 && first < 0; ++h)
            if (off.bit(h, v)) first = h;
        EXPECT_GE(first, 0) << "row " << v;
    }
}

TEST_F(ScreenTest, CopyBitsPutsAOneBitPortOnTheScreen) {
    GrafPtr screenPort = nullptr;
    GetPort(&screenPort);
    Offscreen off;
    MoveTo(0, 0);
    LineTo(23, 23);
    Rect all{0, 0, 24, 24};
    SetPort(screenPort);
    Rect dst{100, 200, 124, 224};
    EraseRect(&dst);
    CopyBits(&off.port().portBits, &screenPort->portBits, &all, &dst, srcCopy, nullptr);
    for (int v = 0; v < 24; ++v)
        for (int h = 0; h < 24; ++h)
            ASSERT_EQ(black(200 + h, 100 + v), off.bit(h, v)) << h << "," << v;
    // srcOr keeps what the source leaves white.
    Rect dot{100, 223, 101, 224};
    PaintRect(&dot);
    CopyBits(&off.port().portBits, &screenPort->portBits, &all, &dst, srcOr, nullptr);
    EXPECT_TRUE(black(223, 100));
    EXPECT_TRUE(black(210, 110));
}

TEST_F(ScreenTest, AWindowDrawsThroughItsPositionAndOnlyWhereItShows) {
    Rect bounds{60, 50, 160, 250};
    WindowPtr back = NewWindow(nullptr, &bounds, nullptr, true, plainDBox, nullptr, false, 0);
    Rect frontBounds{120, 200, 200, 300};
    WindowPtr front = NewWindow(nullptr, &frontBounds, nullptr, true, plainDBox,
                                reinterpret_cast<WindowPtr>(-1), false, 0);
    SetPort(back);
    uint32_t desktopBeside = toolbox::screen_pixel(252, 100);
    Rect huge{-50, -50, 500, 500};
    PaintRect(&huge);
    EXPECT_TRUE(black(50, 60));                                 // the window's local (0, 0)
    EXPECT_TRUE(black(249, 100));                               // its right edge
    EXPECT_TRUE(black(50, 159));                                // its bottom edge
    EXPECT_EQ(toolbox::screen_pixel(252, 100), desktopBeside);  // beyond the frame
    EXPECT_TRUE(white(220, 140));                               // under the front window
    EXPECT_TRUE(black(198, 118));  // just outside the front window's frame
    // Local coordinates: the window's top-left is (0, 0) in its port.
    Point p{0, 0};
    LocalToGlobal(&p);
    EXPECT_EQ(p.h, 50);
    EXPECT_EQ(p.v, 60);
    DisposeWindow(front);
    DisposeWindow(back);
}
