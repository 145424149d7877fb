// CMYK made sRGB through the file's own colour profile, with Little CMS:
// the decoders convert each band of rows as they produce it, so that the
// image, its screen picture and every output are the same sRGB pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ondule {

class CmykToSrgb {
   public:
    // The conversion for CMYK samples of `depth` bits (8 or 16) through the
    // profile; nothing, with the reason in *why, when the profile is damaged
    // or does not describe CMYK.
    static std::unique_ptr<CmykToSrgb> from_profile(const std::vector<uint8_t>& icc, int depth,
                                                    std::string* why);
    ~CmykToSrgb();
    CmykToSrgb(const CmykToSrgb&) = delete;
    CmykToSrgb& operator=(const CmykToSrgb&) = delete;

    // `pixels` pixels of four ink amounts (0: no ink) to three sRGB samples,
    // both at the depth given, in the machine's byte order.
    void convert(const uint8_t* cmyk, uint8_t* rgb, size_t pixels) const;

   private:
    explicit CmykToSrgb(void* transform) : transform_(transform) {}
    void* transform_;  // a cmsHTRANSFORM
};

// The sRGB profile that converted images carry from then on.
const std::vector<uint8_t>& srgb_profile();

// The notice for a CMYK file whose profile could not be used.
std::string plain_cmyk_notice(const std::string& path, const std::string& why);

}  // namespace ondule
