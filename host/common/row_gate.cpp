#include "row_gate.h"

#include <algorithm>
#include <chrono>

#include "cancellation.h"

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
    room_.notify_all();
}

bool RowGate::wait_for(int rows) {
    std::unique_lock lock(mutex_);
    if (abandoned_ || ready_ >= rows) return !abandoned_;
    std::condition_variable mine;
    const auto entry = waiters_.emplace(rows, &mine);
    if (lead_) room_.notify_all();  // the user waits: the maker may go on
    mine.wait(lock, [&] { return abandoned_ || ready_ >= rows; });
    waiters_.erase(entry);
    return !abandoned_;
}

int RowGate::published() {
    std::lock_guard lock(mutex_);
    return ready_;
}

// Waiters leave the list only once they wake: one whose rows are there
// already waits no more.
bool RowGate::user_waiting() const {
    return !waiters_.empty() && waiters_.rbegin()->first > ready_;
}

void RowGate::pace(int lead) {
    std::lock_guard lock(mutex_);
    lead_ = std::max(1, lead);
}

void RowGate::used(int rows) {
    std::lock_guard lock(mutex_);
    if (rows <= used_) return;
    used_ = rows;
    if (lead_) room_.notify_all();
}

int RowGate::used_rows() {
    std::lock_guard lock(mutex_);
    return used_;
}

void RowGate::user_stopped() {
    std::lock_guard lock(mutex_);
    userStopped_ = true;
    room_.notify_all();
}

void RowGate::wait_for_room(int rows) {
    std::unique_lock lock(mutex_);
    // A signal's request to stop wakes no one here: look for it now and then.
    while (!room_.wait_for(lock, std::chrono::milliseconds(20), [&] {
        return !lead_ || rows - used_ <= lead_ || userStopped_ || abandoned_ || user_waiting();
    }))
        if (cancellation::requested()) return;
}

}  // namespace ondule
