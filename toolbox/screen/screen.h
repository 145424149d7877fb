// The screen: a 32-bit framebuffer, the desktop, and the backend below it.
#pragma once

#include <memory>
#include <vector>

#include "backend.h"
#include "toolbox/quickdraw.h"

namespace toolbox {

constexpr int kMenuBarHeight = 20;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;

class Screen {
   public:
    Screen(int width, int height, std::unique_ptr<Backend> backend);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    Rect bounds() const { return Rect{0, 0, int16_t(height_), int16_t(width_)}; }
    uint32_t* pixels() { return pixels_.data(); }
    Backend& backend() { return *backend_; }
    // The screen as a port's bitmap, in global coordinates.
    BitMap bitmap();
    // The desktop below the menu bar.
    Rect gray_bounds() const;
    RgnHandle gray_region() { return grayRgn_; }
    GrafPtr desktop_port() { return &desktopPort_; }

    // Paints the menu bar and the desktop pattern where `area` (global) shows them.
    void paint_desktop(const std::vector<Rect>& parts);
    void mark_dirty() { dirty_ = true; }
    // Shows the framebuffer through the backend if it changed.
    void present();

   private:
    int width_;
    int height_;
    std::vector<uint32_t> pixels_;
    std::unique_ptr<Backend> backend_;
    GrafPort desktopPort_{};
    RgnHandle grayRgn_ = nullptr;
    bool dirty_ = true;
};

// The open screen, or null.
Screen* current_screen();
// The open screen; opens the default headless one if there is none.
Screen& screen();

}  // namespace toolbox
