// QuickDraw: graphics ports, the pen, rectangles, regions, bit copies and text.
#pragma once

#include "types.h"

extern "C" {

// One bit per pixel (1 = black), rows of rowBytes bytes, the leftmost pixel in
// the high bit. With directPixelsFlag set in rowBytes the pixels are 32-bit
// 0x00RRGGBB instead and the row length is rowBytes & directRowBytesMask: that
// is how a port drawing on the screen sees it.
struct BitMap {
    Ptr baseAddr;
    int16_t rowBytes;
    Rect bounds;
};

enum : int16_t {
    directPixelsFlag = int16_t(0x8000),
    directRowBytesMask = 0x3FFF,
};

// Regions are rectangles here: the size of the record and its bounding box.
struct Region {
    int16_t rgnSize;
    Rect rgnBBox;
};
typedef Region* RgnPtr;
typedef RgnPtr* RgnHandle;

struct Pattern {
    uint8_t pat[8];
};

struct GrafPort {
    int16_t device;
    BitMap portBits;
    Rect portRect;
    RgnHandle visRgn;
    RgnHandle clipRgn;
    Pattern bkPat;
    Pattern fillPat;
    Point pnLoc;
    Point pnSize;
    int16_t pnMode;
    Pattern pnPat;
    int16_t pnVis;  // 0 visible, negative hidden
    int16_t txFont;
    uint8_t txFace;
    uint8_t filler;
    int16_t txMode;
    int16_t txSize;  // 0: the system size
    Fixed spExtra;
    int32_t fgColor;
    int32_t bkColor;
};
typedef GrafPort* GrafPtr;

struct FontInfo {
    int16_t ascent;
    int16_t descent;
    int16_t widMax;
    int16_t leading;
};

// Transfer modes.
enum : int16_t {
    srcCopy = 0,
    srcOr = 1,
    srcXor = 2,
    srcBic = 3,
    notSrcCopy = 4,
    notSrcOr = 5,
    notSrcXor = 6,
    notSrcBic = 7,
    patCopy = 8,
    patOr = 9,
    patXor = 10,
    patBic = 11,
    notPatCopy = 12,
    notPatOr = 13,
    notPatXor = 14,
    notPatBic = 15,
};

// Text faces.
enum : uint8_t { normal = 0, bold = 1 };
enum : int16_t { systemFont = 0, applFont = 1 };

// Ports.
void GetPort(GrafPtr* port);
void SetPort(GrafPtr port);
void OpenPort(GrafPtr port);
void InitPort(GrafPtr port);
void ClosePort(GrafPtr port);
void ClipRect(const Rect* rect);
void GlobalToLocal(Point* pt);
void LocalToGlobal(Point* pt);

// The pen.
void PenSize(int16_t width, int16_t height);
void PenMode(int16_t mode);
void PenPat(const Pattern* pattern);
void PenNormal(void);
void HidePen(void);
void ShowPen(void);
void GetPen(Point* pt);
void MoveTo(int16_t h, int16_t v);
void Move(int16_t dh, int16_t dv);
void LineTo(int16_t h, int16_t v);
void Line(int16_t dh, int16_t dv);

// Rectangle arithmetic.
void SetRect(Rect* rect, int16_t left, int16_t top, int16_t right, int16_t bottom);
void OffsetRect(Rect* rect, int16_t dh, int16_t dv);
void InsetRect(Rect* rect, int16_t dh, int16_t dv);
Boolean SectRect(const Rect* a, const Rect* b, Rect* result);
void UnionRect(const Rect* a, const Rect* b, Rect* result);
Boolean PtInRect(Point pt, const Rect* rect);
Boolean EqualRect(const Rect* a, const Rect* b);
Boolean EmptyRect(const Rect* rect);

// Shapes.
void FrameRect(const Rect* rect);
void PaintRect(const Rect* rect);
void EraseRect(const Rect* rect);
void InvertRect(const Rect* rect);
void FillRect(const Rect* rect, const Pattern* pattern);
void FrameRoundRect(const Rect* rect, int16_t ovalWidth, int16_t ovalHeight);
void PaintRoundRect(const Rect* rect, int16_t ovalWidth, int16_t ovalHeight);
void EraseRoundRect(const Rect* rect, int16_t ovalWidth, int16_t ovalHeight);
void InvertRoundRect(const Rect* rect, int16_t ovalWidth, int16_t ovalHeight);
void FrameOval(const Rect* rect);
void PaintOval(const Rect* rect);
void EraseOval(const Rect* rect);

// Regions.
RgnHandle NewRgn(void);
void DisposeRgn(RgnHandle region);
void DisposRgn(RgnHandle region);
void RectRgn(RgnHandle region, const Rect* rect);
void SetRectRgn(RgnHandle region, int16_t left, int16_t top, int16_t right, int16_t bottom);
void CopyRgn(RgnHandle from, RgnHandle to);
void SetEmptyRgn(RgnHandle region);
Boolean EmptyRgn(RgnHandle region);

// Copies srcRect of one bitmap into dstRect of another, clipped to the
// current port; scales when the rectangles differ in size.
void CopyBits(const BitMap* srcBits, const BitMap* dstBits, const Rect* srcRect,
              const Rect* dstRect, int16_t mode, RgnHandle maskRgn);

// Text, drawn at the pen (on the baseline), which it advances.
void TextFont(int16_t font);
void TextFace(int16_t face);
void TextMode(int16_t mode);
void TextSize(int16_t size);
void DrawChar(int16_t ch);
void DrawString(ConstStr255Param text);
void DrawText(const void* text, int16_t first, int16_t count);
int16_t CharWidth(int16_t ch);
int16_t StringWidth(ConstStr255Param text);
int16_t TextWidth(const void* text, int16_t first, int16_t count);
void GetFontInfo(FontInfo* info);

}  // extern "C"
