/*
 * Decides from an image's declared size and layout whether it may be decoded. why_refused does the
 * checks, and within_limits and check_declared_image pass its reason on, as text in a buffer or as
 * a thrown Failure. The memory limit is one atomic value for the process, so it can be set and
 * read from different threads.
 */
#include "decode_limits.h"

#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "byte_size.h"
#include "errors.h"
#include "image.h"

namespace ondule {

namespace {

std::atomic<uint64_t> budget{0};  // 0: not set, the physical memory

// a * b, saturating: declared sizes come from the file.
uint64_t times(uint64_t a, uint64_t b) {
    // Dividing first finds the overflow without causing it. The saturated result then exceeds
    // every smaller budget instead of wrapping to a small number that would pass.
    if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
    return a * b;
}

uint64_t plus(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

}  // namespace

uint64_t physical_memory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // When the system cannot tell, the default budget is the largest number, and no image exceeds
    // it.
    if (pages <= 0 || pageSize <= 0) return UINT64_MAX;
    return times(uint64_t(pages), uint64_t(pageSize));
}

uint64_t memory_budget() {
    const uint64_t set = budget.load();
    return set ? set : physical_memory();
}

void set_memory_budget(uint64_t bytes) { budget = bytes; }

std::string why_refused(const DeclaredImage& d) {
    const std::string size = std::to_string(d.width) + "x" + std::to_string(d.height);
    if (d.width == 0 || d.height == 0) return size + " pixels: no pixels";
    if (d.width > uint64_t(kMaxImageSide) || d.height > uint64_t(kMaxImageSide))
        return size + " pixels: wider or higher than " + std::to_string(kMaxImageSide) + " pixels";
    if (d.samplesPerPixel < 1 || d.samplesPerPixel > kMaxSamplesPerPixel)
        return std::to_string(d.samplesPerPixel) + " samples per pixel: more than " +
               std::to_string(kMaxSamplesPerPixel);
    if (d.bitsPerSample < 1 || d.bitsPerSample > 64)
        return std::to_string(d.bitsPerSample) + " bits per sample: not 1 to 64";
    // A file size of 0 means unknown, as file_size_of returns it for pipes, so the truncation
    // check is skipped.
    if (d.fileBytes != 0 && d.leastDataBytes > d.fileBytes)
        return "truncated file: " + describe_bytes(d.fileBytes) + " cannot hold the " + size +
               " image it declares (at least " + describe_bytes(d.leastDataBytes) + ")";
    // 1000x500 pixels with 3 planes of 2 bytes take 500000 * 6 = 3000000 bytes, to which the
    // working buffers are added.
    const uint64_t image =
        times(times(d.width, d.height), uint64_t(d.decodedPlanes) * uint64_t(d.decodedSampleBytes));
    const uint64_t needed = plus(image, d.workingBytes);
    if (needed > memory_budget())
        return size + " pixels need " + describe_bytes(needed) +
               " to decode, more than the memory budget of " + describe_bytes(memory_budget()) +
               " (--max-memory)";
    return "";
}

bool within_limits(const DeclaredImage& image, char* why, size_t whySize) {
    const std::string reason = why_refused(image);
    if (reason.empty()) return true;
    // A reason longer than the buffer is cut, but still ends in a null byte as long as whySize is
    // not 0.
    std::snprintf(why, whySize, "%s", reason.c_str());
    return false;
}

void check_declared_image(const std::string& path, const DeclaredImage& image) {
    const std::string reason = why_refused(image);
    if (!reason.empty()) throw Failure(path + ": " + reason);
}

uint64_t file_size_of(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return uint64_t(st.st_size);
}

}  // namespace ondule
