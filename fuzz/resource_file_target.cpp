// The resource-file reader, on text from the fuzzer.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "resource_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    toolbox::ResourceMap map;
    std::string error;
    const bool parsed = toolbox::parse_resource_text(
        std::string(reinterpret_cast<const char*>(data), size), "fuzz.rsrc", &map, &error);
    // A refusal always says where and why.
    if (!parsed && error.rfind("fuzz.rsrc:", 0) != 0) std::abort();
    return 0;
}
