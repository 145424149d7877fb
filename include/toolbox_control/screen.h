// The screen as hosts and tests drive it: open it with a backend, feed it
// input, let virtual time pass, look at what it shows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "toolbox.h"

namespace toolbox {

enum class BackendKind { headless, window };

struct ScreenOptions {
    int width = 1024;
    int height = 768;
    BackendKind backend = BackendKind::headless;
    int scale = 0;  // window backend: integer zoom; 0 picks one that fits the display
    std::string title = "Ondule";
};

// Whether this build has the window backend (it may be left out).
bool window_backend_available();

// Opens the screen (closing any open one) with its desktop; the desktop's
// port becomes current. False with *error when the backend cannot start.
bool open_screen(const ScreenOptions& options, std::string* error);
// Disposes every window and releases the backend.
void close_screen();
bool screen_is_open();
int screen_width();
int screen_height();

// ---- Input, in global coordinates. Headless input is delivered in order,
// one step each time the program looks at the mouse or the queue; a wait
// holds back the steps after it until that many ticks have passed.
void post_mouse_move(int16_t h, int16_t v);
void post_mouse_down(int16_t h, int16_t v);
void post_mouse_up(int16_t h, int16_t v);
void post_click(int16_t h, int16_t v);  // down and up at one place
void post_key(uint8_t ch, int16_t modifiers = 0);
void post_text(const std::string& text);  // a key press per character
void post_wait(uint32_t ticks);
// Script lines: see input_script.h. False with "FILE:LINE: reason".
bool run_script_file(const std::string& path, std::string* error);
bool run_script_text(const std::string& text, const std::string& name, std::string* error);
// Input steps not yet delivered.
size_t pending_input();
// Calls `observer` just before each input step takes effect, so that a test
// can look at the program in the middle of a script; nullptr stops it.
// Cleared by open_screen.
void observe_input_steps(std::function<void()> observer);
// A host's own stop (a signal, say): once `requested` says so, the next look
// at the input finds Command-period, as closing the window gives. Cleared
// by open_screen.
void set_stop_request(std::function<bool()> requested);
// Called once when the display under the window goes away (its server
// ended); the modal waits then end as on a stop request. Cleared by
// open_screen.
void on_display_lost(std::function<void()> handler);
// Drops undelivered input and queued events.
void discard_input();
// A program that keeps waiting for input after the last step has been
// delivered has lost its script: after this many idle ticks (default one
// virtual hour) the process stops with a message instead of hanging.
void set_starvation_limit(uint32_t ticks);

// ---- Time
// Moves the virtual clock on (the window backend's clock is real).
void advance_ticks(uint32_t ticks);
// Lets the virtual clock run while a program computes: every TickCount
// moves it on by this many ticks first. 0, the default after open_screen,
// keeps it still between waits.
void set_ticks_per_reading(uint32_t ticks);

// ---- What the screen shows
uint32_t screen_pixel(int h, int v);  // 0x00RRGGBB; 0 outside
bool save_screen_png(const std::string& path, std::string* error);
bool save_screen_png(const std::string& path, const Rect& area, std::string* error);
int beep_count();
void reset_beep_count();

// ---- For hosts: RGB pixels (0x00RRGGBB, `stride` pixels a row) drawn into
// the current port with their top-left at `where` (local), clipped like any
// drawing. What a host's display service needs.
void draw_pixels(const uint32_t* pixels, int width, int height, int stride, Point where);

// The last fault found in a dialog or alert resource ("DITL 128: ..."),
// also printed on stderr; empty when there was none.
std::string last_dialog_error();

}  // namespace toolbox
