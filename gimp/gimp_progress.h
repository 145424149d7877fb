// The filter's progress on GIMP's progress bar, under the image's window.
#pragma once

#include <chrono>

#include "progress_sink.h"

namespace ondule_gimp {

class GimpProgress : public ondule::ProgressSink {
   public:
    explicit GimpProgress(const char* message);
    void update(int64_t done, int64_t total) override;
    void clear() override;

   private:
    // Each update is a message to GIMP: a few a second are enough.
    std::chrono::steady_clock::time_point lastShown_{};
    bool ended_ = false;
};

}  // namespace ondule_gimp
