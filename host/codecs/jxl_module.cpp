// The entry of libondule_jxl.so.
#include "codec_modules.h"

// Untyped, as the loader calls every module's entry alike.
extern "C" __attribute__((visibility("default"))) const void* ondule_jxl_codecs() {
    using namespace ondule::in_module;
    static const ondule::JxlModule codecs{decode_jxl, read_jxl_metadata, encode_jxl};
    return &codecs;
}
