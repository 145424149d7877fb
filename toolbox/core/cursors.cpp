// Cursors: the arrow and the system's watch.
#include <mutex>

#include "screen.h"
#include "toolbox_control/managers.h"

namespace {

// 16 x 16 bitmaps, one row per word, the leftmost pixel in the high bit.
using Rows = uint16_t[16];

// Packs sixteen rows of data and mask into a Cursor at compile time. The cast to int16_t keeps the
// bits, so 0xC000 is stored as -16384. The hot spot is given as row, then column.
constexpr Cursor MakeCursor(const Rows& data, const Rows& mask, int16_t v, int16_t h) {
    Cursor c{};
    for (int i = 0; i < 16; ++i) {
        c.data[i] = int16_t(data[i]);
        c.mask[i] = int16_t(mask[i]);
    }
    c.hotSpot = {v, h};
    return c;
}

constexpr Rows kArrowData = {0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00,
                             0x7F80, 0x7C00, 0x6C00, 0x4600, 0x0600, 0x0300, 0x0300, 0x0000};
constexpr Rows kArrowMask = {0xC000, 0xE000, 0xF000, 0xF800, 0xFC00, 0xFE00, 0xFF00, 0xFF80,
                             0xFFC0, 0xFFE0, 0xFE00, 0xEF00, 0xCF00, 0x0780, 0x0780, 0x0380};
constexpr Rows kWatchData = {0x3F00, 0x3F00, 0x3F00, 0x3F00, 0x4080, 0x8440, 0x8440, 0x8460,
                             0x9C60, 0x8040, 0x8040, 0x4080, 0x3F00, 0x3F00, 0x3F00, 0x3F00};
constexpr Rows kWatchMask = {0x3F00, 0x3F00, 0x3F00, 0x3F00, 0x7F80, 0xFFC0, 0xFFC0, 0xFFE0,
                             0xFFE0, 0xFFC0, 0xFFC0, 0x7F80, 0x3F00, 0x3F00, 0x3F00, 0x3F00};

constexpr Cursor kArrow = MakeCursor(kArrowData, kArrowMask, 1, 1);
constexpr Cursor kWatch = MakeCursor(kWatchData, kWatchMask, 8, 8);

// The lock guards current, the one field changed after start. watchPtr points into this same
// object, so a copy or move of the struct would leave it aimed at the old one.
struct CursorState {
    std::mutex lock;
    Cursor watch = kWatch;
    CursPtr watchPtr = &watch;
    const Cursor* current = &kArrow;
};

CursorState& state() {
    static CursorState s;
    return s;
}

}  // namespace

extern "C" {

// System cursors belong to the system: the handle is never released.
CursHandle GetCursor(int16_t cursorID) {
    // The handle is the address of watchPtr, so following it gives &s.watch, the very address that
    // SetCursor and watch_cursor_shown compare with. Every ID other than watchCursor yields null.
    CursorState& s = state();
    return cursorID == watchCursor ? &s.watchPtr : nullptr;
}

void SetCursor(const Cursor* cursor) {
    CursorState& s = state();
    bool watch;
    {
        std::lock_guard guard(s.lock);
        // Only the pointer is kept, so a caller's own cursor has to stay alive while it is
        // current. Null falls back to the arrow.
        s.current = cursor ? cursor : &kArrow;
        // The test is by address: a caller's copy of the watch bitmap counts as an ordinary cursor
        // and shows the arrow shape. The result is taken under the lock and used after it is let
        // go, so that the backend call does not run with this non-recursive mutex held.
        watch = s.current == &s.watch;
    }
    // The window backend shows the system's own cursor of that kind.
    if (toolbox::Screen* screen = toolbox::current_screen())
        screen->backend().show_cursor(watch ? toolbox::CursorShape::watch
                                            : toolbox::CursorShape::arrow);
}

void InitCursor(void) { SetCursor(&kArrow); }

}  // extern "C"

namespace toolbox {

const Cursor* current_cursor() {
    CursorState& s = state();
    std::lock_guard guard(s.lock);
    return s.current;
}

bool watch_cursor_shown() {
    CursorState& s = state();
    std::lock_guard guard(s.lock);
    return s.current == &s.watch;
}

}  // namespace toolbox
