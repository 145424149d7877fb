#include "parallel_bands.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "thread_start.h"

namespace ondule {

namespace {

// A quarter of a megabyte: Deflate keeps a 32 KB window, so bands this
// large lose little even without the previous band's tail.
constexpr size_t kBandBytes = 256 * 1024;

// How often the caller, waiting for the band to write next, looks for rows
// that have become final meanwhile, so that idle threads get their bands.
constexpr auto kLookAgain = std::chrono::milliseconds(1);

// The bands handed out and their results, shared with the workers.
class BandBoard {
   public:
    // Keeps a reference, so work must outlive the board. A slot without a value means its band is
    // unfinished.
    explicit BandBoard(const BandWork& work) : work_(work), results_(size_t(work.bands)) {}

    void post(int band) {
        {
            std::lock_guard lock(mutex_);
            queued_.push_back(band);
        }
        changed_.notify_all();
    }

    // Worker: compresses bands until told to stop.
    void work() {
        std::unique_lock lock(mutex_);
        while (true) {
            changed_.wait(lock, [&] { return stopping_ || !queued_.empty(); });
            // Checked before the queue, so bands still queued at a stop are dropped.
            if (stopping_) return;
            const int band = queued_.front();
            queued_.pop_front();
            // Compression runs unlocked, or the bands would go one at a time.
            lock.unlock();
            std::optional<std::vector<uint8_t>> bytes;
            std::exception_ptr error;
            // An exception leaving a thread's function would end the process, so it is kept for
            // take to rethrow.
            try {
                bytes = work_.compress(band);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            if (error && !error_) error_ = error;
            if (bytes)
                results_[size_t(band)] = std::move(*bytes);
            else
                results_[size_t(band)].emplace();  // finished, with the error recorded
            // Caller and workers wait on the same condition; waking just one could miss the
            // caller.
            changed_.notify_all();
        }
    }

    // Caller: waits up to a while for a band's result; false when it is
    // not there yet.
    bool take(int band, std::chrono::milliseconds within, std::vector<uint8_t>* bytes) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, within, [&] { return results_[size_t(band)].has_value(); }))
            return false;
        if (error_) std::rethrow_exception(error_);
        *bytes = std::move(*results_[size_t(band)]);
        results_[size_t(band)].reset();
        return true;
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
    }

   private:
    const BandWork& work_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<int> queued_;
    std::vector<std::optional<std::vector<uint8_t>>> results_;
    std::exception_ptr error_;
    bool stopping_ = false;
};

bool compress_inline(const BandWork& work) {
    for (int band = 0; band < work.bands; ++band) {
        if (!work.ready(band)) return false;
        std::vector<uint8_t> bytes = work.compress(band);
        work.write(band, bytes);
    }
    return true;
}

}  // namespace

// Rounds up to reach kBandBytes: rows of 6000 bytes give 44, or 264000 bytes. The result is at
// least 1, and otherwise no more than height.
int rows_per_band(size_t rowBytes, int height) {
    const size_t rows =
        std::max<size_t>(1, (kBandBytes + rowBytes - 1) / std::max<size_t>(1, rowBytes));
    return int(std::min<size_t>(rows, size_t(std::max(1, height))));
}

bool compress_in_bands(const BandWork& work) {
    if (work.threads <= 1 || work.bands <= 1) return compress_inline(work);
    BandBoard board(work);
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < work.threads; ++i)
        if (!add_thread(workers, [&board] { board.work(); })) break;
    if (workers.empty()) return compress_inline(work);
    // Compressed bands wait for the ones above them: one or two per thread,
    // or a quarter of the bands where they are small, so that the threads
    // have bands to go on with while one whose thread was held up (by the
    // filter's threads, say) is still being compressed.
    const int started = int(workers.size());
    const int ahead = std::max(started + started / 2 + 1, work.bands / 4);
    int posted = 0;
    // Bands are handed on as their rows become final, but a band is written
    // as soon as it and those above it are done: waiting for the rows of
    // the bands below first would keep its rows, and the compressed bytes,
    // in memory for as long as the filter takes to make those.
    const auto post_ready = [&](int written) {
        while (posted < work.bands && posted - written < ahead && work.readyNow &&
               work.readyNow(posted))
            board.post(posted++);
    };
    bool complete = true;
    std::exception_ptr error;
    try {
        for (int written = 0; written < work.bands; ++written) {
            if (posted == written) {
                if (!work.ready(posted)) {
                    complete = false;
                    break;
                }
                board.post(posted++);
            }
            post_ready(written);
            std::vector<uint8_t> bytes;
            while (!board.take(written, kLookAgain, &bytes)) post_ready(written);
            work.write(written, bytes);
        }
    } catch (...) {
        error = std::current_exception();
    }
    board.stop();
    for (std::thread& t : workers) t.join();
    if (error) std::rethrow_exception(error);
    return complete;
}

}  // namespace ondule
