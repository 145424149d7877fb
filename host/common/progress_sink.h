// Where a run tells how far it has got: a bar on the terminal, a host's
// own progress display.
#pragma once

#include <cstdint>

namespace ondule {

class ProgressSink {
   public:
    virtual ~ProgressSink() = default;
    virtual void update(int64_t done, int64_t total) = 0;
    // The run is over: whatever shows the progress goes away.
    virtual void clear() = 0;
};

}  // namespace ondule
