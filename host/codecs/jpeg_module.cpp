// The entry of libondule_jpeg.so, which holds libjpeg and the decoder and
// writer in bands that drive it.
#include "codec_modules.h"

// Untyped, as the loader calls every module's entry alike.
extern "C" __attribute__((visibility("default"))) const void* ondule_jpeg_codecs() {
    static const ondule::JpegModule codecs{ondule::decode_jpeg, ondule::encode_jpeg};
    return &codecs;
}
