/*
 * Finds files relative to the running binary through the kernel's link to it, so neither the
 * working directory nor PATH matters.
 */
#include "executable_folder.h"

#include <limits.h>
#include <unistd.h>

#include <filesystem>

#include "errors.h"

namespace ondule {

std::string executable_folder() {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) throw Failure("cannot find the folder of the running command (/proc/self/exe)");
    // readlink adds no terminator; the byte held back above is for it.
    buffer[n] = '\0';
    return std::filesystem::path(buffer).parent_path().string();
}

std::string beside_or_installed(const std::string& file) {
    const std::string folder = executable_folder();
    const std::string beside = folder + "/" + file;
    if (access(beside.c_str(), F_OK) == 0) return beside;
    // Not checked for existence, so this path may name nothing.
    return folder + "/../" + kInstalledPluginFolder + "/" + file;
}

}  // namespace ondule
