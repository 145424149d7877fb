// Rows of an image handed from the one who makes them to those who use
// them as they become final: the decoder's rows to the filter, the
// filter's to the encoder, so that the stages run beside each other.
#pragma once

#include <condition_variable>
#include <map>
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
    // How many rows are final now, without waiting.
    int published();

   private:
    std::mutex mutex_;
    int ready_ = 0;
    bool abandoned_ = false;
    // What each waiter waits for, and how to wake it: a publish wakes only
    // those it satisfies, so that a fast producer with many waiters (the
    // decoder, with a thread for each of the plug-in's instances) does not
    // pay for waking the others.
    std::multimap<int, std::condition_variable*> waiters_;
};

}  // namespace ondule
