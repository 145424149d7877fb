// Rows of the output handed from the filter to the encoder as they become
// final, so that encoding runs beside the filter instead of after it.
#pragma once

#include <condition_variable>
#include <mutex>

namespace ondule {

class RowGate {
   public:
    // Rows 0 ... rows - 1 are final.
    void publish(int rows);
    // No more rows will come: the run failed or was cancelled.
    void abandon();
    // Blocks until rows 0 ... rows - 1 are final; false when abandoned.
    bool wait_for(int rows);

   private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int ready_ = 0;
    bool abandoned_ = false;
};

}  // namespace ondule
