/*
 * Turns CMYK rows into sRGB through a loaded colour module, either directly or band by band on
 * worker threads. The decoder calls band() for a buffer, fills it, passes it to hand_over(), and
 * calls finish() after the last band. Workers take bands from a queue, and band_done() frees the
 * buffer and advances the count of finished rows. One mutex and one condition variable cover the
 * queue, the slots and the counters.
 */
#include "cmyk_conversion.h"

#include <algorithm>

#include "codec_modules.h"
#include "thread_start.h"

namespace ondule {

std::unique_ptr<CmykToSrgb> CmykToSrgb::from_profile(const std::vector<uint8_t>& icc, int depth,
                                                     const std::string& file, std::string* why) {
    const CmykModule& colour = cmyk_module(file);
    std::string description;
    void* transform = colour.open(icc, depth, &description, why);
    if (!transform) return nullptr;
    // The constructor is private, so make_unique could not call it. The new object owns the
    // transform and closes it when destroyed.
    return std::unique_ptr<CmykToSrgb>(new CmykToSrgb(colour, transform, description));
}

CmykToSrgb::~CmykToSrgb() { colour_.close(transform_); }

const std::vector<uint8_t>& CmykToSrgb::srgb_profile() const { return colour_.srgbProfile(); }

void CmykToSrgb::convert(const uint8_t* cmyk, uint8_t* rgb, size_t pixels) const {
    colour_.convert(transform_, cmyk, rgb, pixels);
}

BandConversion::BandConversion(const CmykToSrgb& toSrgb, Image& rgb, int bandRows, unsigned threads)
    : toSrgb_(toSrgb), rgb_(rgb), bandRows_(bandRows) {
    // Rounded up, so a short last band gets its own flag: 100 rows in bands of 32 make 4.
    converted_.resize(size_t((rgb.height + bandRows - 1) / bandRows));
    // A few threads keep up with libjpeg; more would only take cores from
    // the filter, which runs on the rows meanwhile.
    constexpr unsigned kEnough = 4;
    if (threads > 1)
        for (unsigned i = 0; i < std::min(threads, kEnough); ++i)
            if (!add_thread(workers_, [this] { work(); })) break;
    // Two bands a thread: one being converted, one being filled.
    slots_.resize(std::max<size_t>(1, 2 * workers_.size()));
    for (Slot& slot : slots_)
        slot.inks.resize(size_t(rgb.width) * 4 * rgb.sample_bytes() * bandRows);
}

BandConversion::~BandConversion() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

uint8_t* BandConversion::band(int first) {
    // Bands take the slots in turn: with 8 slots and 32 rows a band, row 256 starts band 8, which
    // reuses slot 0 once band 0 is converted.
    Slot& slot = slots_[size_t(first / bandRows_) % slots_.size()];
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return slot.first < 0; });
    return slot.inks.data();
}

void BandConversion::hand_over(int first, int rows) {
    Slot& slot = slots_[size_t(first / bandRows_) % slots_.size()];
    if (workers_.empty()) {
        slot.first = first;
        slot.rows = rows;
        convert_slot(slot);
        std::lock_guard lock(mutex_);
        band_done(slot);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        slot.first = first;
        slot.rows = rows;
        queued_.push_back(&slot);
        ++pending_;
    }
    // Workers, band() and finish() wait on the same condition, so waking just one could pick a
    // thread that cannot proceed.
    changed_.notify_all();
}

int BandConversion::converted_rows() {
    std::lock_guard lock(mutex_);
    return convertedRows_;
}

int BandConversion::finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return pending_ == 0; });
    return convertedRows_;
}

void BandConversion::convert_slot(const Slot& slot) const {
    // The band's ink rows and its image rows each lie end to end.
    toSrgb_.convert(slot.inks.data(), rgb_.row(slot.first), size_t(rgb_.width) * size_t(slot.rows));
}

void BandConversion::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !queued_.empty(); });
        // Stopping ends a worker only once the queue is empty, so bands already handed over are
        // still converted.
        if (queued_.empty()) return;
        Slot& slot = *queued_.front();
        queued_.pop_front();
        // Converted without the lock, so other bands can proceed; slot.first stays set meanwhile,
        // which keeps band() from giving the buffer out again.
        lock.unlock();
        convert_slot(slot);
        lock.lock();
        band_done(slot);
        --pending_;
        changed_.notify_all();
    }
}

// Bands may finish out of order, and only an unbroken run from the top counts. With 100 rows in
// bands of 32, bands 0 and 2 give 32 rows, band 1 then gives 96, and band 3 gives 128, cut to 100.
void BandConversion::band_done(Slot& slot) {
    converted_[size_t(slot.first / bandRows_)] = true;
    slot.first = -1;
    size_t next = size_t(convertedRows_ / bandRows_);
    while (next < converted_.size() && converted_[next]) ++next;
    convertedRows_ = std::min(rgb_.height, int(next) * bandRows_);
}

std::string converted_cmyk_notice(const std::string& path, const CmykToSrgb& toSrgb) {
    const std::string name =
        toSrgb.description().empty() ? "" : " \"" + toSrgb.description() + "\"";
    return path + ": CMYK made sRGB through its colour profile" + name;
}

std::string plain_cmyk_notice(const std::string& path, const std::string& why) {
    return path + ": " + why + "; CMYK taken as plain inks, without colour management";
}

}  // namespace ondule
