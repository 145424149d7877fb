#include "row_gate.h"

namespace ondule {

void RowGate::publish(int rows) {
    {
        std::lock_guard lock(mutex_);
        if (rows <= ready_) return;
        ready_ = rows;
        if (wanted_.empty() || *wanted_.begin() > ready_) return;
    }
    changed_.notify_all();
}

void RowGate::abandon() {
    {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
    }
    changed_.notify_all();
}

bool RowGate::wait_for(int rows) {
    std::unique_lock lock(mutex_);
    if (abandoned_ || ready_ >= rows) return !abandoned_;
    const auto mine = wanted_.insert(rows);
    changed_.wait(lock, [&] { return abandoned_ || ready_ >= rows; });
    wanted_.erase(mine);
    return !abandoned_;
}

int RowGate::published() {
    std::lock_guard lock(mutex_);
    return ready_;
}

}  // namespace ondule
