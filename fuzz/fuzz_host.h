// A host for the fuzzers: loads libondule.so with dlopen as the command
// does, and runs About, Prepare, Start, Continue and Finish on an image and
// a host record whose fields come from the fuzzer. Never the Parameters
// phase: no dialog opens.
#pragma once

#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "host_record.h"

class FuzzHost {
   public:
    // Reads the image's size, planes and strides, the area, the mask and
    // its flags, the colour mode and the services' answers from input.
    explicit FuzzHost(FuzzInput& input);
    ~FuzzHost();
    FuzzHost(const FuzzHost&) = delete;
    FuzzHost& operator=(const FuzzHost&) = delete;

    // About, which makes the plug-in create its parameter block.
    int16_t about();
    ParamBlock* params();
    // Prepare, Start, Continue while data is wanted, Finish.
    int16_t run();

   private:
    static FuzzHost* current;
    static int32_t on_abort();
    static void on_progress(int32_t done, int32_t total);
    static void on_service(int16_t selector, HostWord* word);
    int16_t call(int16_t selector);
    void deliver_buffers();
    uint8_t* at(std::vector<uint8_t>& buffer, int32_t stride, int bytesPerPixel, int row, int col);
    void resample(const ResampleBlock& block);

    HostRecord record_{};
    int planes_ = 1;
    int32_t srcStride_ = 0, dstStride_ = 0, maskStride_ = 0;
    std::vector<uint8_t> src_, dst_, mask_;
    bool offersResample_ = true, offersDisplay_ = false;
    int16_t interpolation_ = kInterpBilinear;
    int stopAtPoll_ = 0, polls_ = 0;
};

// The image the host holds covers rows and columns from -kMargin to
// kExtent + kMargin; the area is drawn from -kMargin / 2 to kExtent.
constexpr int kExtent = 48;
constexpr int kMargin = 8;
