// The per-pixel mapping with AVX2, bit for bit the portable loops of
// ondule.cpp: every product of two 32-bit values is formed whole in a 64-bit
// lane, then rounded, shifted and saturated as fixmath does. Only these
// functions are built for AVX2; they are chosen at run time, so the library
// still runs on processors without it.
//
// The table reads are plain loads into vector lanes: on the machine this was
// measured on (AMD EPYC), gathers took longer than the same reads one by one.
#include <cstdlib>
#include <cstring>

#include "fixmath_inline.h"
#include "ondule_globals.h"
#include "ondule_mapping.h"

#if defined(__x86_64__)

#include <immintrin.h>

#define ONDULE_AVX2 __attribute__((target("avx2")))

namespace {

constexpr Fixed kFixedOne = 0x10000;

// Two layouts: eight pixels in the 32-bit lanes of a vector, or four in its
// 64-bit lanes ("wide"), each pixel's 32-bit value in the low half.
constexpr int kLanes = 8;
constexpr int kWideLanes = 4;

// a * b + 2^(Shift-1), whole, from the low halves of the 64-bit lanes.
template <int Shift>
ONDULE_AVX2 inline __m256i RoundedProduct(__m256i a, __m256i b) {
    return _mm256_add_epi64(_mm256_mul_epi32(a, b), _mm256_set1_epi64x(int64_t(1) << (Shift - 1)));
}

// The low 32 bits of p >> Shift, in the low half: a logical shift leaves
// the same low bits as the arithmetic one.
template <int Shift>
ONDULE_AVX2 inline __m256i Shifted(__m256i p) {
    return _mm256_srli_epi64(p, Shift);
}

// fix_mul from its rounded product p: p >> 16 fits in 32 bits exactly when
// p lies in [-2^47, 2^47), and saturates otherwise.
ONDULE_AVX2 inline __m256i Saturated16(__m256i p) {
    const __m256i over = _mm256_cmpgt_epi64(p, _mm256_set1_epi64x((int64_t(1) << 47) - 1));
    const __m256i under = _mm256_cmpgt_epi64(_mm256_set1_epi64x(-(int64_t(1) << 47)), p);
    __m256i r = Shifted<16>(p);
    r = _mm256_blendv_epi8(r, _mm256_set1_epi32(INT32_MAX), over);
    return _mm256_blendv_epi8(r, _mm256_set1_epi32(INT32_MIN), under);
}

// Eight lanes from the wide results of their even and odd lanes.
ONDULE_AVX2 inline __m256i Interleave(__m256i even, __m256i odd) {
    return _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
}

ONDULE_AVX2 inline __m256i OddLanes(__m256i v) { return _mm256_srli_epi64(v, 32); }

// fix_mul_wide truncated to 32 bits, and fix_mul, on eight lanes.
ONDULE_AVX2 inline __m256i FixMulWrapped8(__m256i a, __m256i b) {
    return Interleave(Shifted<16>(RoundedProduct<16>(a, b)),
                      Shifted<16>(RoundedProduct<16>(OddLanes(a), OddLanes(b))));
}

ONDULE_AVX2 inline __m256i FixMulSaturated8(__m256i a, __m256i b) {
    return Interleave(Saturated16(RoundedProduct<16>(a, b)),
                      Saturated16(RoundedProduct<16>(OddLanes(a), OddLanes(b))));
}

// The radius indices of eight horizontal offsets, as ColumnTerms finds them:
// the square root of an integer below 2^53, exact in doubles, truncated, and
// never past the last table entry.
ONDULE_AVX2 inline __m256i RadiusIndices(__m256i dx, __m256d tySquared, __m256i last) {
    const __m256i tx = _mm256_srai_epi32(dx, 13);
    const __m256d lo = _mm256_cvtepi32_pd(_mm256_castsi256_si128(tx));
    const __m256d hi = _mm256_cvtepi32_pd(_mm256_extracti128_si256(tx, 1));
    const __m256d nlo = _mm256_add_pd(_mm256_mul_pd(lo, lo), tySquared);
    const __m256d nhi = _mm256_add_pd(_mm256_mul_pd(hi, hi), tySquared);
    const __m128i rlo = _mm256_cvttpd_epi32(_mm256_sqrt_pd(nlo));
    const __m128i rhi = _mm256_cvttpd_epi32(_mm256_sqrt_pd(nhi));
    return _mm256_min_epi32(_mm256_set_m128i(rhi, rlo), last);
}

// The same for sums of squares below 2^30, from the square root of a float:
// rounded to nearest at each step it is never below the truncated root, and
// at most one above it, which its square then shows. Past the run the sums
// may not fit: an unsigned minimum keeps those lanes within the tables.
ONDULE_AVX2 inline __m256i SmallRadiusIndices(__m256i dx, __m256i tySquared, __m256i last) {
    const __m256i tx = _mm256_srai_epi32(dx, 13);
    const __m256i n = _mm256_add_epi32(_mm256_mullo_epi32(tx, tx), tySquared);
    const __m256i r = _mm256_cvttps_epi32(_mm256_sqrt_ps(_mm256_cvtepi32_ps(n)));
    const __m256i over = _mm256_cmpgt_epi32(_mm256_mullo_epi32(r, r), n);
    return _mm256_min_epu32(_mm256_add_epi32(r, over), last);
}

// Mask bytes as factors, m << 8, of the eight or four pixels at j of a run
// of count; past the run they are 0.
ONDULE_AVX2 inline __m128i TailBytes(const uint8_t* mask, int32_t j, int32_t count) {
    int64_t bytes = 0;
    std::memcpy(&bytes, mask + j, size_t(count - j));
    return _mm_cvtsi64_si128(bytes);
}

ONDULE_AVX2 inline __m256i MaskFactors8(const uint8_t* mask, int32_t j, int32_t count) {
    int64_t bytes;
    const __m128i b = count - j >= kLanes
                          ? (std::memcpy(&bytes, mask + j, kLanes), _mm_cvtsi64_si128(bytes))
                          : TailBytes(mask, j, count);
    return _mm256_slli_epi32(_mm256_cvtepu8_epi32(b), 8);
}

ONDULE_AVX2 inline __m256i MaskFactorsWide(const uint8_t* mask, int32_t j, int32_t count) {
    int32_t bytes;
    const __m128i b = count - j >= kWideLanes
                          ? (std::memcpy(&bytes, mask + j, kWideLanes), _mm_cvtsi32_si128(bytes))
                          : TailBytes(mask, j, count);
    return _mm256_slli_epi32(_mm256_cvtepu8_epi64(b), 8);
}

ONDULE_AVX2 inline void Store8(int32_t* at, __m256i v) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), v);
}

ONDULE_AVX2 inline __m256i LoadWide(const int32_t* at) {
    return _mm256_cvtepi32_epi64(_mm_load_si128(reinterpret_cast<const __m128i*>(at)));
}

// table[at[0]], ... table[at[3]], wide.
ONDULE_AVX2 inline __m256i ReadWide(const Fixed* table, const int32_t* at) {
    return _mm256_cvtepi32_epi64(
        _mm_setr_epi32(table[at[0]], table[at[1]], table[at[2]], table[at[3]]));
}

// The horizontal offset of column x, stretched as the vector loops do it.
template <int Stretch>
Fixed OffsetOf(int32_t x) {
    const Fixed d = (x - gXcent) << 16;
    return Stretch == kStretchCols ? fixmath::fix_mul(d, gUnsqueeze) : d;
}

// Whether every pixel of the run has a sum of squares below 2^30: the
// offsets grow with x, so the largest lies at one end.
template <int Stretch>
bool SmallSquares(const RowContext& row, int32_t x0, int32_t step, int32_t count) {
    const double first = double(OffsetOf<Stretch>(x0) >> 13);
    const double last = double(OffsetOf<Stretch>(x0 + (count - 1) * step) >> 13);
    const double widest = first * first > last * last ? first * first : last * last;
    return widest + row.tySquared < double(1 << 30);
}

// The offsets and radius indices of the run's groups of eight pixels.
template <int Stretch, bool Small>
ONDULE_AVX2 inline void OffsetsAndRadii(const RowContext& row, int32_t x0, int32_t step,
                                        int32_t count, Fixed* dxs, int32_t* radii) {
    const __m256i unsqueeze = _mm256_set1_epi32(gUnsqueeze);
    const __m256i last = _mm256_set1_epi32(gMaxrad + 1);
    const __m256i xcent = _mm256_set1_epi32(gXcent);
    const __m256d tySquared = _mm256_set1_pd(row.tySquared);
    const __m256i tySquared32 = _mm256_set1_epi32(Small ? int32_t(row.tySquared) : 0);
    const __m256i stride = _mm256_set1_epi32(kLanes * step);
    __m256i x = _mm256_add_epi32(
        _mm256_set1_epi32(x0),
        _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(step)));
    for (int32_t j = 0; j < count; j += kLanes) {
        __m256i dx = _mm256_slli_epi32(_mm256_sub_epi32(x, xcent), 16);
        if constexpr (Stretch == kStretchCols) dx = FixMulSaturated8(dx, unsqueeze);
        Store8(dxs + j, dx);
        Store8(radii + j, Small ? SmallRadiusIndices(dx, tySquared32, last)
                                : RadiusIndices(dx, tySquared, last));
        x = _mm256_add_epi32(x, stride);
    }
}

// The tables, copied out of the globals so that the stores of the results
// cannot be taken to change them.
struct Tables {
    const int16_t* indices;
    const Fract* sines;
    const Fract* cosines;
};

// The unshifted source offsets of four pixels, wide.
struct Offsets {
    __m256i X, Y;
};

// `at` holds the four pixels' radius indices, or in the angular style their
// angle indices once the mask has scaled them.
template <int Style, bool Masked>
ONDULE_AVX2 inline Offsets Displace(const Tables& t, __m256i dx, __m256i dy, const int32_t* at,
                                    __m256i m) {
    Offsets o;
    if constexpr (Style == kStyleAngular) {
        int32_t a[kWideLanes];
        for (int k = 0; k < kWideLanes; ++k) a[k] = Masked ? at[k] : t.indices[at[k]];
        // Cosines in the low halves, sines in the high ones.
        const __m256i c =
            _mm256_setr_epi32(t.cosines[a[0]], t.sines[a[0]], t.cosines[a[1]], t.sines[a[1]],
                              t.cosines[a[2]], t.sines[a[2]], t.cosines[a[3]], t.sines[a[3]]);
        const __m256i s = OddLanes(c);
        // Sines and cosines are at most 1.0: no product saturates, and the
        // wrapped sum of the low halves is the low half of the sum.
        o.X = _mm256_sub_epi32(Shifted<30>(RoundedProduct<30>(dx, c)),
                               Shifted<30>(RoundedProduct<30>(dy, s)));
        o.Y = _mm256_add_epi32(Shifted<30>(RoundedProduct<30>(dx, s)),
                               Shifted<30>(RoundedProduct<30>(dy, c)));
    } else if constexpr (Style == kStyleRadialScale) {
        __m256i S = ReadWide(t.sines, at);
        if constexpr (Masked) {
            const __m256i one = _mm256_set1_epi32(kFixedOne);
            S = _mm256_add_epi32(Shifted<16>(RoundedProduct<16>(_mm256_sub_epi32(S, one), m)), one);
        }
        o.X = Saturated16(RoundedProduct<16>(dx, S));
        o.Y = Saturated16(RoundedProduct<16>(dy, S));
    } else {
        __m256i D = ReadWide(t.sines, at);
        if constexpr (Masked) D = Shifted<16>(RoundedProduct<16>(m, D));
        o.X = _mm256_add_epi32(dx, D);
        o.Y = _mm256_add_epi32(dy, D);
    }
    return o;
}

// The run is mapped in passes, each over groups of pixels independent of
// one another, so that the long waits of the square roots and the table
// reads overlap: the offsets and radius indices eight at a time, the
// angular style's masked angle indices eight at a time, then the source
// points four at a time. The last group is mapped in full (past the run its
// radius indices stay within the tables) and only the run's pixels are kept.
template <int Style, bool Masked, int Stretch>
ONDULE_AVX2 void MapRunAvx2(const RowContext& row, int32_t x0, int32_t step, int32_t count,
                            const uint8_t* mask, Fixed* out) {
    alignas(32) Fixed dxs[kRunLength];
    alignas(32) int32_t entries[kRunLength];
    const Tables tables = {index_table, sin_table, cos_table};
    if (SmallSquares<Stretch>(row, x0, step, count))
        OffsetsAndRadii<Stretch, true>(row, x0, step, count, dxs, entries);
    else
        OffsetsAndRadii<Stretch, false>(row, x0, step, count, dxs, entries);

    if constexpr (Style == kStyleAngular && Masked) {
        for (int32_t j = 0; j < count; j += kLanes) {
            const int32_t* r = entries + j;
            const int16_t* ix = tables.indices;
            const __m256i idx = _mm256_setr_epi32(ix[r[0]], ix[r[1]], ix[r[2]], ix[r[3]], ix[r[4]],
                                                  ix[r[5]], ix[r[6]], ix[r[7]]);
            // A mask byte as a factor, m << 8, is below 1.0: no saturation.
            const __m256i scaled =
                FixMulWrapped8(_mm256_slli_epi32(idx, 16), MaskFactors8(mask, j, count));
            Store8(entries + j, _mm256_srai_epi32(scaled, 16));
        }
    }

    const __m256i unsqueeze = _mm256_set1_epi32(gUnsqueeze);
    const __m256i dy = _mm256_set1_epi64x(row.dy);
    const __m256i squeeze = _mm256_set1_epi32(gSqueeze);
    const __m256i centre = _mm256_set1_epi64x(
        int64_t(uint64_t(uint32_t(gXcent) << 16) << 32 | uint32_t(int32_t(gYcent) << 16)));
    const bool maskRead = Masked && Style != kStyleAngular;
    for (int32_t j = 0; j < count; j += kWideLanes) {
        const __m256i m = maskRead ? MaskFactorsWide(mask, j, count) : _mm256_setzero_si256();
        Offsets o = Displace<Style, Masked>(tables, LoadWide(dxs + j), dy, entries + j, m);
        // The shorter side's factor is at most 1.0: no saturation needed.
        if constexpr (Stretch == kStretchRows)
            o.Y = Shifted<16>(RoundedProduct<16>(o.Y, unsqueeze));
        if constexpr (Stretch == kStretchCols) o.X = Saturated16(RoundedProduct<16>(o.X, squeeze));
        // (row, column) pairs, row first.
        const __m256i pairs = _mm256_add_epi32(Interleave(o.Y, o.X), centre);
        if (count - j >= kWideLanes) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * j), pairs);
        } else {
            Fixed tail[2 * kWideLanes];
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(tail), pairs);
            std::memcpy(out + 2 * j, tail, size_t(count - j) * 2 * sizeof(Fixed));
        }
    }
}

template <int Style, bool Masked>
RunMapper ChooseStretch(int stretch) {
    switch (stretch) {
        case kStretchRows: return MapRunAvx2<Style, Masked, kStretchRows>;
        case kStretchCols: return MapRunAvx2<Style, Masked, kStretchCols>;
        default: return MapRunAvx2<Style, Masked, kStretchNone>;
    }
}

template <int Style>
RunMapper ChooseMask(bool masked, int stretch) {
    return masked ? ChooseStretch<Style, true>(stretch) : ChooseStretch<Style, false>(stretch);
}

}  // namespace

bool Avx2MappingWanted() {
    __builtin_cpu_init();  // this may run among the load-time constructors
    return __builtin_cpu_supports("avx2") && !std::getenv("ONDULE_SCALAR_MAPPING");
}

RunMapper ChooseAvx2RunMapper(int16_t style, bool masked, int stretch) {
    switch (style) {
        case kStyleAngular: return ChooseMask<kStyleAngular>(masked, stretch);
        case kStyleRadialScale: return ChooseMask<kStyleRadialScale>(masked, stretch);
        case kStyleDiagonalShift: return ChooseMask<kStyleDiagonalShift>(masked, stretch);
        default: return nullptr;
    }
}

#else

bool Avx2MappingWanted() { return false; }

RunMapper ChooseAvx2RunMapper(int16_t, bool, int) { return nullptr; }

#endif
