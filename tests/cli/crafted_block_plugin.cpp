// A plug-in that hands the resample service one crafted block per plane:
// the whole area, sampled at whole positions, with the strides and bases
// that ONDULE_TEST_BLOCK names. It tests the host's checks, so it trusts
// nothing and checks nothing itself.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_record.h"
#include "toolbox/memory.h"

namespace {

struct Grid {
    uint8_t* base;
    int32_t rowStride, colStride;
};

// One plane's block for the named case. A pixel is P handles, a row R.
ResampleBlock crafted(const HostRecord& r, const char* name, int plane,
                      std::vector<Fixed>& coords) {
    const int16_t h = int16_t(r.areaRect.bottom - r.areaRect.top);
    const int16_t w = int16_t(r.areaRect.right - r.areaRect.left);
    const int32_t P = r.planeCount, R = r.srcRowStride;
    uint8_t* const src = r.srcPixels + plane;
    uint8_t* const dst = r.dstPixels + plane;
    Grid from{src, R, P}, to{dst, R, P};
    int16_t rows = h, cols = w;              // of the destination
    int16_t boundsRows = h, boundsCols = w;  // of the source
    const std::string c = name;
    if (c == "negative_source_column") {
        from.colStride = -P;
    } else if (c == "negative_destination_column") {
        to.colStride = -P;
    } else if (c == "negative_source_rows") {
        // Block rows go back along the image's columns, block columns down its rows.
        from = Grid{src, -P, R};
        boundsRows = 2, boundsCols = h;
    } else if (c == "negative_destination_rows") {
        to = Grid{dst, -P, R};
        rows = 2, cols = h;
    } else if (c == "destination_past_the_end") {
        // From the last pixel leftwards, then along a row past the end.
        to = Grid{dst + (h - 1) * R + (w - 1) * P, R - P, -P};
        rows = 2;
    } else if (c == "source_is_an_output_handle") {
        from.base = dst;
    } else if (c == "destination_is_a_source_handle") {
        to.base = src;
    } else if (c == "mirrored_inside") {
        // Read turned half a turn, written upside down: a mirror image.
        from = Grid{src + (h - 1) * R + (w - 1) * P, -R, -P};
        to = Grid{dst + (h - 1) * R, -R, P};
    }
    coords.resize(size_t(2) * rows * cols);
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t j = 0; j < cols; ++j) {
            coords[2 * (size_t(i) * cols + j)] = Fixed(i << 16);
            coords[2 * (size_t(i) * cols + j) + 1] = Fixed(j << 16);
        }
    ResampleBlock b{};
    b.coords = coords.data();
    b.srcBase = from.base;
    b.dstBase = to.base;
    b.rows = rows;
    b.cols = cols;
    b.srcRowStride = from.rowStride;
    b.srcColStride = from.colStride;
    b.dstRowStride = to.rowStride;
    b.dstColStride = to.colStride;
    b.boundsTop = 0;
    b.boundsBottom = boundsRows;
    b.boundsLeft = 0;
    b.boundsRight = boundsCols;
    b.method = kInterpNearest - 1;
    return b;
}

void resample_area(HostRecord* r) {
    const char* name = std::getenv("ONDULE_TEST_BLOCK");
    std::vector<Fixed> coords;
    for (int plane = 0; plane < r->planeCount; ++plane) {
        ResampleBlock block = crafted(*r, name ? name : "", plane, coords);
        HostWord word = reinterpret_cast<HostWord>(&block);
        r->hostService(kHostServiceResample, &word);
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void main_entry(int16_t selector, HostRecord* r,
                                                                  void*, int16_t* result) {
    *result = kResultOK;
    switch (selector) {
        case kSelectorAbout:
            if (!r->paramHandle) {
                r->paramHandle = NewHandle(sizeof(ParamBlock));
                if (r->paramHandle) std::memset(*r->paramHandle, 0, sizeof(ParamBlock));
            }
            break;
        case kSelectorStart:
            r->srcRect = r->areaRect;
            r->dstRect = r->areaRect;
            break;
        case kSelectorContinue:
            resample_area(r);
            r->srcRect = Rect{0, 0, 0, 0};
            r->dstRect = Rect{0, 0, 0, 0};
            break;
        default: break;
    }
}
