// Ondule: the entry point, the host interface and the distortion engine.
#include <algorithm>
#include <cmath>

#include "fixmath_inline.h"
#include "ondule_globals.h"
#include "ondule_mapping.h"
#include "ondule_parameters.h"

using fixmath::wrap_add;
using fixmath::wrap_neg;
using fixmath::wrap_sub;

// ---------------------------------------------------------------------------
// Globals

HostRecord* gStuff;
int16_t gResult;
uint8_t showPrev;
Boolean showparmsdialog;

int32_t gCols, gRows, tilewidth, tileheight;
int16_t gXcent, gYcent;
int32_t side, gMaxrad;
Fixed gSqueeze, gUnsqueeze;
int32_t totalpixels, donepixels;
int16_t interpmethod, gNumchans;
int16_t gAmount, gRidges, gWhich;
Fixed* coords;
CursHandle watch;

int16_t* index_table;
Fract* sin_table;
Fract* cos_table;

Boolean gAvx2Mapping;

namespace {

struct LoadTimeInitialiser {
    LoadTimeInitialiser() {
        showparmsdialog = false;
        gAvx2Mapping = Avx2MappingWanted();
    }
} loadTimeInitialiser;

constexpr int32_t kMaxTileSide = 256;
constexpr int32_t kAngleSteps = 4096;  // the angle tables hold 0 ... 4096
constexpr Fixed kPi = 0x3243C;
constexpr Fixed kFixedOne = 0x10000;

ParamBlock* Params() { return reinterpret_cast<ParamBlock*>(*gStuff->paramHandle); }

bool MaskInUse() { return gStuff->maskPresent && !gStuff->selectionFloats; }

}  // namespace

// ---------------------------------------------------------------------------
// Host record and services

void SSetRect(Rect* rect, int16_t left, int16_t top, int16_t right, int16_t bottom) {
    if (!rect) return;
    rect->left = left;
    rect->top = top;
    rect->right = right;
    rect->bottom = bottom;
}

Boolean TestAbort() { return Boolean(gStuff->abortCallback()); }

void UpdateProgress(int32_t done, int32_t total) { gStuff->progressCallback(done, total); }

void CallHostProc(int16_t selector, HostWord* word) { gStuff->hostService(selector, word); }

void Interpolate2D(Fixed* coordinates, uint8_t* srcBase, uint8_t* dstBase, int16_t rows,
                   int16_t cols, int32_t srcRowStride, int32_t srcColStride, int32_t dstRowStride,
                   int32_t dstColStride, int16_t top, int16_t bottom, int16_t left, int16_t right,
                   int16_t method) {
    ResampleBlock block;
    block.coords = coordinates;
    block.srcBase = srcBase;
    block.dstBase = dstBase;
    block.rows = rows;
    block.cols = cols;
    block.srcRowStride = srcRowStride;
    block.srcColStride = srcColStride;
    block.dstRowStride = dstRowStride;
    block.dstColStride = dstColStride;
    block.boundsTop = top;
    block.boundsBottom = bottom;
    block.boundsLeft = left;
    block.boundsRight = right;
    block.method = method;
    HostWord word = reinterpret_cast<HostWord>(&block);
    CallHostProc(kHostServiceResample, &word);
}

int16_t DisplayPixels(PreviewPixelMap* pixelMap, const int32_t* srcBounds, int32_t dstRow,
                      int32_t dstCol) {
    DisplayBlock block;
    for (int i = 0; i < 4; ++i) block.srcBounds[i] = srcBounds[i];
    block.dstRow = dstRow;
    block.dstCol = dstCol;
    block.pixelMap = pixelMap;
    HostWord word = reinterpret_cast<HostWord>(&block);
    gStuff->hostService(kHostServiceDisplay, &word);
    return int16_t(word);
}

// ---------------------------------------------------------------------------
// Entry point

namespace {

// A missing preference counts as a byte of 0: the plain dialog.
void GetPrefs() {
    Handle h = GetResource(FourCC("WPRF"), kPreferenceID);
    if (!h) {
        showPrev = 0;
        return;
    }
    HLock(h);
    showPrev = uint8_t(**h);
    HUnlock(h);
    ReleaseResource(h);
}

}  // namespace

// Creates the parameter block with the defaults when the host has none;
// false when memory is short.
bool EnsureParamBlock(HostRecord* record) {
    if (record->paramHandle) return true;
    Handle h = NewHandle(sizeof(ParamBlock));
    record->paramHandle = h;
    if (!h) return false;
    HLock(h);
    ParamBlock* block = reinterpret_cast<ParamBlock*>(*h);
    block->amount = kAmountLimits.defaultValue;
    block->ridges = kRidgesLimits.defaultValue;
    block->style = kStyleLimits.defaultValue;
    HUnlock(h);
    return true;
}

namespace {

void DoParametersPhase() {
    GetPrefs();
    if (showPrev) {
        showparmsdialog = true;
        return;
    }
    DoOldParameters();  // reports through gResult
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void main_entry(int16_t selector,
                                                                  HostRecord* record, void*,
                                                                  int16_t* result) {
    gStuff = record;
    gResult = kResultOK;
    if (!EnsureParamBlock(record)) {
        *result = memFullErr;
        return;
    }
    // Negative selectors are out of range too.
    if (uint16_t(selector) > kSelectorFinish) {
        gResult = kErrBadSelector;
    } else {
        switch (selector) {
            case kSelectorAbout: break;
            case kSelectorParameters: DoParametersPhase(); break;
            case kSelectorPrepare: DoPrepare(); break;
            case kSelectorStart: DoStart(); break;
            case kSelectorContinue: DoContinue(); break;
            case kSelectorFinish: DoFinish(); break;
        }
    }
    *result = gResult;
}

// ---------------------------------------------------------------------------
// Preparation, start and finish

namespace {

int32_t Larger(int32_t a, int32_t b) { return b > a ? b : a; }

// Truncated square root of 2 * n * n, the radius of a square's corner.
int32_t DiagonalOf(int32_t n) { return int32_t(std::sqrt(double(2 * int64_t(n) * int64_t(n)))); }

int16_t PreviewPlanes(int16_t planeCount, int16_t colorMode) {
    switch (planeCount) {
        case 1:
        case 2: return 1;
        case 3: return 3;
        case 4: return 4;
        default: return colorMode == kColorModeCMYK ? 4 : 3;
    }
}

}  // namespace

void DoPrepare() {
    const Rect& area = gStuff->areaRect;
    gCols = int32_t(area.right) - area.left;
    gRows = int32_t(area.bottom) - area.top;
    // Unsigned tests, so a negative width or height keeps the full tile.
    tilewidth = uint32_t(gCols) < uint32_t(kMaxTileSide) ? gCols : kMaxTileSide;
    tileheight = uint32_t(gRows) < uint32_t(kMaxTileSide) ? gRows : kMaxTileSide;

    int32_t r0 = DiagonalOf(2 * (gRows > gCols ? gRows : gCols));
    gMaxrad = r0;
    gStuff->scratchNeeded = wrap_add(wrap_add(8 * r0, 8), 8 * tilewidth * (tileheight + 2));

    sin_table = nullptr;
    cos_table = nullptr;
    index_table = nullptr;
    gAvx2Mapping = Avx2MappingWanted();
}

void DoStart() {
    HostWord word = kHostServiceDisplay;
    HostWord word2 = kHostServiceResample;
    CallHostProc(kHostServiceQuery, &word);
    CallHostProc(kHostServiceQuery, &word2);
    if (word == 0 || word2 == 0) {
        StopAlert(kAlertCannotRunID, nullptr);
        gResult = kResultStopped;
        return;
    }
    CallHostProc(kHostServiceInterpMethod, &word);
    interpmethod = int16_t(uint16_t(word) - 1);

    totalpixels = int32_t(uint32_t(gCols) * uint32_t(gRows));
    donepixels = 0;

    HostRecord* s = gStuff;
    s->srcRect = s->areaRect;
    s->dstRect = s->srcRect;
    s->dstRect.bottom = int16_t(s->dstRect.top + tileheight);
    s->dstRect.right = int16_t(s->dstRect.left + tilewidth);
    if (MaskInUse()) s->maskArea = s->srcRect;
    s->srcFirstPlane = 0;
    s->dstFirstPlane = 0;
    s->srcLastPlane = s->dstLastPlane = int16_t(s->planeCount - 1);
    gNumchans = PreviewPlanes(s->planeCount, s->colorMode);
    if (MaskInUse()) s->hostMasks = 0;

    gXcent = int16_t(gCols >> 1);
    gYcent = int16_t(gRows >> 1);
    side = 4 * Larger(gCols, gRows);
    gSqueeze = FixRatio(int16_t(gCols), int16_t(gRows));
    gUnsqueeze = FixRatio(int16_t(gRows), int16_t(gCols));
    gMaxrad = DiagonalOf(side);

    watch = GetCursor(watchCursor);
    if (watch) SetCursor(*watch);

    if (!showparmsdialog) {
        const ParamBlock* p = Params();
        gAmount = p->amount;
        gRidges = p->ridges;
        gWhich = p->style;
        DoSetup();
    }

    coords = reinterpret_cast<Fixed*>(NewPtr(tileheight * tilewidth * 8));
    if (!coords) {
        Cleanup();
        gResult = memFullErr;
    }
}

namespace {

template <typename T>
void Release(T*& block) {
    if (block) DisposPtr(reinterpret_cast<Ptr>(block));
    block = nullptr;
}

}  // namespace

void Cleanup() {
    Release(cos_table);
    Release(sin_table);
    Release(index_table);
}

void DoFinish() {
    Cleanup();
    Release(coords);
}

// ---------------------------------------------------------------------------
// Displacement tables

namespace {

// t = 1 - r / side, never below 0, and w = 1 - cos(2 pi ridges t).
struct ProfileTerms {
    Fract t;
    Fract w;
};

ProfileTerms ProfileAt(int32_t r, Fixed twoPiRidges, Fract one) {
    ProfileTerms p;
    p.t = FracDiv(side - r, side);
    if (p.t < 0) p.t = 0;
    Fixed angle = FracMul(p.t, twoPiRidges);
    // At an exact crest w is 2.0, one unit past the largest Fract: saturate
    // rather than wrap, which would turn that ring's displacement around.
    p.w = fixmath::saturate32(int64_t(one) - FracCos(angle));
    return p;
}

// (r - d) / r for radius indices whose Fixed form exceeds 32 bits, with the
// same rounding as FixDiv.
Fixed RadialFactor(int32_t r, Fixed d) {
    int64_t rFixed = int64_t(r) << 16;
    int64_t numer = rFixed - d;
    if (rFixed <= INT32_MAX && numer >= INT32_MIN && numer <= INT32_MAX)
        return FixDiv(Fixed(numer), Fixed(rFixed));
    return fixmath::fix_div(numer, rFixed);
}

template <typename T>
T* NewTable(int32_t entries) {
    return reinterpret_cast<T*>(NewPtr(entries * int32_t(sizeof(T))));
}

// The tables cover radius indices 0 ... gMaxrad + 1: the last entry is the
// one a rounded-up stretch factor can reach at the far corners.
int32_t TableEntries() { return gMaxrad + 2; }

void BuildAngularTables(Fixed twoPiRidges, Fract one) {
    sin_table = NewTable<Fract>(kAngleSteps + 2);
    if (!sin_table) {
        gResult = memFullErr;
        return;
    }
    cos_table = NewTable<Fract>(kAngleSteps + 2);
    if (!cos_table) {
        Cleanup();
        gResult = memFullErr;
        return;
    }
    index_table = NewTable<int16_t>(TableEntries());
    if (!index_table) {
        Cleanup();
        gResult = memFullErr;
        return;
    }
    const Fixed k = FixDiv(gAmount, -57);
    const Fixed step = k >> 11;
    for (int32_t r = 0; r < TableEntries(); ++r) {
        ProfileTerms p = ProfileAt(r, twoPiRidges, one);
        Fixed theta = FracMul(FracMul(p.t, p.w), k);
        Fixed q = FixDiv(theta, step);
        if (q < 0) q = wrap_neg(q);
        int32_t idx = q >> 16;
        if (idx > kAngleSteps) idx = kAngleSteps;
        index_table[r] = int16_t(idx);
    }
    for (int32_t i = 0; i <= kAngleSteps; ++i) {
        Fixed a = FixMul(i << 16, step);
        sin_table[i] = FracSin(a);
        cos_table[i] = FracCos(a);
    }
}

// Styles 1 and 2 keep one value per radius index in sin_table.
template <typename EntryOf>
void BuildRadiusTable(Fixed twoPiRidges, Fract one, EntryOf entryOf) {
    sin_table = NewTable<Fixed>(TableEntries());
    if (!sin_table) {
        gResult = memFullErr;
        return;
    }
    for (int32_t r = 0; r < TableEntries(); ++r)
        sin_table[r] = entryOf(r, ProfileAt(r, twoPiRidges, one));
}

// The factor (r - d) / r, d = 2 amount t w eighths of a pixel.
void BuildRadialTable(Fixed twoPiRidges, Fract one) {
    const Fixed a2 = gAmount << 17;
    BuildRadiusTable(twoPiRidges, one, [a2](int32_t r, ProfileTerms p) {
        return RadialFactor(r, FracMul(FracMul(p.w, a2), p.t));
    });
}

// The shift D = amount t w pixels.
void BuildShiftTable(Fixed twoPiRidges, Fract one) {
    const Fixed a1 = gAmount << 16;
    BuildRadiusTable(twoPiRidges, one,
                     [a1](int32_t, ProfileTerms p) { return FracMul(FracMul(p.w, a1), p.t); });
}

}  // namespace

void DoSetup() {
    const Fixed twoPiRidges = FixMul(kPi, gRidges << 17);
    const Fract one = FracCos(0);
    if (gWhich == kStyleAngular) BuildAngularTables(twoPiRidges, one);
    if (gWhich == kStyleRadialScale) BuildRadialTable(twoPiRidges, one);
    if (gWhich == kStyleDiagonalShift) BuildShiftTable(twoPiRidges, one);
}

// ---------------------------------------------------------------------------
// Tile rendering

namespace {

using fixmath::fix_mul;
using fixmath::fix_mul_wide;
using fixmath::frac_mul;
using fixmath::frac_mul_wide;

// The per-pixel loops get a second, AVX2 build that is chosen at load time
// on processors that have it; both compute the same integers.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define ONDULE_VECTORISE __attribute__((target_clones("avx2", "default")))
#else
#define ONDULE_VECTORISE
#endif

// The horizontal offsets and radius indices of a run of columns. No table
// is read here, so that the loop vectorises; the squares and their sum are
// whole numbers below 2^53, exact in doubles, so the root is the one of the
// 64-bit integer sum.
template <bool StretchCols>
ONDULE_VECTORISE void ColumnTerms(int32_t x0, int32_t step, int32_t count, double tySquared,
                                  Fixed* dx, int32_t* r) {
    const int32_t last = gMaxrad + 1;
    const Fixed unsqueeze = gUnsqueeze;
    const int32_t xcent = gXcent;
    for (int32_t j = 0; j < count; ++j) {
        Fixed d = (x0 + j * step - xcent) << 16;
        if constexpr (StretchCols) d = fix_mul(d, unsqueeze);
        dx[j] = d;
        const double tx = double(d >> 13);
        const int32_t radius = int32_t(std::sqrt(tx * tx + tySquared));
        // Never past the last entry, whatever the rounding of the stretch.
        r[j] = radius < last ? radius : last;
    }
}

// The turn of each pixel of a run, read from the tables: table reads only,
// kept apart from the arithmetic so that the arithmetic vectorises.
template <bool Masked>
void AngleTerms(const int32_t* radii, const uint8_t* mask, int32_t count, Fract* cosines,
                Fract* sines) {
    const int16_t* indices = index_table;
    for (int32_t j = 0; j < count; ++j) {
        int32_t idx = indices[radii[j]];
        // A mask byte as a factor, m << 8, is below 1.0: no saturation.
        if constexpr (Masked) idx = Fixed(fix_mul_wide(idx << 16, mask[j] << 8)) >> 16;
        cosines[j] = cos_table[idx];
        sines[j] = sin_table[idx];
    }
}

// Maps a run of columns x0, x0 + step, ... of one row, appending (row,
// column) pairs to out; mask holds the run's mask bytes side by side.
template <int Style, bool Masked, int Stretch>
ONDULE_VECTORISE void MapRun(const RowContext& row, int32_t x0, int32_t step, int32_t count,
                             const uint8_t* mask, Fixed* __restrict out) {
    Fixed dxs[kRunLength];
    int32_t radii[kRunLength];
    ColumnTerms<Stretch == kStretchCols>(x0, step, count, row.tySquared, dxs, radii);
    const Fixed xc = Fixed(gXcent) << 16;
    const Fixed yc = Fixed(gYcent) << 16;
    const Fixed squeeze = gSqueeze, unsqueeze = gUnsqueeze;
    const Fixed dy = row.dy;
    // A mask byte as a factor, m << 8, is below 1.0: its products never
    // saturate either.
    Fract runCosines[Style == kStyleAngular ? kRunLength : 1];
    Fract runSines[Style == kStyleAngular ? kRunLength : 1];
    if constexpr (Style == kStyleAngular)
        AngleTerms<Masked>(radii, mask, count, runCosines, runSines);
    // A local copy, so the compiler knows the output never overlaps it.
    const Fract* __restrict values = sin_table;
    for (int32_t j = 0; j < count; ++j) {
        const Fixed dx = dxs[j];
        const int32_t r = radii[j];
        Fixed X, Y;
        if constexpr (Style == kStyleAngular) {
            const Fract c = runCosines[j];
            const Fract s = runSines[j];
            // Sines and cosines are at most 1.0, so no product saturates, and
            // the low 32 bits of the 64-bit sum are the wrapped 32-bit sum.
            X = Fixed(frac_mul_wide(dx, c) - frac_mul_wide(dy, s));
            Y = Fixed(frac_mul_wide(dx, s) + frac_mul_wide(dy, c));
        } else if constexpr (Style == kStyleRadialScale) {
            Fixed S = values[r];
            if constexpr (Masked)
                S = wrap_add(Fixed(fix_mul_wide(wrap_sub(S, kFixedOne), mask[j] << 8)), kFixedOne);
            X = fix_mul(dx, S);
            Y = fix_mul(dy, S);
        } else {
            Fixed D = values[r];
            if constexpr (Masked) D = Fixed(fix_mul_wide(mask[j] << 8, D));
            X = wrap_add(dx, D);
            Y = wrap_add(dy, D);
        }
        // The shorter side's factor is at most 1.0: no saturation needed.
        if constexpr (Stretch == kStretchRows) Y = Fixed(fix_mul_wide(Y, unsqueeze));
        if constexpr (Stretch == kStretchCols) X = fix_mul(X, squeeze);
        out[2 * j] = wrap_add(Y, yc);
        out[2 * j + 1] = wrap_add(X, xc);
    }
}

// A style the tables do not know: no displacement at all.
void MapRunUnmoved(const RowContext& row, int32_t x0, int32_t step, int32_t count, const uint8_t*,
                   Fixed* out) {
    for (int32_t j = 0; j < count; ++j) {
        out[2 * j] = row.y << 16;
        out[2 * j + 1] = (x0 + j * step) << 16;
    }
}

int Stretch() {
    if (gCols > gRows) return kStretchRows;
    if (gRows > gCols) return kStretchCols;
    return kStretchNone;
}

template <int Style, bool Masked>
RunMapper ChooseStretch() {
    switch (Stretch()) {
        case kStretchRows: return MapRun<Style, Masked, kStretchRows>;
        case kStretchCols: return MapRun<Style, Masked, kStretchCols>;
        default: return MapRun<Style, Masked, kStretchNone>;
    }
}

template <int Style>
RunMapper ChooseMask(bool masked) {
    return masked ? ChooseStretch<Style, true>() : ChooseStretch<Style, false>();
}

// The style and mask tests are taken once per tile, outside the loops.
RunMapper ChooseRunMapper(int16_t style, bool masked) {
    if (gAvx2Mapping) {
        const RunMapper mapper = ChooseAvx2RunMapper(style, masked, Stretch());
        if (mapper) return mapper;
    }
    switch (style) {
        case kStyleAngular: return ChooseMask<kStyleAngular>(masked);
        case kStyleRadialScale: return ChooseMask<kStyleRadialScale>(masked);
        case kStyleDiagonalShift: return ChooseMask<kStyleDiagonalShift>(masked);
        default: return MapRunUnmoved;
    }
}

// Maps `count` pixels of area row y, at columns x0, x0 + step, ...,
// writing their (row, column) pairs to out.
void MapRowWith(RunMapper mapRun, int32_t y, int32_t x0, int32_t step, int32_t count, Fixed* out) {
    HostRecord* s = gStuff;
    const uint8_t* maskRow = MaskInUse() ? s->maskPixels + y * s->maskRowStride : nullptr;
    RowContext row;
    row.y = y;
    row.dy = (y - gYcent) << 16;
    if (gCols > gRows) row.dy = FixMul(row.dy, gSqueeze);
    const double ty = double(row.dy >> 13);
    row.tySquared = ty * ty;
    uint8_t gathered[kRunLength];
    for (int32_t done = 0; done < count; done += kRunLength) {
        const int32_t n = std::min(kRunLength, count - done);
        const int32_t x = x0 + done * step;
        // The mapper reads a run's mask bytes side by side.
        const uint8_t* mask = maskRow ? maskRow + x : nullptr;
        if (maskRow && step != 1) {
            for (int32_t j = 0; j < n; ++j) gathered[j] = maskRow[x + j * step];
            mask = gathered;
        }
        mapRun(row, x, step, n, mask, out);
        out += 2 * n;
    }
}

// Fills coords for the current tile, polling for a stop once per row;
// false when the user stopped the filter.
bool MapTile() {
    HostRecord* s = gStuff;
    const int32_t rowStart = int32_t(s->dstRect.top) - s->areaRect.top;
    const int32_t tileRows = int32_t(s->dstRect.bottom) - s->dstRect.top;
    const int32_t colStart = int32_t(s->dstRect.left) - s->areaRect.left;
    const int32_t tileCols = int32_t(s->dstRect.right) - s->dstRect.left;
    const RunMapper mapRun = ChooseRunMapper(Params()->style, MaskInUse());

    Fixed* out = coords;
    for (int32_t y = rowStart; y < rowStart + tileRows; ++y) {
        donepixels = wrap_add(donepixels, tileCols);
        UpdateProgress(donepixels, totalpixels);
        if (TestAbort()) {
            gResult = kResultStopped;
            return false;
        }
        MapRowWith(mapRun, y, colStart, 1, tileCols, out);
        out += 2 * tileCols;
    }
    return true;
}

void ResampleTile() {
    HostRecord* s = gStuff;
    const int16_t H = int16_t(s->areaRect.bottom - s->areaRect.top);
    const int16_t W = int16_t(s->areaRect.right - s->areaRect.left);
    const int16_t tileRows = int16_t(s->dstRect.bottom - s->dstRect.top);
    const int16_t tileCols = int16_t(s->dstRect.right - s->dstRect.left);
    for (int16_t p = 0; p < s->planeCount; ++p)
        Interpolate2D(coords, s->srcPixels + p, s->dstPixels + p, tileRows, tileCols,
                      s->srcRowStride, s->planeCount, s->dstRowStride, s->planeCount, 0, H, 0, W,
                      interpmethod);
}

// The far edge of the next tile, formed in 32 bits so that it cannot wrap,
// and never past the area's edge.
int16_t AdvanceEdge(int16_t edge, int32_t step, int16_t limit) {
    int32_t next = int32_t(edge) + step;
    return next >= limit ? limit : int16_t(next);
}

void MoveToNextTile() {
    HostRecord* s = gStuff;
    Rect& dst = s->dstRect;
    const Rect& area = s->areaRect;
    if (dst.right != area.right) {
        dst.left = int16_t(dst.left + tilewidth);
        dst.right = AdvanceEdge(dst.right, tilewidth, area.right);
    } else if (dst.bottom != area.bottom) {
        dst.left = area.left;
        dst.right = int16_t(area.left + tilewidth);
        dst.top = int16_t(dst.top + tileheight);
        dst.bottom = AdvanceEdge(dst.bottom, tileheight, area.bottom);
    } else {
        SSetRect(&s->srcRect, 0, 0, 0, 0);
        dst = s->srcRect;
        if (MaskInUse()) s->maskArea = s->srcRect;
    }
}

void RunDeferredDialog() {
    HostRecord* s = gStuff;
    if (DoParameters()) {
        const ParamBlock* p = Params();
        gAmount = p->amount;
        gRidges = p->ridges;
        gWhich = p->style;
        DoSetup();
    } else {
        s->srcRect.bottom = s->srcRect.top;
        s->dstRect.bottom = s->dstRect.top;
        s->maskArea = s->srcRect;
    }
    showparmsdialog = false;
}

}  // namespace

void MapRow(int16_t style, int32_t y, int32_t x0, int32_t step, int32_t count, Fixed* out) {
    MapRowWith(ChooseRunMapper(style, MaskInUse()), y, x0, step, count, out);
}

void DoContinue() {
    if (showparmsdialog) {
        RunDeferredDialog();
        return;
    }
    if (!MapTile()) return;
    ResampleTile();
    MoveToNextTile();
}
