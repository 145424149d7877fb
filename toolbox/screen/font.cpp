/*
 * Finds the font for a port, caches its glyphs and draws text with them. One Font is kept per
 * weight and size; each asks the font module for a character the first time it is needed, then
 * measures and draws from its own copy. Measuring and drawing add up the same cached advances, so
 * their widths agree. Without the module or the font file, a Font still gives estimated metrics
 * and blank glyphs, so layout carries on.
 */
#include "font.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "font_module.h"
#include "module_beside.h"

namespace toolbox {
namespace {

constexpr const char* kRegularFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kBoldFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr int kSystemSize = 12;

// Opened with the first font, and said once if it cannot be.
const toolbox_font_module* font_module() {
    // A null result is kept too, so a failed load is neither retried nor reported again for later
    // fonts.
    static const toolbox_font_module* module = []() -> const toolbox_font_module* {
        std::string error;
        const auto table = reinterpret_cast<decltype(&toolbox_font_module_table)>(
            open_module_beside(kFontModuleFile, kFontModuleEntry, "the font module", &error));
        if (!table) {
            std::fprintf(stderr, "toolbox: %s; text will not be drawn\n", error.c_str());
            return nullptr;
        }
        const toolbox_font_module* m = table();
        if (!m) std::fprintf(stderr, "toolbox: FreeType cannot start; text will not be drawn\n");
        return m;
    }();
    return module;
}

}  // namespace

struct Font::Face {
    const toolbox_font_module* module = font_module();
    toolbox_font_face* face = nullptr;
    ~Face() {
        // A face exists only if the module opened it, so module needs no check here.
        if (face) module->close_face(face);
    }
};

Font::Font(bool bold, int size) : face_(std::make_unique<Face>()), size_(size) {
    const char* path = bold ? kBoldFont : kRegularFont;
    toolbox_font_metrics m{};
    if (face_->module) face_->face = face_->module->open_face(path, size, &m);
    if (!face_->face) {
        // Without a module, font_module() has already printed the reason; only a font that fails
        // to open is reported here.
        if (face_->module)
            std::fprintf(stderr,
                         "toolbox: cannot load the system font %s (package fonts-dejavu-core); "
                         "text will not be drawn\n",
                         path);
        // Estimated metrics keep lines apart: size 12 gives ascent 9, descent 3 and, in glyph(),
        // an advance of 6.
        ascent_ = size - size / 4;
        descent_ = size / 4;
        widest_ = size;
        return;
    }
    ascent_ = m.ascent;
    descent_ = m.descent;
    leading_ = m.leading;
    widest_ = m.widest;
}

// Defined here because unique_ptr needs the complete Face to delete it.
Font::~Font() = default;

Font& Font::for_port(const GrafPort* port) {
    static std::map<std::pair<bool, int>, std::unique_ptr<Font>> fonts;
    bool isBold = port && (port->txFace & bold);
    // A size of 0 or less becomes 12, and 200 shares the Font of 127.
    int size = port && port->txSize > 0 ? std::min<int>(port->txSize, 127) : kSystemSize;
    auto& f = fonts[{isBold, size}];
    if (!f) f = std::make_unique<Font>(isBold, size);
    return *f;
}

Font& Font::system() { return for_port(nullptr); }

const Glyph& Font::glyph(uint8_t ch) {
    std::unique_ptr<Glyph>& slot = glyphs_[ch];
    if (slot) return *slot;
    slot = std::make_unique<Glyph>();
    Glyph& g = *slot;
    if (!face_->face) {
        g.advance = size_ / 2;
        return g;
    }
    // The bytes are taken as Latin-1, whose code points are the bytes.
    toolbox_font_glyph r{};
    // The blank glyph stays in its slot with advance 0, so a character that fails to render takes
    // no room and is not tried again.
    if (!face_->module->render_glyph(face_->face, ch, &r)) return g;
    g.advance = r.advance;
    g.left = r.left;
    g.top = r.top;
    g.width = r.width;
    g.height = r.height;
    // Copied because the module reuses its pixel buffer for the next glyph.
    g.on.assign(r.on, r.on + size_t(r.width) * size_t(r.height));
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
                int start = x;
                while (x < g.width && row[x]) ++x;
                // The end column is exclusive: with x0 = 10, a row 0 1 1 0 1 gives spans 11 to 13
                // and 14 to 15.
                painter.fill_span(y0 + y, x0 + start, x0 + x, ink);
            }
        }
        h += g.advance;
    }
    return Point{pen.v, int16_t(h)};
}

}  // namespace toolbox
