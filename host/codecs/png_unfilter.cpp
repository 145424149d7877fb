/*
 * Turns a filtered PNG row back into plain bytes by adding to each byte, modulo 256, a prediction
 * made from its restored neighbours. unfilter_row picks the routine by filter number. The left
 * neighbour is taken from out, not from the input, so a row has to be worked through from left to
 * right, and rows from top to bottom. Paeth has a scalar loop and, with SSE2, a version that takes
 * a pixel per step; both give the same bytes. No state is kept between calls.
 */
#include "png_unfilter.h"

#include <cstdlib>
#include <cstring>

namespace ondule {

namespace {

void unfilter_sub(const uint8_t* in, uint8_t* out, size_t n, int bpp) {
    const size_t step = size_t(bpp);
    // The first pixel has nothing to its left, which counts as zero; i < n covers a row shorter
    // than one pixel.
    for (size_t i = 0; i < step && i < n; ++i) out[i] = in[i];
    for (size_t i = step; i < n; ++i) out[i] = uint8_t(in[i] + out[i - step]);
}

void unfilter_up(const uint8_t* in, const uint8_t* prior, uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(in[i] + prior[i]);
}

// The sum is halved before it is cut to a byte: 200 and 100 give 150, where a sum wrapped to 44
// would give 22.
void unfilter_average(const uint8_t* in, const uint8_t* prior, uint8_t* out, size_t n, int bpp) {
    const size_t step = size_t(bpp);
    for (size_t i = 0; i < step && i < n; ++i) out[i] = uint8_t(in[i] + (prior[i] >> 1));
    for (size_t i = step; i < n; ++i)
        out[i] = uint8_t(in[i] + ((unsigned(out[i - step]) + prior[i]) >> 1));
}

// Picks whichever of left (a), above (b) and above left (c) is nearest to a + b - c. With a = 10,
// b = 20, c = 12 the distances are 8, 2 and 6, so b. Ties go to a, then b; another order would
// decode wrong pixels.
inline uint8_t paeth_predictor(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

// Starts at any byte, so it can also finish a row whose earlier bytes are already in out.
void unfilter_paeth_scalar(const uint8_t* in, const uint8_t* prior, uint8_t* out, size_t from,
                           size_t n, int bpp) {
    const size_t step = size_t(bpp);
    for (size_t i = from; i < n; ++i) {
        const int a = i >= step ? out[i - step] : 0, c = i >= step ? prior[i - step] : 0;
        out[i] = uint8_t(in[i] + paeth_predictor(a, prior[i], c));
    }
}

#if defined(__SSE2__)  // every x86-64 processor
#include <emmintrin.h>

// A whole pixel at a time, its bytes in 16-bit lanes: the predictor of
// each byte depends on the pixel to its left, so the pixels go in order.
template <int Bpp>
__m128i load_pixel(const uint8_t* p) {
    uint64_t bytes = 0;
    // Copies just Bpp bytes, at most 8, so the last pixel is not read past the row's end.
    std::memcpy(&bytes, p, Bpp);
    return _mm_unpacklo_epi8(_mm_cvtsi64_si128(int64_t(bytes)), _mm_setzero_si128());
}

template <int Bpp>
void store_pixel(uint8_t* p, __m128i lanes) {
    const uint64_t bytes = uint64_t(_mm_cvtsi128_si64(_mm_packus_epi16(lanes, lanes)));
    // Writes no byte beyond the pixel: when out is the filtered row itself, the next bytes are
    // still unread input.
    std::memcpy(p, &bytes, Bpp);
}

inline __m128i absolute(__m128i v) {
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

template <int Bpp>
void unfilter_paeth_pixels(const uint8_t* in, const uint8_t* prior, uint8_t* out, size_t n) {
    const __m128i byteMask = _mm_set1_epi16(0xff);
    __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
    size_t i = 0;
    for (; i + Bpp <= n; i += Bpp) {
        const __m128i b = load_pixel<Bpp>(prior + i);
        const __m128i pa = absolute(_mm_sub_epi16(b, c));
        const __m128i pb = absolute(_mm_sub_epi16(a, c));
        const __m128i pc = absolute(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
        // c where pc is smallest of all; else b where pb < pa; else a.
        const __m128i useC = _mm_cmplt_epi16(pc, _mm_min_epi16(pa, pb));
        // Both comparisons are strict, so ties fall to a, then b, just as in paeth_predictor.
        const __m128i useB = _mm_andnot_si128(useC, _mm_cmplt_epi16(pb, pa));
        const __m128i predictor = _mm_or_si128(
            _mm_and_si128(useC, c),
            _mm_or_si128(_mm_and_si128(useB, b), _mm_andnot_si128(_mm_or_si128(useB, useC), a)));
        // The mask wraps the sum, 250 + 10 to 4. Without it the packing would saturate to 255, and
        // the next pixel would start from a wrong a.
        a = _mm_and_si128(_mm_add_epi16(load_pixel<Bpp>(in + i), predictor), byteMask);
        store_pixel<Bpp>(out + i, a);
        c = b;
    }
    if (i < n) unfilter_paeth_scalar(in, prior, out, i, n, Bpp);
}

void unfilter_paeth(const uint8_t* in, const uint8_t* prior, uint8_t* out, size_t n, int bpp) {
    switch (bpp) {
        case 1: unfilter_paeth_scalar(in, prior, out, 0, n, 1); break;
        case 2: unfilter_paeth_pixels<2>(in, prior, out, n); break;
        case 3: unfilter_paeth_pixels<3>(in, prior, out, n); break;
        case 4: unfilter_paeth_pixels<4>(in, prior, out, n); break;
        case 6: unfilter_paeth_pixels<6>(in, prior, out, n); break;
        case 8: unfilter_paeth_pixels<8>(in, prior, out, n); break;
        default: unfilter_paeth_scalar(in, prior, out, 0, n, bpp); break;
    }
}
#else
void unfilter_paeth(const uint8_t* in, const uint8_t* prior, uint8_t* out, size_t n, int bpp) {
    unfilter_paeth_scalar(in, prior, out, 0, n, bpp);
}
#endif

}  // namespace

void unfilter_row(uint8_t filter, const uint8_t* filtered, const uint8_t* prior, uint8_t* out,
                  size_t bytes, int bpp) {
    switch (filter) {
        // memmove, since the two ranges may overlap.
        case 0: std::memmove(out, filtered, bytes); break;
        case 1: unfilter_sub(filtered, out, bytes, bpp); break;
        case 2: unfilter_up(filtered, prior, out, bytes); break;
        case 3: unfilter_average(filtered, prior, out, bytes, bpp); break;
        default: unfilter_paeth(filtered, prior, out, bytes, bpp); break;
    }
}

}  // namespace ondule
