// Little CMS's side of CMYK made sRGB, in libondule_cmyk.so: loaded for the
// first CMYK file with a profile, so that no other run loads Little CMS.
#include <lcms2.h>

#include <cstdio>
#include <cstring>

#include "codec_modules.h"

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

namespace in_module {

void* open_cmyk_transform(const std::vector<uint8_t>& icc, int depth, std::string* description,
                          std::string* why) {
    static const bool handlerSet = (cmsSetLogErrorHandler(on_colour_error), true);
    (void)handlerSet;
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
    char text[256] = "";
    cmsGetProfileInfoASCII(cmyk.profile, cmsInfoDescription, "en", "US", text, sizeof text);
    *description = text;
    return transform;
}

void convert_cmyk(const void* transform, const uint8_t* cmyk, uint8_t* rgb, size_t pixels) {
    cmsDoTransform(const_cast<void*>(transform), cmyk, rgb, cmsUInt32Number(pixels));
}

void close_cmyk_transform(void* transform) { cmsDeleteTransform(transform); }

const std::vector<uint8_t>& srgb_profile_bytes() {
    static const std::vector<uint8_t> profile = saved_srgb_profile();
    return profile;
}

}  // namespace in_module

}  // namespace ondule
