/*
 * Counts final rows under a mutex; once abandoned, wait_for returns false even for rows already
 * published.
 */
#include "row_gate.h"

namespace ondule {

void RowGate::publish(int rows) {
    std::lock_guard lock(mutex_);
    if (rows <= ready_) return;
    ready_ = rows;
    // Ordered by row count, so the first entry above ready_ ends the walk.
    for (auto it = waiters_.begin(); it != waiters_.end() && it->first <= ready_; ++it)
        it->second->notify_one();
}

void RowGate::abandon() {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    for (auto& waiter : waiters_) waiter.second->notify_one();
}

bool RowGate::wait_for(int rows) {
    std::unique_lock lock(mutex_);
    if (abandoned_ || ready_ >= rows) return !abandoned_;
    std::condition_variable mine;
    const auto entry = waiters_.emplace(rows, &mine);
    mine.wait(lock, [&] { return abandoned_ || ready_ >= rows; });
    // mine lives on this stack: its entry goes while the lock is held, so no publish can reach it
    // after the return.
    waiters_.erase(entry);
    return !abandoned_;
}

int RowGate::published() {
    std::lock_guard lock(mutex_);
    return ready_;
}

}  // namespace ondule
