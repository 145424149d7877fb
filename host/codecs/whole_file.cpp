/*
 * Reads a file into a byte vector sized from the open file and filled by one fread.
 */
#include "whole_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "decode_limits.h"
#include "errors.h"
#include "stdio_file.h"

namespace ondule {

std::vector<uint8_t> whole_file(const std::string& path) {
    StdioFile file(path, "rb");
    std::vector<uint8_t> bytes(file_size_of(fileno(file.get())));
    const size_t n = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file.get());
    if (std::ferror(file.get())) throw Failure(path + ": cannot read: " + std::strerror(errno));
    // A file that shrank meanwhile gives fewer bytes, not trailing zeros.
    bytes.resize(n);
    return bytes;
}

}  // namespace ondule
