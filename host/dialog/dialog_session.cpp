#include "dialog_session.h"

#include <cstdlib>
#include <filesystem>

#include "cancellation.h"
#include "errors.h"
#include "message_prefix.h"
#include "ondule_parameters.h"
#include "saved_parameters.h"
#include "toolbox_control/managers.h"
#include "toolbox_control/screen.h"

namespace ondule {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kLookInterval = std::chrono::milliseconds(30);
constexpr uint32_t kResultTicks = 3 * 60;  // how long the result stays up

DialogSession* current = nullptr;

bool set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

bool is_stop_key(const EventRecord& event) {
    const char c = char(event.message & charCodeMask);
    return event.what == keyDown && (c == kEscapeChar || (c == '.' && (event.modifiers & cmdKey)));
}

}  // namespace

bool DialogSession::display_available(std::string* why) {
    if (!toolbox::window_backend_available()) {
        *why = "this build of ondule has no window (it was built with -DONDULE_WINDOW=OFF)";
        return false;
    }
    if (set("DISPLAY") || set("WAYLAND_DISPLAY")) return true;
    *why = "no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set)";
    return false;
}

DialogSession::DialogSession(const Image& source, const std::string& title, DialogKind kind,
                             Notify notify)
    : notify_(std::move(notify)) {
    toolbox::ScreenOptions options;
    options.backend = toolbox::BackendKind::window;
    options.title = kMessagePrefix + title;
    std::string error;
    if (!toolbox::open_screen(options, &error)) throw UsageError("cannot open a window: " + error);
    // Ctrl-C in the terminal cancels the dialog as its Cancel button would;
    // so does the end of the display, and the run then fails.
    toolbox::set_stop_request(cancellation::requested);
    toolbox::on_display_lost(cancellation::request_for_lost_display);
    // The preference the plug-in reads picks the dialog, for this run only.
    toolbox::set_resource(FourCC("WPRF"), kPreferenceID,
                          {uint8_t(kind == DialogKind::Preview ? 1 : 0)});
    document_ =
        std::make_unique<DocumentWindow>(source, std::filesystem::path(title).filename().string());
    current = this;
    lastLook_ = Clock::now();
}

DialogSession::~DialogSession() {
    current = nullptr;
    document_.reset();
    toolbox::close_screen();
}

void DialogSession::seed(ParamBlock& block) {
    std::string why;
    if (const std::optional<ParamBlock> saved = load_saved_parameters(&why)) {
        block = *saved;
        return;
    }
    if (!why.empty()) notify_("the saved parameters are not used: " + why);
}

EventProc DialogSession::event_routine() { return &DialogSession::on_host_event; }

// The plug-in hands over the events of the host's own window.
void DialogSession::on_host_event(EventRecord* event) {
    if (current && event) current->document_->handle_update(*event);
}

void DialogSession::progress(int32_t done, int32_t total) {
    if (Clock::now() - lastLook_ < kLookInterval && done < total) return;
    lastLook_ = Clock::now();
    document_->draw_progress(total > 0 ? double(done) / total : 1.0);
    handle_events_during_run();
}

// Keeps the window alive while the filter runs; Escape or Command-'.' stop it.
void DialogSession::handle_events_during_run() {
    EventRecord event;
    while (GetNextEvent(everyEvent, &event)) {
        if (document_->handle_update(event)) continue;
        if (is_stop_key(event)) cancellation::request();
    }
}

void DialogSession::confirmed(const ParamBlock& block) {
    // Only the fields are ours to keep; the rest of the block is not cleared
    // when the plug-in makes it.
    ParamBlock kept{};
    kept.amount = block.amount;
    kept.ridges = block.ridges;
    kept.style = block.style;
    std::string why;
    if (!save_parameters(kept, &why)) notify_("the parameters were not saved: " + why);
}

void DialogSession::show_result(const Image& result) {
    InitCursor();
    document_->show(result);
    const uint32_t until = TickCount() + kResultTicks;
    EventRecord event;
    // The file is written: a stop only closes the window sooner.
    while (TickCount() < until && !cancellation::requested()) {
        if (!GetNextEvent(everyEvent, &event)) {
            uint32_t ticks;
            Delay(1, &ticks);
            continue;
        }
        if (document_->handle_update(event)) continue;
        if (event.what == mouseDown || event.what == keyDown) break;
    }
}

}  // namespace ondule
