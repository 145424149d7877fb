/*
 * Plays the host's side of the plug-in interface. A TestHost owns the image buffers and the
 * record; call() passes the record to the plug-in's entry point, and the plug-in answers by
 * writing the rectangles it wants next, which deliver_buffers turns into pointers before each
 * Continue. During a call the plug-in comes back through static callbacks, which find their object
 * through the shared pointer current. Requests are logged in public vectors for the tests to
 * check, and resampling and display are carried out in a simple form.
 */
#include "test_host.h"

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "toolbox_control/managers.h"
#include "toolbox_control/screen.h"

namespace {

MainEntryProc load_plugin() {
    // Loaded on first use and shared by all hosts in the process, so state inside the plug-in
    // outlives a single TestHost. If the lambda throws, the static stays uninitialised and the
    // next call tries again.
    static MainEntryProc entry = [] {
        void* lib = dlopen(plugin_path().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib) throw std::runtime_error(std::string("dlopen: ") + dlerror());
        auto proc = reinterpret_cast<MainEntryProc>(dlsym(lib, "main_entry"));
        if (!proc) throw std::runtime_error("main_entry not found");
        std::string error;
        if (!toolbox::open_resource_file(toolbox::resource_file_beside(plugin_path()), &error))
            throw std::runtime_error(error);
        return proc;
    }();
    return entry;
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

std::string plugin_path() { return ONDULE_PLUGIN_PATH; }

TestHost* TestHost::current = nullptr;

TestHost::TestHost() {
    load_plugin();
    current = this;
    // A pattern in the bytes no one may touch.
    std::memset(&record, 0xA5, sizeof record);
    record.paramHandle = nullptr;
    record.abortCallback = &TestHost::on_abort;
    record.progressCallback = &TestHost::on_progress;
    record.hostService = &TestHost::on_service;
    record.eventCallback = nullptr;
    record.selectionFloats = 0;
    record.maskPresent = 0;
    record.colorMode = kColorModeRGB;
    set_image(16, 8, 3);
}

TestHost::~TestHost() {
    // The parameter block is kept across calls and released here, with the host that holds its
    // handle.
    if (record.paramHandle) DisposHandle(record.paramHandle);
    // A newer host may have taken over in the meantime; its registration must survive this
    // destructor.
    if (current == this) current = nullptr;
}

// Also resets the area and the plane count, so call it before set_area and set_mask, which build
// on it. The mask is not resized here.
void TestHost::set_image(int w, int h, int p, int padding) {
    width = w;
    height = h;
    planes = p;
    srcStride = w * p + padding;
    // For 40 pixels, 5 planes and padding 7 the strides are 207 and 210, so using one in place of
    // the other gives wrong addresses.
    dstStride = w * p + padding + 3;  // a stride of its own
    src.assign(size_t(srcStride) * h, 0);
    // The source pattern varies with row, column and plane, while the destination starts at a
    // constant 0xEE.
    dst.assign(size_t(dstStride) * h, 0xEE);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < p; ++c)
                src[size_t(y) * srcStride + x * p + c] = uint8_t(x * 7 + y * 13 + c * 50);
    record.planeCount = int16_t(p);
    set_area(0, 0, h, w);
}

void TestHost::set_area(int top, int left, int bottom, int right) {
    record.areaRect = Rect{int16_t(top), int16_t(left), int16_t(bottom), int16_t(right)};
}

void TestHost::set_mask(uint8_t value, bool floating) {
    maskStride = width + 5;
    mask.assign(size_t(maskStride) * height, value);
    record.maskPresent = 1;
    record.selectionFloats = floating ? 1 : 0;
}

void TestHost::set_mask_pixel(int row, int col, uint8_t value) {
    mask[size_t(row) * maskStride + col] = value;
}

// Follows the handle afresh each time instead of keeping the inner pointer, since a handle's block
// may move. paramHandle must not be null.
ParamBlock* TestHost::params() const { return reinterpret_cast<ParamBlock*>(*record.paramHandle); }

void TestHost::set_params(int16_t amount, int16_t ridges, int16_t style) {
    // Without a block to write to, an About call is made first; the lines below rely on it to fill
    // paramHandle.
    if (!record.paramHandle) call(kSelectorAbout);
    params()->amount = amount;
    params()->ridges = ridges;
    params()->style = style;
}

// The host delivers the rectangles the plug-in asked for, as offsets into
// its whole-image buffers.
void TestHost::deliver_buffers() {
    const Rect& s = record.srcRect;
    const Rect& d = record.dstRect;
    // The pointer is to the rectangle's own first pixel, not the image's. For top 3, left 4,
    // stride 207 and 5 planes the offset is 3 * 207 + 4 * 5 = 641.
    record.srcPixels = src.data() + size_t(s.top) * srcStride + size_t(s.left) * planes;
    record.srcRowStride = srcStride;
    record.dstPixels = dst.data() + size_t(d.top) * dstStride + size_t(d.left) * planes;
    record.dstRowStride = dstStride;
    if (!mask.empty()) {
        const Rect& m = record.maskArea;
        record.maskPixels = mask.data() + size_t(m.top) * maskStride + size_t(m.left);
        record.maskRowStride = maskStride;
    }
}

int16_t TestHost::call(int16_t selector) {
    // The callbacks are plain functions without a context argument, so the host making the call
    // must register itself, also when several hosts are alive.
    current = this;
    MainEntryProc entry = load_plugin();
    // Differs from 0, so an entry point that never stores a result is not mistaken for success.
    int16_t result = 0x7777;
    entry(selector, &record, nullptr, &result);
    return result;
}

int16_t TestHost::render() {
    int16_t result = call(kSelectorPrepare);
    if (result == 0) result = call(kSelectorStart);
    while (ContinueWanted(record, result)) {
        deliver_buffers();
        result = call(kSelectorContinue);
        // Logged after the call, so each entry is the next tile wanted, and the first tile,
        // requested by Start, is missing from the list.
        dstAfterCall.push_back(record.dstRect);
        // Turns a tile loop that never finishes into a failure instead of a hang.
        if (dstAfterCall.size() > 100000) throw std::runtime_error("the run does not end");
    }
    return result;
}

int16_t TestHost::run() {
    int16_t result = render();
    // Finish runs even after an error or a stop, but its result counts only if all went well
    // before.
    int16_t finish = call(kSelectorFinish);
    return result ? result : finish;
}

uint8_t TestHost::source(int row, int col, int plane) const {
    return src[size_t(row) * srcStride + size_t(col) * planes + plane];
}

uint8_t TestHost::output(int row, int col, int plane) const {
    return dst[size_t(row) * dstStride + size_t(col) * planes + plane];
}

int32_t TestHost::on_abort() {
    TestHost* h = current;
    ++h->abortPolls;
    // Polls count from 1, so the default of 0 never matches. One poll alone gets abortAnswer;
    // those after it get 0 again.
    return h->abortPolls == h->stopAtAbortPoll ? h->abortAnswer : 0;
}

void TestHost::on_progress(int32_t done, int32_t total) {
    if (current->keepProgress) current->progress.push_back({done, total});
}

void TestHost::on_service(int16_t selector, HostWord* word) {
    TestHost* h = current;
    switch (selector) {
        case kHostServiceQuery:
            // The word carries the service number in and the yes or no out, so it is logged before
            // being overwritten.
            h->queries.push_back(int16_t(*word));
            if (*word == kHostServiceResample)
                *word = h->offersResample;
            else if (*word == kHostServiceDisplay)
                *word = h->offersDisplay;
            else
                *word = (*word == kHostServiceInterpMethod);
            break;
        case kHostServiceInterpMethod:
            // Only the low 16 bits carry the answer; the rest is noise.
            *word = HostWord(0x5A5A0000) | uint16_t(h->interpolation);
            break;
        // Here the word holds the address of the block.
        case kHostServiceResample: h->resample(*reinterpret_cast<ResampleBlock*>(*word)); break;
        case kHostServiceDisplay:
            h->display(*reinterpret_cast<DisplayBlock*>(*word));
            *word = 0;
            break;
        default: break;
    }
}

// Nearest-pixel sampling with clamping: enough to see where each pixel
// came from.
void TestHost::resample(const ResampleBlock& b) {
    if (onResample) onResample(b);
    if (keepResamples) {
        ResampleCall call{b, {}};
        size_t n = size_t(b.rows > 0 ? b.rows : 0) * size_t(b.cols > 0 ? b.cols : 0);
        // Copied now because the coordinate buffer belongs to the plug-in and may be refilled for
        // the next tile.
        call.coords.assign(b.coords, b.coords + 2 * n);
        resamples.push_back(std::move(call));
    }
    if (sampler) {
        sampler(b);
        return;
    }
    for (int i = 0; i < b.rows; ++i) {
        for (int j = 0; j < b.cols; ++j) {
            size_t k = size_t(i) * b.cols + j;
            // The nearest whole pixel, halves rounded up.
            int y = int((int64_t(b.coords[2 * k]) + 0x8000) >> 16);
            int x = int((int64_t(b.coords[2 * k + 1]) + 0x8000) >> 16);
            // The bounds exclude their far edge, hence the - 1, and count from srcBase, not from
            // the image's corner.
            y = clamp(y, b.boundsTop, b.boundsBottom - 1);
            x = clamp(x, b.boundsLeft, b.boundsRight - 1);
            b.dstBase[i * b.dstRowStride + j * b.dstColStride] =
                b.srcBase[y * b.srcRowStride + x * b.srcColStride];
        }
    }
}

bool TestHost::into_destination(const ResampleBlock& block) const {
    return block.dstBase >= dst.data() && block.dstBase < dst.data() + dst.size();
}

// Keeps a copy of what was shown, and shows it: grey for one or two
// planes, the first three as RGB otherwise.
void TestHost::display(const DisplayBlock& b) {
    const PreviewPixelMap& m = *b.pixelMap;
    const int rows = m.bounds[2] - m.bounds[0];
    DisplayCall call{b, m,
                     std::vector<uint8_t>(m.baseAddr, m.baseAddr + size_t(rows) * m.rowBytes)};
    displays.push_back(std::move(call));
    // The copy is logged first, so tests can examine the preview without a screen.
    if (!toolbox::screen_is_open()) return;
    const int top = b.srcBounds[0], left = b.srcBounds[1];
    const int height = b.srcBounds[2] - top, width = b.srcBounds[3] - left;
    std::vector<uint32_t> rgb(size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0));
    const bool grey = m.colorMode == kColorModeGray || m.colorMode == kColorModeGrayAlpha;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = m.baseAddr + (top + y) * m.rowBytes + (left + x) * m.colBytes;
            // Planes lie planeBytes apart. Grey maps repeat the first plane in all three channels
            // and do not read beyond it.
            const uint32_t r = p[0], g = grey ? p[0] : p[m.planeBytes],
                           bl = grey ? p[0] : p[2 * m.planeBytes];
            rgb[size_t(y) * width + x] = (r << 16) | (g << 8) | bl;
        }
    toolbox::draw_pixels(rgb.data(), width, height, width,
                         Point{int16_t(b.dstRow), int16_t(b.dstCol)});
}
