// The screen and its desktop; opening and closing it.
#include "screen.h"

#include <cstdio>
#include <cstring>

#include "event_manager.h"
#include "painter.h"
#include "ports.h"
#include "rect_math.h"
#include "toolbox_control/managers.h"
#include "toolbox_control/screen.h"
#include "window_manager.h"

namespace toolbox {
namespace {

// Owns the one open screen and ties its life to the backend, the windows, the event state and the
// current port. Opening builds the backend first, then replaces the old screen, paints the desktop
// and shows it. Drawing code changes the framebuffer and marks it dirty; present later hands the
// pixels to the backend. Closing takes things down in the reverse direction, windows before the
// screen they draw on.
std::unique_ptr<Screen>& the_screen() {
    static std::unique_ptr<Screen> s;
    return s;
}

constexpr Pattern kDesktopPattern = {{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};

}  // namespace

Screen::Screen(int width, int height, std::unique_ptr<Backend> backend)
    : width_(width),
      height_(height),
      pixels_(size_t(width) * size_t(height), kWhite),
      backend_(std::move(backend)) {
    reset_port_fields(&desktopPort_, *this);
    grayRgn_ = NewRgn();
    Rect gray = gray_bounds();
    RectRgn(grayRgn_, &gray);
}

Screen::~Screen() { DisposeRgn(grayRgn_); }

BitMap Screen::bitmap() {
    BitMap b;
    b.baseAddr = reinterpret_cast<Ptr>(pixels_.data());
    // Four bytes make a pixel. The widest screen open_screen accepts, 4095, gives 16380, which
    // leaves the top two bits of the 16-bit field clear of the byte count.
    b.rowBytes = int16_t(directPixelsFlag | (width_ * 4));
    b.bounds = bounds();
    return b;
}

Rect Screen::gray_bounds() const {
    return Rect{int16_t(kMenuBarHeight), 0, int16_t(height_), int16_t(width_)};
}

void Screen::paint_desktop(const std::vector<Rect>& parts) {
    Painter p(bitmap(), parts);
    // With a bar height of 20, rows 0 to 18 are white, row 19 is the black line and the pattern
    // starts at row 20.
    Rect bar{0, 0, int16_t(kMenuBarHeight - 1), int16_t(width_)};
    p.fill_rect(bar, Ink::white_fill());
    p.fill_rect(Rect{int16_t(kMenuBarHeight - 1), 0, int16_t(kMenuBarHeight), int16_t(width_)},
                Ink::black_pen());
    p.fill_rect(gray_bounds(), Ink::of_pattern(kDesktopPattern, Transfer::copy));
}

void Screen::present() {
    // Unchanged pixels are not sent again; whoever writes to the framebuffer has to call
    // mark_dirty.
    if (!dirty_) return;
    dirty_ = false;
    backend_->present(pixels_.data(), width_, height_);
}

Screen* current_screen() { return the_screen().get(); }

Screen& screen() {
    if (!the_screen()) {
        std::string error;
        open_screen(ScreenOptions{}, &error);
    }
    return *the_screen();
}

bool open_screen(const ScreenOptions& options, std::string* error) {
    if (options.width < 64 || options.height < 64 || options.width > 4095 ||
        options.height > 4095) {
        *error = "screen size " + std::to_string(options.width) + " x " +
                 std::to_string(options.height) + " is outside 64 .. 4095";
        return false;
    }
    // Made before the old screen is closed, so a backend that fails leaves that screen open and
    // usable.
    std::unique_ptr<Backend> backend;
    if (options.backend == BackendKind::window) {
        backend =
            make_window_backend(options.width, options.height, options.scale, options.title, error);
        if (!backend) return false;
    } else {
        backend = make_headless_backend();
    }
    close_screen();
    the_screen() = std::make_unique<Screen>(options.width, options.height, std::move(backend));
    Screen& s = *the_screen();
    s.paint_desktop({s.bounds()});
    SetPort(s.desktop_port());
    reset_events();
    s.backend().show_cursor(watch_cursor_shown() ? CursorShape::watch : CursorShape::arrow);
    s.present();
    return true;
}

void close_screen() {
    if (!the_screen()) return;
    // Disposing a window repaints what it uncovers through screen(), which would open a new screen
    // if this one were already gone. So the windows go first.
    forget_all_windows();
    reset_events();
    // The current port may be the desktop port, which lives inside the screen object, so it is let
    // go before the reset.
    SetPort(nullptr);
    the_screen().reset();
}

bool screen_is_open() { return current_screen() != nullptr; }
int screen_width() { return current_screen() ? current_screen()->width() : 0; }
int screen_height() { return current_screen() ? current_screen()->height() : 0; }

uint32_t screen_pixel(int h, int v) {
    Screen* s = current_screen();
    // Points off the screen read as 0, the same value as black.
    if (!s || h < 0 || v < 0 || h >= s->width() || v >= s->height()) return 0;
    return s->pixels()[size_t(v) * size_t(s->width()) + size_t(h)] & 0xFFFFFF;
}

void draw_pixels(const uint32_t* pixels, int width, int height, int stride, Point where) {
    Painter p(the_port());
    if (p.nothing_visible() || !pixels) return;
    // The target is in the port's local coordinates, and stride counts pixels per source row, not
    // bytes.
    Rect area{where.v, where.h, int16_t(where.v + height), int16_t(where.h + width)};
    for (const Rect& c : p.clips()) {
        Rect x = intersect(c, area);
        for (int v = x.top; v < x.bottom; ++v) {
            const uint32_t* src = pixels + size_t(v - where.v) * size_t(stride);
            if (p.surface().direct) {
                // Shifted back by the left bound so that local h can index the row directly: with
                // a left bound of -100, h = 0 reaches the 101st pixel.
                uint32_t* dst = p.surface().row32(v) - p.surface().bounds.left;
                for (int h = x.left; h < x.right; ++h) dst[h] = src[h - where.h] & 0xFFFFFF;
            } else {
                for (int h = x.left; h < x.right; ++h) p.put_rgb(v, h, src[h - where.h]);
            }
        }
    }
    if (Screen* s = current_screen()) s->mark_dirty();
}

}  // namespace toolbox
