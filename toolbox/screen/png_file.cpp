// The screen, or part of it, as a PNG file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <png.h>

#include "rect_math.h"
#include "screen.h"
#include "toolbox_control/screen.h"

namespace toolbox {

// The area is cut to the screen, so the image can be smaller than asked for. Both checks come
// before fopen, which truncates: a call refused by them leaves an existing file as it was, while a
// later libpng failure can leave a partial one.
bool save_screen_png(const std::string& path, const Rect& area, std::string* error) {
    Screen* s = current_screen();
    if (!s) {
        *error = path + ": no screen is open";
        return false;
    }
    Rect r = intersect(area, s->bounds());
    if (is_empty(r)) {
        *error = path + ": the area to save lies off the screen";
        return false;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) {
        *error = path + ": cannot write: " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Covers both failures, since info stays null when png is null.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        *error = path + ": libpng cannot start";
        return false;
    }
    int width = r.right - r.left, height = r.bottom - r.top;
    // Built before setjmp, like `file`, because libpng's longjmp runs no destructors for objects
    // made after it.
    std::vector<uint8_t> row(size_t(width) * 3);
    // Returns 0 at first; an error in a libpng call below jumps back here with a nonzero value.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        *error = path + ": libpng failed while writing";
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int v = r.top; v < r.bottom; ++v) {
        // Screen rows are packed, width() pixels each with no padding.
        const uint32_t* px = s->pixels() + size_t(v) * size_t(s->width()) + size_t(r.left);
        for (int h = 0; h < width; ++h) {
            row[size_t(h) * 3] = uint8_t(px[h] >> 16);
            row[size_t(h) * 3 + 1] = uint8_t(px[h] >> 8);
            row[size_t(h) * 3 + 2] = uint8_t(px[h]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool save_screen_png(const std::string& path, std::string* error) {
    Screen* s = current_screen();
    // The stand-by rectangle is never used: without a screen the other overload fails before
    // looking at it.
    return save_screen_png(path, s ? s->bounds() : Rect{0, 0, 1, 1}, error);
}

}  // namespace toolbox
