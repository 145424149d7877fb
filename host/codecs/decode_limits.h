// What a decoder may allocate for one image. Each decoder describes what
// the file declares right after reading its header, and the description is
// checked here before the codec library allocates anything large: a tiny
// file declaring a huge image is refused at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ondule {

// The most a decoded image and its decoder's buffers may take, in bytes.
// The default is the machine's physical memory.
uint64_t memory_budget();
void set_memory_budget(uint64_t bytes);
uint64_t physical_memory();

// Samples per pixel past this are no image the command can make sense of.
constexpr int kMaxSamplesPerPixel = 64;

struct DeclaredImage {
    uint64_t width = 0, height = 0;
    int samplesPerPixel = 1;     // as stored in the file
    int bitsPerSample = 8;       // as stored in the file
    int decodedPlanes = 1;       // of the image the decoder makes
    int decodedSampleBytes = 1;  // 2 when it makes a 16-bit image
    // Buffers the codec needs beside the image: a strip, a raster, a
    // coefficient store.
    uint64_t workingBytes = 0;
    // The least the declared pixels can be stored in, given the
    // compression, and what the file holds.
    uint64_t leastDataBytes = 0;
    uint64_t fileBytes = 0;
};

// Empty when the image may be decoded; otherwise the reason, without the
// file's name.
std::string why_refused(const DeclaredImage& image);

// The same, in a fixed buffer, for codecs that report errors by longjmp and
// so keep no destructible locals: false with the reason in why.
bool within_limits(const DeclaredImage& image, char* why, size_t whySize);

// Throws Failure naming path when the image is refused.
void check_declared_image(const std::string& path, const DeclaredImage& image);

// The size of an open file, 0 when it cannot be told.
uint64_t file_size_of(int fd);

}  // namespace ondule
