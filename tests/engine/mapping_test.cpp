// Where each pixel's source point lies, for every style: against the
// formulas worked out pixel by pixel, and against the properties the
// filter must have whatever its rounding.
#include <gtest/gtest.h>

#include <cstdlib>

#include "reference.h"
#include "test_host.h"
#include "toolbox_control/managers.h"

namespace {

struct Shape {
    int cols, rows;
};

// Runs the filter on a cols x rows area placed at (top, left) of a larger
// image and checks every pixel's source point against the reference.
void expect_matches_reference(Shape shape, RefParams p, int maskValue, bool maskVaries, int top = 0,
                              int left = 0) {
    SCOPED_TRACE(testing::Message() << shape.cols << " x " << shape.rows << ", amount " << p.amount
                                    << ", ridges " << p.ridges << ", style " << p.style << ", mask "
                                    << maskValue << (maskVaries ? " varied" : ""));
    TestHost host;
    host.set_image(left + shape.cols + 2, top + shape.rows + 1, 1);
    host.set_area(top, left, top + shape.rows, left + shape.cols);
    auto maskAt = [&](int y, int x) { return maskVaries ? (x * 37 + y * 11) % 256 : maskValue; };
    if (maskValue >= 0) {
        host.set_mask(0);
        for (int y = 0; y < shape.rows; ++y)
            for (int x = 0; x < shape.cols; ++x)
                host.set_mask_pixel(top + y, left + x, uint8_t(maskAt(y, x)));
    }
    host.set_params(p.amount, p.ridges, p.style);
    RefGeometry g = ref_geometry(shape.cols, shape.rows);
    int mismatches = 0;
    host.keepResamples = false;
    host.onResample = [&](const ResampleBlock& b) {
        if (b.srcBase != host.record.srcPixels) return;  // plane 0 is enough
        const int y0 = host.record.dstRect.top - top, x0 = host.record.dstRect.left - left;
        for (int i = 0; i < b.rows; ++i)
            for (int j = 0; j < b.cols; ++j) {
                int y = y0 + i, x = x0 + j;
                RefPoint want = ref_map(g, p, y, x, maskValue >= 0 ? maskAt(y, x) : -1);
                const Fixed* got = b.coords + 2 * (size_t(i) * b.cols + j);
                if ((got[0] != want.row || got[1] != want.col) && ++mismatches <= 5)
                    ADD_FAILURE() << "pixel (" << y << ", " << x << "): got (" << got[0] << ", "
                                  << got[1] << "), want (" << want.row << ", " << want.col << ")";
            }
    };
    ASSERT_EQ(host.run(), 0);
    EXPECT_EQ(mismatches, 0);
}

// The source point of one pixel of a cols x rows area.
struct Mapped {
    Fixed row, col;
};

std::vector<Mapped> map_area(int cols, int rows, RefParams p, int mask = -1) {
    TestHost host;
    host.set_image(cols, rows, 1);
    if (mask >= 0) host.set_mask(uint8_t(mask));
    host.set_params(p.amount, p.ridges, p.style);
    std::vector<Mapped> out(size_t(cols) * rows);
    host.keepResamples = false;
    host.onResample = [&](const ResampleBlock& b) {
        const int y0 = host.record.dstRect.top, x0 = host.record.dstRect.left;
        for (int i = 0; i < b.rows; ++i)
            for (int j = 0; j < b.cols; ++j) {
                const Fixed* got = b.coords + 2 * (size_t(i) * b.cols + j);
                out[size_t(y0 + i) * cols + x0 + j] = {got[0], got[1]};
            }
    };
    EXPECT_EQ(host.run(), 0);
    return out;
}

}  // namespace

TEST(Mapping, EveryStyleFollowsItsFormulas) {
    const Shape shapes[] = {{64, 64}, {100, 40}, {30, 70}, {33, 17}, {6, 10}, {300, 260}};
    const RefParams params[] = {
        {10, 5, 0},  {-37, 1, 0},  {100, 20, 0}, {-100, 3, 0}, {1, 5, 0},   {10, 5, 1},
        {-55, 2, 1}, {100, 20, 1}, {10, 5, 2},   {-100, 1, 2}, {73, 20, 2},
    };
    for (const Shape& shape : shapes)
        for (const RefParams& p : params) expect_matches_reference(shape, p, -1, false);
}

TEST(Mapping, MaskScalesTheDisplacement) {
    for (int16_t style : {0, 1, 2})
        for (int mask : {0, 128, 255}) {
            expect_matches_reference({48, 36}, {-60, 4, style}, mask, false);
        }
    for (int16_t style : {0, 1, 2}) expect_matches_reference({37, 52}, {45, 7, style}, 1, true);
}

TEST(Mapping, AreaAwayFromTheImageOrigin) {
    for (int16_t style : {0, 1, 2})
        expect_matches_reference({50, 30}, {25, 3, style}, 90, true, 9, 14);
}

TEST(Mapping, NoDisplacementMapsEveryPixelToItself) {
    // Amount 0, amount -1 in style 0, and mask 0: exact in a square area.
    struct Case {
        RefParams p;
        int mask;
    };
    const Case cases[] = {
        {{0, 5, 0}, -1},  {{-1, 5, 0}, -1}, {{0, 5, 1}, -1},   {{0, 5, 2}, -1},
        {{100, 5, 0}, 0}, {{100, 5, 1}, 0}, {{-100, 9, 2}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "amount " << c.p.amount << " style " << c.p.style << " mask " << c.mask);
        std::vector<Mapped> m = map_area(40, 40, c.p, c.mask);
        int moved = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const Mapped& at = m[size_t(y) * 40 + x];
                moved += at.row != (y << 16) || at.col != (x << 16);
            }
        EXPECT_EQ(moved, 0);
    }
}

TEST(Mapping, CentreStaysInTurnAndScaleStyles) {
    for (Shape s : {Shape{64, 64}, Shape{101, 40}, Shape{31, 77}})
        for (int16_t style : {0, 1}) {
            std::vector<Mapped> m = map_area(s.cols, s.rows, {90, 6, style});
            const Mapped& c = m[size_t(s.rows / 2) * s.cols + s.cols / 2];
            EXPECT_EQ(c.row, (s.rows / 2) << 16) << s.cols << "x" << s.rows << " style " << style;
            EXPECT_EQ(c.col, (s.cols / 2) << 16) << s.cols << "x" << s.rows << " style " << style;
        }
}

TEST(Mapping, ShiftTableValues) {
    // side 400, ridges 5, amount 10: at radius index 200 (t 0.5, a crest)
    // the shift is 10 pixels; from radius 400 on it is 0.
    std::vector<Mapped> m = map_area(100, 100, {10, 5, kStyleDiagonalShift});
    const Mapped& crest = m[50 * 100 + 75];  // 25 pixels right of the centre
    EXPECT_NEAR(crest.col - (75 << 16), 0xA0000, 8);
    EXPECT_EQ(crest.row - (50 << 16), crest.col - (75 << 16));
    EXPECT_EQ(m[0].row, 0);  // a corner, beyond side
    EXPECT_EQ(m[0].col, 0);
    // Scale style: the factor is exactly 1 beyond side.
    std::vector<Mapped> s = map_area(100, 100, {10, 5, kStyleRadialScale});
    EXPECT_EQ(s[0].row, 0);
    EXPECT_EQ(s[99 * 100 + 99].col, 99 << 16);
}

TEST(Mapping, FullMaskTurnsTheLargestIndexInto4080) {
    // Amount -10 cuts the largest angles off at index 4096; find such a
    // radius on the centre row of a wide strip, where r = 8 * |x - centre|.
    const int cols = 200;
    RefGeometry g = ref_geometry(cols, 1);
    RefParams p{-10, 5, kStyleAngular};
    int column = -1;
    for (int x = cols / 2; x < cols && column < 0; ++x)
        if (ref_entry(g, p, 8 * (x - cols / 2)) == 4096) column = x;
    ASSERT_GE(column, 0);
    EXPECT_EQ(FixMul(4096 << 16, 255 << 8) >> 16, 4080);
    TestHost host;
    host.set_image(cols, 1, 1);
    host.set_mask(255);
    host.set_params(p.amount, p.ridges, p.style);
    ASSERT_EQ(host.run(), 0);
    const Fixed* got = host.resamples[0].coords.data() + 2 * column;
    // Turned by 4080 steps of 5: (dx cos, dx sin) about the centre.
    Fixed dx = (column - cols / 2) << 16;
    Fixed a = FixMul(4080 << 16, ref_step(p.amount));
    EXPECT_EQ(ref_step(p.amount), 5);
    EXPECT_EQ(got[1], FracMul(dx, FracCos(a)) + ((cols / 2) << 16));
    EXPECT_EQ(got[0], FixMul(FracMul(dx, FracSin(a)), g.unsqueeze));
}

TEST(Mapping, ExactCrestDoesNotTurnTheShiftAround) {
    // Find a strip one row high whose centre row meets a radius index where
    // the cosine is exactly -1: w is 2.0 there, one past the largest Fract.
    int found = -1, foundRidges = 0;
    for (int cols = 2; cols < 4000 && found < 0; cols += 2)
        for (int16_t ridges = 1; ridges <= 20 && found < 0; ++ridges) {
            RefGeometry g = ref_geometry(cols, 1);
            Fixed twoPiRidges = FixMul(0x3243C, ridges << 17);
            for (int j = 1; j < cols / 2; ++j) {
                Fract t = FracDiv(g.side - 8 * j, g.side);
                if (FracCos(FracMul(t, twoPiRidges)) == -0x40000000) {
                    found = cols;
                    foundRidges = ridges;
                    break;
                }
            }
        }
    ASSERT_GT(found, 0) << "no exact crest found";
    std::vector<Mapped> m = map_area(found, 1, {100, int16_t(foundRidges), kStyleDiagonalShift});
    for (int x = 0; x < found; ++x) {
        Fixed shift = m[x].col - (x << 16);
        ASSERT_GE(shift, 0) << "column " << x << " of " << found << ", ridges " << foundRidges;
    }
    expect_matches_reference({found, 1}, {100, int16_t(foundRidges), kStyleDiagonalShift}, -1,
                             false);
}

TEST(Mapping, UnknownStyleLeavesEveryPixelWhereItIs) {
    for (int16_t style : {3, 7, -1}) {
        TestHost host;
        host.set_image(90, 35, 2);
        host.set_mask(77);
        host.set_params(50, 5, style);
        host.call(kSelectorPrepare);
        toolbox::reset_memory_counters();
        ASSERT_EQ(host.call(kSelectorStart), 0);
        EXPECT_EQ(toolbox::allocation_count(), 1) << "a table was built for style " << style;
        while (host.record.srcRect.bottom != host.record.srcRect.top) {
            host.deliver_buffers();
            ASSERT_EQ(host.call(kSelectorContinue), 0);
        }
        host.call(kSelectorFinish);
        EXPECT_EQ(host.progress.size(), 35u);
        ASSERT_EQ(host.resamples.size(), 2u);
        const std::vector<Fixed>& xy = host.resamples[0].coords;
        for (int y = 0; y < 35; ++y)
            for (int x = 0; x < 90; ++x) {
                ASSERT_EQ(xy[2 * (y * 90 + x)], y << 16);
                ASSERT_EQ(xy[2 * (y * 90 + x) + 1], x << 16);
            }
    }
}

TEST(Mapping, AreasBeyondSixteenBitGeometry) {
    // Whole strips as wide or as high as a rectangle allows, every pixel.
    for (Shape s : {Shape{32767, 3}, Shape{3, 32767}, Shape{5793, 2}})
        for (int16_t style : {0, 1, 2}) expect_matches_reference(s, {100, 20, style}, -1, false);
    expect_matches_reference({32767, 2}, {-100, 20, 1}, 200, true);
}

TEST(Mapping, LargePhotographSizedArea) {
    // 6000 x 4000: check a sparse grid of pixels of every tile.
    const int cols = 6000, rows = 4000;
    RefGeometry g = ref_geometry(cols, rows);
    for (int16_t style : {0, 2}) {
        RefParams p{-80, 9, style};
        TestHost host;
        host.set_image(cols, rows, 1);
        host.set_params(p.amount, p.ridges, p.style);
        host.keepResamples = false;
        int checked = 0, mismatches = 0;
        host.onResample = [&](const ResampleBlock& b) {
            const int y0 = host.record.dstRect.top, x0 = host.record.dstRect.left;
            for (int i = 0; i < b.rows; i += 37)
                for (int j = (i * 7) % 41; j < b.cols; j += 41) {
                    RefPoint want = ref_map(g, p, y0 + i, x0 + j, -1);
                    const Fixed* got = b.coords + 2 * (size_t(i) * b.cols + j);
                    ++checked;
                    mismatches += got[0] != want.row || got[1] != want.col;
                }
        };
        ASSERT_EQ(host.run(), 0);
        EXPECT_GT(checked, 10000);
        EXPECT_EQ(mismatches, 0) << "style " << style;
    }
}
