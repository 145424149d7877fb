// The host's own window: the image being filtered, scaled to fit the
// screen, behind the plug-in's dialog and, afterwards, the result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"
#include "toolbox.h"

namespace ondule {

class DocumentWindow {
   public:
    DocumentWindow(const Image& image, const std::string& title);
    ~DocumentWindow();
    DocumentWindow(const DocumentWindow&) = delete;
    DocumentWindow& operator=(const DocumentWindow&) = delete;

    WindowPtr window() const { return window_; }
    // Shows another image of the same size (the result).
    void show(const Image& image);
    // Handles an update event for this window; false for any other event.
    bool handle_update(const EventRecord& event);
    // A bar along the bottom of the picture; fraction 0 ... 1.
    void draw_progress(double fraction);

   private:
    void draw_picture();

    int width_ = 0, height_ = 0;     // of the scaled picture
    int contentWidth_ = 0;           // the window's: at least the picture's
    int pictureLeft_ = 0;            // where the picture starts in it
    std::vector<uint32_t> picture_;  // 0x00RRGGBB
    WindowPtr window_ = nullptr;
};

// The picture of an image as the screen shows it, averaged down to
// width x height: grey and colour as they are, CMYK as printed inks,
// transparency over white.
std::vector<uint32_t> screen_picture(const Image& image, int width, int height);

}  // namespace ondule
