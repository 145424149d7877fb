#include "plugin_loader.h"

#include <dlfcn.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <vector>

#include "errors.h"
#include "executable_folder.h"
#include "plugin_file_check.h"
#include "toolbox_control/managers.h"

namespace ondule {

class PluginCopies {
   public:
    PluginCopies(int checked, size_t bytes, bool sealedCopy)
        : checked_(checked), bytes_(bytes), sealedCopy_(sealedCopy) {}
    ~PluginCopies() { close(checked_); }

    // Null with the reason in error when the copy cannot be made.
    MainEntryProc load_next(std::string* error);
    MainEntryProc entry(size_t index) const {
        return index < entries_.size() ? entries_[index] : nullptr;
    }
    size_t loaded() const { return entries_.size(); }

   private:
    void* open_copy(std::string* error);

    const int checked_;  // the checked bytes: the first copy
    const size_t bytes_;
    const bool sealedCopy_;  // else checked_ is the plug-in file itself
    std::vector<MainEntryProc> entries_;
};

namespace {

std::string cannot_load(const char* why) { return std::string("cannot load the plug-in: ") + why; }

void* dlopen_descriptor(int fd, std::string* error) {
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    void* library = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!library) *error = cannot_load(dlerror());
    return library;
}

}  // namespace

// A memory file of its own is a library of its own to the dynamic loader,
// with its own globals, where a second dlopen of one file gives the first
// back; the loader knows a copy by the name of its descriptor, so each
// memory file stays open, that its number is never reused by a later copy,
// which would be taken for this one. The first copy is the checked memory
// file itself. Without one (a file size limit smaller than the plug-in)
// the first instance comes from the plug-in file, opened once, and runs
// alone.
void* PluginCopies::open_copy(std::string* error) {
    if (entries_.empty()) return dlopen_descriptor(checked_, error);
    if (!sealedCopy_) return nullptr;
    const int fd = sealed_copy_of(checked_, bytes_);
    if (fd < 0) {
        *error = cannot_load(std::strerror(errno));
        return nullptr;
    }
    void* library = dlopen_descriptor(fd, error);
    if (!library) close(fd);
    return library;
}

MainEntryProc PluginCopies::load_next(std::string* error) {
    void* library = open_copy(error);
    if (!library) return nullptr;
    auto entry = reinterpret_cast<MainEntryProc>(dlsym(library, "main_entry"));
    if (!entry) {
        *error = "not an Ondule plug-in (no main_entry)";
        return nullptr;
    }
    entries_.push_back(entry);
    return entry;
}

MainEntryProc LoadedPlugin::instance(size_t index) const {
    if (!copies) return index == 0 ? entry : nullptr;
    std::string ignored;
    while (copies->loaded() <= index)
        if (!copies->load_next(&ignored)) return nullptr;
    return copies->entry(index);
}

// Beside the command in a build folder (or three files copied together);
// in PREFIX/lib/ondule when installed under PREFIX/bin.
std::string installed_plugin_path() { return beside_or_installed(kPluginFileName); }

LoadedPlugin load_plugin(const std::string& requested) {
    LoadedPlugin plugin;
    plugin.path = requested.empty() ? installed_plugin_path() : requested;
    PluginBytes bytes;
    std::string unloadable = read_plugin_file(plugin.path, &bytes);
    if (unloadable.empty()) unloadable = why_not_loadable(bytes.view(), bytes.fileBytes);
    if (!unloadable.empty()) throw Failure(plugin.path + ": " + cannot_load(unloadable.c_str()));
    const bool sealedCopy = bytes.sealedCopy;
    const size_t size = bytes.size;
    plugin.copies = std::make_shared<PluginCopies>(bytes.take_file(), size, sealedCopy);
    std::string error;
    plugin.entry = plugin.copies->load_next(&error);
    if (!plugin.entry) throw Failure(plugin.path + ": " + error);
    if (!toolbox::open_resource_file(toolbox::resource_file_beside(plugin.path), &error))
        throw Failure("the plug-in's resources: " + error);
    return plugin;
}

}  // namespace ondule
