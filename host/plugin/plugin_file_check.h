// A look at the plug-in file before it is loaded: dlopen maps a truncated
// or damaged library and the process dies of SIGBUS at its first call, with
// no word of why.
#pragma once

#include <string>

namespace ondule {

// Empty when path is a complete ELF shared object for this machine, with
// every segment and the section table inside the file; otherwise the reason.
std::string why_not_loadable(const std::string& path);

}  // namespace ondule
