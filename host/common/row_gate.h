// Rows of an image handed from the one who makes them to those who use
// them as they become final: the decoder's rows to the filter, the
// filter's to the encoder, so that the stages run beside each other.
#pragma once

#include <condition_variable>
#include <mutex>
#include <set>

namespace ondule {

class RowGate {
   public:
    // Rows 0 ... rows - 1 are final.
    void publish(int rows);
    // No more rows will come: the run failed or was cancelled.
    void abandon();
    // Blocks until rows 0 ... rows - 1 are final; false when abandoned.
    bool wait_for(int rows);
    // How many rows are final now, without waiting.
    int published();

   private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int ready_ = 0;
    bool abandoned_ = false;
    // What each waiter waits for: a publish that satisfies none of them
    // wakes nobody, which keeps a fast producer from paying for waking.
    std::multiset<int> wanted_;
};

}  // namespace ondule
