/*
 * Paints the test card in layers, each over the last: colour cells, black cell borders, rings,
 * then labels on black boxes. The order in make_test_card therefore decides what stays visible.
 * The colour grid writes whole rows directly, while the other layers go through put, which clips
 * to the image. All of them assume three 8-bit samples per pixel.
 */
#include "testcard.h"

#include <cmath>
#include <cstring>

namespace ondule {

namespace {

// Shared by the colours and the grid lines, so that the lines fall on the colour borders.
constexpr int kCell = 64;
constexpr int kRingSpacing = 32;

// Each row string needs at least five characters, as draw_text reads five without checking the
// length; '#' is a lit dot.
struct Glyph {
    char c;
    const char* rows[7];
};

// 5 x 7 capitals and digits, just those the labels use.
constexpr Glyph kGlyphs[] = {
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
};

// Null for a character without a shape, such as the space in the labels.
const Glyph* find_glyph(char c) {
    for (const Glyph& g : kGlyphs)
        if (g.c == c) return &g;
    return nullptr;
}

void put(Image& image, int x, int y, const uint8_t rgb[3]) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
    std::memcpy(image.row(y) + size_t(x) * 3, rgb, 3);
}

// Hue across the columns, lightness down the rows.
void fill_colour_grid(Image& image) {
    for (int y = 0; y < image.height; ++y) {
        uint8_t* row = image.row(y);
        // The integer division gives a whole cell one lightness: 768 rows make cells 0 to 11, from
        // 0.35 to 0.90. An image just one cell high would divide zero by zero.
        const double light = 0.35 + 0.55 * (y / kCell) / double(image.height / kCell - 1);
        for (int x = 0; x < image.width; ++x) {
            // Stays below 6, as the last of 16 columns gives 5.625. Column 4 gives 1.5: sector 1
            // with f = 0.5, so red is half and green full.
            const double hue = 6.0 * (x / kCell) / double(image.width / kCell);
            const double f = hue - std::floor(hue);
            double r = 0, g = 0, b = 0;
            switch (int(hue)) {
                case 0: r = 1, g = f; break;
                case 1: r = 1 - f, g = 1; break;
                case 2: g = 1, b = f; break;
                case 3: g = 1 - f, b = 1; break;
                case 4: r = f, b = 1; break;
                default: r = 1, b = 1 - f; break;
            }
            // Blends the pure hue with a dark grey of 0.15. The weights add up to 1, so the result
            // cannot exceed 255: at light 0.35 a full sample becomes 114 and an empty one 24.
            row[3 * x + 0] = uint8_t(255 * (light * r + (1 - light) * 0.15));
            row[3 * x + 1] = uint8_t(255 * (light * g + (1 - light) * 0.15));
            row[3 * x + 2] = uint8_t(255 * (light * b + (1 - light) * 0.15));
        }
    }
}

void draw_grid_lines(Image& image) {
    static const uint8_t black[3] = {0, 0, 0};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (x % kCell < 2 || y % kCell < 2) put(image, x, y, black);
}

// Rings alternately white and black, 3 pixels wide.
void draw_rings(Image& image) {
    static const uint8_t white[3] = {255, 255, 255};
    static const uint8_t black[3] = {0, 0, 0};
    const double cx = image.width / 2.0, cy = image.height / 2.0;
    const double outer = image.height / 2.0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            // Measured from the pixel's middle, because the centre of an image with even sides
            // lies on a corner between four pixels.
            const double r = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            if (r > outer) continue;
            const double phase = std::fmod(r, kRingSpacing);
            // The ring's number sets its colour: a white dot at the centre, black from radius 32,
            // white from 64. Pixels between rings keep the colours beneath.
            if (phase < 3.0) put(image, x, y, (int(r / kRingSpacing) % 2) ? black : white);
        }
}

void draw_text(Image& image, const char* text, int left, int top, int scale) {
    static const uint8_t white[3] = {255, 255, 255};
    static const uint8_t black[3] = {0, 0, 0};
    // A character takes six dots, five for the shape and one for the gap. The box starts one dot
    // left of the text and reaches two past the last shape: ONDULE at scale 6 covers columns 394
    // to 621.
    const int width = int(std::strlen(text)) * 6 * scale + scale;
    for (int y = top - scale; y < top + 8 * scale; ++y)
        for (int x = left - scale; x < left + width; ++x) put(image, x, y, black);
    for (int i = 0; text[i]; ++i) {
        const Glyph* g = find_glyph(text[i]);
        // A skipped character still takes up its place, since the position comes from i; this is
        // how spaces work. A new label needs its characters in kGlyphs, or they show as gaps.
        if (!g) continue;
        for (int gy = 0; gy < 7; ++gy)
            for (int gx = 0; gx < 5; ++gx)
                if (g->rows[gy][gx] == '#')
                    for (int sy = 0; sy < scale; ++sy)
                        for (int sx = 0; sx < scale; ++sx)
                            put(image, left + (6 * i + gx) * scale + sx, top + gy * scale + sy,
                                white);
    }
}

}  // namespace

Image make_test_card() {
    Image image = Image::allocate(kTestCardWidth, kTestCardHeight, PixelKind::RGB);
    fill_colour_grid(image);
    draw_grid_lines(image);
    draw_rings(image);
    draw_text(image, "ONDULE", 400, 100, 6);
    draw_text(image, "TEST CARD", 20, 20, 3);
    // The size is fixed text at a fixed place, so it has to be changed by hand along with
    // kTestCardWidth and kTestCardHeight.
    draw_text(image, "1024 X 768", 810, 724, 3);
    return image;
}

}  // namespace ondule
