// The plug-in driven through a host record whose area, planes, strides,
// mask flags, services and parameter values come from the fuzzer.
#include <cstdint>

#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    FuzzHost host(input);
    if (host.about() != 0 || !host.params()) return 0;
    ParamBlock* block = host.params();
    block->amount = input.int16();
    block->ridges = input.int16();
    block->style = input.int16();
    host.run();
    return 0;
}
