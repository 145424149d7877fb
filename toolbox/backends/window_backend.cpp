// The window backend: the screen in an SDL2 window, real time, the real mouse
// and keyboard (Ctrl or Super is the command key), an audible beep. A module
// of its own, loaded by window_loader.cpp when a window is first opened:
// SDL2 and the display and sound libraries it brings cost every other run
// of a host more to load than its own work takes on a small image.
#include <SDL.h>
#include <alsa/asoundlib.h>
#include <wayland-client-core.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "backend.h"
#include "input_script.h"
#include "toolbox/events.h"
#include "window_display_guard.h"

namespace toolbox {
namespace {

constexpr int kBeepRate = 22050;

int16_t modifiers_of(uint16_t mod) {
    int16_t m = 0;
    if (mod & (KMOD_CTRL | KMOD_GUI)) m |= cmdKey;
    if (mod & KMOD_SHIFT) m |= shiftKey;
    if (mod & KMOD_ALT) m |= optionKey;
    if (mod & KMOD_CAPS) m |= alphaLock;
    return m;
}

// The character of a key that types no text of its own.
int special_char(SDL_Keycode sym) {
    switch (sym) {
        case SDLK_RETURN: return kReturnChar;
        case SDLK_KP_ENTER: return kEnterChar;
        case SDLK_TAB: return kTabChar;
        case SDLK_BACKSPACE: return kBackspaceChar;
        case SDLK_DELETE: return kDeleteChar;
        case SDLK_ESCAPE: return kEscapeChar;
        case SDLK_LEFT: return kLeftArrowChar;
        case SDLK_RIGHT: return kRightArrowChar;
        case SDLK_UP: return kUpArrowChar;
        case SDLK_DOWN: return kDownArrowChar;
        default: return -1;
    }
}

bool set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Only a display a person can see: left to itself the window library falls
// back to drivers that show nothing (offscreen, a console's frame buffer),
// and a dialog would wait there unseen.
std::string visible_drivers() {
    std::string drivers = set("DISPLAY") ? "x11" : "";
    if (set("WAYLAND_DISPLAY")) drivers += drivers.empty() ? "wayland" : ",wayland";
    return drivers;
}

// What the Wayland library says while the drivers are tried: it would print
// it, a second line beside our own, so it becomes part of that line.
std::string gWaylandComplaint;

void note_wayland_complaint(const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::string complaint = text;
    if (complaint.rfind("error: ", 0) == 0) complaint.erase(0, 7);
    while (!complaint.empty() && (complaint.back() == '\n' || complaint.back() == '.'))
        complaint.pop_back();
    gWaylandComplaint = complaint;
}

void print_wayland_complaint(const char* format, va_list args) {
    std::vfprintf(stderr, format, args);
}

std::string no_display_answers() {
    std::string why;
    if (set("DISPLAY"))
        why = std::string("no X server answers at DISPLAY=") + std::getenv("DISPLAY");
    if (set("WAYLAND_DISPLAY")) {
        why += (why.empty() ? "no" : " and no") +
               std::string(" Wayland compositor answers at WAYLAND_DISPLAY=") +
               std::getenv("WAYLAND_DISPLAY");
        if (!gWaylandComplaint.empty()) why += " (" + gWaylandComplaint + ")";
    }
    return why;
}

bool init_video(const std::string& drivers) {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_OVERRIDE);
    wl_log_set_handler_client(note_wayland_complaint);
    const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    wl_log_set_handler_client(print_wayland_complaint);
    return started;
}

// The sound library prints its failures itself, a screenful of them on a
// machine without sound; a beep that cannot sound is silent.
void ignore_sound_library_error(const char*, int, const char*, int, const char*, ...) {}

class WindowBackend final : public Backend {
   public:
    ~WindowBackend() override {
        if (audio_) SDL_CloseAudioDevice(audio_);
        // Every call on a lost display would wait for ever for its server.
        if (display_lost()) return;
        for (auto& [shape, cursor] : cursors_) SDL_FreeCursor(cursor);
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();  // also lets the display libraries release what they hold
    }

    bool open(int width, int height, int scale, const std::string& title, std::string* error) {
        // The window library still holds the lost connection and would use it.
        if (guarded_display_lost()) {
            *error = "the display went away";
            return false;
        }
        const std::string drivers = visible_drivers();
        if (drivers.empty()) {
            *error = "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
            return false;
        }
        if (!init_video(drivers)) {
            *error = no_display_answers();
            return false;
        }
        if (scale <= 0) scale = fitting_scale(width, height);
        window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   width * scale, height * scale, SDL_WINDOW_SHOWN);
        if (window_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
        if (renderer_)
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888,
                                         SDL_TEXTUREACCESS_STREAMING, width, height);
        if (!texture_) {
            *error = SDL_GetError();
            return false;
        }
        guard_display_of(window_);
        // The mouse arrives in screen pixels whatever the zoom.
        SDL_RenderSetLogicalSize(renderer_, width, height);
        SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
        SDL_StartTextInput();
        start_ = SDL_GetTicks64();
        return true;
    }

    bool real_time() const override { return true; }
    uint32_t ticks() override { return uint32_t((SDL_GetTicks64() - start_) * 60 / 1000); }

    void wait(uint32_t ticks, InputSink& sink) override {
        uint64_t end = SDL_GetTicks64() + uint64_t(ticks) * 1000 / 60;
        if (display_lost()) {
            if (const uint64_t now = SDL_GetTicks64(); now < end) SDL_Delay(uint32_t(end - now));
            return;
        }
        for (;;) {
            uint64_t now = SDL_GetTicks64();
            if (now >= end) return;
            SDL_Event e;
            const bool arrived = SDL_WaitEventTimeout(&e, int(end - now));
            if (display_lost()) return;
            if (arrived && handle(e, sink)) {
                poll(sink);
                return;
            }
        }
    }

    void poll(InputSink& sink) override {
        SDL_Event e;
        while (!display_lost() && SDL_PollEvent(&e)) handle(e, sink);
    }

    void present(const uint32_t* pixels, int width, int) override {
        if (display_lost()) return;
        lastPixels_ = pixels;
        pitch_ = width * 4;
        SDL_UpdateTexture(texture_, nullptr, pixels, pitch_);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        SDL_RenderPresent(renderer_);
    }

    void beep() override {
        if (!audio_ && !open_audio()) return;
        // A short square wave, as the platform's simple beep.
        std::vector<int16_t> samples(kBeepRate / 7);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t((i * 880 * 2 / kBeepRate) % 2 ? 6000 : -6000);
        SDL_QueueAudio(audio_, samples.data(), uint32_t(samples.size() * sizeof(int16_t)));
    }

    void show_cursor(CursorShape shape) override {
        static const std::map<CursorShape, SDL_SystemCursor> kSystem = {
            {CursorShape::arrow, SDL_SYSTEM_CURSOR_ARROW},
            {CursorShape::watch, SDL_SYSTEM_CURSOR_WAIT},
            {CursorShape::ibeam, SDL_SYSTEM_CURSOR_IBEAM},
            {CursorShape::cross, SDL_SYSTEM_CURSOR_CROSSHAIR}};
        if (display_lost()) return;
        SDL_Cursor*& c = cursors_[shape];
        if (!c) c = SDL_CreateSystemCursor(kSystem.at(shape));
        if (c) SDL_SetCursor(c);
    }

    bool display_lost() const override { return guarded_display_lost(); }

   private:
    static int fitting_scale(int width, int height) {
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
        int s = std::min(usable.w / width, usable.h / height);
        return std::max(1, s);
    }

    bool open_audio() {
        if (audioFailed_) return false;
        // Kept for the life of the process: playing can fail aloud too.
        snd_lib_error_set_handler(ignore_sound_library_error);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            audioFailed_ = true;
            return false;
        }
        SDL_AudioSpec want{};
        want.freq = kBeepRate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 1024;
        audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (!audio_) {
            audioFailed_ = true;
            return false;
        }
        SDL_PauseAudioDevice(audio_, 0);
        return true;
    }

    // True for input that the program may be waiting for.
    bool handle(const SDL_Event& e, InputSink& sink) {
        switch (e.type) {
            case SDL_MOUSEMOTION:
                sink.mouse_moved(Point{int16_t(e.motion.y), int16_t(e.motion.x)});
                return true;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                if (e.button.button != SDL_BUTTON_LEFT) return false;
                Point p{int16_t(e.button.y), int16_t(e.button.x)};
                if (e.type == SDL_MOUSEBUTTONDOWN)
                    sink.mouse_pressed(p);
                else
                    sink.mouse_released(p);
                return true;
            }
            case SDL_KEYDOWN: {
                int16_t mods = modifiers_of(e.key.keysym.mod);
                sink.modifiers_changed(mods);
                int ch = special_char(e.key.keysym.sym);
                if (ch < 0 && (mods & cmdKey) && e.key.keysym.sym >= 0x20 &&
                    e.key.keysym.sym < 0x7F)
                    ch = int(e.key.keysym.sym);  // command keys type no text
                if (ch < 0) return false;
                sink.key_pressed(uint8_t(ch), key_code_for(uint8_t(ch)), mods);
                swallowText_ = (mods & cmdKey) != 0;
                return true;
            }
            case SDL_KEYUP: sink.modifiers_changed(modifiers_of(e.key.keysym.mod)); return false;
            case SDL_TEXTINPUT: {
                if (swallowText_) {
                    swallowText_ = false;
                    return false;
                }
                // UTF-8 to the one-byte character set (Latin-1).
                const auto* s = reinterpret_cast<const unsigned char*>(e.text.text);
                for (size_t i = 0; s[i];) {
                    unsigned c = s[i];
                    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
                    unsigned code = len == 1   ? c
                                    : len == 2 ? ((c & 0x1F) << 6) | (s[i + 1] & 0x3F)
                                               : 0x3F;
                    if (code < 256)
                        sink.key_pressed(uint8_t(code), 0, modifiers_of(SDL_GetModState()));
                    for (int k = 0; k < len && s[i]; ++k) ++i;
                }
                return true;
            }
            case SDL_QUIT:
                // Closing the window cancels, as Command-period does.
                sink.key_pressed('.', 0, cmdKey);
                return true;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_EXPOSED && lastPixels_ && !display_lost()) {
                    SDL_RenderClear(renderer_);
                    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
                    SDL_RenderPresent(renderer_);
                }
                return false;
            default: return false;
        }
    }

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    SDL_AudioDeviceID audio_ = 0;
    bool audioFailed_ = false;
    bool swallowText_ = false;
    uint64_t start_ = 0;
    const uint32_t* lastPixels_ = nullptr;
    int pitch_ = 0;
    std::map<CursorShape, SDL_Cursor*> cursors_;
};

}  // namespace

}  // namespace toolbox

extern "C" __attribute__((visibility("default"))) toolbox::Backend* toolbox_open_window(
    int width, int height, int scale, const std::string& title, std::string* error) {
    auto b = std::make_unique<toolbox::WindowBackend>();
    if (!b->open(width, height, scale, title, error)) return nullptr;
    return b.release();
}
