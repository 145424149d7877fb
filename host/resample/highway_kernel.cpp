// The vector kernel, compiled for each instruction set and chosen at run
// time. A vector of pixels whose taps all lie inside the bounds is computed
// here, and so is a bilinear or bicubic one with taps outside under the
// clamping policy, whose taps are clamped as the scalar kernel clamps them
// (on a small image most vectors touch an edge); any other goes to the
// scalar kernel, which owns the edge policies.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "highway_kernel.cpp"
#include <algorithm>
#include <atomic>
#include <cstring>
#include <initializer_list>
#include <vector>

#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "resample_kernels.h"
#include "resample_math.h"

HWY_BEFORE_NAMESPACE();
namespace ondule {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using DI = hn::ScalableTag<int32_t>;
using DF = hn::RebindToFloat<DI>;
using VI = hn::Vec<DI>;
using VF = hn::Vec<DF>;

// What the planes of one job share: strides, bounds, the word reads and
// the destination's range.
struct Kernel {
    DI di;
    DF df;
    VI rowStride, colStride, byteMask;
    VI topLimit, bottomLimit, leftLimit, rightLimit;  // of the tap window's first tap
    VI top, lastRow, left, lastColumn;                // where clamped taps stay
    bool clamps;
    VF scale, max, minAlphaWeight;
    // When a sample and the next pixel's fit in a word, one word read at a
    // sample also holds its right-hand neighbour, this many bits up.
    bool pairs;
    int pairShift;

    Kernel(const PlaneSource& s, int before, int after, int32_t dstBytes, EdgePolicy edge)
        : rowStride(hn::Set(di, s.rowStride)),
          colStride(hn::Set(di, s.colStride)),
          byteMask(hn::Set(di, s.sampleBytes == 2 ? 0xFFFF : 0xFF)),
          topLimit(hn::Set(di, s.top + before - 1)),
          bottomLimit(hn::Set(di, s.bottom - after + 1)),
          leftLimit(hn::Set(di, s.left + before - 1)),
          rightLimit(hn::Set(di, s.right - after + 1)),
          top(hn::Set(di, s.top)),
          lastRow(hn::Set(di, s.bottom - 1)),
          left(hn::Set(di, s.left)),
          lastColumn(hn::Set(di, s.right - 1)),
          clamps(edge == EdgePolicy::Clamp),
          scale(hn::Set(df, resample_math::range_scale(s.sampleBytes, dstBytes))),
          max(hn::Set(df, resample_math::sample_max(dstBytes))),
          minAlphaWeight(hn::Set(df, resample_math::min_alpha_weight(s.sampleBytes))),
          pairs(s.colStride > 0 && s.colStride + s.sampleBytes <= 4),
          pairShift(8 * s.colStride) {}

    // Every tap from index - before to index + after - 1 is inside.
    bool inside(VI y, VI x) const {
        const auto rows = hn::And(hn::Gt(y, topLimit), hn::Lt(y, bottomLimit));
        const auto cols = hn::And(hn::Gt(x, leftLimit), hn::Lt(x, rightLimit));
        return hn::AllTrue(di, hn::And(rows, cols));
    }
    VI offset(VI y, VI x) const { return hn::Add(hn::Mul(y, rowStride), hn::Mul(x, colStride)); }
    // Row y + step and column x + step, clamped into the bounds, as offsets.
    VI row_at(VI y, int step) const {
        return hn::Mul(hn::Min(hn::Max(hn::Add(y, hn::Set(di, step)), top), lastRow), rowStride);
    }
    VI column_at(VI x, int step) const {
        return hn::Mul(hn::Min(hn::Max(hn::Add(x, hn::Set(di, step)), left), lastColumn),
                       colStride);
    }
    // Read as words at byte offsets: the low bytes are the sample.
    VF sample(const int32_t* base, VI off) const {
        return hn::ConvertTo(df, hn::And(hn::GatherOffset(di, base, off), byteMask));
    }
    // A sample and its right-hand neighbour from one read.
    void pair(const int32_t* base, VI off, VF* left, VF* right) const {
        const VI word = hn::GatherOffset(di, base, off);
        *left = hn::ConvertTo(df, hn::And(word, byteMask));
        *right = hn::ConvertTo(df, hn::And(hn::ShiftRightSame(word, pairShift), byteMask));
    }
    VF fraction(VI v) const {
        return hn::Mul(hn::ConvertTo(df, hn::And(v, hn::Set(di, 0xFFFF))),
                       hn::Set(df, resample_math::kFixedFraction));
    }
    VI round_sample(VF v) const {
        v = hn::Add(hn::Mul(v, scale), hn::Set(df, 0.5f));
        v = hn::Max(v, hn::Zero(df));
        v = hn::Min(v, max);
        return hn::ConvertTo(di, v);
    }
    VF alpha_weighted(VF num, VF den, VF plain) const {
        return hn::IfThenElse(hn::Gt(den, minAlphaWeight), hn::Div(num, den), plain);
    }
};

// When the planes are 8-bit samples of one pixel side by side, one 8-byte
// read at a tap holds every plane of that pixel and of its right-hand
// neighbour: two reads a pixel, where each plane would take two of its own.
struct PixelPairs {
    bool usable = false;
    const uint8_t* origin = nullptr;   // the lowest plane's sample
    int32_t byteOf[kMaxSharedPlanes];  // each plane's byte in a read
    int32_t alphaByte = 0;
    int32_t readEnd = 0;  // reads at offsets below this stay inside the block
};

// The planes of a job as the kernels read them.
struct Planes {
    int count;
    const int32_t* base[kMaxSharedPlanes];
    bool weighted[kMaxSharedPlanes];
    bool anyWeighted;
    const int32_t* alphaBase;  // the alpha plane every weighted plane shares
    PixelPairs pixels;
};

bool nearest(const Kernel& k, const Planes& planes, VI ry, VI rx, VI* out) {
    const VI half = hn::Set(k.di, 0x8000);
    const VI y = hn::ShiftRight<16>(hn::Add(ry, half));
    const VI x = hn::ShiftRight<16>(hn::Add(rx, half));
    if (!k.inside(y, x)) return false;  // y + half may wrap: left to the scalar kernel
    const VI off = k.offset(y, x);
    for (int p = 0; p < planes.count; ++p) out[p] = k.round_sample(k.sample(planes.base[p], off));
    return true;
}

// The four taps of a plane: a pixel and its right-hand neighbour in two rows.
struct Corners {
    VF p00, p01, p10, p11;
};

// TapsOf(p) gives plane p's corners, TapsOf(-1) the alpha plane's.
template <class TapsOf>
void bilinear_blend(const Kernel& k, const Planes& planes, VF fy, VF fx, const TapsOf& taps_of,
                    VI* out) {
    VF wa00, wa01, wa10, wa11, den;
    if (planes.anyWeighted) {
        const VF one = hn::Set(k.df, 1.0f);
        const VF gx = hn::Sub(one, fx), gy = hn::Sub(one, fy);
        const Corners a = taps_of(-1);
        wa00 = hn::Mul(hn::Mul(gx, gy), a.p00);
        wa01 = hn::Mul(hn::Mul(fx, gy), a.p01);
        wa10 = hn::Mul(hn::Mul(gx, fy), a.p10);
        wa11 = hn::Mul(hn::Mul(fx, fy), a.p11);
        den = hn::Add(hn::Add(hn::Add(wa00, wa01), wa10), wa11);
    }
    for (int p = 0; p < planes.count; ++p) {
        const Corners c = taps_of(p);
        const VF top = hn::Add(c.p00, hn::Mul(fx, hn::Sub(c.p01, c.p00)));
        const VF bottom = hn::Add(c.p10, hn::Mul(fx, hn::Sub(c.p11, c.p10)));
        const VF plain = hn::Add(top, hn::Mul(fy, hn::Sub(bottom, top)));
        if (!planes.weighted[p]) {
            out[p] = k.round_sample(plain);
            continue;
        }
        const VF num = hn::Add(
            hn::Add(hn::Add(hn::Mul(wa00, c.p00), hn::Mul(wa01, c.p01)), hn::Mul(wa10, c.p10)),
            hn::Mul(wa11, c.p11));
        out[p] = k.round_sample(k.alpha_weighted(num, den, plain));
    }
}

bool bilinear(const Kernel& k, const Planes& planes, VI ry, VI rx, VI* out) {
    const VI y = hn::ShiftRight<16>(ry);
    const VI x = hn::ShiftRight<16>(rx);
    const bool inside = k.inside(y, x);
    if (!inside && !k.clamps) return false;
    const VI r0 = k.row_at(y, 0), r1 = k.row_at(y, 1);
    const VI c0 = k.column_at(x, 0), c1 = k.column_at(x, 1);
    const VI o00 = hn::Add(r0, c0), o01 = hn::Add(r0, c1);
    const VI o10 = hn::Add(r1, c0), o11 = hn::Add(r1, c1);
    // A clamped tap's neighbour may be the tap itself, not the next word.
    const bool pairs = k.pairs && inside;
    const auto taps_of = [&](int p) {
        const int32_t* base = p < 0 ? planes.alphaBase : planes.base[p];
        Corners c;
        if (pairs) {
            k.pair(base, o00, &c.p00, &c.p01);
            k.pair(base, o10, &c.p10, &c.p11);
        } else {
            c.p00 = k.sample(base, o00), c.p01 = k.sample(base, o01);
            c.p10 = k.sample(base, o10), c.p11 = k.sample(base, o11);
        }
        return c;
    };
    bilinear_blend(k, planes, k.fraction(ry), k.fraction(rx), taps_of, out);
    return true;
}

#if HWY_TARGET != HWY_SCALAR
// The 8 bytes at each lane's offset, as their low and their high words.
struct PixelPairWords {
    VI low, high;
};

PixelPairWords read_pixel_pairs(const Kernel& k, const uint8_t* origin, VI off) {
    const int32_t n = int32_t(hn::Lanes(k.di));
    HWY_ALIGN int32_t offsets[hn::MaxLanes(DI())];
    HWY_ALIGN uint64_t words[hn::MaxLanes(DI())];
    hn::Store(off, k.di, offsets);
    for (int32_t l = 0; l < n; ++l) std::memcpy(&words[l], origin + offsets[l], 8);
    const auto* halves = reinterpret_cast<const int32_t*>(words);
    const VI first = hn::Load(k.di, halves), second = hn::Load(k.di, halves + n);
    return {hn::ConcatEven(k.di, second, first), hn::ConcatOdd(k.di, second, first)};
}

VF byte_of(const Kernel& k, const PixelPairWords& w, int32_t byte) {
    const VI word = byte < 4 ? w.low : w.high;
    return hn::ConvertTo(k.df, hn::And(hn::ShiftRightSame(word, 8 * (byte & 3)), k.byteMask));
}

// Bilinear from one read a row for all the planes; near the block's last
// bytes, where a read would pass them, the planes are read one by one.
bool bilinear_pixels(const Kernel& k, const Planes& planes, VI ry, VI rx, VI* out) {
    const VI y = hn::ShiftRight<16>(ry);
    const VI x = hn::ShiftRight<16>(rx);
    if (!k.inside(y, x)) return bilinear(k, planes, ry, rx, out);  // which clamps, or declines
    const VI o00 = k.offset(y, x);
    const VI o10 = hn::Add(o00, k.rowStride);
    if (!hn::AllTrue(k.di, hn::Lt(o10, hn::Set(k.di, planes.pixels.readEnd))))
        return bilinear(k, planes, ry, rx, out);
    const PixelPairWords upper = read_pixel_pairs(k, planes.pixels.origin, o00);
    const PixelPairWords lower = read_pixel_pairs(k, planes.pixels.origin, o10);
    const int32_t right = hn::GetLane(k.colStride);
    const auto taps_of = [&](int p) {
        const int32_t at = p < 0 ? planes.pixels.alphaByte : planes.pixels.byteOf[p];
        return Corners{byte_of(k, upper, at), byte_of(k, upper, at + right), byte_of(k, lower, at),
                       byte_of(k, lower, at + right)};
    };
    bilinear_blend(k, planes, k.fraction(ry), k.fraction(rx), taps_of, out);
    return true;
}
#endif

void cubic_weights(const Kernel& k, VF t, VF w[4]) {
    const DF df = k.df;
    const VF t2 = hn::Mul(t, t);
    const VF t3 = hn::Mul(t2, t);
    const VF half = hn::Set(df, 0.5f);
    w[0] = hn::Sub(hn::Add(hn::Mul(hn::Set(df, -0.5f), t3), t2), hn::Mul(half, t));
    w[1] = hn::Add(hn::Sub(hn::Mul(hn::Set(df, 1.5f), t3), hn::Mul(hn::Set(df, 2.5f), t2)),
                   hn::Set(df, 1.0f));
    w[2] = hn::Add(hn::Add(hn::Mul(hn::Set(df, -1.5f), t3), hn::Mul(hn::Set(df, 2.0f), t2)),
                   hn::Mul(half, t));
    w[3] = hn::Sub(hn::Mul(half, t3), hn::Mul(half, t2));
}

bool bicubic(const Kernel& k, const Planes& planes, VI ry, VI rx, VI* out) {
    const VI y = hn::ShiftRight<16>(ry);
    const VI x = hn::ShiftRight<16>(rx);
    if (!k.clamps && !k.inside(y, x)) return false;
    VF wy[4], wx[4];
    cubic_weights(k, k.fraction(ry), wy);
    cubic_weights(k, k.fraction(rx), wx);
    VI rows[4], columns[4];
    for (int i = 0; i < 4; ++i) {
        rows[i] = k.row_at(y, i - 1);
        columns[i] = k.column_at(x, i - 1);
    }
    // The alpha-weighted column weights and their total, for every plane.
    VF wa[4][4];
    VF den = hn::Zero(k.df);
    if (planes.anyWeighted) {
        for (int i = 0; i < 4; ++i) {
            VF hd = hn::Zero(k.df);
            for (int j = 0; j < 4; ++j) {
                const VI off = hn::Add(rows[i], columns[j]);
                wa[i][j] = hn::Mul(wx[j], k.sample(planes.alphaBase, off));
                hd = hn::Add(hd, wa[i][j]);
            }
            den = hn::Add(den, hn::Mul(wy[i], hd));
        }
    }
    for (int p = 0; p < planes.count; ++p) {
        const int32_t* base = planes.base[p];
        const bool weighted = planes.weighted[p];
        VF plain = hn::Zero(k.df), num = hn::Zero(k.df);
        for (int i = 0; i < 4; ++i) {
            VF h = hn::Zero(k.df), ha = hn::Zero(k.df);
            for (int j = 0; j < 4; ++j) {
                const VF s = k.sample(base, hn::Add(rows[i], columns[j]));
                h = hn::Add(h, hn::Mul(wx[j], s));
                if (weighted) ha = hn::Add(ha, hn::Mul(wa[i][j], s));
            }
            plain = hn::Add(plain, hn::Mul(wy[i], h));
            if (weighted) num = hn::Add(num, hn::Mul(wy[i], ha));
        }
        out[p] = k.round_sample(weighted ? k.alpha_weighted(num, den, plain) : plain);
    }
    return true;
}

void store(uint8_t* at, int32_t v) { *at = uint8_t(v); }
void store(uint16_t* at, int32_t v) { *at = uint16_t(v); }

// 8-bit destination planes side by side, a pixel's samples adjacent.
bool dstPixelsPacked(const PlaneRowJob& job) {
    if (job.dstBytes != 1 || job.planeCount < 2 || job.dstColStride != job.planeCount) return false;
    for (int p = 1; p < job.planeCount; ++p)
        if (job.dst[p] != job.dst[0] + p) return false;
    return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
}

// A vector of packed pixels, each as one word: written in order, the
// spare high byte of a three-sample pixel's word is overwritten by the next
// pixel, and the last one's is not written at all.
void store_pixels(const Kernel& k, uint8_t* dst, int planeCount, const VI* values) {
    VI words = values[0];
    for (int p = 1; p < planeCount; ++p) words = hn::Or(words, hn::ShiftLeftSame(values[p], 8 * p));
#if HWY_TARGET != HWY_SCALAR
    if (planeCount == 4) {
        const hn::Repartition<uint8_t, DI> d8;
        hn::StoreU(hn::BitCast(d8, words), d8, dst);
        return;
    }
#endif
    const int32_t n = int32_t(hn::Lanes(k.di));
    HWY_ALIGN int32_t stored[hn::MaxLanes(DI())];
    hn::Store(words, k.di, stored);
    for (int32_t l = 0; l + 1 < n; ++l) std::memcpy(dst + l * planeCount, &stored[l], 4);
    std::memcpy(dst + (n - 1) * planeCount, &stored[n - 1], size_t(planeCount));
}

// Sample is the destination's: uint8_t or uint16_t.
template <bool (*Method)(const Kernel&, const Planes&, VI, VI, VI*), typename Sample>
void run_row(const PlaneRowJob& job, const Kernel k, const Planes planes) {
    const DI di;
    const int32_t n = int32_t(hn::Lanes(di));
    // Locals, so that the byte stores cannot be taken to change them.
    const Fixed* const coords = job.coords;
    const int64_t dstStride = job.dstColStride / int32_t(sizeof(Sample));
    const int32_t count = job.count;
    const int32_t dstBytes = job.dstBytes;
    const int planeCount = planes.count;
    Sample* dst[kMaxSharedPlanes];
    for (int p = 0; p < planeCount; ++p) dst[p] = reinterpret_cast<Sample*>(job.dst[p]);
    const bool packed = dstPixelsPacked(job);
    HWY_ALIGN int32_t results[hn::MaxLanes(DI())];
    int32_t j = 0;
    for (; j + n <= count; j += n) {
        VI ry, rx;
        hn::LoadInterleaved2(di, coords + 2 * j, ry, rx);
        VI values[kMaxSharedPlanes];
        if (Method(k, planes, ry, rx, values)) {
            if (packed) {
                store_pixels(k, reinterpret_cast<uint8_t*>(dst[0] + j * dstStride), planeCount,
                             values);
                continue;
            }
            for (int p = 0; p < planeCount; ++p) {
                hn::Store(values[p], di, results);
                for (int32_t l = 0; l < n; ++l) store(&dst[p][(j + l) * dstStride], results[l]);
            }
        } else {
            for (int p = 0; p < planeCount; ++p)
                for (int32_t l = 0; l < n; ++l)
                    store(&dst[p][(j + l) * dstStride],
                          sample_pixel(job.planes[p], job.method, job.edge, coords[2 * (j + l)],
                                       coords[2 * (j + l) + 1], dstBytes));
        }
    }
    for (; j < count; ++j)
        for (int p = 0; p < planeCount; ++p)
            store(&dst[p][j * dstStride], sample_pixel(job.planes[p], job.method, job.edge,
                                                       coords[2 * j], coords[2 * j + 1], dstBytes));
}

// The planes' bases as words; false when the weighted planes do not share
// one alpha plane, which the kernels assume.
bool planes_of(const PlaneRowJob& job, Planes* planes) {
    planes->count = job.planeCount;
    planes->anyWeighted = false;
    planes->alphaBase = nullptr;
    for (int p = 0; p < job.planeCount; ++p) {
        const PlaneSource& s = job.planes[p];
        planes->base[p] = reinterpret_cast<const int32_t*>(s.base);
        planes->weighted[p] = s.alphaOffset != 0;
        if (!planes->weighted[p]) continue;
        const auto* alpha = reinterpret_cast<const int32_t*>(s.base + s.alphaOffset);
        if (planes->anyWeighted && alpha != planes->alphaBase) return false;
        planes->anyWeighted = true;
        planes->alphaBase = alpha;
    }
    return true;
}

// Whether the planes are 8-bit samples of one pixel, near enough together
// that a pixel and its right-hand neighbour fit in one 8-byte read, and
// where those reads may go.
PixelPairs pixel_pairs_of(const PlaneRowJob& job, const Planes& planes) {
    PixelPairs pairs;
    const PlaneSource& s = job.planes[0];
    if (HWY_TARGET == HWY_SCALAR || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__ || planes.count < 2 ||
        s.sampleBytes != 1 || s.rowStride <= 0 || s.colStride <= 0 || s.colStride > 4)
        return pairs;
    const uint8_t* lowest = job.planes[0].base;
    const uint8_t* highest = lowest;
    const auto* alpha = reinterpret_cast<const uint8_t*>(planes.alphaBase);
    for (int p = 0; p < planes.count; ++p) {
        lowest = std::min(lowest, job.planes[p].base);
        highest = std::max(highest, job.planes[p].base);
    }
    if (alpha) lowest = std::min(lowest, alpha), highest = std::max(highest, alpha);
    if (highest - lowest >= s.colStride) return pairs;
    pairs.origin = lowest;
    for (int p = 0; p < planes.count; ++p) pairs.byteOf[p] = int32_t(job.planes[p].base - lowest);
    pairs.alphaByte = alpha ? int32_t(alpha - lowest) : 0;
    // The last byte known to be there: the highest plane's sample at the
    // bounds' bottom right corner.
    const int64_t lastByte = int64_t(s.bottom - 1) * s.rowStride +
                             int64_t(s.right - 1) * s.colStride + (highest - lowest);
    const int64_t readEnd = lastByte - 7 + 1;
    if (readEnd <= 0 || readEnd > INT32_MAX) return pairs;
    pairs.readEnd = int32_t(readEnd);
    pairs.usable = true;
    return pairs;
}

void resample_planes_scalar(const PlaneRowJob& job) {
    for (int p = 0; p < job.planeCount; ++p)
        resample_row_scalar(RowJob{job.coords, job.count, job.dst[p], job.dstColStride,
                                   job.planes[p], job.method, job.edge, job.offsetsFit32,
                                   job.dstBytes});
}

template <typename Sample>
void run_method(const PlaneRowJob& job, const Planes& planes) {
    const PlaneSource& s = job.planes[0];
    switch (job.method) {
        case ResampleMethod::Nearest:
            run_row<nearest, Sample>(job, Kernel(s, 0, 1, job.dstBytes, job.edge), planes);
            break;
        case ResampleMethod::Bilinear:
#if HWY_TARGET != HWY_SCALAR
            if (planes.pixels.usable) {
                run_row<bilinear_pixels, Sample>(job, Kernel(s, 0, 2, job.dstBytes, job.edge),
                                                 planes);
                break;
            }
#endif
            run_row<bilinear, Sample>(job, Kernel(s, 0, 2, job.dstBytes, job.edge), planes);
            break;
        case ResampleMethod::Bicubic:
            run_row<bicubic, Sample>(job, Kernel(s, 1, 3, job.dstBytes, job.edge), planes);
            break;
    }
}

void ResamplePlanesRowVector(const PlaneRowJob& job) {
    const PlaneSource& s = job.planes[0];
    Planes planes;
    if (!job.offsetsFit32 || s.bottom <= s.top || s.right <= s.left || !planes_of(job, &planes)) {
        resample_planes_scalar(job);
        return;
    }
    planes.pixels = pixel_pairs_of(job, planes);
    if (job.dstBytes == 2)
        run_method<uint16_t>(job, planes);
    else
        run_method<uint8_t>(job, planes);
}

}  // namespace HWY_NAMESPACE
}  // namespace ondule
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ondule {
namespace {

bool cpu_has_all(std::initializer_list<int> features) {
    for (int f : features)
        if (f == 0) return false;
    return true;
}

std::atomic<void (*)(const PlaneRowJob&)> gChosenForTest{nullptr};

}  // namespace

// By the feature groups Highway asks of each target. Chosen here rather
// than through HWY_DYNAMIC_DISPATCH, which needs libhwy.so, whose start-up
// calibrates a timer for some 3 ms: most of the command's start on a small
// image.
KernelBuilds runnable_kernel_builds() {
    KernelBuilds builds;
#if HWY_TARGETS & HWY_AVX3
    if (cpu_has_all({__builtin_cpu_supports("avx512f"), __builtin_cpu_supports("avx512vl"),
                     __builtin_cpu_supports("avx512dq"), __builtin_cpu_supports("avx512bw"),
                     __builtin_cpu_supports("avx2"), __builtin_cpu_supports("bmi2"),
                     __builtin_cpu_supports("fma")}))
        builds.add({"AVX3", &N_AVX3::ResamplePlanesRowVector});
#endif
#if HWY_TARGETS & HWY_AVX2
    // Highway's AVX2 also needs F16C and LZCNT, which clang cannot ask
    // for here; every processor with the four below has them.
    if (cpu_has_all({__builtin_cpu_supports("avx2"), __builtin_cpu_supports("bmi"),
                     __builtin_cpu_supports("bmi2"), __builtin_cpu_supports("fma")}))
        builds.add({"AVX2", &N_AVX2::ResamplePlanesRowVector});
#endif
#if HWY_TARGETS & HWY_SSE4
    if (cpu_has_all({__builtin_cpu_supports("sse4.2"), __builtin_cpu_supports("pclmul"),
                     __builtin_cpu_supports("aes")}))
        builds.add({"SSE4", &N_SSE4::ResamplePlanesRowVector});
#endif
#if HWY_TARGETS & HWY_SSSE3
    if (__builtin_cpu_supports("ssse3")) builds.add({"SSSE3", &N_SSSE3::ResamplePlanesRowVector});
#endif
    builds.add({"portable", &HWY_STATIC_DISPATCH(ResamplePlanesRowVector)});
    return builds;
}

void use_kernel_build(const KernelBuild* build) {
    gChosenForTest.store(build ? build->run : nullptr, std::memory_order_relaxed);
}

void resample_planes_row(const PlaneRowJob& job) {
    static void (*const best)(const PlaneRowJob&) = runnable_kernel_builds().front().run;
    void (*const chosen)(const PlaneRowJob&) = gChosenForTest.load(std::memory_order_relaxed);
    (chosen ? chosen : best)(job);
}

void resample_row(const RowJob& job) {
    PlaneRowJob planes{job.coords, job.count, job.dstColStride, 1,           {job.src}, {job.dst},
                       job.method, job.edge,  job.offsetsFit32, job.dstBytes};
    resample_planes_row(planes);
}
}  // namespace ondule
#endif
