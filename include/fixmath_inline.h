// The fixed-point products and quotients, defined once. The platform's
// FixMul, FracMul, FixDiv, FracDiv and FixRatio are built from these very
// definitions, so the plug-in's per-pixel loops, which call them inline, can
// never disagree with the routines.
#pragma once

#include <cstdint>

namespace fixmath {

constexpr int32_t saturate32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return int32_t(v);
}

// (a * b + 2^(shift-1)) >> shift, to nearest, halves upward, before it is
// saturated to 32 bits.
constexpr int64_t mul_shift_wide(int32_t a, int32_t b, int shift) {
    int64_t p = int64_t(a) * int64_t(b);
    return (p + (int64_t(1) << (shift - 1))) >> shift;
}

constexpr int32_t mul_shift(int32_t a, int32_t b, int shift) {
    return saturate32(mul_shift_wide(a, b, shift));
}

constexpr int32_t fix_mul(int32_t a, int32_t b) { return mul_shift(a, b, 16); }
constexpr int32_t frac_mul(int32_t a, int32_t b) { return mul_shift(a, b, 30); }

// The same products unsaturated. Where one factor is at most 1.0 in
// magnitude the product cannot leave 32 bits, and these equal FixMul and
// FracMul; hot loops use them to spare the saturation.
constexpr int64_t fix_mul_wide(int32_t a, int32_t b) { return mul_shift_wide(a, b, 16); }
constexpr int64_t frac_mul_wide(int32_t a, int32_t b) { return mul_shift_wide(a, b, 30); }

// floor(num / den), den > 0.
template <typename Wide>
constexpr Wide floor_div(Wide num, Wide den) {
    Wide q = num / den;
    if ((num % den != 0) && (num < 0)) --q;
    return q;
}

// a * 2^shift / b to nearest, halves upward, in Wide arithmetic, which must
// hold 2 * a * 2^shift + b.
template <typename Wide>
constexpr int32_t div_shift_in(int64_t a, int64_t b, int shift) {
    Wide num = Wide(a) * (Wide(1) << shift);
    Wide den = b;
    if (den < 0) {
        num = -num;
        den = -den;
    }
    const Wide q = floor_div<Wide>(2 * num + den, 2 * den);
    if (q > INT32_MAX) return INT32_MAX;
    if (q < INT32_MIN) return INT32_MIN;
    return int32_t(q);
}

constexpr bool fits32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// a * 2^shift / b to nearest, halves upward; a zero divisor saturates
// towards the dividend's sign instead of trapping. Takes 64-bit operands so
// that callers with values beyond 32 bits share the same rounding; 32-bit
// operands, the usual case, need no 128-bit division.
constexpr int32_t div_shift(int64_t a, int64_t b, int shift) {
    if (b == 0) return a >= 0 ? INT32_MAX : INT32_MIN;
    if (fits32(a) && fits32(b) && shift <= 30) return div_shift_in<int64_t>(a, b, shift);
    return div_shift_in<__int128>(a, b, shift);
}

constexpr int32_t fix_div(int64_t a, int64_t b) { return div_shift(a, b, 16); }
constexpr int32_t frac_div(int64_t a, int64_t b) { return div_shift(a, b, 30); }

// 32-bit sums and differences that wrap as on the platform, without
// undefined behaviour.
constexpr int32_t wrap_add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
constexpr int32_t wrap_sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
constexpr int32_t wrap_neg(int32_t a) { return int32_t(0u - uint32_t(a)); }

}  // namespace fixmath
