// A host for tests: loads libondule.so with dlopen as a real host does,
// fills the record for a small synthetic image, answers the services and
// records everything the plug-in asks of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host_record.h"

struct ResampleCall {
    ResampleBlock block;
    std::vector<Fixed> coords;  // rows * cols pairs, copied during the call
};

struct DisplayCall {
    DisplayBlock block;
    PreviewPixelMap map;
    std::vector<uint8_t> pixels;  // the map's rows, copied during the call
};

struct ProgressCall {
    int32_t done;
    int32_t total;
};

class TestHost {
   public:
    TestHost();
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // An image of width x height pixels and `planes` interleaved planes, with
    // `padding` spare bytes at the end of each row; the whole image is the
    // area until set_area says otherwise.
    void set_image(int width, int height, int planes, int padding = 0);
    // The area in image coordinates.
    void set_area(int top, int left, int bottom, int right);
    // A mask over the whole image; `floating` marks the selection as floating.
    void set_mask(uint8_t value, bool floating = false);
    void set_mask_pixel(int row, int col, uint8_t value);
    void set_params(int16_t amount, int16_t ridges, int16_t style);

    // Calls the entry point once.
    int16_t call(int16_t selector);
    // Prepare, Start, Continue while data is wanted, Finish; the first
    // non-zero result, or 0.
    int16_t run();
    // Prepare, Start and Continue while data is wanted, without Finish.
    int16_t render();

    // Whether a resample wrote into the host's destination image (a tile)
    // rather than a buffer of the plug-in's own (the preview).
    bool into_destination(const ResampleBlock& block) const;

    // Source and destination pixels, in image coordinates.
    uint8_t source(int row, int col, int plane) const;
    uint8_t output(int row, int col, int plane) const;

    HostRecord record{};
    ParamBlock* params() const;

    // What the host answers.
    bool offersResample = true;
    bool offersDisplay = true;
    int16_t interpolation = kInterpBilinear;
    int stopAtAbortPoll = 0;    // the n-th poll answers a stop (1 is the first)
    int32_t abortAnswer = 1;    // what a stop poll returns
    bool keepResamples = true;  // copy each block and its coordinates
    bool keepProgress = true;   // record each progress report
    // Called with every resample block, before the pixels are sampled.
    std::function<void(const ResampleBlock&)> onResample;
    // Samples instead of the host's nearest-pixel sampling, when set.
    std::function<void(const ResampleBlock&)> sampler;

    // What the plug-in asked.
    std::vector<ProgressCall> progress;
    std::vector<ResampleCall> resamples;
    std::vector<DisplayCall> displays;
    std::vector<Rect> dstAfterCall;  // dstRect after each Continue
    std::vector<int16_t> queries;    // the services asked about
    int abortPolls = 0;

    int width = 0, height = 0, planes = 0;
    int32_t srcStride = 0, dstStride = 0, maskStride = 0;
    std::vector<uint8_t> src, dst, mask;

    // Points the record at the buffers of the rectangles asked for.
    void deliver_buffers();

   private:
    static TestHost* current;
    static int32_t on_abort();
    static void on_progress(int32_t done, int32_t total);
    static void on_service(int16_t selector, HostWord* word);
    void resample(const ResampleBlock& block);
    void display(const DisplayBlock& block);
};

// The plug-in's path, for tests that inspect the library itself.
std::string plugin_path();
