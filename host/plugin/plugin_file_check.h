// A look at the plug-in file before it is loaded: dlopen maps a truncated
// or damaged library and the process dies of SIGBUS at its first call, with
// no word of why. The file is read once and its bytes checked; those bytes
// are what gets loaded, so a file replaced after the check changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ondule {

// The whole of a regular file, and in fd the file, open; empty when it was
// read, otherwise the reason.
std::string read_plugin_file(const std::string& path, std::vector<uint8_t>* bytes, int* fd);

// Empty when bytes are a complete ELF shared object for this machine, with
// every segment and the section table inside them; otherwise the reason.
std::string why_not_loadable(const std::vector<uint8_t>& bytes);

}  // namespace ondule
