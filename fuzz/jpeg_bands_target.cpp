// The JPEG decoder in bands against libjpeg on one thread, on any bytes:
// bands that finish must give libjpeg's pixels, and rows they tell before
// declining must be libjpeg's rows; on files libjpeg refuses after their
// header, the bands only run.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decode_limits.h"
#include "errors.h"
#include "fuzz_input_file.h"
#include "image_formats.h"
#include "parallel_jpeg_decode.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ondule::set_memory_budget(256u << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* input = fuzz_input_file::holding("ondule-fuzz-bands", data, size);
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
            input, [](const std::string&) {}, &progress);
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
    job.walkPartBytes = 16;
    const ondule::BandResult result = ondule::decode_jpeg_in_bands(job);
    const int same = result.outcome == ondule::BandDecode::Done ? serial.height : result.rowsTold;
    // CMYK is inverted by the codec as it decodes, not here.
    if (refused || kind == ondule::PixelKind::CMYK) return 0;
    for (int y = 0; y < same; ++y)
        if (std::memcmp(bands.row(y), serial.row(y), serial.stride()) != 0) std::abort();
    return 0;
}
