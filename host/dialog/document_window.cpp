/*
 * Scales an image down to fit the screen and keeps it in a window with a progress strip under it.
 * The constructor fixes the scaled size, averages the image into picture_ and opens the window;
 * later drawing uses that stored copy, so an update needs no access to the image. A new image
 * replaces the copy at the same size. Each method that draws makes this window the current port
 * and puts the previous one back afterwards.
 */
#include "document_window.h"

#include <algorithm>

#include "pixel_conversions.h"
#include "screen_colour.h"
#include "toolbox_control/screen.h"

namespace ondule {

namespace {

constexpr int kMargin = 16;
constexpr int kTitleBar = 40;  // the desktop's top band and the window's title
constexpr int kProgressHeight = 6;
// Beside the title: its clear band and a little of the stripes on each side.
constexpr int kRoundTitle = 48;

// Pixel (x, y)'s samples at 8 bits: the screen shows no more.
const uint8_t* pixel_at(const Image& image, int x, int y, uint8_t* narrow) {
    const size_t first = size_t(x) * image.planes();
    if (image.depth == 8) return image.row(y) + first;
    reduce_to_8_bits(image.row16(y) + first, narrow, size_t(image.planes()));
    return narrow;
}

}  // namespace

// Each output pixel is the mean of the block of source pixels it covers. Blocks meet without gap
// or overlap when shrinking: 10 columns drawn 4 wide give 0-1, 2-4, 5-6 and 7-9.
std::vector<uint32_t> screen_picture(const Image& image, int width, int height) {
    std::vector<uint32_t> out(size_t(width) * height);
    uint8_t narrow[8];
    const int16_t mode = color_mode_of(image.kind);
    for (int v = 0; v < height; ++v) {
        const int y0 = int(int64_t(v) * image.height / height);
        // At least one source row, even where the division gives the same start and end.
        const int y1 = std::max(y0 + 1, int(int64_t(v + 1) * image.height / height));
        for (int h = 0; h < width; ++h) {
            const int x0 = int(int64_t(h) * image.width / width);
            const int x1 = std::max(x0 + 1, int(int64_t(h + 1) * image.width / width));
            uint32_t r = 0, g = 0, b = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    // Converted to screen colour before averaging, so alpha and ink are resolved
                    // pixel by pixel.
                    const uint32_t c = screen_colour(mode, pixel_at(image, x, y, narrow), 1);
                    r += c >> 16;
                    g += (c >> 8) & 0xFF;
                    b += c & 0xFF;
                }
            const uint32_t n = uint32_t((y1 - y0) * (x1 - x0));
            // Adding half of n rounds to the nearest: a sum of 10 over 4 pixels gives 3. A mean
            // never exceeds 255, so no channel spills into its neighbour.
            out[size_t(v) * width + h] =
                ((r + n / 2) / n) << 16 | ((g + n / 2) / n) << 8 | ((b + n / 2) / n);
        }
    }
    return out;
}

DocumentWindow::DocumentWindow(const Image& image, const std::string& title) {
    // As large as fits the screen, never enlarged, the proportions kept.
    const int room_w = toolbox::screen_width() - 2 * kMargin;
    const int room_h = toolbox::screen_height() - kTitleBar - kMargin - kProgressHeight;
    // The tighter side decides: 4000 x 2100 in a room of 1000 x 700 gives 0.25, thus 1000 x 525.
    const double scale =
        std::min({1.0, double(room_w) / image.width, double(room_h) / image.height});
    // A very thin image would otherwise truncate to nothing: 20 pixels at a scale of 0.035 is 0.7,
    // kept as 1.
    width_ = std::max(1, int(image.width * scale));
    height_ = std::max(1, int(image.height * scale));
    picture_ = screen_picture(image, width_, height_);

    Str255 name;
    const size_t n = std::min<size_t>(title.size(), 255);
    // A Pascal string: the length goes in the first byte, which is why the title is cut at 255
    // bytes.
    name[0] = uint8_t(n);
    std::copy_n(title.begin(), n, name + 1);
    // A tall, thin image is a sliver once it fits the screen: the window is
    // kept wide enough for its title, which the frame would cut, with the
    // picture in its middle.
    contentWidth_ = std::min(room_w, std::max(width_, StringWidth(name) + kRoundTitle));
    pictureLeft_ = (contentWidth_ - width_) / 2;
    const Rect bounds{int16_t(kTitleBar), int16_t(kMargin),
                      int16_t(kTitleBar + height_ + kProgressHeight),
                      int16_t(kMargin + contentWidth_)};
    // The window pointer of -1 places the window in front of all others. With no storage passed
    // in, the Window Manager allocates the record, and DisposeWindow releases it.
    window_ = NewWindow(nullptr, &bounds, name, true, noGrowDocProc,
                        reinterpret_cast<WindowPtr>(-1), false, 0);
    GrafPtr saved;
    GetPort(&saved);
    SetPort(window_);
    draw_picture();
    SetPort(saved);
}

DocumentWindow::~DocumentWindow() {
    if (window_) DisposeWindow(window_);
}

void DocumentWindow::draw_picture() {
    toolbox::draw_pixels(picture_.data(), width_, height_, width_, Point{0, int16_t(pictureLeft_)});
}

void DocumentWindow::show(const Image& image) {
    picture_ = screen_picture(image, width_, height_);
    GrafPtr saved;
    GetPort(&saved);
    SetPort(window_);
    draw_picture();
    // Clears the whole strip, so no progress bar stays under the new picture.
    const Rect bar{int16_t(height_), 0, int16_t(height_ + kProgressHeight), int16_t(contentWidth_)};
    EraseRect(&bar);
    SetPort(saved);
}

bool DocumentWindow::handle_update(const EventRecord& event) {
    if (event.what != updateEvt || reinterpret_cast<WindowPtr>(event.message) != window_)
        return false;
    GrafPtr saved;
    GetPort(&saved);
    SetPort(window_);
    // BeginUpdate clears the pending update region; without it the same update event would keep
    // coming back.
    BeginUpdate(window_);
    draw_picture();
    EndUpdate(window_);
    SetPort(saved);
    return true;
}

void DocumentWindow::draw_progress(double fraction) {
    GrafPtr saved;
    GetPort(&saved);
    SetPort(window_);
    // Measured on the window's width, not the picture's: 0.25 of 400 paints 100 pixels. It only
    // paints, so a smaller fraction than before does not shorten the bar.
    const int16_t done = int16_t(std::clamp(fraction, 0.0, 1.0) * contentWidth_);
    const Rect filled{int16_t(height_), 0, int16_t(height_ + kProgressHeight), done};
    PaintRect(&filled);
    SetPort(saved);
}

}  // namespace ondule
