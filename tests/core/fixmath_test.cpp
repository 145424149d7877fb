// The fixed-point routines: their rounding, saturation and zero divisors,
// which every host must share to compute the same pixels.
#include <gtest/gtest.h>

#include <cmath>

#include "toolbox.h"

namespace {

// Tables of operands and expected 32-bit results are run through the multiply and divide routines,
// and sine and cosine are compared with the C library's doubles rounded in the same way. Each row
// holds two operands and the exact result wanted, so a difference of one unit in the last place
// fails. The routines are called independently and the tests share no state.
struct Case {
    int32_t a, b, want;
};

}  // namespace

TEST(FixedPoint, FixMulRoundsHalvesUpAndSaturates) {
    const Case cases[] = {
        {0x10000, 0x10000, 0x10000},
        {3 << 16, -7 << 16, -21 << 16},
        {1, 0x8000, 1},   // 0.5 unit rounds up
        {-1, 0x8000, 0},  // -0.5 rounds up too
        {-1, 0x8001, -1},
        {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
        {INT32_MIN, 0x7FFFFFFF, INT32_MIN},
        {INT32_MIN, INT32_MIN, 0x7FFFFFFF},
        {5 << 16, 0x12345, 5 * 0x12345},
    };
    for (const Case& c : cases) EXPECT_EQ(FixMul(c.a, c.b), c.want) << c.a << " * " << c.b;
}

// Both operands carry 30 fraction bits, so 0x40000000 is 1.0 and 0x20000000 is 0.5. Squaring
// INT32_MIN means -2.0 times -2.0; the 4.0 lies beyond the format and becomes the largest positive
// value.
TEST(FixedPoint, FracMulRoundsHalvesUpAndSaturates) {
    const Case cases[] = {
        {0x40000000, 0x12345678, 0x12345678},
        {0x12345678, 0x40000000, 0x12345678},
        {0x20000000, 0x20000000, 0x10000000},
        {1, 0x20000000, 1},  // one half, up
        {-1, 0x20000000, 0},
        {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
        {INT32_MIN, INT32_MIN, 0x7FFFFFFF},
        {-0x40000000, 0x7FFFFFFF, -0x7FFFFFFF},
    };
    for (const Case& c : cases) EXPECT_EQ(FracMul(c.a, c.b), c.want) << c.a << " * " << c.b;
}

TEST(FixedPoint, DivisionsRoundToNearestHalvesUp) {
    // A zero divisor gives the limit with the dividend's sign, and 0 / 0 counts as positive.
    const Case fixdiv[] = {
        {10, -57, -11498},  // -11497.54
        {100, -57, -114975},
        {-10, -57, 11498},
        {-1, -57, 1150},
        {1, 2, 0x8000},
        {1, 3, 21845},
        {2, 3, 43691},
        {-1, 131072, 0},   // -0.5 rounds up to 0
        {-3, 131072, -1},  // -1.5 rounds up to -1
        {0x7FFFFFFF, 1, 0x7FFFFFFF},
        {INT32_MIN, 1, INT32_MIN},
        {0, 0, 0x7FFFFFFF},
        {5, 0, 0x7FFFFFFF},
        {-5, 0, INT32_MIN},
    };
    for (const Case& c : fixdiv) EXPECT_EQ(FixDiv(c.a, c.b), c.want) << c.a << " / " << c.b;
    const Case fracdiv[] = {
        {400, 400, 0x40000000}, {200, 400, 0x20000000}, {-1, 3, -357913941}, {1, 3, 357913941},
        {3, 1, 0x7FFFFFFF},     {-3, 1, INT32_MIN},     {0, 0, 0x7FFFFFFF},  {-7, 0, INT32_MIN},
    };
    for (const Case& c : fracdiv) EXPECT_EQ(FracDiv(c.a, c.b), c.want) << c.a << " / " << c.b;
    // FixRatio takes 16-bit integers, hence the casts below. 6 / 10 is 39321.6 in units of 1/65536
    // and gives 39322.
    const Case ratio[] = {
        {100, 40, 0x28000},  {40, 100, 0x6666},  {300, 300, 0x10000},
        {6, 10, 39322},      {-1, 2, -0x8000},   {0, 7, 0},
        {10, 0, 0x7FFFFFFF}, {0, 0, 0x7FFFFFFF}, {-10, 0, INT32_MIN},
    };
    for (const Case& c : ratio)
        EXPECT_EQ(FixRatio(int16_t(c.a), int16_t(c.b)), c.want) << c.a << " / " << c.b;
}

TEST(FixedPoint, SineAndCosine) {
    EXPECT_EQ(FracSin(0), 0);
    EXPECT_EQ(FracCos(0), 0x40000000);
    // pi / 2 as Fixed is a little short of the true angle.
    EXPECT_EQ(FracCos(102944),
              int32_t(std::floor(std::cos(102944 / 65536.0) * 1073741824.0 + 0.5)));
    // The larger angles, up to nearly 32768 radians either side of several turns, must lose no
    // precision when reduced.
    for (Fixed x : {1, -1, 0x3243F, -0x3243F, 126 << 16, -(126 << 16), 0x7FFFFFFF}) {
        EXPECT_EQ(FracSin(x), int32_t(std::floor(std::sin(x / 65536.0) * 1073741824.0 + 0.5))) << x;
        EXPECT_EQ(FracCos(x), int32_t(std::floor(std::cos(x / 65536.0) * 1073741824.0 + 0.5))) << x;
        // Widening before abs keeps even INT32_MIN representable once negated.
        EXPECT_LE(std::abs(int64_t(FracSin(x))), 0x40000000);
    }
    // Exactly -1 near pi.
    EXPECT_EQ(FracCos(205887), -0x40000000);
}
