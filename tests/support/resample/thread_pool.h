// The host's worker threads, which service calls share out their rows to.
// Calls come back to back (one per plane and tile), so idle workers spin a
// moment before they sleep; the caller works too and never waits for a
// worker that has not started, so a late or descheduled thread costs
// nothing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ondule {

class ThreadPool {
   public:
    // threads counts the caller; 1 runs everything inline.
    explicit ThreadPool(unsigned threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    unsigned size() const { return unsigned(workers_.size()) + 1; }
    // Calls body(begin, end) over [0, count) in chunks of grain items and
    // returns when all are done. count is at most 65535.
    void parallel_for(int32_t count, int32_t grain,
                      const std::function<void(int32_t, int32_t)>& body);

   private:
    void worker_loop();
    // Takes and runs chunks of the job whose ticket is given, until none is
    // left; false when the ticket is not that of a job with work left.
    bool run_chunks(uint64_t ticket);
    bool wait_for_work(uint64_t seen, uint64_t* ticket);

    std::vector<std::thread> workers_;
    // Set before a job's ticket is published, read only by a thread that
    // has claimed one of its chunks, which the caller waits for.
    const std::function<void(int32_t, int32_t)>* body_ = nullptr;
    int32_t grain_ = 1;

    // The job in one word: generation (32 bits), item count (16), next item
    // (16). A thread claims a chunk by moving the next item on.
    std::atomic<uint64_t> ticket_{0};
    std::atomic<int32_t> done_{0};
    std::atomic<int> sleepers_{0};
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
};

}  // namespace ondule
