/*
 * Plays the host to a plug-in loaded from a shared library, with the fuzzer's input choosing the
 * image layout, area, mask and services on offer. The constructor fills one record and its pixel
 * buffers; run() then passes that record through Prepare, Start, the Continue calls and Finish,
 * turning the rectangles the plug-in asks for into pointers before each Continue. The callbacks
 * get no context argument, so they reach the host through the static current. A request outside
 * the image, or a run without end, aborts so that the fuzzer reports it.
 */
#include "fuzz_host.h"

#include <dlfcn.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "toolbox_control/managers.h"

namespace {

MainEntryProc load_plugin() {
    // The static initialiser loads the library and its resource file once per process; later calls
    // only return the entry point. Failure aborts, as no input could be run.
    static MainEntryProc entry = [] {
        void* library = dlopen(ONDULE_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            std::fprintf(stderr, "dlopen: %s\n", dlerror());
            std::abort();
        }
        auto proc = reinterpret_cast<MainEntryProc>(dlsym(library, "main_entry"));
        std::string error;
        if (!proc || !toolbox::open_resource_file(toolbox::resource_file_beside(ONDULE_PLUGIN_PATH),
                                                  &error)) {
            std::fprintf(stderr, "the plug-in: %s\n", error.c_str());
            std::abort();
        }
        return proc;
    }();
    return entry;
}

// The image held is larger than kExtent by a margin on every side, so valid coordinates run from
// -kMargin up to, but not including, kExtent + kMargin.
constexpr int kSide = kExtent + 2 * kMargin;

bool empty(const Rect& r) { return r.bottom <= r.top || r.right <= r.left; }

// A rectangle the plug-in asks for must lie in the image the host holds.
void check_inside(const Rect& r, const char* what) {
    // An empty or inverted rectangle names no pixels, so its position does not matter.
    if (empty(r)) return;
    if (r.top < -kMargin || r.left < -kMargin || r.bottom > kExtent + kMargin ||
        r.right > kExtent + kMargin) {
        std::fprintf(stderr, "the plug-in asked for %s %d,%d,%d,%d outside the image\n", what,
                     r.top, r.left, r.bottom, r.right);
        std::abort();
    }
}

}  // namespace

// The plug-in is loaded before the first input, so that libFuzzer sees its
// coverage from the start.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    load_plugin();
    return 0;
}

FuzzHost* FuzzHost::current = nullptr;

// The order of the reads from the input is its format: moving one changes what saved inputs mean.
FuzzHost::FuzzHost(FuzzInput& in) {
    load_plugin();
    current = this;
    record_.abortCallback = &FuzzHost::on_abort;
    record_.progressCallback = &FuzzHost::on_progress;
    record_.hostService = &FuzzHost::on_service;
    // Out-of-range plane counts and colour modes are the plug-in's to refuse.
    record_.planeCount = int16_t(in.in_range(0, 5));
    record_.colorMode = int16_t(in.in_range(0, 6));
    // Zero planes count as one here so that strides and offsets stay usable, while the record
    // still shows the plug-in the zero.
    planes_ = record_.planeCount < 1 ? 1 : record_.planeCount;
    // The four edges are drawn independently, so the area can be empty or inverted as well as
    // start in the margin.
    const int16_t top = int16_t(in.in_range(-kMargin / 2, kExtent)),
                  left = int16_t(in.in_range(-kMargin / 2, kExtent));
    const int16_t bottom = int16_t(in.in_range(-kMargin / 2, kExtent)),
                  right = int16_t(in.in_range(-kMargin / 2, kExtent));
    record_.areaRect = Rect{top, left, bottom, right};
    // Up to 15 spare bytes a row, so code that takes the stride for width times planes reads the
    // wrong pixels.
    srcStride_ = kSide * planes_ + in.in_range(0, 15);
    dstStride_ = kSide * planes_ + in.in_range(0, 15);
    maskStride_ = kSide + in.in_range(0, 15);
    src_.resize(size_t(srcStride_) * kSide);
    // The shifted term keeps the pattern from repeating every 256 bytes: byte 0 is 0, byte 256 is
    // 2.
    for (size_t i = 0; i < src_.size(); ++i) src_[i] = uint8_t(i * 37 + (i >> 7));
    dst_.assign(size_t(dstStride_) * kSide, 0xEE);
    record_.maskPresent = in.flag();
    record_.selectionFloats = in.flag();
    if (record_.maskPresent) {
        mask_.resize(size_t(maskStride_) * kSide);
        const uint8_t a = in.byte(), b = in.byte();
        // Repeats every 15 bytes: five of b, then ten of a.
        for (size_t i = 0; i < mask_.size(); ++i) mask_[i] = (i / 5) % 3 ? a : b;
    }
    offersResample_ = in.flag();
    offersDisplay_ = in.flag();
    interpolation_ = int16_t(in.in_range(0, 4));
    stopAtPoll_ = in.flag() ? in.in_range(1, 40) : 0;
}

FuzzHost::~FuzzHost() {
    if (record_.paramHandle) DisposHandle(record_.paramHandle);
    current = nullptr;
}

int16_t FuzzHost::call(int16_t selector) {
    current = this;
    // A nonzero preset, so a plug-in that never writes its result does not pass for a success.
    int16_t result = 0x7777;
    load_plugin()(selector, &record_, nullptr, &result);
    return result;
}

int16_t FuzzHost::about() { return call(kSelectorAbout); }

// Null until the record has a parameter handle. Fetch the pointer again after a plug-in call,
// since a handle's block can move when resized.
ParamBlock* FuzzHost::params() {
    return record_.paramHandle ? reinterpret_cast<ParamBlock*>(*record_.paramHandle) : nullptr;
}

// Shifts by the margin, so that row and column -kMargin fall on the buffer's first byte.
uint8_t* FuzzHost::at(std::vector<uint8_t>& buffer, int32_t stride, int bytesPerPixel, int row,
                      int col) {
    return buffer.data() + size_t(row + kMargin) * size_t(stride) +
           size_t(col + kMargin) * size_t(bytesPerPixel);
}

void FuzzHost::deliver_buffers() {
    check_inside(record_.srcRect, "source");
    check_inside(record_.dstRect, "destination");
    record_.srcPixels = at(src_, srcStride_, planes_, record_.srcRect.top, record_.srcRect.left);
    record_.srcRowStride = srcStride_;
    record_.dstPixels = at(dst_, dstStride_, planes_, record_.dstRect.top, record_.dstRect.left);
    record_.dstRowStride = dstStride_;
    // With no mask the buffer is empty and the record's mask pointer is left alone.
    if (!mask_.empty()) {
        check_inside(record_.maskArea, "mask");
        record_.maskPixels = at(mask_, maskStride_, 1, record_.maskArea.top, record_.maskArea.left);
        record_.maskRowStride = maskStride_;
    }
}

int16_t FuzzHost::run() {
    int16_t result = call(kSelectorPrepare);
    if (result == 0) result = call(kSelectorStart);
    for (int calls = 0; ContinueWanted(record_, result); ++calls) {
        if (calls > 100000) {
            std::fprintf(stderr, "the run does not end\n");
            std::abort();
        }
        deliver_buffers();
        result = call(kSelectorContinue);
    }
    // Finish runs even after an error or a stop, and the earlier nonzero result takes precedence
    // over its own.
    const int16_t finish = call(kSelectorFinish);
    return result ? result : finish;
}

// Answers 1 at a single poll: with stopAtPoll_ at 3, when the count goes from 2 to 3, and 0 again
// at 4.
int32_t FuzzHost::on_abort() { return ++current->polls_ == current->stopAtPoll_ ? 1 : 0; }

void FuzzHost::on_progress(int32_t, int32_t) {}

// The word carries both question and answer. A query brings a service's number and takes back 1 or
// 0, the interpolation method being always on offer; for a resample it holds the block's address.
void FuzzHost::on_service(int16_t selector, HostWord* word) {
    FuzzHost* h = current;
    switch (selector) {
        case kHostServiceQuery:
            if (*word == kHostServiceResample)
                *word = h->offersResample_;
            else if (*word == kHostServiceDisplay)
                *word = h->offersDisplay_;
            else
                *word = (*word == kHostServiceInterpMethod);
            break;
        case kHostServiceInterpMethod: *word = h->interpolation_; break;
        case kHostServiceResample: h->resample(*reinterpret_cast<ResampleBlock*>(*word)); break;
        default: break;
    }
}

// Nearest-pixel sampling, clamped to the bounds the block gives.
void FuzzHost::resample(const ResampleBlock& b) {
    for (int i = 0; i < b.rows; ++i)
        for (int j = 0; j < b.cols; ++j) {
            const size_t k = size_t(i) * size_t(b.cols) + size_t(j);
            // Coordinates are row and column pairs in 16.16 fixed point, rounded by floor(v +
            // 0.5): 98304 is 1.5 and gives 2, and -1.5 gives -1.
            int y = int(std::floor(b.coords[2 * k] / 65536.0 + 0.5));
            int x = int(std::floor(b.coords[2 * k + 1] / 65536.0 + 0.5));
            // The bottom and right bounds are exclusive: with rows 0 to 10, row 12 becomes 9.
            y = y < b.boundsTop ? b.boundsTop : y >= b.boundsBottom ? b.boundsBottom - 1 : y;
            x = x < b.boundsLeft ? b.boundsLeft : x >= b.boundsRight ? b.boundsRight - 1 : x;
            // The source is indexed by image coordinates, so srcBase stands for pixel (0, 0),
            // while the destination counts from the block's own first pixel.
            b.dstBase[i * b.dstRowStride + j * b.dstColStride] =
                b.srcBase[y * b.srcRowStride + x * b.srcColStride];
        }
}
