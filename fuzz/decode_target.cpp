// Image decoding as the command does it: the bytes as a file, read by
// content as any format of the codec table, within a memory budget.
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "decode_limits.h"
#include "errors.h"
#include "image_formats.h"

namespace {

// One file per process in $TMPDIR, rewritten for every input and removed
// at exit. Kept in a plain array: a string could be destroyed before the
// handler runs.
char inputFile[4096];

void remove_input_file() { unlink(inputFile); }

const char* input_path() {
    static const bool made = [] {
        const char* folder = std::getenv("TMPDIR");
        std::snprintf(inputFile, sizeof inputFile, "%s/ondule-fuzz-decode-XXXXXX",
                      folder && *folder ? folder : "/tmp");
        const int fd = mkstemp(inputFile);
        if (fd < 0) std::abort();
        close(fd);
        std::atexit(remove_input_file);
        return true;
    }();
    (void)made;
    return inputFile;
}

}  // namespace

// A budget far below libFuzzer's malloc limit: any allocation past it that
// the declared-size checks let through is a finding.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ondule::set_memory_budget(256u << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(input_path(), "wb");
    if (!file) std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    try {
        const ondule::Image image = ondule::decode_image(input_path(), [](const std::string&) {});
        if (image.width <= 0 || image.height <= 0 || image.byte_count() == 0) std::abort();
    } catch (const ondule::Failure&) {
    }
    return 0;
}
