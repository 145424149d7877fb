/*
 * Turns CMYK pixels into sRGB with Little CMS, a band of rows at a time. from_profile checks an
 * ICC profile and builds the transform, which BandConversion applies to ink buffers the decoder
 * fills. For each band the decoder calls band(), writes the inks and calls hand_over(), then
 * finish() after the last one. The queue and the counters are shared under mutex_, with one
 * condition variable for all waits. Bands may be converted out of order, but converted_rows()
 * counts only the unbroken run from the top.
 */
#include "cmyk_conversion.h"

#include <lcms2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "thread_start.h"

namespace ondule {

namespace {

// What Little CMS said last on this thread. Plain bytes, as a thread_local
// with a destructor would need memory to register it.
thread_local char lastColourError[256];

void on_colour_error(cmsContext, cmsUInt32Number, const char* text) {
    std::snprintf(lastColourError, sizeof lastColourError, "%s", text);
}

std::string colour_error(const char* fallback) {
    return lastColourError[0] ? std::string(lastColourError) : std::string(fallback);
}

// A signature such as 'RGB ' as the profile spells it.
std::string signature_text(cmsUInt32Number signature) {
    // 0x52474220 gives R, G and B, and its trailing space is dropped, so the text is RGB. Other
    // bytes outside printable ASCII become question marks.
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((signature >> shift) & 0xFF);
        if (c != ' ') text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

struct ProfileCloser {
    cmsHPROFILE profile;
    ~ProfileCloser() {
        if (profile) cmsCloseProfile(profile);
    }
};

// The profile's own intent when it can serve it, else perceptual.
cmsUInt32Number intent_of(cmsHPROFILE profile) {
    const cmsUInt32Number own = cmsGetHeaderRenderingIntent(profile);
    return own <= INTENT_ABSOLUTE_COLORIMETRIC &&
                   cmsIsIntentSupported(profile, own, LCMS_USED_AS_INPUT)
               ? own
               : INTENT_PERCEPTUAL;
}

// Little CMS's sRGB as a version 2 profile, as most CMYK profiles are: from
// a version 2 CMYK profile to a version 4 one it would also rescale the
// perceptual black, which other programs do not.
cmsHPROFILE new_srgb_profile() {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    if (srgb) cmsSetProfileVersion(srgb, 2.1);
    return srgb;
}

std::vector<uint8_t> saved_srgb_profile() {
    ProfileCloser srgb{new_srgb_profile()};
    cmsUInt32Number bytes = 0;
    // Given no buffer, Little CMS only reports the size needed; the second call fills a buffer of
    // that size.
    if (!srgb.profile || !cmsSaveProfileToMem(srgb.profile, nullptr, &bytes)) return {};
    std::vector<uint8_t> saved(bytes);
    if (!cmsSaveProfileToMem(srgb.profile, saved.data(), &bytes)) return {};
    // The header's creation time, fixed: the same input gives the same file.
    constexpr size_t kDateOffset = 24, kDateBytes = 12;
    static const uint8_t kDate[kDateBytes] = {0x07, 0xEA, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
    if (saved.size() >= kDateOffset + kDateBytes)
        std::memcpy(saved.data() + kDateOffset, kDate, kDateBytes);
    return saved;
}

}  // namespace

std::unique_ptr<CmykToSrgb> CmykToSrgb::from_profile(const std::vector<uint8_t>& icc, int depth,
                                                     std::string* why) {
    // The handler holds for the whole process, so a function-local static sets it once, even when
    // several threads arrive together. The text it stores is per thread.
    static const bool handlerSet = (cmsSetLogErrorHandler(on_colour_error), true);
    (void)handlerSet;
    // Cleared first, so that a failure below is not explained with the error of an earlier
    // profile.
    lastColourError[0] = 0;
    ProfileCloser cmyk{cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()))};
    if (!cmyk.profile) {
        *why = "damaged colour profile (" + colour_error("not a profile") + ")";
        return nullptr;
    }
    const cmsColorSpaceSignature space = cmsGetColorSpace(cmyk.profile);
    if (space != cmsSigCmykData) {
        *why = "its colour profile is for " + signature_text(space) + ", not CMYK";
        return nullptr;
    }
    if (cmsGetDeviceClass(cmyk.profile) == cmsSigLinkClass) {
        *why = "its colour profile is a device link, not a description of CMYK";
        return nullptr;
    }
    ProfileCloser srgb{new_srgb_profile()};
    const bool wide = depth == 16;
    cmsHTRANSFORM transform =
        cmsCreateTransform(cmyk.profile, wide ? TYPE_CMYK_16 : TYPE_CMYK_8, srgb.profile,
                           wide ? TYPE_RGB_16 : TYPE_RGB_8, intent_of(cmyk.profile), 0);
    if (!transform) {
        *why = "damaged colour profile (" + colour_error("it converts no colour") + ")";
        return nullptr;
    }
    char description[256] = "";
    cmsGetProfileInfoASCII(cmyk.profile, cmsInfoDescription, "en", "US", description,
                           sizeof description);
    // The constructor is private, so make_unique cannot reach it. The transform outlives both
    // profiles, which are closed on return.
    return std::unique_ptr<CmykToSrgb>(new CmykToSrgb(transform, description));
}

CmykToSrgb::~CmykToSrgb() { cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_)); }

void CmykToSrgb::convert(const uint8_t* cmyk, uint8_t* rgb, size_t pixels) const {
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), cmyk, rgb, cmsUInt32Number(pixels));
}

BandConversion::BandConversion(const CmykToSrgb& toSrgb, Image& rgb, int bandRows, unsigned threads)
    : toSrgb_(toSrgb), rgb_(rgb), bandRows_(bandRows) {
    // Rounded up to count a short last band: 100 rows in bands of 32 give (100 + 31) / 32 = 4
    // bands.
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
    // reuses slot 0 and so waits until band 0 is converted. hand_over() needs the same first row
    // to find the same slot.
    Slot& slot = slots_[size_t(first / bandRows_) % slots_.size()];
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return slot.first < 0; });
    return slot.inks.data();
}

void BandConversion::hand_over(int first, int rows) {
    Slot& slot = slots_[size_t(first / bandRows_) % slots_.size()];
    // Without workers pending_ stays 0, so finish() returns at once.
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
        // Tested instead of stopping_, so that bands still queued are converted before the thread
        // ends and the destructor joins it.
        if (queued_.empty()) return;
        Slot& slot = *queued_.front();
        queued_.pop_front();
        // Converted unlocked, so that other workers and the decoder carry on. The slot's first row
        // is still set, which keeps band() from giving it out meanwhile.
        lock.unlock();
        convert_slot(slot);
        lock.lock();
        band_done(slot);
        --pending_;
        // All are woken, as the same variable serves idle workers, band() and finish().
        changed_.notify_all();
    }
}

void BandConversion::band_done(Slot& slot) {
    converted_[size_t(slot.first / bandRows_)] = true;
    slot.first = -1;
    // With 100 rows in bands of 32, band 2 finishing before band 1 leaves the count at 32. Band 1
    // then moves next from 1 to 3, giving 96 rows, and band 3 gives 128, cut to the height of 100.
    size_t next = size_t(convertedRows_ / bandRows_);
    while (next < converted_.size() && converted_[next]) ++next;
    convertedRows_ = std::min(rgb_.height, int(next) * bandRows_);
}

const std::vector<uint8_t>& srgb_profile() {
    // Built on the first call and kept for the life of the process, so the reference stays valid.
    static const std::vector<uint8_t> profile = saved_srgb_profile();
    return profile;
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
