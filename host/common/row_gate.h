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

    // Pacing: once paced, the one who makes the rows is kept no more than
    // lead rows ahead of the one who uses them, so that rows made and not
    // yet used do not pile up in memory, and the user's threads get the
    // cores the maker would take. The maker is never held while the user
    // waits for rows, nor once the user has stopped.
    void pace(int lead);
    // The user is done with rows 0 ... rows - 1.
    void used(int rows);
    int used_rows();
    // The user uses no more rows: it has finished, failed or been cancelled.
    void user_stopped();
    // The maker, before it makes rows up to rows - 1: blocks while it is
    // too far ahead.
    void wait_for_room(int rows);

   private:
    bool user_waiting() const;

    std::mutex mutex_;
    int ready_ = 0;
    bool abandoned_ = false;
    int lead_ = 0;  // 0: not paced
    int used_ = 0;
    bool userStopped_ = false;
    std::condition_variable room_;
    // What each waiter waits for, and how to wake it: a publish wakes only
    // those it satisfies, so that a fast producer with many waiters (the
    // decoder, with a thread for each of the plug-in's instances) does not
    // pay for waking the others.
    std::multimap<int, std::condition_variable*> waiters_;
};

}  // namespace ondule
