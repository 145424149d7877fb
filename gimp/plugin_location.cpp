/*
 * Follows the running program's link to its real folder and returns the plug-in file beside it or,
 * if there is none, the installed path, whose existence is not checked here.
 */
#include "plugin_location.h"

#include <limits.h>
#include <unistd.h>
#include <filesystem>

#include "errors.h"
#include "plugin_loader.h"

namespace ondule_gimp {

std::string bridge_plugin_path() {
    // readlink adds no terminator, so one byte is held back for it.
    char buffer[PATH_MAX];
    // The real file: a link in GIMP's plug-in folder finds the build's.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) throw ondule::Failure("cannot find the bridge's own folder (/proc/self/exe)");
    buffer[n] = '\0';
    const std::filesystem::path folder = std::filesystem::path(buffer).parent_path();
    const std::filesystem::path beside = folder / ondule::kPluginFileName;
    if (access(beside.c_str(), F_OK) == 0) return beside.string();
    // Normalizing removes the dots: from PREFIX/lib/gimp/2.0/plug-ins/ondule-ripple, four steps up
    // give PREFIX/lib, then ondule.
    return (folder / kInstalledPluginFolder / ondule::kPluginFileName).lexically_normal().string();
}

}  // namespace ondule_gimp
