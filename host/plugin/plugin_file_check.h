// A look at the plug-in file before it is loaded: dlopen maps a truncated
// or damaged library and the process dies of SIGBUS at its first call, with
// no word of why. The file, up to its last loadable segment, is copied
// once, by the kernel, into a sealed memory file, and the check reads that
// copy: the checked bytes are what
// gets loaded, so a file replaced or rewritten after the check changes
// nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ondule {

// The plug-in's bytes as they are checked and loaded, and a read-only view
// of them while they are checked.
struct PluginBytes {
    // A sealed memory file holding the copy; under a file size limit
    // smaller than the plug-in, where no memory file can hold it, the
    // plug-in file itself, open.
    int fd = -1;
    bool sealedCopy = false;
    const uint8_t* data = nullptr;
    size_t size = 0;       // of the copy: the file up to its last loadable segment
    size_t fileBytes = 0;  // of the file

    PluginBytes() = default;
    PluginBytes(const PluginBytes&) = delete;
    PluginBytes& operator=(const PluginBytes&) = delete;
    ~PluginBytes();  // unmaps the view and closes fd unless it was taken
    std::span<const uint8_t> view() const { return {data, size}; }
    // Ends the view and hands fd over to the caller.
    int take_file();
};

// A regular file's loadable bytes in bytes; empty when they were read,
// otherwise the reason.
std::string read_plugin_file(const std::string& path, PluginBytes* bytes);

// A sealed memory file of its own holding size bytes of the sealed memory
// file from; -1 with errno set when it cannot be made.
int sealed_copy_of(int from, size_t size);

// Empty when bytes, the start of a file of fileBytes, are a complete ELF
// shared object for this machine, with every loadable segment inside them
// and the section table inside the file; otherwise the reason.
std::string why_not_loadable(std::span<const uint8_t> bytes, uint64_t fileBytes);

}  // namespace ondule
