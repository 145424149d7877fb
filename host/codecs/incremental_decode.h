// Decodes the input on a thread of its own and hands the image over as soon
// as its pixels exist, so that the filter starts on the first rows while
// the decoder is still reading the last; a small file before the filter.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "image.h"
#include "image_formats.h"
#include "row_gate.h"

namespace ondule {

class IncrementalDecode {
   public:
    // Returns once the pixels are allocated; throws what the decoder threw
    // when it failed before that (a missing file, a damaged header). The
    // decoder may convert pixels on `threads` threads beside its own.
    IncrementalDecode(const std::string& input, const Notify& notify, unsigned threads = 1);
    ~IncrementalDecode();  // stops the decoder if it still runs, and waits for it
    IncrementalDecode(const IncrementalDecode&) = delete;
    IncrementalDecode& operator=(const IncrementalDecode&) = delete;

    // Rows are final only as rows() says.
    Image& image() { return view_; }
    RowGate& rows() { return rows_; }
    // Waits for the last row; rethrows what stopped the decoder.
    void finish();
    double seconds() const { return seconds_; }  // after finish()

   private:
    void decode(const std::string& input, const Notify& notify, unsigned threads);

    Image view_;
    Image owned_;  // owns the pixels, whichever way the decoder ends
    RowGate rows_;
    std::mutex mutex_;
    std::condition_variable startedOrFailed_;
    bool started_ = false;
    bool ended_ = false;
    std::exception_ptr error_;
    std::atomic<bool> unwanted_{false};
    double seconds_ = 0;
    std::thread thread_;
};

}  // namespace ondule
