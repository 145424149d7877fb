// Finds and loads the plug-in and opens the resource file beside it.
#pragma once

#include <string>

#include "host_record.h"

namespace ondule {

constexpr const char* kPluginFileName = "libondule.so";
// Where an installed command finds the plug-in, from its own folder's parent.
constexpr const char* kInstalledPluginFolder = "lib/ondule";

struct LoadedPlugin {
    std::string path;
    MainEntryProc entry = nullptr;
};

// The plug-in installed with the running executable (beside it, or in
// ../lib/ondule); never one found through the current folder or the
// library search path.
std::string installed_plugin_path();

// Loads the plug-in at path (installed_plugin_path() when empty) and opens
// its resource file. The library stays loaded for the life of the process,
// since the plug-in keeps its state in globals.
LoadedPlugin load_plugin(const std::string& path);

}  // namespace ondule
