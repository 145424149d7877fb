// Finds and loads the plug-in and opens the resource file beside it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "host_record.h"

namespace ondule {

constexpr const char* kPluginFileName = "libondule.so";

class PluginCopies;

// The plug-in keeps its state in globals, so each instance that runs beside
// the others is a copy of its own, loaded from a memory file that holds the
// bytes checked when the plug-in was found; the file itself is never read
// again. The copies stay loaded for the life of the process.
struct LoadedPlugin {
    std::string path;
    MainEntryProc entry = nullptr;  // instance 0's
    std::shared_ptr<PluginCopies> copies;

    // Instance index's entry, loaded the first time it is asked for; null
    // when no more copies can be loaded (the system's limits). Instances
    // are loaded on one thread at a time.
    MainEntryProc instance(size_t index) const;
};

// The plug-in installed with the running executable (beside it, or in
// ../lib/ondule); never one found through the current folder or the
// library search path.
std::string installed_plugin_path();

// Reads and checks the plug-in at path (installed_plugin_path() when
// empty), loads its first instance and opens its resource file.
LoadedPlugin load_plugin(const std::string& path);

}  // namespace ondule
