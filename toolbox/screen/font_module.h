// What the font module (libtoolbox_font.so) gives the toolbox: faces opened
// and glyphs rendered by FreeType, which only the module links, so that a
// run that draws no text never loads FreeType and the libraries it brings.
// A plain C table, looked up by the name below.
#pragma once

#include <stdint.h>

extern "C" {

struct toolbox_font_face;

struct toolbox_font_metrics {
    int ascent, descent, leading, widest;  // in pixels
};

struct toolbox_font_glyph {
    int advance;
    int left;  // from the pen to the first column
    int top;   // from the baseline up to the first row
    int width, height;
    const uint8_t* on;  // width x height, 1 where the glyph is; the face's until its next glyph
};

struct toolbox_font_module {
    // Null when the file cannot be opened at that size.
    toolbox_font_face* (*open_face)(const char* path, int pixel_size,
                                    toolbox_font_metrics* metrics);
    void (*close_face)(toolbox_font_face* face);
    // False when the face has no such character.
    bool (*render_glyph)(toolbox_font_face* face, uint32_t code_point, toolbox_font_glyph* glyph);
};

// The module's one symbol: the table, or null when FreeType cannot start.
const toolbox_font_module* toolbox_font_module_table();
}

constexpr const char* kFontModuleFile = "libtoolbox_font.so";
constexpr const char* kFontModuleEntry = "toolbox_font_module_table";
