// Image decoding as the command does it: the bytes as a file, read by
// content as any format of the codec table, within a memory budget.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "decode_limits.h"
#include "errors.h"
#include "fuzz_input_file.h"
#include "image_formats.h"

// A budget far below libFuzzer's malloc limit: any allocation past it that
// the declared-size checks let through is a finding.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ondule::set_memory_budget(256u << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* input = fuzz_input_file::holding("ondule-fuzz-decode", data, size);
    try {
        const ondule::Image image = ondule::decode_image(input, [](const std::string&) {});
        if (image.width <= 0 || image.height <= 0 || image.byte_count() == 0) std::abort();
    } catch (const ondule::Failure&) {
    }
    return 0;
}
