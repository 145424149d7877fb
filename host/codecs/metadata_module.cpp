// The entry of libondule_metadata.so, which holds exiv2: the largest
// library the command uses, and the slowest to load.
#include "codec_modules.h"
#include "metadata.h"

// Untyped, as the loader calls every module's entry alike.
extern "C" __attribute__((visibility("default"))) const void* ondule_metadata_codecs() {
    using namespace ondule;
    static const MetadataModule functions{copy_metadata, metadata_for_encoder};
    return &functions;
}
