#include "background_encoder.h"

#include "thread_start.h"

namespace ondule {

namespace {

// Up to this many pixels an image is encoded in finish(): starting a
// thread costs a run more than the encoding it would overlap.
constexpr int64_t kPixelsEncodedInFinish = 256 * 256;

}  // namespace

BackgroundEncoder::BackgroundEncoder(const Image& image, FileFormat format, const std::string& path,
                                     const std::string& shownName, EncodeSettings settings,
                                     Notify notify, int firstPendingRow)
    : height_(image.height) {
    rows_.publish(firstPendingRow);
    settings.rows = &rows_;
    encode_ = [this, &image, format, path, shownName, settings, notify] {
        try {
            encode_image(image, format, path, shownName, settings, notify);
        } catch (...) {
            error_ = std::current_exception();
        }
        rows_.user_stopped();
    };
    // Without a thread of its own it encodes in finish(), once every row is final.
    if (int64_t(image.width) * image.height > kPixelsEncodedInFinish)
        start_thread(thread_, encode_);
}

BackgroundEncoder::~BackgroundEncoder() {
    if (!thread_.joinable()) return;
    rows_.abandon();
    thread_.join();
}

void BackgroundEncoder::finish(bool filterSucceeded) {
    if (filterSucceeded)
        rows_.publish(height_);
    else
        rows_.abandon();
    if (thread_.joinable())
        thread_.join();
    else if (filterSucceeded)
        encode_();
    // Read after the join, so error_ needs no lock.
    if (filterSucceeded && error_) std::rethrow_exception(error_);
}

}  // namespace ondule
