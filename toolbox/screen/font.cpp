/*
 * Measures and draws one-byte text with the DejaVu faces, rasterised by FreeType to plain
 * on-or-off pixels. for_port picks a Font by the port's bold bit and size and keeps it for the
 * life of the program; glyph likewise keeps each character from its first use. Both width and draw
 * step by the advances stored there, so measured offsets agree with what is on the screen. When
 * FreeType or a face can't be loaded, made-up metrics stand in, and text takes up room without
 * being drawn.
 */
#include "font.h"

#include <cstdio>
#include <map>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace toolbox {
namespace {

constexpr const char* kRegularFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kBoldFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr int kSystemSize = 12;

FT_Library library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l)) {
            std::fprintf(stderr, "toolbox: FreeType cannot start; text will not be drawn\n");
            return FT_Library(nullptr);
        }
        return l;
    }();
    return lib;
}

}  // namespace

struct Font::Face {
    FT_Face face = nullptr;
    ~Face() {
        if (face) FT_Done_Face(face);
    }
};

Font::Font(bool bold, int size) : face_(std::make_unique<Face>()), size_(size) {
    const char* path = bold ? kBoldFont : kRegularFont;
    if (!library() || FT_New_Face(library(), path, 0, &face_->face) ||
        FT_Set_Pixel_Sizes(face_->face, 0, FT_UInt(size))) {
        std::fprintf(stderr,
                     "toolbox: cannot load the system font %s (package fonts-dejavu-core); "
                     "text will not be drawn\n",
                     path);
        // FT_Set_Pixel_Sizes may have failed on a face that did open; setting the pointer to null
        // keeps ~Face from freeing it twice, and tells glyph there is nothing to load.
        if (face_->face) FT_Done_Face(face_->face);
        face_->face = nullptr;
        ascent_ = size - size / 4;
        descent_ = size / 4;
        widest_ = size;
        return;
    }
    const FT_Size_Metrics& m = face_->face->size->metrics;
    // FreeType gives these in 64ths of a pixel; adding 63 rounds up, so 700 (10.9 pixels) becomes
    // 11.
    ascent_ = int((m.ascender + 63) >> 6);
    descent_ = int((-m.descender + 63) >> 6);
    // Ascent and descent are each rounded up and may together exceed the rounded height, which
    // would make this negative.
    leading_ = std::max(0, int((m.height + 32) >> 6) - ascent_ - descent_);
    widest_ = int((m.max_advance + 63) >> 6);
}

Font::~Font() = default;

Font& Font::for_port(const GrafPort* port) {
    static std::map<std::pair<bool, int>, std::unique_ptr<Font>> fonts;
    bool isBold = port && (port->txFace & bold);
    int size = port && port->txSize > 0 ? std::min<int>(port->txSize, 127) : kSystemSize;
    // Fonts are held by pointer and never dropped, so returned references stay good as the map
    // grows.
    auto& f = fonts[{isBold, size}];
    if (!f) f = std::make_unique<Font>(isBold, size);
    return *f;
}

Font& Font::system() { return for_port(nullptr); }

const Glyph& Font::glyph(uint8_t ch) {
    std::unique_ptr<Glyph>& slot = glyphs_[ch];
    if (slot) return *slot;
    // Stored before loading, so a character that fails to load is kept as an empty glyph and not
    // tried again.
    slot = std::make_unique<Glyph>();
    Glyph& g = *slot;
    if (!face_->face) {
        g.advance = size_ / 2;
        return g;
    }
    // The bytes are taken as Latin-1, whose code points are the bytes.
    if (FT_Load_Char(face_->face, ch, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME))
        return g;
    FT_GlyphSlot s = face_->face->glyph;
    g.advance = int((s->advance.x + 32) >> 6);
    g.left = s->bitmap_left;
    g.top = s->bitmap_top;
    g.width = int(s->bitmap.width);
    g.height = int(s->bitmap.rows);
    g.on.assign(size_t(g.width) * size_t(g.height), 0);
    for (int y = 0; y < g.height; ++y) {
        const uint8_t* row = s->bitmap.buffer + y * s->bitmap.pitch;
        for (int x = 0; x < g.width; ++x) {
            // The leftmost pixel is the top bit: x = 10 is in byte 1, shifted right by 5.
            bool set = s->bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                           ? (row[x >> 3] >> (7 - (x & 7))) & 1
                           : row[x] >= 128;
            g.on[size_t(y * g.width + x)] = set;
        }
    }
    return g;
}

int Font::width(const uint8_t* text, int count) {
    int w = 0;
    for (int i = 0; i < count; ++i) w += glyph(text[i]).advance;
    return w;
}

Point Font::draw(Painter& painter, Point pen, const uint8_t* text, int count, const Ink& ink) {
    int h = pen.h;
    for (int i = 0; i < count; ++i) {
        const Glyph& g = glyph(text[i]);
        int x0 = h + g.left, y0 = pen.v - g.top;
        for (int y = 0; y < g.height; ++y) {
            const uint8_t* row = g.on.data() + size_t(y) * size_t(g.width);
            // Runs of set pixels become spans.
            for (int x = 0; x < g.width;) {
                if (!row[x]) {
                    ++x;
                    continue;
                }
                // A row of 0, 1, 1, 0 gives start 1 and x 3, one past the last set pixel.
                int start = x;
                while (x < g.width && row[x]) ++x;
                painter.fill_span(y0 + y, x0 + start, x0 + x, ink);
            }
        }
        h += g.advance;
    }
    return Point{pen.v, int16_t(h)};
}

}  // namespace toolbox
