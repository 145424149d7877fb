// Runs GIMP 2.10 with the built bridge as its only plug-in of ours, each
// run in a GIMP folder of its own, bounded in time.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "command_runner.h"

namespace ondule_test {

bool gimp_installed();

struct GimpRun {
    std::string log;  // GIMP's and its plug-ins' stdout and stderr
    bool finished = false;
    // What a test prints when a run went wrong.
    std::string why() const;
    // Whether a batch command, a procedure, GIMP itself or a sanitizer in a
    // sanitizer build reported an error: the batch's exit status says nothing.
    bool reported_error() const;
};

// A fresh GIMP folder with the bridge installed in it as
// plug-ins/ondule-ripple/ondule-ripple, a clean home, and the files a test
// writes for GIMP and reads back from it.
class GimpFolder {
   public:
    // Without the link, a test puts what it wants in plugin_folder().
    explicit GimpFolder(bool linkBridge = true);
    std::string plugin_folder() const { return gimpDirectory_ + "/plug-ins/ondule-ripple"; }
    std::string file(const std::string& name) const { return files_.file(name); }
    const std::string& gimp_directory() const { return gimpDirectory_; }

    // gimp-console with no display: each expression is one batch command.
    // Fonts are left out unless a test makes text.
    GimpRun run_batch(const std::vector<std::string>& expressions, bool withFonts = false,
                      std::chrono::seconds bound = std::chrono::seconds(120)) const;
    // The full GUI on `display` with one batch command; run_gui_and_drive
    // plays the shell script `driver` (xdotool lines) while GIMP runs.
    GimpRun run_gui_and_drive(const std::string& expression, const std::string& display,
                              const std::string& driver, bool* driverSucceeded,
                              std::chrono::seconds bound = std::chrono::seconds(180)) const;

   private:
    std::vector<std::string> environment(const std::string& display) const;
    TempFolder root_, files_;
    std::string gimpDirectory_, home_;
};

// A Script-Fu string literal.
std::string scheme_string(const std::string& text);

}  // namespace ondule_test
