// Resource Manager: the plug-in's resources, read from its resource file.
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <cstring>

#include "control.h"
#include "resource_file.h"

namespace {

// Keeps one process-wide table of resource bytes, keyed by type and id, and serves it through C
// calls. open_resource_file parses a file and swaps the result in, set_resource and
// remove_resource edit single entries, and GetResource copies an entry into a new handle. One
// mutex guards both the map and the last error. That error is shared by the whole process, so
// ResError gives the outcome of the latest GetResource on whichever thread it ran.
struct Resources {
    std::mutex lock;
    toolbox::ResourceMap map;
    OSErr lastError = noErr;
};

Resources& resources() {
    static Resources r;
    return r;
}

}  // namespace

extern "C" {

// Each call hands out a fresh copy in a handle of its own, which the caller
// releases with ReleaseResource.
Handle GetResource(ResType type, int16_t id) {
    Resources& r = resources();
    std::vector<uint8_t> bytes;
    {
        std::lock_guard guard(r.lock);
        auto it = r.map.find({type, id});
        if (it == r.map.end()) {
            r.lastError = resNotFound;
            return nullptr;
        }
        // Copied while locked, because another thread may replace or erase the entry once the lock
        // is dropped for NewHandle.
        bytes = it->second.bytes;
    }
    Handle h = NewHandle(Size(bytes.size()));
    std::lock_guard guard(r.lock);
    if (!h) {
        r.lastError = memFullErr;
        return nullptr;
    }
    if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    r.lastError = noErr;
    return h;
}

void ReleaseResource(Handle resource) { DisposHandle(resource); }

OSErr ResError(void) {
    Resources& r = resources();
    std::lock_guard guard(r.lock);
    return r.lastError;
}

}  // extern "C"

namespace toolbox {

bool open_resource_file(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot open the resource file: " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    ResourceMap parsed;
    // Parsing fills a local map, so a file that fails to parse leaves the loaded resources as they
    // were.
    if (!parse_resource_text(text.str(), path, &parsed, error)) return false;
    Resources& r = resources();
    std::lock_guard guard(r.lock);
    r.map = std::move(parsed);
    return true;
}

void close_resource_file() {
    Resources& r = resources();
    std::lock_guard guard(r.lock);
    r.map.clear();
}

void set_resource(ResType type, int16_t id, std::vector<uint8_t> data) {
    Resources& r = resources();
    std::lock_guard guard(r.lock);
    r.map[{type, id}] = ResourceData{"", std::move(data)};
}

void remove_resource(ResType type, int16_t id) {
    Resources& r = resources();
    std::lock_guard guard(r.lock);
    r.map.erase({type, id});
}

std::string resource_file_beside(const std::string& path) {
    std::filesystem::path p(path);
    std::string stem = p.stem().string();
    // For example "/a/libfoo.so" has the stem "libfoo", which becomes "foo" and gives
    // "/a/foo.rsrc".
    if (stem.rfind("lib", 0) == 0) stem = stem.substr(3);
    return (p.parent_path() / (stem + ".rsrc")).string();
}

}  // namespace toolbox
