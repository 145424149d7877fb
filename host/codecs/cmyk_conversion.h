// CMYK made sRGB through the file's own colour profile, with Little CMS
// (in libondule_cmyk.so, loaded for the first such file): the decoders
// convert each band of rows as they produce it, so that the image, its
// screen picture and every output are the same sRGB pixels.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "image.h"

namespace ondule {

struct CmykModule;

class CmykToSrgb {
   public:
    // The conversion for CMYK samples of `depth` bits (8 or 16) through the
    // profile; nothing, with the reason in *why, when the profile is damaged
    // or does not describe CMYK. Throws Failure naming `file` when Little
    // CMS's module cannot be loaded.
    static std::unique_ptr<CmykToSrgb> from_profile(const std::vector<uint8_t>& icc, int depth,
                                                    const std::string& file, std::string* why);
    ~CmykToSrgb();
    CmykToSrgb(const CmykToSrgb&) = delete;
    CmykToSrgb& operator=(const CmykToSrgb&) = delete;

    // `pixels` pixels of four ink amounts (0: no ink) to three sRGB samples,
    // both at the depth given, in the machine's byte order. Safe on several
    // threads at once.
    void convert(const uint8_t* cmyk, uint8_t* rgb, size_t pixels) const;
    // The profile's own name for itself; may be empty.
    const std::string& description() const { return description_; }
    // The sRGB profile that converted images carry from then on.
    const std::vector<uint8_t>& srgb_profile() const;

   private:
    CmykToSrgb(const CmykModule& colour, void* transform, std::string description)
        : colour_(colour), transform_(transform), description_(std::move(description)) {}
    const CmykModule& colour_;
    void* transform_;  // a cmsHTRANSFORM
    std::string description_;
};

// Rows of a band the decoders hand over: a few milliseconds' work.
constexpr int kCmykBandRows = 32;

// Bands of ink rows converted into an sRGB image on threads of their own,
// while the decoder reads the next bands: a band is filled, handed over,
// and its rows count as decoded once every band above it is converted.
class BandConversion {
   public:
    // threads 1 converts each band on the decoder's thread when handed over.
    BandConversion(const CmykToSrgb& toSrgb, Image& rgb, int bandRows, unsigned threads);
    ~BandConversion();  // waits for the bands handed over
    BandConversion(const BandConversion&) = delete;
    BandConversion& operator=(const BandConversion&) = delete;

    int band_rows() const { return bandRows_; }
    // Where the inks of image rows first ... first + band_rows() - 1 go;
    // waits for a free buffer.
    uint8_t* band(int first);
    // The band at `first` holds `rows` rows of inks: convert it.
    void hand_over(int first, int rows);
    // Rows 0 ... converted_rows() - 1 are sRGB now.
    int converted_rows();
    // Waits for every band handed over; returns converted_rows().
    int finish();

   private:
    struct Slot {
        std::vector<uint8_t> inks;
        int first = -1;  // the band's first row, -1 when free
        int rows = 0;
    };
    void convert_slot(const Slot& slot) const;
    void work();
    void band_done(Slot& slot);  // with the mutex held

    const CmykToSrgb& toSrgb_;
    Image& rgb_;
    const int bandRows_;
    std::vector<Slot> slots_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Slot*> queued_;
    std::vector<bool> converted_;  // by band
    int convertedRows_ = 0;
    int pending_ = 0;  // handed over, not yet converted
    bool stopping_ = false;
};

// The notice for a CMYK file made sRGB: the format of an output could have
// held the inks, and now holds their colours.
std::string converted_cmyk_notice(const std::string& path, const CmykToSrgb& toSrgb);
// The notice for a CMYK file whose profile could not be used.
std::string plain_cmyk_notice(const std::string& path, const std::string& why);

}  // namespace ondule
