// The mapping's AVX2 loops against its portable ones, which
// ONDULE_SCALAR_MAPPING selects at Prepare: every source point the same, for
// every style, ridge count and sign of the amount, with and without a mask,
// in square, wide and tall areas whose edge tiles end part-way through a
// group of pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "test_host.h"

namespace {

struct Case {
    int cols, rows;
    int16_t amount, ridges, style;
    int mask;  // -1 none, 256 a different byte at every pixel, else that byte
};

// Every source point of the area, tile by tile, on one path or the other.
std::vector<Fixed> map_area(const Case& c, bool portable) {
    if (portable)
        setenv("ONDULE_SCALAR_MAPPING", "1", 1);
    else
        unsetenv("ONDULE_SCALAR_MAPPING");
    TestHost host;
    host.set_image(c.cols, c.rows, 1);
    if (c.mask >= 0) {
        host.set_mask(uint8_t(c.mask));
        if (c.mask == 256)
            for (int y = 0; y < c.rows; ++y)
                for (int x = 0; x < c.cols; ++x)
                    host.set_mask_pixel(y, x, uint8_t(x * 37 + y * 11 + x * y));
    }
    host.set_params(c.amount, c.ridges, c.style);
    std::vector<Fixed> points(size_t(c.cols) * c.rows * 2);
    host.keepResamples = false;
    host.onResample = [&](const ResampleBlock& b) {
        const int y0 = host.record.dstRect.top, x0 = host.record.dstRect.left;
        for (int i = 0; i < b.rows; ++i)
            for (int j = 0; j < 2 * b.cols; ++j)
                points[(size_t(y0 + i) * c.cols + x0) * 2 + j] =
                    b.coords[size_t(i) * b.cols * 2 + j];
    };
    EXPECT_EQ(host.run(), 0);
    unsetenv("ONDULE_SCALAR_MAPPING");
    return points;
}

}  // namespace

TEST(MappingPaths, VectorLoopsMatchThePortableOnes) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 here: one path only";
    // Square, wide and tall; 300 and 261 leave edge tiles of 44 and 5
    // columns, and 13 a run that ends inside both group sizes.
    const struct { int cols, rows; } shapes[] = {{64, 64}, {300, 261}, {37, 301}, {13, 5}};
    const int masks[] = {-1, 256, 255};
    for (int16_t style : {0, 1, 2})
        for (int16_t ridges = 1; ridges <= 20; ++ridges)
            for (int amount : {-100, -1, 0, 1, 37 + ridges, 100})
                for (int mask : masks) {
                    const auto& shape = shapes[(ridges + mask + amount + 400) % 4];
                    const Case c{shape.cols, shape.rows, int16_t(amount), ridges, style, mask};
                    SCOPED_TRACE(testing::Message() << c.cols << " x " << c.rows << ", amount "
                                                    << amount << ", ridges " << ridges << ", style "
                                                    << style << ", mask " << mask);
                    const std::vector<Fixed> portable = map_area(c, true);
                    const std::vector<Fixed> vector = map_area(c, false);
                    size_t first = 0;
                    while (first < portable.size() && portable[first] == vector[first]) ++first;
                    ASSERT_EQ(first, portable.size())
                        << "pixel " << first / 2 << ": " << vector[first] << ", portably "
                        << portable[first];
                }
}

TEST(MappingPaths, LargeAreasMatchThePortableOnes) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 here: one path only";
    // Radius indices in the thousands, where the roots of sums of squares
    // just below a square round up in floats; and strips as long as a
    // rectangle allows, whose sums of squares pass 2^30 and whose stretch
    // and radial factors reach the edges of 32 bits.
    const Case cases[] = {
        {1500, 1400, 60, 9, 0, -1},   {1400, 1500, -45, 4, 1, 256}, {4000, 300, 100, 17, 2, 255},
        {3000, 1700, 30, 5, 2, -1},   {1700, 3000, -30, 5, 0, -1},  {32767, 2, -100, 20, 1, -1},
        {2, 32767, -100, 20, 1, 256}, {32767, 3, 100, 7, 0, 256},   {3, 32767, 100, 1, 2, -1},
        {5793, 2, -100, 13, 1, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cols << " x " << c.rows << ", style " << c.style);
        EXPECT_TRUE(map_area(c, true) == map_area(c, false));
    }
}
