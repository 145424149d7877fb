// What the screen needs from the machine below it. The headless backend and
// the window backend are siblings behind this interface; everything above it
// is the same for both.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "toolbox/types.h"

namespace toolbox {

// Where a backend delivers real input (global coordinates, platform key codes).
class InputSink {
   public:
    virtual ~InputSink() = default;
    virtual void mouse_moved(Point where) = 0;
    virtual void mouse_pressed(Point where) = 0;
    virtual void mouse_released(Point where) = 0;
    virtual void key_pressed(uint8_t ch, uint8_t keyCode, int16_t modifiers) = 0;
    virtual void modifiers_changed(int16_t modifiers) = 0;
};

enum class CursorShape { arrow, watch, ibeam, cross };

class Backend {
   public:
    virtual ~Backend() = default;
    // False for a virtual clock that only moves when told to.
    virtual bool real_time() const = 0;
    virtual uint32_t ticks() = 0;
    // Lets up to `ticks` ticks pass; a real backend returns early on input.
    virtual void wait(uint32_t ticks, InputSink& sink) = 0;
    // Delivers whatever real input has arrived.
    virtual void poll(InputSink& sink) = 0;
    virtual void present(const uint32_t* pixels, int width, int height) = 0;
    virtual void beep() = 0;
    virtual void show_cursor(CursorShape shape) = 0;
    // True once the display under the window has gone (its server ended):
    // nothing shows and no input comes any more.
    virtual bool display_lost() const { return false; }
};

std::unique_ptr<Backend> make_headless_backend();
// Null with *error set when no window can be opened (no display, no SDL).
std::unique_ptr<Backend> make_window_backend(int width, int height, int scale,
                                             const std::string& title, std::string* error);

}  // namespace toolbox
