// The window backend: the screen in an SDL2 window, real time, the real mouse
// and keyboard (Ctrl or Super is the command key), an audible beep. A module
// of its own, loaded by window_loader.cpp when a window is first opened:
// SDL2 and the display and sound libraries it brings cost every other run
// of a host more to load than its own work takes on a small image.
#include <SDL.h>

#include <cmath>
#include <map>
#include <vector>

#include "backend.h"
#include "input_script.h"
#include "toolbox/events.h"

namespace toolbox {
namespace {

// Samples per second, used both to open the audio device and to compute the wave, so pitch and
// length stay right together.
constexpr int kBeepRate = 22050;

// Translates SDL's modifier mask into event modifier bits. The SDL masks used here cover both the
// left and the right key, so either one sets the bit.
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
        // No character is negative, so handle() can test ch < 0 to learn that the key is not in
        // this table.
        default: return -1;
    }
}

class WindowBackend final : public Backend {
   public:
    // Also runs after an open() that failed halfway, hence the test on each handle. The texture
    // goes before its renderer and the renderer before its window, with SDL_Quit last because the
    // other calls still need SDL running.
    ~WindowBackend() override {
        for (auto& [shape, cursor] : cursors_) SDL_FreeCursor(cursor);
        if (audio_) SDL_CloseAudioDevice(audio_);
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();  // also lets the display libraries release what they hold
    }

    // Each creation step runs only if the one before it succeeded, so the single test of texture_
    // catches a failure at any of them. On failure error holds SDL's message, and whatever was
    // made stays in the members for the destructor to free.
    bool open(int width, int height, int scale, const std::string& title, std::string* error) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            *error = std::string("cannot open a window: ") + SDL_GetError();
            return false;
        }
        // A scale of zero or less asks for the largest whole zoom that fits the display.
        if (scale <= 0) scale = fitting_scale(width, height);
        window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   width * scale, height * scale, SDL_WINDOW_SHOWN);
        if (window_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
        if (renderer_)
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888,
                                         SDL_TEXTUREACCESS_STREAMING, width, height);
        if (!texture_) {
            *error = std::string("cannot open a window: ") + SDL_GetError();
            return false;
        }
        // The mouse arrives in screen pixels whatever the zoom.
        SDL_RenderSetLogicalSize(renderer_, width, height);
        // Whole-number zoom only, so every image pixel covers a square of equal size; leftover
        // space becomes a border.
        SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
        // handle() takes ordinary typed characters from SDL_TEXTINPUT events, which arrive only
        // while text input is on.
        SDL_StartTextInput();
        start_ = SDL_GetTicks64();
        return true;
    }

    bool real_time() const override { return true; }
    // Sixtieths of a second since open(): 500 ms gives 500 * 60 / 1000 = 30. The product is formed
    // in 64 bits and cut to 32 only at the end.
    uint32_t ticks() override { return uint32_t((SDL_GetTicks64() - start_) * 60 / 1000); }

    // Sleeps until the time is up or useful input arrives. The deadline is fixed once, so events
    // that handle() reports as uninteresting do not lengthen the wait. Once one event counts,
    // poll() delivers the rest of the queue before returning. 30 ticks is 500 ms; a single tick
    // rounds down to 16 ms.
    void wait(uint32_t ticks, InputSink& sink) override {
        uint64_t end = SDL_GetTicks64() + uint64_t(ticks) * 1000 / 60;
        for (;;) {
            uint64_t now = SDL_GetTicks64();
            if (now >= end) return;
            SDL_Event e;
            if (SDL_WaitEventTimeout(&e, int(end - now)) && handle(e, sink)) {
                poll(sink);
                return;
            }
        }
    }

    void poll(InputSink& sink) override {
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle(e, sink);
    }

    // The pixels are four bytes each, to match the texture's format. The update covers the whole
    // texture, so the image must have the size given to open().
    void present(const uint32_t* pixels, int width, int) override {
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
        // The quotient steps 1760 times a second and its parity picks the sign, giving 880 full
        // cycles. Sample 12 yields 21120 / 22050 = 0 and is low; sample 13 yields 22880 / 22050 =
        // 1 and is high.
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
        // A reference into the map, so a cursor made below is kept for reuse and freed by the
        // destructor. If creation fails the entry stays null and the next call tries again.
        SDL_Cursor*& c = cursors_[shape];
        if (!c) c = SDL_CreateSystemCursor(kSystem.at(shape));
        if (c) SDL_SetCursor(c);
    }

   private:
    // For a 512 by 342 image on a usable area of 1920 by 1040, both quotients are 3, so the zoom
    // is 3. An image larger than the display gives 0, raised to 1. Width and height must not be
    // zero.
    static int fitting_scale(int width, int height) {
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
        int s = std::min(usable.w / width, usable.h / height);
        return std::max(1, s);
    }

    // Called on the first beep, so a run that never beeps opens no sound device. A failure is
    // remembered and not retried.
    bool open_audio() {
        if (audioFailed_) return false;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            audioFailed_ = true;
            return false;
        }
        SDL_AudioSpec want{};
        want.freq = kBeepRate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 1024;
        // With no callback set, the device plays what SDL_QueueAudio hands it. Passing null for
        // the obtained format makes SDL convert if the hardware differs.
        audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (!audio_) {
            audioFailed_ = true;
            return false;
        }
        // A newly opened device starts paused.
        SDL_PauseAudioDevice(audio_, 0);
        return true;
    }

    // True for input that the program may be waiting for.
    bool handle(const SDL_Event& e, InputSink& sink) {
        switch (e.type) {
            case SDL_MOUSEMOTION:
                // Point is filled with y first, then x.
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
                // Sent before any key press, and also for keys that yield no character, such as
                // Shift alone.
                sink.modifiers_changed(mods);
                int ch = special_char(e.key.keysym.sym);
                // SDL key codes for letters are lower case whatever Shift does, so Command-Shift-S
                // gives 's' with shiftKey in mods.
                if (ch < 0 && (mods & cmdKey) && e.key.keysym.sym >= 0x20 &&
                    e.key.keysym.sym < 0x7F)
                    ch = int(e.key.keysym.sym);  // command keys type no text
                // An ordinary letter ends here; its character follows in an SDL_TEXTINPUT event,
                // which is what wakes wait().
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
                    // The lead byte tells the sequence length.
                    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
                    // Two bytes C3 A9 give (3 << 6) | 0x29 = 0xE9. Longer sequences become one '?'
                    // each, while two-byte codes of 256 and up are dropped by the test below.
                    unsigned code = len == 1   ? c
                                    : len == 2 ? ((c & 0x1F) << 6) | (s[i + 1] & 0x3F)
                                               : 0x3F;
                    if (code < 256)
                        sink.key_pressed(uint8_t(code), 0, modifiers_of(SDL_GetModState()));
                    // Stops at the terminator, so a cut-off sequence cannot carry i past the end
                    // of the text.
                    for (int k = 0; k < len && s[i]; ++k) ++i;
                }
                return true;
            }
            case SDL_QUIT:
                // Closing the window cancels, as Command-period does.
                sink.key_pressed('.', 0, cmdKey);
                return true;
            case SDL_WINDOWEVENT:
                // The texture still holds the last frame, so it is drawn again without the
                // program's help. Before the first present() there is nothing to show.
                if (e.window.event == SDL_WINDOWEVENT_EXPOSED && lastPixels_) {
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
    // Only tested against null, as the sign that a frame has been presented; the pixels are not
    // read through it later.
    const uint32_t* lastPixels_ = nullptr;
    int pitch_ = 0;
    std::map<CursorShape, SDL_Cursor*> cursors_;
};

}  // namespace

}  // namespace toolbox

// C linkage keeps the symbol name plain, so it can be looked up in the loaded module. The caller
// owns the returned backend. On failure the result is null, error holds the reason and the
// half-opened backend is destroyed here; error must point to a string.
extern "C" __attribute__((visibility("default"))) toolbox::Backend* toolbox_open_window(
    int width, int height, int scale, const std::string& title, std::string* error) {
    auto b = std::make_unique<toolbox::WindowBackend>();
    if (!b->open(width, height, scale, title, error)) return nullptr;
    return b.release();
}
