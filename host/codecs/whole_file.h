// A file read whole, for the codecs whose libraries decode from memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ondule {

// Throws Failure naming path when it cannot be read.
std::vector<uint8_t> whole_file(const std::string& path);

}  // namespace ondule
