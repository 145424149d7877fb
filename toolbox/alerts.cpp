// Alerts: for now handed to the host, which tells the user in its own way.
#include <mutex>

#include "control.h"

namespace {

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

}  // namespace

extern "C" int16_t StopAlert(int16_t alertID, ModalFilterProcPtr) {
    AlertState& s = state();
    std::function<int16_t(int16_t)> handler;
    {
        std::lock_guard guard(s.lock);
        ++s.count;
        s.last = alertID;
        handler = s.handler;
    }
    return handler ? handler(alertID) : 1;  // item 1, OK
}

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
