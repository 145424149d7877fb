// The entry of libondule_gif.so, which holds giflib.
#include "codec_modules.h"

// Untyped, as the loader calls every module's entry alike.
extern "C" __attribute__((visibility("default"))) const void* ondule_gif_codecs() {
    static const ondule::GifModule codecs{ondule::decode_gif};
    return &codecs;
}
