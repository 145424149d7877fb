// ondule --dialog: the image in a window of its own, the plug-in's
// parameters dialog over it, the run with the watch cursor and a progress
// bar, and then the result.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "dialog_kind.h"
#include "document_window.h"
#include "notify.h"
#include "plugin_run.h"

namespace ondule {

class DialogSession : public Interaction {
   public:
    // False, with the reason, when there is no display to open a window on.
    static bool display_available(std::string* why);

    // Opens the window and shows the image; throws UsageError when the
    // window cannot be opened.
    DialogSession(const Image& source, const std::string& title, DialogKind kind, Notify notify);
    ~DialogSession() override;
    DialogSession(const DialogSession&) = delete;
    DialogSession& operator=(const DialogSession&) = delete;

    void seed(ParamBlock& block) override;
    EventProc event_routine() override;
    void progress(int32_t done, int32_t total) override;
    void confirmed(const ParamBlock& block) override;

    // Shows the result until a click or a key, or a few seconds have passed.
    void show_result(const Image& result);

   private:
    static void on_host_event(EventRecord* event);
    void handle_events_during_run();

    Notify notify_;
    std::unique_ptr<DocumentWindow> document_;
    std::chrono::steady_clock::time_point lastLook_;
};

}  // namespace ondule
