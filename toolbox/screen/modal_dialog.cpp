// ModalDialog: the front dialog's event loop, until an item is chosen.
#include <cstdio>

#include "dialog_manager.h"
#include "event_manager.h"
#include "ports.h"
#include "rect_math.h"
#include "toolbox/controls.h"
#include "toolbox/events.h"
#include "toolbox/sound.h"

namespace toolbox {
namespace {

constexpr uint32_t kFlashTicks = 8;

// Without a filter, Return and Enter choose the default item.
bool standard_filter(Dialog& d, EventRecord& event, int16_t* item) {
    if (event.what != keyDown && event.what != autoKey) return false;
    uint8_t c = uint8_t(event.message & charCodeMask);
    if (c != kReturnChar && c != kEnterChar) return false;
    int16_t def = reinterpret_cast<DialogPeek>(d.window)->aDefItem;
    if (def < 1 || def > int(d.items.size()) || !item_enabled(d.items[size_t(def - 1)]))
        return false;
    DialogItem& it = d.items[size_t(def - 1)];
    if (it.control && item_kind(it) == ctrlItem + btnCtrl) {
        uint32_t ticks = 0;
        HiliteControl(it.control, 1);
        Delay(kFlashTicks, &ticks);
        HiliteControl(it.control, 0);
    }
    *item = def;
    return true;
}

// The item a stop ends the dialog with when its own handling did not take
// the Command-period: Cancel, item 2 by convention, if it is a push
// button; otherwise the default item (an alert's OK).
int16_t stop_item(const Dialog& d) {
    if (d.items.size() >= 2) {
        const DialogItem& second = d.items[1];
        if (second.control && item_kind(second) == ctrlItem + btnCtrl && item_enabled(second))
            return 2;
    }
    const int16_t def = reinterpret_cast<DialogPeek>(d.window)->aDefItem;
    return def >= 1 && def <= int(d.items.size()) ? def : 1;
}

int item_at(const Dialog& d, Point local) {
    for (int i = 0; i < int(d.items.size()); ++i)
        if (contains(d.items[size_t(i)].box, local)) return i;
    return -1;
}

// A click in the dialog: 0 when it chooses nothing.
int16_t click(Dialog& d, const EventRecord& event) {
    Point local = event.where;
    PortSaver saver(d.window);
    GlobalToLocal(&local);
    int index = item_at(d, local);
    if (index < 0) return 0;
    DialogItem& item = d.items[size_t(index)];
    int kind = item_kind(item);
    if (item.control && is_control_item(item)) {
        if (TrackControl(item.control, local, nullptr) == 0) return 0;
    } else if (kind == editText) {
        edit_click(d, index, local, event.modifiers);
    }
    return item_enabled(item) ? int16_t(index + 1) : 0;
}

int16_t key(Dialog& d, const EventRecord& event) {
    if (event.modifiers & cmdKey) return 0;
    if (d.editItem < 0) return 0;
    int index = d.editItem;
    edit_key(d, uint8_t(event.message & charCodeMask), event.modifiers);
    return item_enabled(d.items[size_t(index)]) ? int16_t(index + 1) : 0;
}

}  // namespace
}  // namespace toolbox

using namespace toolbox;

extern "C" void ModalDialog(ModalFilterProcPtr filter, int16_t* itemHit) {
    DialogPtr window = FrontWindow();
    Dialog* d = find_dialog(window);
    if (!d) {
        std::fprintf(stderr, "toolbox: ModalDialog: the front window is not a dialog\n");
        if (itemHit) *itemHit = 0;
        return;
    }
    for (;;) {
        edit_idle(*d);
        EventRecord event;
        GetNextEvent(everyEvent, &event);
        int16_t chosen = 0;
        bool picked =
            filter ? filter(window, &event, &chosen) : standard_filter(*d, event, &chosen);
        // The filter may have closed or replaced things; look again.
        d = find_dialog(window);
        if (!d) {
            if (itemHit) *itemHit = chosen;
            return;
        }
        if (picked) {
            if (itemHit) *itemHit = chosen;
            return;
        }
        switch (event.what) {
            case mouseDown: {
                WindowPtr hit = nullptr;
                int16_t part = FindWindow(event.where, &hit);
                if (hit == window && part == inContent)
                    chosen = click(*d, event);
                else if (hit != window)
                    SysBeep(1);  // the dialog is modal
                break;
            }
            case keyDown:
            case autoKey: chosen = key(*d, event); break;
            case updateEvt: {
                auto w = reinterpret_cast<WindowPtr>(event.message);
                BeginUpdate(w);
                if (w == window) DrawDialog(window);
                // Another window nobody redrew stays blank rather than
                // asking again and starving the dialog of idle time.
                EndUpdate(w);
                break;
            }
            case activateEvt:
                if (reinterpret_cast<WindowPtr>(event.message) == window && d->editItem >= 0)
                    draw_edit_text(*d, d->editItem);
                break;
            default: break;
        }
        // Once the queue is empty a stop the dialog let pass ends it all the
        // same: no modal wait outlives a signal or the display.
        if (!chosen && event.what == nullEvent && stop_delivered()) chosen = stop_item(*d);
        if (chosen) {
            if (itemHit) *itemHit = chosen;
            return;
        }
    }
}
