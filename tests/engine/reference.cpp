/*
 * Computes, for one pixel at a time, the source point the filter should sample. ref_geometry
 * derives the centre, radii and stretch factors that the other functions take as input. ref_map
 * then centres the pixel, stretches the shorter axis, turns the distance into a radius index,
 * applies the entry for that radius by style, and undoes the stretch and the centring. Nothing is
 * kept between calls.
 */
#include "reference.h"

#include <cmath>

#include "fixmath_inline.h"

namespace {

// At 5792 the largest radius is sqrt(2 * 23168 * 23168) = 32764, which fits 16 bits; 5793 would
// give 32770. ref_geometry repeats this test, so change both together.
bool sixteen_bit(const RefGeometry& g) { return g.cols <= 5792 && g.rows <= 5792; }

int32_t radius_index(const RefGeometry& g, Fixed dx, Fixed dy) {
    if (sixteen_bit(g)) {
        // Shifting 16.16 by 13 leaves eighths of a pixel: 50 pixels become 400.
        int16_t tx = int16_t(dx >> 13);
        int16_t ty = int16_t(dy >> 13);
        int32_t n = int32_t(tx) * tx + int32_t(ty) * ty;
        return int32_t(std::sqrt(double(n)));
    }
    int64_t tx = dx >> 13, ty = dy >> 13;
    return int32_t(std::sqrt(double(tx * tx + ty * ty)));
}

}  // namespace

RefGeometry ref_geometry(int32_t cols, int32_t rows) {
    RefGeometry g{};
    g.cols = cols;
    g.rows = rows;
    g.xcent = int16_t(cols >> 1);
    g.ycent = int16_t(rows >> 1);
    int32_t larger = rows > cols ? rows : cols;
    if (cols <= 5792 && rows <= 5792) {
        // Half the longer edge in eighths of a pixel, the same unit as radius_index.
        g.side = int16_t(4 * int16_t(larger));
        int32_t product = 2 * int32_t(int16_t(g.side)) * int16_t(g.side);
        g.maxrad = int16_t(std::sqrt(double(product)));
    } else {
        g.side = 4 * larger;
        g.maxrad = int32_t(std::sqrt(double(2 * int64_t(g.side) * g.side)));
    }
    g.squeeze = FixRatio(int16_t(cols), int16_t(rows));
    g.unsqueeze = FixRatio(int16_t(rows), int16_t(cols));
    return g;
}

void ref_profile(const RefGeometry& g, int16_t ridges, int32_t r, Fract* t, Fract* w) {
    Fixed twoPiRidges = FixMul(0x3243C, ridges << 17);
    *t = FracDiv(g.side - r, g.side);
    if (*t < 0) *t = 0;
    // 1 - cos can reach 2.0, one step beyond the largest Fract, hence the 64-bit difference and
    // the cap.
    int64_t wide = int64_t(FracCos(0)) - FracCos(FracMul(*t, twoPiRidges));
    *w = wide > INT32_MAX ? INT32_MAX : Fract(wide);
}

Fixed ref_step(int16_t amount) { return FixDiv(amount, -57) >> 11; }

int32_t ref_entry(const RefGeometry& g, const RefParams& p, int32_t r) {
    Fract t, w;
    ref_profile(g, p.ridges, r, &t, &w);
    switch (p.style) {
        case 0: {
            Fixed k = FixDiv(p.amount, -57);
            // About t * w * 2048, but k >> 11 rounds down: for amount 10, k is near -11498 and the
            // divisor is -6, so t * w = 1 gives 1916.
            Fixed q = FixDiv(FracMul(FracMul(t, w), k), k >> 11);
            if (q < 0) q = fixmath::wrap_neg(q);
            return (q >> 16) > 4096 ? 4096 : (q >> 16);
        }
        case 1: {
            // With t = 0.75, w = 1, amount 10 and r = 100, d is 15 and the factor 0.85.
            Fixed d = FracMul(FracMul(w, p.amount << 17), t);
            return fixmath::fix_div((int64_t(r) << 16) - d, int64_t(r) << 16);
        }
        case 2: return FracMul(FracMul(w, p.amount << 16), t);
        default: return 0;
    }
}

RefPoint ref_map(const RefGeometry& g, const RefParams& p, int32_t y, int32_t x, int mask) {
    using fixmath::wrap_add;
    using fixmath::wrap_sub;
    if (p.style < 0 || p.style > 2) return {y << 16, x << 16};
    Fixed dy = (y - g.ycent) << 16;
    Fixed dx = (x - g.xcent) << 16;
    if (g.cols > g.rows) dy = FixMul(dy, g.squeeze);
    if (g.rows > g.cols) dx = FixMul(dx, g.unsqueeze);
    int32_t r = radius_index(g, dx, dy);
    int32_t entry = ref_entry(g, p, r);
    Fixed X = 0, Y = 0;
    if (p.style == 0) {
        int32_t idx = entry;
        if (mask >= 0) idx = FixMul(idx << 16, mask << 8) >> 16;
        Fixed step = ref_step(p.amount);
        Fract c = FracCos(FixMul(idx << 16, step));
        Fract s = FracSin(FixMul(idx << 16, step));
        X = wrap_sub(FracMul(dx, c), FracMul(dy, s));
        Y = wrap_add(FracMul(dx, s), FracMul(dy, c));
    } else if (p.style == 1) {
        Fixed S = entry;
        // Blends towards a factor of 1, not 0: 0.85 under mask 128 becomes 0.925.
        if (mask >= 0) S = wrap_add(FixMul(wrap_sub(S, 0x10000), mask << 8), 0x10000);
        X = FixMul(dx, S);
        Y = FixMul(dy, S);
    } else {
        Fixed D = entry;
        if (mask >= 0) D = FixMul(mask << 8, D);
        X = wrap_add(dx, D);
        Y = wrap_add(dy, D);
    }
    if (g.cols > g.rows) Y = FixMul(Y, g.unsqueeze);
    if (g.rows > g.cols) X = FixMul(X, g.squeeze);
    return {wrap_add(Y, g.ycent << 16), wrap_add(X, g.xcent << 16)};
}
