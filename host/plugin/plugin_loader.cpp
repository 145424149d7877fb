#include "plugin_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#include <filesystem>

#include "errors.h"
#include "plugin_file_check.h"
#include "toolbox_control/managers.h"

namespace ondule {

namespace {

std::string executable_folder() {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) throw Failure("cannot find the folder of the running command (/proc/self/exe)");
    buffer[n] = '\0';
    return std::filesystem::path(buffer).parent_path().string();
}

}  // namespace

// Beside the command in a build folder (or three files copied together);
// in PREFIX/lib/ondule when installed under PREFIX/bin.
std::string installed_plugin_path() {
    const std::string folder = executable_folder();
    const std::string beside = folder + "/" + kPluginFileName;
    if (access(beside.c_str(), F_OK) == 0) return beside;
    return folder + "/../" + kInstalledPluginFolder + "/" + kPluginFileName;
}

LoadedPlugin load_plugin(const std::string& requested) {
    LoadedPlugin plugin;
    plugin.path = requested.empty() ? installed_plugin_path() : requested;
    // A name without a slash would make dlopen search the library path.
    if (plugin.path.find('/') == std::string::npos) plugin.path = "./" + plugin.path;
    const std::string unloadable = why_not_loadable(plugin.path);
    if (!unloadable.empty())
        throw Failure(plugin.path + ": cannot load the plug-in: " + unloadable);
    void* library = dlopen(plugin.path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!library) throw Failure(std::string("cannot load the plug-in: ") + dlerror());
    plugin.entry = reinterpret_cast<MainEntryProc>(dlsym(library, "main_entry"));
    if (!plugin.entry) throw Failure(plugin.path + ": not an Ondule plug-in (no main_entry)");
    std::string error;
    if (!toolbox::open_resource_file(toolbox::resource_file_beside(plugin.path), &error))
        throw Failure("the plug-in's resources: " + error);
    return plugin;
}

}  // namespace ondule
