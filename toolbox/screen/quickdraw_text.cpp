// QuickDraw text: the system font at the pen.
#include "font.h"

namespace {

using toolbox::Font;

// Draws and measures text for the current port. The drawing calls meet in this routine, which
// looks up the port's font, inks the text with a solid pattern in the port's text mode and leaves
// the pen behind the last character. The setters just store fields in the port and do nothing when
// no port is set. Measuring goes straight to the font and leaves the pen alone.
void draw_bytes(const uint8_t* text, int count) {
    GrafPtr port = toolbox::the_port();
    if (!port || !text || count <= 0) return;
    Font& font = Font::for_port(port);
    toolbox::Painter painter(port);
    Pattern solid;
    for (uint8_t& row : solid.pat) row = 0xFF;
    toolbox::Ink ink = toolbox::Ink::of_mode(solid, port->txMode);
    if (painter.nothing_visible()) {
        // Text that is wholly clipped still moves the pen by its width, so whatever is drawn next
        // lands in the same place as if this text had shown.
        port->pnLoc.h = int16_t(port->pnLoc.h + font.width(text, count));
        return;
    }
    port->pnLoc = font.draw(painter, port->pnLoc, text, count, ink);
}

}  // namespace

extern "C" {

void TextFont(int16_t font) {
    if (GrafPtr port = toolbox::the_port()) port->txFont = font;
}

void TextFace(int16_t face) {
    if (GrafPtr port = toolbox::the_port()) port->txFace = uint8_t(face);
}

void TextMode(int16_t mode) {
    if (GrafPtr port = toolbox::the_port()) port->txMode = mode;
}

void TextSize(int16_t size) {
    if (GrafPtr port = toolbox::the_port()) port->txSize = size;
}

void DrawChar(int16_t ch) {
    // The low byte alone is the character: 0x0141 draws 0x41.
    uint8_t c = uint8_t(ch);
    draw_bytes(&c, 1);
}

void DrawString(ConstStr255Param text) {
    // The first byte is the length, so the characters start one byte later.
    if (text) draw_bytes(text + 1, text[0]);
}

void DrawText(const void* text, int16_t first, int16_t count) {
    if (text) draw_bytes(static_cast<const uint8_t*>(text) + first, count);
}

int16_t CharWidth(int16_t ch) {
    uint8_t c = uint8_t(ch);
    return int16_t(Font::for_port(toolbox::the_port()).width(&c, 1));
}

int16_t StringWidth(ConstStr255Param text) {
    return text ? int16_t(Font::for_port(toolbox::the_port()).width(text + 1, text[0])) : 0;
}

int16_t TextWidth(const void* text, int16_t first, int16_t count) {
    // Unlike the Pascal string's length byte, count is signed; zero or less measures 0.
    if (!text || count <= 0) return 0;
    return int16_t(Font::for_port(toolbox::the_port())
                       .width(static_cast<const uint8_t*>(text) + first, count));
}

void GetFontInfo(FontInfo* info) {
    if (!info) return;
    Font& f = Font::for_port(toolbox::the_port());
    *info = FontInfo{int16_t(f.ascent()), int16_t(f.descent()), int16_t(f.widest()),
                     int16_t(f.leading())};
}

}  // extern "C"
