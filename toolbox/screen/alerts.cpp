// Alerts: shown from their ALRT and DITL resources when a screen is open;
// otherwise handed to the host, which tells the user in its own way.
#include <mutex>

#include "dialog_manager.h"
#include "screen.h"
#include "toolbox/sound.h"
#include "toolbox_control/managers.h"
#include "toolbox_control/screen.h"

namespace {

// Counts each alert and remembers its id under the lock, then answers it in one of two ways. With
// a screen open, run_alert turns the ALRT resource into a modal dialog and returns the item that
// ended it; without one, the installed handler decides, or item 1 is assumed. The four C entry
// points differ just in the icon they pass on.
struct AlertState {
    std::mutex lock;
    std::function<int16_t(int16_t)> handler;
    int count = 0;
    int16_t last = 0;
};

AlertState& state() {
    static AlertState s;
    return s;
}

// Stage 1 of the stages word: bit 3 makes item 2 the default, bits 0-1
// are the number of beeps.
int16_t run_alert(int16_t alertID, ModalFilterProcPtr filter, toolbox::AlertIcon icon) {
    using namespace toolbox;
    Handle h = GetResource(FourCC("ALRT"), alertID);
    if (!h) {
        report_dialog_error("ALRT " + std::to_string(alertID) + " is missing");
        SysBeep(1);
        return -1;
    }
    AlertTemplate alrt;
    std::string error;
    bool parsed = parse_alert_template(reinterpret_cast<const uint8_t*>(*h),
                                       size_t(GetHandleSize(h)), alertID, &alrt, &error);
    // parse_alert_template has copied what it needs into alrt, so the handle is released here once
    // for both outcomes.
    ReleaseResource(h);
    if (!parsed) {
        report_dialog_error(error);
        SysBeep(1);
        return -1;
    }
    // The low four bits belong to stage 1. With 9 there (binary 1001), 9 & 3 gives one beep and 9
    // & 8 makes item 2 the default.
    int stage = alrt.stages & 0xF;
    for (int i = 0; i < (stage & 3); ++i) SysBeep(1);
    DialogTemplate dlog;
    dlog.bounds = alrt.bounds;
    dlog.procID = dBoxProc;
    // The dialog is created hidden, so that the icon, the outline flag and the default item are
    // set before ShowWindow brings it up.
    dlog.visible = false;
    dlog.itemsID = alrt.itemsID;
    GrafPtr saved = nullptr;
    GetPort(&saved);
    DialogPtr window = create_dialog(dlog, alertID, nullptr, reinterpret_cast<WindowPtr>(-1));
    if (!window) {
        report_dialog_error(last_dialog_error());  // its item list: nobody else tells
        SysBeep(1);
        return -1;
    }
    Dialog* d = find_dialog(window);
    d->icon = icon;
    d->outlineDefault = true;
    reinterpret_cast<DialogPeek>(window)->aDefItem = (stage & 8) ? 2 : 1;
    ShowWindow(window);
    int16_t item = 0;
    ModalDialog(filter, &item);
    DisposDialog(window);
    SetPort(saved);
    return item;
}

int16_t alert(int16_t alertID, ModalFilterProcPtr filter, toolbox::AlertIcon icon) {
    AlertState& s = state();
    std::function<int16_t(int16_t)> handler;
    {
        std::lock_guard guard(s.lock);
        ++s.count;
        s.last = alertID;
        // The handler is copied so that it runs with the lock released. One that calls alert_count
        // or set_alert_handler would otherwise block on a mutex its own thread holds.
        handler = s.handler;
    }
    if (toolbox::screen_is_open()) return run_alert(alertID, filter, icon);
    return handler ? handler(alertID) : 1;  // item 1, OK
}

}  // namespace

extern "C" {

int16_t Alert(int16_t alertID, ModalFilterProcPtr filter) {
    return alert(alertID, filter, toolbox::AlertIcon::none);
}
int16_t StopAlert(int16_t alertID, ModalFilterProcPtr filter) {
    return alert(alertID, filter, toolbox::AlertIcon::stop);
}
int16_t NoteAlert(int16_t alertID, ModalFilterProcPtr filter) {
    return alert(alertID, filter, toolbox::AlertIcon::note);
}
int16_t CautionAlert(int16_t alertID, ModalFilterProcPtr filter) {
    return alert(alertID, filter, toolbox::AlertIcon::caution);
}

}  // extern "C"

namespace toolbox {

void set_alert_handler(std::function<int16_t(int16_t)> handler) {
    AlertState& s = state();
    std::lock_guard guard(s.lock);
    s.handler = std::move(handler);
}

int alert_count() {
    AlertState& s = state();
    std::lock_guard guard(s.lock);
    return s.count;
}

int16_t last_alert() {
    AlertState& s = state();
    std::lock_guard guard(s.lock);
    return s.last;
}

}  // namespace toolbox
