// The host record, the parameter block and the service blocks: the layout a
// host and the plug-in share. Address-sized fields take the native width;
// every field keeps its order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolbox/events.h"
#include "toolbox/types.h"

extern "C" {

// The word of a host-service call: a number or the address of a block.
typedef intptr_t HostWord;

typedef int32_t (*AbortProc)(void);  // Boolean in the low 8 bits
typedef void (*ProgressProc)(int32_t done, int32_t total);
typedef void (*HostServiceProc)(int16_t selector, HostWord* word);
typedef void (*EventProc)(EventRecord* event);

struct HostRecord {
    int32_t reserved0;
    AbortProc abortCallback;
    ProgressProc progressCallback;
    Handle paramHandle;
    int32_t reserved16;
    int16_t planeCount;
    Rect areaRect;
    uint8_t reserved30[18];
    int32_t scratchNeeded;
    Rect srcRect;
    int16_t srcFirstPlane;
    int16_t srcLastPlane;
    Rect dstRect;
    int16_t dstFirstPlane;
    int16_t dstLastPlane;
    uint8_t* srcPixels;
    int32_t srcRowStride;
    uint8_t* dstPixels;
    int32_t dstRowStride;
    uint8_t selectionFloats;
    uint8_t maskPresent;
    uint8_t hostMasks;
    uint8_t reserved95;
    Rect maskArea;
    uint8_t* maskPixels;
    int32_t maskRowStride;
    uint8_t reserved112[12];
    HostServiceProc hostService;
    int16_t colorMode;
    uint8_t reserved130[70];
    EventProc eventCallback;
};

// The user's settings, created by the plug-in and kept by the host between
// runs. Only the first three fields are used; the rest is never touched.
struct ParamBlock {
    int16_t amount;
    int16_t ridges;
    int16_t style;
    uint8_t reserved[46];
};

// Service 16: resample one plane at the positions in coords.
struct ResampleBlock {
    Fixed* coords;  // (row, column) pairs, one per destination pixel
    uint8_t* srcBase;
    uint8_t* dstBase;
    int16_t rows;
    int16_t cols;
    int32_t srcRowStride;
    int32_t srcColStride;
    int32_t dstRowStride;
    int32_t dstColStride;
    int16_t boundsTop;  // note the order: top, bottom, left, right
    int16_t boundsBottom;
    int16_t boundsLeft;
    int16_t boundsRight;
    int16_t method;  // service 2's answer minus one
};

// A pixel buffer that service 19 can draw.
struct PreviewPixelMap {
    int32_t version;    // always 0
    int32_t bounds[4];  // top, left, bottom, right
    int32_t colorMode;  // a HostRecord.colorMode value
    int32_t rowBytes;
    int32_t colBytes;
    int32_t planeBytes;
    uint8_t* baseAddr;
};

// Service 19: draw part of a pixel map into the current port.
struct DisplayBlock {
    int32_t srcBounds[4];  // top, left, bottom, right in the map
    int32_t dstRow;
    int32_t dstCol;
    PreviewPixelMap* pixelMap;
};

}  // extern "C"

// Selectors of main_entry.
enum : int16_t {
    kSelectorAbout = 0,
    kSelectorParameters = 1,
    kSelectorPrepare = 2,
    kSelectorStart = 3,
    kSelectorContinue = 4,
    kSelectorFinish = 5,
};

// Result codes.
enum : int16_t {
    kResultOK = 0,  // memFullErr (-108) comes from the platform
    kResultStopped = 1,
    kErrBadSelector = -30100,
};

// Whether a host calls Continue again: the last call succeeded and the
// plug-in still asks for source data. Every host drives the plug-in by
// this one rule.
inline bool ContinueWanted(const HostRecord& record, int16_t lastResult) {
    const Rect& wanted = record.srcRect;
    return lastResult == kResultOK && wanted.bottom > wanted.top && wanted.right > wanted.left;
}

// Host services.
enum : int16_t {
    kHostServiceQuery = 0,
    kHostServiceInterpMethod = 2,
    kHostServiceResample = 16,
    kHostServiceDisplay = 19,
};

// Interpolation methods as service 2 answers them (the resample block's
// method is one less).
enum : int16_t {
    kInterpNearest = 1,
    kInterpBilinear = 2,
    kInterpBicubic = 3,
};

// Colour modes, one per kind of image the host hands over. Planes are
// interleaved 8-bit samples; alpha, when there is one, is the last plane and
// is not premultiplied into the colour planes. CMYK samples are ink amounts
// (0 no ink, 255 full ink), whatever convention the file stored them in.
enum : int16_t {
    kColorModeGray = 1,       // 1 plane: 0 black, 255 white
    kColorModeGrayAlpha = 2,  // 2 planes: grey, alpha (0 transparent)
    kColorModeRGB = 3,        // 3 planes: R, G, B
    kColorModeCMYK = 4,       // 4 planes: C, M, Y, K (shown as four planes)
    kColorModeRGBA = 5,       // 4 planes: R, G, B, alpha (0 transparent)
};

// The filter's styles.
enum : int16_t {
    kStyleAngular = 0,
    kStyleRadialScale = 1,
    kStyleDiagonalShift = 2,
};

// The plug-in's one exported entry point.
extern "C" typedef void (*MainEntryProc)(int16_t selector, HostRecord* record, void* data,
                                         int16_t* result);

static_assert(sizeof(ParamBlock) == 52);
static_assert(sizeof(Rect) == 8);
static_assert(offsetof(HostRecord, abortCallback) < offsetof(HostRecord, progressCallback));
static_assert(offsetof(HostRecord, progressCallback) < offsetof(HostRecord, paramHandle));
static_assert(offsetof(HostRecord, planeCount) + 2 == offsetof(HostRecord, areaRect));
static_assert(offsetof(HostRecord, srcRect) + 8 == offsetof(HostRecord, srcFirstPlane));
static_assert(offsetof(HostRecord, dstRect) + 8 == offsetof(HostRecord, dstFirstPlane));
static_assert(offsetof(HostRecord, selectionFloats) + 1 == offsetof(HostRecord, maskPresent));
static_assert(offsetof(HostRecord, maskPresent) + 1 == offsetof(HostRecord, hostMasks));
static_assert(offsetof(HostRecord, maskPixels) < offsetof(HostRecord, maskRowStride));
static_assert(offsetof(HostRecord, hostService) < offsetof(HostRecord, colorMode));
static_assert(offsetof(HostRecord, colorMode) < offsetof(HostRecord, eventCallback));
static_assert(sizeof(void*) == 4 || offsetof(ResampleBlock, srcBase) == sizeof(void*));
static_assert(offsetof(ResampleBlock, rows) == 3 * sizeof(void*));
static_assert(offsetof(ResampleBlock, method) == 3 * sizeof(void*) + 28);
static_assert(offsetof(DisplayBlock, pixelMap) == 24);
static_assert(offsetof(PreviewPixelMap, baseAddr) >= 36);
