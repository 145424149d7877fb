// Where the running command lies: the plug-in and the codec modules are
// found beside it in a build folder, or in PREFIX/lib/ondule when it is
// installed in PREFIX/bin.
#pragma once

#include <string>

namespace ondule {

// The installed folder of the plug-in, its resources and the modules,
// relative to the prefix.
constexpr const char* kInstalledPluginFolder = "lib/ondule";

// Throws Failure when /proc/self/exe cannot be read.
std::string executable_folder();

// FILE beside the command when it is there, else in the installed folder.
std::string beside_or_installed(const std::string& file);

}  // namespace ondule
