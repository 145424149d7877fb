#include "incremental_decode.h"

#include <sys/stat.h>

#include <chrono>

#include "thread_start.h"

namespace ondule {

namespace {

// A file this small is decoded before the filter starts: starting a thread
// costs a run more than the decoding it would overlap.
constexpr off_t kBytesDecodedHere = 32 * 1024;

bool small_file(const std::string& input) {
    struct stat file;
    return stat(input.c_str(), &file) == 0 && S_ISREG(file.st_mode) &&
           file.st_size <= kBytesDecodedHere;
}

}  // namespace

IncrementalDecode::IncrementalDecode(const std::string& input, const Notify& notify,
                                     unsigned threads) {
    // Without a thread it decodes the whole image here, before the filter starts.
    if (small_file(input) ||
        !start_thread(thread_, [this, input, notify, threads] { decode(input, notify, threads); }))
        decode(input, notify, threads);
    std::unique_lock lock(mutex_);
    startedOrFailed_.wait(lock, [&] { return started_ || ended_; });
    if (started_) return;
    lock.unlock();
    if (thread_.joinable()) thread_.join();
    std::rethrow_exception(error_);
}

IncrementalDecode::~IncrementalDecode() {
    // The run ended another way (a bad option, an error): the rest of the
    // image is not needed.
    unwanted_ = true;
    if (thread_.joinable()) thread_.join();
}

void IncrementalDecode::decode(const std::string& input, const Notify& notify, unsigned threads) {
    const auto start = std::chrono::steady_clock::now();
    DecodeProgress progress;
    progress.threads = threads;
    progress.rows = &rows_;
    progress.unwanted = &unwanted_;
    progress.started = [this](Image& image) {
        std::lock_guard lock(mutex_);
        owned_ = std::move(image);
        image = owned_.view();
        view_ = owned_.view();
        started_ = true;
        startedOrFailed_.notify_all();
    };
    Image decoded;  // a view of owned_, once started
    std::exception_ptr error;
    try {
        decoded = decode_input(input, notify, &progress);
    } catch (...) {
        error = std::current_exception();
    }
    seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::lock_guard lock(mutex_);
    // What a decoder returns without having started owns its pixels.
    if (!error && !started_) {
        owned_ = std::move(decoded);
        view_ = owned_.view();
        started_ = true;
    }
    error_ = error;
    ended_ = true;
    if (error)
        rows_.abandon();
    else
        rows_.publish(view_.height);
    startedOrFailed_.notify_all();
}

void IncrementalDecode::finish() {
    if (thread_.joinable()) thread_.join();
    if (error_) std::rethrow_exception(error_);
}

}  // namespace ondule
