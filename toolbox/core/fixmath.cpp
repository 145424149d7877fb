// Fixed-point mathematics, from the shared inline definitions.
#include <cmath>

#include "fixmath_inline.h"
#include "toolbox.h"

namespace {

constexpr double kFractOne = 1073741824.0;  // 2^30

// value * 2^30 to nearest, halves upward, saturated.
Fract to_fract(double value) {
    // Adding one half before floor sends halves upward on both sides of zero: 2.5 becomes 3 and
    // -2.5 becomes -2.
    double scaled = std::floor(value * kFractOne + 0.5);
    // Saturation comes before the cast, since converting an out-of-range double to an integer is
    // undefined.
    if (scaled >= 2147483647.0) return INT32_MAX;
    if (scaled <= -2147483648.0) return INT32_MIN;
    return Fract(scaled);
}

}  // namespace

extern "C" {

Fixed FixMul(Fixed a, Fixed b) { return fixmath::fix_mul(a, b); }
Fract FracMul(Fract a, Fract b) { return fixmath::frac_mul(a, b); }
Fixed FixDiv(Fixed a, Fixed b) { return fixmath::fix_div(a, b); }
Fract FracDiv(Fract a, Fract b) { return fixmath::frac_div(a, b); }
// The integers go in as raw Fixed bits; the scale cancels in the quotient, so 1 over 2 needs no
// shift first.
Fixed FixRatio(int16_t numer, int16_t denom) { return fixmath::fix_div(numer, denom); }
// The angle is in radians, 65536 being one radian.
Fract FracSin(Fixed x) { return to_fract(std::sin(x / 65536.0)); }
// An angle of 0 gives cosine 1.0, returned as 1073741824.
Fract FracCos(Fixed x) { return to_fract(std::cos(x / 65536.0)); }

}  // extern "C"
