// Where the bridge finds the plug-in: beside itself in a build folder,
// or, installed as PREFIX/lib/gimp/2.0/plug-ins/ondule-ripple/ondule-ripple,
// in PREFIX/lib/ondule with the command's.
#pragma once

#include <string>

namespace ondule_gimp {

// From the bridge's folder to the installed plug-in's.
inline constexpr char kInstalledPluginFolder[] = "../../../../ondule";

std::string bridge_plugin_path();

}  // namespace ondule_gimp
