// The entry of libondule_webp.so, which holds libwebp.
#include "codec_modules.h"

// Untyped, as the loader calls every module's entry alike.
extern "C" __attribute__((visibility("default"))) const void* ondule_webp_codecs() {
    static const ondule::WebpModule codecs{ondule::decode_webp, ondule::encode_webp};
    return &codecs;
}
