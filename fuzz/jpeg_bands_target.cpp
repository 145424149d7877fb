// The JPEG decoder in bands against libjpeg on one thread, on any bytes:
// bands that finish must give libjpeg's pixels, and rows they tell before
// declining must be libjpeg's rows; on files libjpeg refuses after their
// header, the bands only run.
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decode_limits.h"
#include "errors.h"
#include "image_formats.h"
#include "parallel_jpeg_decode.h"

namespace {

// As the decode target's: one file per process, removed at exit.
char inputFile[4096];

void remove_input_file() { unlink(inputFile); }

const char* input_path() {
    static const bool made = [] {
        const char* folder = std::getenv("TMPDIR");
        std::snprintf(inputFile, sizeof inputFile, "%s/ondule-fuzz-bands-XXXXXX",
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

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ondule::set_memory_budget(256u << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(input_path(), "wb");
    if (!file) std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    ondule::Image serial;
    int width = 0, height = 0;
    ondule::PixelKind kind = ondule::PixelKind::RGB;
    ondule::DecodeProgress progress;
    progress.started = [&](ondule::Image& image) {
        width = image.width;
        height = image.height;
        kind = image.kind;
    };
    bool refused = false;
    try {
        serial = ondule::decode_jpeg(
            input_path(), [](const std::string&) {}, &progress);
    } catch (const ondule::Failure&) {
        refused = true;
    }
    if (width == 0) return 0;  // no pixels were allocated
    ondule::Image bands = ondule::Image::allocate(width, height, kind);
    std::vector<uint8_t> bytes(data, data + size);
    ondule::JpegBandJob job;
    job.file = &bytes;
    job.image = &bands;
    job.inverted = false;
    job.threads = 3;
    job.bandRows = 8;
    const ondule::BandResult result = ondule::decode_jpeg_in_bands(job);
    const int same = result.outcome == ondule::BandDecode::Done ? serial.height : result.rowsTold;
    // CMYK is inverted by the codec as it decodes, not here.
    if (refused || kind == ondule::PixelKind::CMYK) return 0;
    for (int y = 0; y < same; ++y)
        if (std::memcmp(bands.row(y), serial.row(y), serial.stride()) != 0) std::abort();
    return 0;
}
