/*
 * Shares one job at a time between the caller and the workers through a single atomic word, the
 * ticket. parallel_for publishes it, every thread claims chunks by compare-and-swap, and the
 * caller returns once done_ reaches the item count. Because body_, grain_ and done_ belong to the
 * current job, two calls must not overlap.
 */
#include "thread_pool.h"

#include <algorithm>

#include "cpu_relax.h"
#include "thread_start.h"

namespace ondule {

namespace {

// About half a millisecond: longer than the plug-in takes to map a tile.
constexpr int kSpinsBeforeSleep = 20000;

uint64_t generation_of(uint64_t t) { return t >> 32; }
int32_t count_of(uint64_t t) { return int32_t((t >> 16) & 0xFFFF); }
int32_t next_of(uint64_t t) { return int32_t(t & 0xFFFF); }

}  // namespace

ThreadPool::ThreadPool(unsigned threads) {
    for (unsigned i = 1; i < threads; ++i)
        if (!add_thread(workers_, [this] { worker_loop(); })) break;
}

ThreadPool::~ThreadPool() {
    stopping_ = true;
    {
        // Taking the mutex means a worker is either before its check of stopping_ or already
        // waiting, so the notification cannot fall between the two.
        std::lock_guard lock(mutex_);
        wake_.notify_all();
    }
    for (std::thread& t : workers_) t.join();
}

void ThreadPool::parallel_for(int32_t count, int32_t grain,
                              const std::function<void(int32_t, int32_t)>& body) {
    if (count <= 0) return;
    if (workers_.empty() || count <= grain || count > 0xFFFF) {
        body(0, count);
        return;
    }
    body_ = &body;
    grain_ = std::max<int32_t>(1, grain);
    done_.store(0);
    // A new generation with next item 0: generation 7 and 100 items give 7 << 32 | 100 << 16.
    const uint64_t ticket = ((generation_of(ticket_.load()) + 1) << 32) | (uint64_t(count) << 16);
    ticket_.store(ticket);
    // The ticket is stored before sleepers_ is read, while a worker raises sleepers_ before it
    // rereads the ticket, so at least one side sees the other and no wake-up is lost.
    if (sleepers_.load() > 0) {
        std::lock_guard lock(mutex_);
        wake_.notify_all();
    }
    run_chunks(ticket);
    while (done_.load() != count) cpu_relax();
}

bool ThreadPool::run_chunks(uint64_t ticket) {
    bool ran = false;
    while (true) {
        const int32_t count = count_of(ticket), begin = next_of(ticket);
        if (begin >= count) return ran;
        const int32_t end = std::min(count, begin + grain_);
        const uint64_t claimed = (ticket & ~uint64_t(0xFFFF)) | uint64_t(end);
        // A failed exchange reloads ticket. The same generation means another try, even after a
        // spurious failure; a different one means this job is over.
        if (!ticket_.compare_exchange_weak(ticket, claimed)) {
            if (generation_of(ticket) != generation_of(claimed)) return ran;
            continue;  // another thread took that chunk; ticket now holds the new value
        }
        (*body_)(begin, end);
        // Counted only after the body returns, because the caller may destroy it as soon as done_
        // reaches count.
        done_.fetch_add(end - begin);
        ran = true;
        ticket = claimed;
    }
}

// Waits for a job newer than seen; false when the pool is being destroyed.
bool ThreadPool::wait_for_work(uint64_t seen, uint64_t* ticket) {
    for (int spins = 0; spins < kSpinsBeforeSleep; ++spins) {
        *ticket = ticket_.load();
        if (generation_of(*ticket) != seen) return true;
        if (stopping_.load()) return false;
        cpu_relax();
    }
    std::unique_lock lock(mutex_);
    ++sleepers_;
    wake_.wait(lock, [&] {
        *ticket = ticket_.load();
        return generation_of(*ticket) != seen || stopping_.load();
    });
    --sleepers_;
    return !stopping_.load();
}

void ThreadPool::worker_loop() {
    uint64_t ticket = 0;
    while (wait_for_work(generation_of(ticket), &ticket)) run_chunks(ticket);
}

}  // namespace ondule
