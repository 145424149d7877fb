// The entry of libondule_heif.so.
#include "codec_modules.h"

// Untyped, as the loader calls every module's entry alike.
extern "C" __attribute__((visibility("default"))) const void* ondule_heif_codecs() {
    using namespace ondule::in_module;
    static const ondule::HeifModule codecs{decode_heif, read_heif_metadata, encode_avif,
                                           encode_heif};
    return &codecs;
}
