// The font module: FreeType behind the table of font_module.h.
#include "font_module.h"

#include <algorithm>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

struct toolbox_font_face {
    FT_Face face = nullptr;
    std::vector<uint8_t> on;  // the last glyph's pixels
};

namespace {

FT_Library library = nullptr;

void close_face(toolbox_font_face* face) {
    if (!face) return;
    if (face->face) FT_Done_Face(face->face);
    delete face;
}

toolbox_font_face* open_face(const char* path, int pixel_size, toolbox_font_metrics* metrics) {
    auto* f = new toolbox_font_face;
    // FreeType returns nonzero on failure. The size is set only once the face is open, and
    // close_face copes with either failure, since face stays null if nothing was opened.
    if (FT_New_Face(library, path, 0, &f->face) ||
        FT_Set_Pixel_Sizes(f->face, 0, FT_UInt(pixel_size))) {
        close_face(f);
        return nullptr;
    }
    const FT_Size_Metrics& m = f->face->size->metrics;
    // FreeType counts 64 units to the pixel. Ascent and descent round up so that no row is cut
    // off: 700 units give 11 pixels, and a descender of -160 gives 3.
    metrics->ascent = int((m.ascender + 63) >> 6);
    metrics->descent = int((-m.descender + 63) >> 6);
    // Height rounds to nearest, so it can fall below the rounded-up ascent plus descent; max keeps
    // leading from going negative.
    metrics->leading = std::max(0, int((m.height + 32) >> 6) - metrics->ascent - metrics->descent);
    metrics->widest = int((m.max_advance + 63) >> 6);
    return f;
}

bool render_glyph(toolbox_font_face* f, uint32_t code_point, toolbox_font_glyph* g) {
    if (FT_Load_Char(f->face, code_point,
                     FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME))
        return false;
    FT_GlyphSlot s = f->face->glyph;
    g->advance = int((s->advance.x + 32) >> 6);
    g->left = s->bitmap_left;
    g->top = s->bitmap_top;
    g->width = int(s->bitmap.width);
    g->height = int(s->bitmap.rows);
    f->on.assign(size_t(g->width) * size_t(g->height), 0);
    for (int y = 0; y < g->height; ++y) {
        // Rows are stepped by pitch, not width, because they may be padded.
        const uint8_t* row = s->bitmap.buffer + y * s->bitmap.pitch;
        for (int x = 0; x < g->width; ++x) {
            // One-bit rows hold the leftmost pixel in the highest bit: x = 10 reads byte 1, bit 5.
            // Other bitmaps are cut at half intensity.
            bool set = s->bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                           ? (row[x >> 3] >> (7 - (x & 7))) & 1
                           : row[x] >= 128;
            f->on[size_t(y * g->width + x)] = set;
        }
    }
    // Lent to the caller: the next render refills this buffer and close_face frees it.
    g->on = f->on.data();
    return true;
}

const toolbox_font_module kModule = {open_face, close_face, render_glyph};

}  // namespace

extern "C" __attribute__((visibility("default"))) const toolbox_font_module*
toolbox_font_module_table() {
    // FreeType starts once, before the table is handed out, so open_face can count on library
    // being set.
    static const bool started = FT_Init_FreeType(&library) == 0;
    return started ? &kModule : nullptr;
}
