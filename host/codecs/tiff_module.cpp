// The entry of libondule_tiff.so, which holds libtiff and the compressors
// it brings.
#include "codec_modules.h"

// Untyped, as the loader calls every module's entry alike.
extern "C" __attribute__((visibility("default"))) const void* ondule_tiff_codecs() {
    static const ondule::TiffModule codecs{ondule::decode_tiff, ondule::encode_tiff};
    return &codecs;
}
