// CopyBits: from any bitmap to any other, 1-bit or 32-bit, clipped to the
// current port when that is the destination.
#include <algorithm>
#include <vector>

#include "painter.h"
#include "rect_math.h"
#include "screen.h"

namespace {

using toolbox::Surface;

// Copies between bitmaps pixel by pixel, scaling the source rectangle to the destination
// rectangle. CopyBits first gathers the clips, from the current port if same_bitmap finds that the
// destination is that port's bitmap, otherwise from the destination's bounds. It then maps each
// visible destination pixel back to a source pixel, combines the two in transfer() and writes the
// result with store(). If the output is the screen's own pixel memory, the screen is marked dirty
// at the end.
bool same_bitmap(const BitMap& a, const BitMap& b) {
    return a.baseAddr == b.baseAddr && a.rowBytes == b.rowBytes && a.bounds.top == b.bounds.top &&
           a.bounds.left == b.bounds.left;
}

// The new pixel from a source pixel and the old one under the mode.
uint32_t transfer(int16_t mode, uint32_t src, uint32_t dst) {
    bool srcBlack = src == toolbox::kBlack;
    // The low three bits choose the mode, so 8 acts as 0. Outside the two copy modes a source
    // colour counts as either black or not black.
    switch (mode & 7) {
        case srcCopy: return src;
        case srcOr: return srcBlack ? toolbox::kBlack : dst;
        case srcXor: return srcBlack ? (dst ^ 0xFFFFFF) : dst;
        case srcBic: return srcBlack ? toolbox::kWhite : dst;
        case notSrcCopy: return src ^ 0xFFFFFF;
        case notSrcOr: return srcBlack ? dst : toolbox::kBlack;
        case notSrcXor: return srcBlack ? dst : (dst ^ 0xFFFFFF);
        default: return srcBlack ? dst : toolbox::kWhite;  // notSrcBic
    }
}

void store(const Surface& s, int v, int h, uint32_t rgb) {
    if (s.direct) {
        s.row32(v)[h - s.bounds.left] = rgb;
        return;
    }
    int x = h - s.bounds.left;
    // The leftmost pixel is the high bit of its byte. With x = 10 this is byte 1 and mask 0x80 >>
    // 2 = 0x20.
    uint8_t mask = uint8_t(0x80 >> (x & 7));
    uint8_t& byte = s.row1(v)[x >> 3];
    // A set bit is black, so a colour other than pure white is stored as black.
    byte = rgb == toolbox::kWhite ? (byte & ~mask) : (byte | mask);
}

}  // namespace

extern "C" void CopyBits(const BitMap* srcBits, const BitMap* dstBits, const Rect* srcRect,
                         const Rect* dstRect, int16_t mode, RgnHandle maskRgn) {
    if (!srcBits || !dstBits || !srcRect || !dstRect) return;
    if (toolbox::is_empty(*srcRect) || toolbox::is_empty(*dstRect)) return;
    Surface src = Surface::of(*srcBits);
    if (!src.valid()) return;

    GrafPtr port = toolbox::the_port();
    std::vector<Rect> clips;
    if (port && same_bitmap(port->portBits, *dstBits))
        clips = toolbox::port_clips(*port);
    else
        clips = {dstBits->bounds};
    toolbox::Painter dst(*dstBits, clips);
    if (maskRgn && *maskRgn) dst.limit((*maskRgn)->rgnBBox);
    dst.limit(*dstRect);
    if (dst.nothing_visible()) return;
    const Surface& out = dst.surface();

    // Copying within one bitmap reads from a snapshot of the source.
    std::vector<uint8_t> snapshot;
    if (src.base == out.base) {
        int rows = src.bounds.bottom - src.bounds.top;
        snapshot.assign(src.base, src.base + size_t(rows) * size_t(src.rowBytes));
        // The snapshot must outlive the loops below, which read the source through this pointer.
        src.base = snapshot.data();
    }

    int sw = srcRect->right - srcRect->left, sh = srcRect->bottom - srcRect->top;
    int dw = dstRect->right - dstRect->left, dh = dstRect->bottom - dstRect->top;
    // The source column for each destination column, worked out once per clip. Stretching 10
    // columns to 20, destination offset 7 reads source offset 7 * 10 / 20 = 3.
    std::vector<int> columns;
    for (const Rect& c : dst.clips()) {
        columns.resize(size_t(c.right - c.left));
        for (int h = c.left; h < c.right; ++h)
            columns[size_t(h - c.left)] = srcRect->left + (h - dstRect->left) * sw / dw;
        for (int v = c.top; v < c.bottom; ++v) {
            int sv = srcRect->top + (v - dstRect->top) * sh / dh;
            // Where the source rectangle reaches outside its bitmap, the destination pixels are
            // left as they were.
            if (sv < src.bounds.top || sv >= src.bounds.bottom) continue;
            for (int h = c.left; h < c.right; ++h) {
                int sx = columns[size_t(h - c.left)];
                if (sx < src.bounds.left || sx >= src.bounds.right) continue;
                bool plainCopy = (mode & 7) == srcCopy;
                // Colour is kept only by a plain copy to a 32-bit surface. In the other cases the
                // source is first reduced to black or white.
                uint32_t s = plainCopy && out.direct
                                 ? src.get_rgb(sv, sx)
                                 : (src.get_bit(sv, sx) ? toolbox::kBlack : toolbox::kWhite);
                store(out, v, h, plainCopy ? s : transfer(mode, s, out.get_rgb(v, h)));
            }
        }
    }
    if (toolbox::Screen* s = toolbox::current_screen();
        s && out.base == reinterpret_cast<uint8_t*>(s->pixels()))
        s->mark_dirty();
}
