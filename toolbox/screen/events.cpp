// Event Manager: one queue fed by the backend and by scripted input, the
// mouse, and time.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <sstream>

#include "event_manager.h"
#include "input_script.h"
#include "screen.h"
#include "toolbox_control/screen.h"
#include "window_manager.h"

namespace toolbox {
namespace {

constexpr size_t kQueueLimit = 1024;
constexpr uint32_t kOneHour = 60 * 60 * 60;

// The one set of state behind the calls here. A backend hands it live input through the InputSink
// methods, and scripted steps go through the same methods in apply, so both kinds end up in the
// queue in the same form.
struct EventState final : InputSink {
    std::deque<InputStep> steps;
    uint32_t heldUntil = 0;
    std::deque<EventRecord> queue;
    std::deque<std::pair<WindowPtr, bool>> activates;
    Point mouse{};
    bool button = false;
    int16_t modifiers = 0;
    // Idle ticks counted on a virtual clock with no input left; a delivered step sets it back to
    // zero.
    uint32_t starved = 0;
    uint32_t starvationLimit = kOneHour;
    uint32_t ticksPerReading = 0;
    std::function<void()> stepObserver;
    std::function<bool()> stopRequested;  // the host's
    std::function<void()> displayLost;    // the host's
    bool stopDelivered = false;
    uint32_t lastPresent = ~0u;

    // btnState means the button is up, so the bit is set while no button is held.
    int16_t event_modifiers(int16_t keys) const { return int16_t(keys | (button ? 0 : btnState)); }
    EventRecord make(int16_t what, intptr_t message, int16_t keys) {
        EventRecord e{};
        e.what = what;
        e.message = message;
        e.when = screen().backend().ticks();
        e.where = mouse;
        e.modifiers = event_modifiers(keys);
        return e;
    }
    void push(const EventRecord& e) {
        if (queue.size() >= kQueueLimit) queue.pop_front();
        queue.push_back(e);
    }

    void mouse_moved(Point where) override { mouse = where; }
    void mouse_pressed(Point where) override {
        mouse = where;
        // Must precede make, which reads button for the modifier bits.
        button = true;
        push(make(mouseDown, 0, modifiers));
    }
    void mouse_released(Point where) override {
        mouse = where;
        button = false;
        push(make(mouseUp, 0, modifiers));
    }
    void key_pressed(uint8_t ch, uint8_t keyCode, int16_t keys) override {
        // The character sits in the low byte and the key code in the next: code 0x0B with
        // character 0x61 gives 0x0B61. Modifiers held down are added to those of the key itself.
        push(make(keyDown, intptr_t((keyCode << 8) | ch), int16_t(keys | modifiers)));
    }
    void modifiers_changed(int16_t keys) override { modifiers = keys; }
};

EventState& state() {
    static EventState s;
    return s;
}

void apply(EventState& s, const InputStep& step) {
    switch (step.kind) {
        case InputStep::Kind::move: s.mouse_moved(step.where); break;
        case InputStep::Kind::press: s.mouse_pressed(step.at_mouse ? s.mouse : step.where); break;
        case InputStep::Kind::release:
            s.mouse_released(step.at_mouse ? s.mouse : step.where);
            break;
        case InputStep::Kind::key: s.key_pressed(step.ch, step.keyCode, step.modifiers); break;
        case InputStep::Kind::wait: break;
    }
}

// Delivers at most one step per call, so that a polling program sees a press, its moves and its
// release one after another. Waits are used up on the way: one of 30 ticks taken at tick 100 holds
// everything behind it until 130.
bool deliver_due_step(EventState& s, Backend& backend) {
    while (!s.steps.empty()) {
        if (backend.ticks() < s.heldUntil) return false;
        InputStep step = s.steps.front();
        s.steps.pop_front();
        if (step.kind == InputStep::Kind::wait) {
            s.heldUntil = backend.ticks() + step.ticks;
            continue;
        }
        if (s.stepObserver) s.stepObserver();
        apply(s, step);
        s.starved = 0;
        return true;
    }
    return false;
}

void present(Screen& screen, bool now) {
    EventState& s = state();
    uint32_t t = screen.backend().ticks();
    // Without now, the screen is presented at most once per tick, however often a program polls.
    if (now || t != s.lastPresent) {
        s.lastPresent = t;
        screen.present();
    }
}

// A stop the host was asked for (a signal, say) reaches a modal loop as
// Command-period, the way closing the window does; once. So does the end of
// the display, which the host hears of first.
void deliver_host_stop(EventState& s) {
    if (s.stopDelivered) return;
    const bool lost = screen().backend().display_lost();
    // The handler runs before the flag is set and the key is queued; the early return above keeps
    // it from being called again.
    if (lost && s.displayLost) s.displayLost();
    if (!lost && !(s.stopRequested && s.stopRequested())) return;
    s.stopDelivered = true;
    s.key_pressed('.', 0, cmdKey);
}

// Time passes while the program waits for input. A virtual clock with no
// input left would wait for ever: that is a script that ran out.
void wait_for_input(uint32_t ticks) {
    EventState& s = state();
    Screen& screen = toolbox::screen();
    present(screen, true);
    // Steps held behind a wait still count as input, so a long scripted pause never adds to the
    // idle count.
    if (!screen.backend().real_time() && s.steps.empty() && s.queue.empty()) {
        s.starved += ticks;
        if (s.starved > s.starvationLimit) {
            std::fprintf(stderr,
                         "toolbox: the program still waits for input after %u idle ticks, but "
                         "the headless screen's input has run out\n",
                         s.starved);
            std::abort();
        }
    }
    screen.backend().wait(ticks, s);
    deliver_host_stop(s);
}

// A short look at the mouse: on a virtual clock it lets a tick pass, so
// that a program polling the mouse sees scripted waits end.
void after_poll(bool delivered) {
    if (!delivered && !screen().backend().real_time()) wait_for_input(1);
}

// Event number n is bit n of the mask: a mask of 8 accepts event 3.
bool mask_has(int16_t mask, int16_t what) { return (uint16_t(mask) >> what) & 1; }

// Looks at activates first, then the queue in order of arrival, then windows needing an update. On
// a miss it still fills in a null event, with the current time and mouse, and returns false.
bool find_event(int16_t mask, EventRecord* event, bool remove) {
    EventState& s = state();
    if (mask_has(mask, activateEvt) && !s.activates.empty()) {
        auto [window, active] = s.activates.front();
        if (remove) s.activates.pop_front();
        *event = s.make(activateEvt, intptr_t(window), active ? activeFlag : 0);
        return true;
    }
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
        if (!mask_has(mask, it->what)) continue;
        *event = *it;
        if (remove) s.queue.erase(it);
        return true;
    }
    if (mask_has(mask, updateEvt)) {
        // Made afresh on each call, as long as a window is reported, so remove has no effect on
        // it.
        if (WindowPtr w = window_needing_update()) {
            *event = s.make(updateEvt, intptr_t(w), s.modifiers);
            return true;
        }
    }
    *event = s.make(nullEvent, 0, s.modifiers);
    return false;
}

bool mouse_event_queued() {
    for (const EventRecord& e : state().queue)
        if (e.what == mouseDown || e.what == mouseUp) return true;
    return false;
}

}  // namespace

// The starvation limit survives a reset; the host's callbacks do not and must be set again.
void reset_events() {
    EventState& s = state();
    s.steps.clear();
    s.queue.clear();
    s.activates.clear();
    s.heldUntil = 0;
    s.button = false;
    s.modifiers = 0;
    s.starved = 0;
    s.ticksPerReading = 0;
    s.stepObserver = nullptr;
    s.stopRequested = nullptr;
    s.displayLost = nullptr;
    s.stopDelivered = false;
    s.mouse = Point{};
}

bool stop_delivered() { return state().stopDelivered; }

void post_event(int16_t what, intptr_t message) {
    EventState& s = state();
    s.push(s.make(what, message, s.modifiers));
}

void post_activate(WindowPtr window, bool active) {
    state().activates.emplace_back(window, active);
}

// Activates and updates carry the bare window pointer, which must not reach the program once the
// window is gone.
void forget_window_events(WindowPtr window) {
    auto& a = state().activates;
    std::erase_if(a, [&](const auto& e) { return e.first == window; });
    std::erase_if(state().queue, [&](const EventRecord& e) {
        return (e.what == updateEvt || e.what == activateEvt) && e.message == intptr_t(window);
    });
}

Point mouse_global() { return state().mouse; }

bool pump_input(bool forTracking) {
    EventState& s = state();
    Screen& screen = toolbox::screen();
    // The backend goes first, so that a release arriving in this very poll already counts in the
    // tracking test below.
    screen.backend().poll(s);
    deliver_host_stop(s);
    // A program following the mouse while the button is down sees the steps
    // of that drag; what comes after the release waits for it to ask for
    // events again, as a person's next click would.
    bool delivered = !(forTracking && !s.button) && deliver_due_step(s, screen.backend());
    present(screen, false);
    return delivered;
}

// ---- The control interface

namespace {
void add_step(InputStep step) {
    screen();
    state().steps.push_back(step);
}
InputStep at(InputStep::Kind kind, int16_t h, int16_t v) {
    InputStep s;
    s.kind = kind;
    s.where = Point{v, h};
    return s;
}
}  // namespace

void post_mouse_move(int16_t h, int16_t v) { add_step(at(InputStep::Kind::move, h, v)); }
void post_mouse_down(int16_t h, int16_t v) { add_step(at(InputStep::Kind::press, h, v)); }
void post_mouse_up(int16_t h, int16_t v) { add_step(at(InputStep::Kind::release, h, v)); }

void post_click(int16_t h, int16_t v) {
    post_mouse_move(h, v);
    post_mouse_down(h, v);
    post_mouse_up(h, v);
}

void post_key(uint8_t ch, int16_t modifiers) {
    InputStep s;
    s.kind = InputStep::Kind::key;
    s.ch = ch;
    s.keyCode = key_code_for(ch);
    s.modifiers = modifiers;
    add_step(s);
}

void post_text(const std::string& text) {
    for (char c : text) post_key(uint8_t(c));
}

void post_wait(uint32_t ticks) {
    InputStep s;
    s.kind = InputStep::Kind::wait;
    s.ticks = ticks;
    add_step(s);
}

bool run_script_text(const std::string& text, const std::string& name, std::string* error) {
    std::vector<InputStep> steps;
    // Everything is parsed before anything is queued; a script with an error adds no steps.
    if (!parse_input_script(text, name, &steps, error)) return false;
    for (const InputStep& s : steps) add_step(s);
    return true;
}

bool run_script_file(const std::string& path, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = path + ": cannot open the input script";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return run_script_text(text.str(), path, error);
}

size_t pending_input() { return state().steps.size(); }

// Activates, the mouse position and the button state stay as they are.
void discard_input() {
    state().steps.clear();
    state().queue.clear();
    state().heldUntil = 0;
}

void set_starvation_limit(uint32_t ticks) { state().starvationLimit = ticks; }

void set_ticks_per_reading(uint32_t ticks) { state().ticksPerReading = ticks; }

void observe_input_steps(std::function<void()> observer) {
    state().stepObserver = std::move(observer);
}

void set_stop_request(std::function<bool()> requested) {
    state().stopRequested = std::move(requested);
    // A new request can deliver its own Command-period, even after an earlier stop.
    state().stopDelivered = false;
}

void on_display_lost(std::function<void()> handler) { state().displayLost = std::move(handler); }

void advance_ticks(uint32_t ticks) {
    Screen& s = screen();
    if (!s.backend().real_time()) s.backend().wait(ticks, state());
}

}  // namespace toolbox

using toolbox::state;

extern "C" {

Boolean GetNextEvent(int16_t mask, EventRecord* event) {
    toolbox::pump_input();
    if (toolbox::find_event(mask, event, true)) return true;
    // The caller already has its null event; input arriving during this wait is found by the next
    // call.
    toolbox::wait_for_input(1);
    return false;
}

Boolean WaitNextEvent(int16_t mask, EventRecord* event, uint32_t, void*) {
    return GetNextEvent(mask, event);
}

// Leaves the event where it is, and after a miss waits only on a virtual clock that had no step to
// deliver.
Boolean EventAvail(int16_t mask, EventRecord* event) {
    bool delivered = toolbox::pump_input();
    if (toolbox::find_event(mask, event, false)) return true;
    toolbox::after_poll(delivered);
    return false;
}

void FlushEvents(int16_t mask, int16_t stopMask) {
    auto& q = state().queue;
    for (auto it = q.begin(); it != q.end();) {
        // The first event in stopMask ends the flush and stays queued; matching events behind it
        // stay too.
        if (toolbox::mask_has(stopMask, it->what)) break;
        it = toolbox::mask_has(mask, it->what) ? q.erase(it) : it + 1;
    }
}

void GetMouse(Point* pt) {
    toolbox::after_poll(toolbox::pump_input(true));
    if (!pt) return;
    *pt = state().mouse;
    GlobalToLocal(pt);
}

Boolean Button(void) {
    toolbox::after_poll(toolbox::pump_input(true));
    return state().button;
}

// A stop ends a drag too: the release may never come (the display is gone).
Boolean StillDown(void) {
    toolbox::after_poll(toolbox::pump_input(true));
    // button alone isn't enough: a release and a new press taken in together leave it true, though
    // the first drag is over. The queued mouse events show that. The mouse-down that began the
    // drag must have been removed from the queue before, or the answer is false at once.
    return state().button && !toolbox::mouse_event_queued() && !state().stopDelivered;
}

Boolean WaitMouseUp(void) {
    if (StillDown()) return true;
    auto& q = state().queue;
    // Takes the release out so that the main loop doesn't see it; after a stop there may be none
    // to take.
    for (auto it = q.begin(); it != q.end(); ++it)
        if (it->what == mouseUp) {
            q.erase(it);
            break;
        }
    return false;
}

uint32_t TickCount(void) {
    toolbox::Backend& b = toolbox::screen().backend();
    // On a virtual clock a reading can itself cost time, so that a loop that only watches
    // TickCount comes to an end.
    if (const uint32_t n = state().ticksPerReading; n && !b.real_time()) b.wait(n, state());
    return b.ticks();
}

void Delay(int32_t ticks, uint32_t* finalTicks) {
    toolbox::Screen& s = toolbox::screen();
    toolbox::Backend& b = s.backend();
    if (ticks > 0) {
        s.present();
        uint32_t end = b.ticks() + uint32_t(ticks);
        // A virtual clock gets there in a single wait. In real time the loop repeats with what
        // remains, in case a wait returns early, and presents the screen after each.
        if (!b.real_time()) b.wait(uint32_t(ticks), state());
        while (b.real_time() && b.ticks() < end) {
            b.wait(end - b.ticks(), state());
            s.present();
        }
    }
    if (finalTicks) *finalTicks = b.ticks();
}

// Half a second at sixty ticks a second.
uint32_t GetDblTime(void) { return 30; }
uint32_t GetCaretTime(void) { return 32; }

}  // extern "C"
