// The entry of libondule_cmyk.so, which holds Little CMS.
#include "codec_modules.h"

// Untyped, as the loader calls every module's entry alike.
extern "C" __attribute__((visibility("default"))) const void* ondule_cmyk_codecs() {
    using namespace ondule::in_module;
    static const ondule::CmykModule functions{open_cmyk_transform, convert_cmyk,
                                              close_cmyk_transform, srgb_profile_bytes};
    return &functions;
}
