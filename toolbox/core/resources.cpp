// Resource Manager: the plug-in's resources, read from its resource file.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "dialog_manager.h"
#include "resource_file.h"
#include "toolbox_control/managers.h"

namespace {

struct Resources {
    // Whatever is still loaded at exit belongs to the Resource Manager.
    ~Resources() { dispose_loaded(); }
    void dispose_loaded() {
        for (auto& entry : inMemory) DisposHandle(entry.second);
        inMemory.clear();
    }

    std::mutex lock;
    toolbox::ResourceMap map;
    OSErr lastError = noErr;
    // Loaded resources: one handle per resource until it is released, so
    // that a change made to a loaded template is what the next reader sees.
    std::map<std::pair<ResType, int16_t>, Handle> inMemory;
};

Resources& resources() {
    static Resources r;
    return r;
}

// A loaded copy of a resource that is replaced stays with whoever holds
// it, as if detached; the next GetResource loads the new data.
void forget_loaded(Resources& r, std::pair<ResType, int16_t> key) { r.inMemory.erase(key); }

}  // namespace

extern "C" {

// The first call loads the resource into a handle; later calls return the
// same handle until ReleaseResource frees it.
Handle GetResource(ResType type, int16_t id) {
    Resources& r = resources();
    std::vector<uint8_t> bytes;
    {
        std::lock_guard guard(r.lock);
        auto loaded = r.inMemory.find({type, id});
        if (loaded != r.inMemory.end()) {
            r.lastError = noErr;
            return loaded->second;
        }
        auto it = r.map.find({type, id});
        if (it == r.map.end()) {
            if (type == FourCC("DLOG"))
                toolbox::record_dialog_error("DLOG " + std::to_string(id) + " is missing");
            r.lastError = resNotFound;
            return nullptr;
        }
        bytes = it->second.bytes;
    }
    // Callers read a dialog template's bounds in place before the dialog is
    // made: one too short or unreadable is not handed out. Either way the
    // fault is recorded for whoever asked for the dialog to tell.
    if (type == FourCC("DLOG")) {
        toolbox::DialogTemplate dlog;
        std::string error;
        if (!toolbox::parse_dialog_template(bytes.data(), bytes.size(), id, &dlog, &error)) {
            toolbox::record_dialog_error(error);
            std::lock_guard guard(r.lock);
            r.lastError = resDamagedErr;
            return nullptr;
        }
    }
    Handle h = NewHandle(Size(bytes.size()));
    std::lock_guard guard(r.lock);
    if (!h) {
        r.lastError = memFullErr;
        return nullptr;
    }
    if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    r.inMemory[{type, id}] = h;
    r.lastError = noErr;
    return h;
}

void ReleaseResource(Handle resource) {
    Resources& r = resources();
    {
        std::lock_guard guard(r.lock);
        bool known = false;
        for (auto it = r.inMemory.begin(); it != r.inMemory.end(); ++it)
            if (it->second == resource) {
                r.inMemory.erase(it);
                known = true;
                break;
            }
        if (!known) {
            r.lastError = resNotFound;
            return;
        }
        r.lastError = noErr;
    }
    DisposHandle(resource);
}

OSErr ResError(void) {
    Resources& r = resources();
    std::lock_guard guard(r.lock);
    return r.lastError;
}

}  // extern "C"

namespace toolbox {

Handle resource_in_memory(ResType type, int16_t id) {
    Resources& r = resources();
    std::lock_guard guard(r.lock);
    auto it = r.inMemory.find({type, id});
    return it == r.inMemory.end() ? nullptr : it->second;
}

bool open_resource_file(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot open the resource file: " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    ResourceMap parsed;
    if (!parse_resource_text(text.str(), path, &parsed, error)) return false;
    Resources& r = resources();
    std::lock_guard guard(r.lock);
    r.map = std::move(parsed);
    r.dispose_loaded();
    return true;
}

void close_resource_file() {
    Resources& r = resources();
    std::lock_guard guard(r.lock);
    r.map.clear();
    r.dispose_loaded();
}

void set_resource(ResType type, int16_t id, std::vector<uint8_t> data) {
    Resources& r = resources();
    std::lock_guard guard(r.lock);
    r.map[{type, id}] = ResourceData{"", std::move(data)};
    forget_loaded(r, {type, id});
}

void remove_resource(ResType type, int16_t id) {
    Resources& r = resources();
    std::lock_guard guard(r.lock);
    r.map.erase({type, id});
    forget_loaded(r, {type, id});
}

std::string resource_file_beside(const std::string& path) {
    std::filesystem::path p(path);
    std::string stem = p.stem().string();
    if (stem.rfind("lib", 0) == 0) stem = stem.substr(3);
    return (p.parent_path() / (stem + ".rsrc")).string();
}

}  // namespace toolbox
