#include "plugin_loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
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
    PluginCopies(std::vector<uint8_t> bytes, int file) : bytes_(std::move(bytes)), file_(file) {}
    ~PluginCopies() { close(file_); }

    // Null with the reason in error when the copy cannot be made.
    MainEntryProc load_next(std::string* error);
    MainEntryProc entry(size_t index) const {
        return index < entries_.size() ? entries_[index] : nullptr;
    }
    size_t loaded() const { return entries_.size(); }

   private:
    void* open_copy(std::string* error);

    const std::vector<uint8_t> bytes_;  // as checked
    const int file_;                    // the file they were read from
    std::vector<MainEntryProc> entries_;
};

namespace {

bool write_all(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// A memory file of its own is a library of its own to the dynamic loader,
// with its own globals, where a second dlopen of one file gives the first
// back. Sealed, so that nothing can change the checked bytes.
int memory_file_of(const std::vector<uint8_t>& bytes, std::string* error) {
    const int fd = memfd_create(kPluginFileName, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        *error = std::string("cannot load the plug-in: ") + std::strerror(errno);
        return -1;
    }
    if (!write_all(fd, bytes) ||
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        const int why = errno;
        *error = std::string("cannot load the plug-in: ") + std::strerror(why);
        close(fd);
        errno = why;
        return -1;
    }
    return fd;
}

void* dlopen_descriptor(int fd, std::string* error) {
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    void* library = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!library) *error = std::string("cannot load the plug-in: ") + dlerror();
    return library;
}

}  // namespace

// The loader knows a copy by the name of its descriptor: the memory file
// stays open, so that its number is never reused by a later copy, which
// would be taken for this one. Under a file size limit smaller than the
// plug-in no memory file can hold it: the first instance then comes from
// the descriptor the bytes were read through (a file renamed over the
// plug-in's path since changes nothing), and it runs alone.
void* PluginCopies::open_copy(std::string* error) {
    const int fd = memory_file_of(bytes_, error);
    if (fd < 0 && errno == EFBIG && entries_.empty()) return dlopen_descriptor(file_, error);
    if (fd < 0) return nullptr;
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
    std::vector<uint8_t> bytes;
    int file = -1;
    std::string unloadable = read_plugin_file(plugin.path, &bytes, &file);
    if (unloadable.empty()) unloadable = why_not_loadable(bytes);
    if (!unloadable.empty()) {
        if (file >= 0) close(file);
        throw Failure(plugin.path + ": cannot load the plug-in: " + unloadable);
    }
    plugin.copies = std::make_shared<PluginCopies>(std::move(bytes), file);
    std::string error;
    plugin.entry = plugin.copies->load_next(&error);
    if (!plugin.entry) throw Failure(plugin.path + ": " + error);
    if (!toolbox::open_resource_file(toolbox::resource_file_beside(plugin.path), &error))
        throw Failure("the plug-in's resources: " + error);
    return plugin;
}

}  // namespace ondule
