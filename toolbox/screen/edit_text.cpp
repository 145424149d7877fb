// The dialog's edit-text field: one line of text with a caret or a
// selection, edited by keys and placed by the mouse.
#include <algorithm>

#include "dialog_manager.h"
#include "font.h"
#include "ports.h"
#include "rect_math.h"
#include "toolbox/events.h"
#include "toolbox/sound.h"

namespace toolbox {
namespace {

constexpr size_t kMaxText = 255;

bool window_active(const Dialog& d) { return reinterpret_cast<WindowPeek>(d.window)->hilited; }

// Measures with the current port's font, so the dialog's window must be the port or the result
// won't match the drawn text.
int x_of(const DialogItem& item, int offset) {
    Font& font = Font::for_port(the_port());
    return item.box.left + font.width(reinterpret_cast<const uint8_t*>(item.text.data()), offset);
}

// The character boundary nearest to h.
int offset_at(const DialogItem& item, int h) {
    Font& font = Font::for_port(the_port());
    int x = item.box.left;
    for (int i = 0; i < int(item.text.size()); ++i) {
        int w = font.width(reinterpret_cast<const uint8_t*>(item.text.data()) + i, 1);
        // The boundary flips at the character's middle, rounded up: with left 10 and a width of 7,
        // h = 13 gives offset 0, while 14 goes on to the next character.
        if (h < x + (w + 1) / 2) return i;
        x += w;
    }
    return int(item.text.size());
}

void set_selection(Dialog& d, int start, int end) {
    d.selStart = std::min(start, end);
    d.selEnd = std::max(start, end);
}

void replace_selection(Dialog& d, const std::string& with) {
    DialogItem& item = d.items[size_t(d.editItem)];
    std::string t = item.text;
    t.replace(size_t(d.selStart), size_t(d.selEnd - d.selStart), with);
    // The new text is built in a copy, so an overlong result leaves both the field and its
    // selection untouched. A full field still takes a key while something is selected, since that
    // key replaces at least one character.
    if (t.size() > kMaxText) {
        SysBeep(1);
        return;
    }
    set_item_text(item, t);
    // The selection collapses to a caret after the insertion: replacing 1..3 of "hello" with "a"
    // gives "halo" and puts the caret and the anchor at 2.
    d.selStart = d.selEnd = d.anchor = d.selStart + int(with.size());
}

}  // namespace

int next_edit_item(const Dialog& d, int index, int step) {
    int n = int(d.items.size());
    for (int k = 1; k <= n; ++k) {
        // C++ remainders keep the sign of the dividend, hence the second n: from item 0 of 5 with
        // step -1, -1 % 5 is -1, which becomes 4. At k = n the search is back at its start, so a
        // lone field finds itself.
        int i = ((index + step * k) % n + n) % n;
        if (item_kind(d.items[size_t(i)]) == editText) return i;
    }
    return -1;
}

void draw_edit_text(Dialog& d, int index) {
    DialogItem& item = d.items[size_t(index)];
    PortSaver saver(d.window);
    GrafPtr port = the_port();
    Font& font = Font::for_port(port);
    Rect box = item.box;
    // Erasing and redrawing everything matters because the highlight and the caret are inverted on
    // top; inverting over an earlier highlight would remove it instead.
    EraseRect(&box);
    Rect frame = inset(box, -3, -3);
    PenNormal();
    FrameRect(&frame);
    Painter painter(port);
    painter.limit(box);
    font.draw(painter, Point{int16_t(box.top + font.ascent()), box.left},
              reinterpret_cast<const uint8_t*>(item.text.data()), int(item.text.size()),
              Ink::black_pen(Transfer::paint));
    if (index != d.editItem || !window_active(d)) return;
    int16_t bottom = int16_t(std::min<int>(box.bottom, box.top + font.line_height()));
    if (d.selStart != d.selEnd) {
        Rect sel{box.top, int16_t(x_of(item, d.selStart)), bottom, int16_t(x_of(item, d.selEnd))};
        painter.fill_rect(sel, Ink::black_pen(Transfer::invert));
    } else if (d.caretShown) {
        // The caret sits one pixel before the boundary, except at offset 0, where that would fall
        // outside the box.
        int16_t x = int16_t(std::max<int>(box.left, x_of(item, d.selStart) - 1));
        painter.fill_rect(Rect{box.top, x, bottom, int16_t(x + 1)},
                          Ink::black_pen(Transfer::invert));
    }
}

void select_edit_text(Dialog& d, int index, int start, int end) {
    int previous = d.editItem;
    DialogItem& item = d.items[size_t(index)];
    int n = int(item.text.size());
    d.editItem = index;
    reinterpret_cast<DialogPeek>(d.window)->editField = int16_t(index);
    // Clamping lets callers pass 32767 to mean the end, as the Tab key does to select the whole
    // field.
    set_selection(d, std::clamp(start, 0, n), std::clamp(end, 0, n));
    d.anchor = d.selStart;
    d.caretShown = true;
    d.caretTick = TickCount();
    // editItem has already changed, so this drawing takes the highlight or caret off the field
    // being left. The range test covers an old index that no longer fits the item list.
    if (previous >= 0 && previous != index && previous < int(d.items.size()))
        draw_edit_text(d, previous);
    draw_edit_text(d, index);
}

void show_caret(Dialog& d, bool shown) {
    if (d.editItem < 0 || d.caretShown == shown) return;
    d.caretShown = shown;
    draw_edit_text(d, d.editItem);
}

void edit_idle(Dialog& d) {
    if (d.editItem < 0) return;
    uint32_t now = TickCount();
    // Unsigned subtraction keeps the interval right when the tick count wraps past zero.
    if (now - d.caretTick < GetCaretTime()) return;
    d.caretTick = now;
    show_caret(d, !d.caretShown);
}

void edit_key(Dialog& d, uint8_t ch, int16_t modifiers) {
    if (d.editItem < 0) return;
    DialogItem& item = d.items[size_t(d.editItem)];
    int n = int(item.text.size());
    bool extend = modifiers & shiftKey;
    switch (ch) {
        case kTabChar: {
            int next = next_edit_item(d, d.editItem, extend ? -1 : 1);
            if (next >= 0) select_edit_text(d, next, 0, 32767);
            return;
        }
        case kBackspaceChar:
            // With no selection the character before the caret is selected first, so both cases
            // become one replacement by nothing.
            if (d.selStart == d.selEnd && d.selStart > 0) --d.selStart;
            replace_selection(d, "");
            break;
        case kDeleteChar:
            if (d.selStart == d.selEnd && d.selEnd < n) ++d.selEnd;
            replace_selection(d, "");
            break;
        case kLeftArrowChar:
        case kRightArrowChar:
        case kUpArrowChar:
        case kDownArrowChar: {
            bool left = ch == kLeftArrowChar || ch == kUpArrowChar;
            // With 3..6 selected and the anchor at 3, Shift-Left moves 6 to 5; with the anchor at
            // 6 it moves 3 to 2.
            int edge = d.selStart == d.anchor ? d.selEnd : d.selStart;  // the end that moves
            int to;
            if (ch == kUpArrowChar)
                to = 0;
            else if (ch == kDownArrowChar)
                to = n;
            else if (!extend && d.selStart != d.selEnd)
                to = left ? d.selStart : d.selEnd;
            else
                to = std::clamp(edge + (left ? -1 : 1), 0, n);
            if (extend) {
                set_selection(d, d.anchor, to);
            } else {
                d.selStart = d.selEnd = d.anchor = to;
            }
            break;
        }
        case kReturnChar:
        case kEnterChar:
        case kEscapeChar: return;
        default:
            if (ch < 0x20) return;
            replace_selection(d, std::string(1, char(ch)));
            break;
    }
    // Restarting the blink with the caret visible keeps it in sight during typing and arrow moves.
    d.caretShown = true;
    d.caretTick = TickCount();
    draw_edit_text(d, d.editItem);
}

void edit_click(Dialog& d, int index, Point where, int16_t modifiers) {
    PortSaver saver(d.window);
    DialogItem& item = d.items[size_t(index)];
    int at = offset_at(item, where.h);
    if ((modifiers & shiftKey) && index == d.editItem) {
        set_selection(d, d.anchor, at);
    } else {
        // select_edit_text redraws the field being left as well, which the drawing below would not
        // do.
        if (index != d.editItem) select_edit_text(d, index, at, at);
        d.anchor = at;
        set_selection(d, at, at);
    }
    d.caretShown = true;
    draw_edit_text(d, index);
    // Dragging extends the selection from where the click began.
    while (StillDown()) {
        Point p;
        GetMouse(&p);
        int now = offset_at(item, p.h);
        int s = std::min(d.anchor, now), e = std::max(d.anchor, now);
        if (s != d.selStart || e != d.selEnd) {
            set_selection(d, s, e);
            draw_edit_text(d, index);
        }
    }
    d.caretTick = TickCount();
}

}  // namespace toolbox
