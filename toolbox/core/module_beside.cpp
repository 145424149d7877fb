#include "module_beside.h"

#include <dlfcn.h>

namespace toolbox {
namespace {

// The folder of the library this code is in, with its trailing slash.
std::string own_folder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&open_module_beside), &info) || !info.dli_fname) return "";
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

}  // namespace

void* open_module_beside(const char* file, const char* entry, const char* what,
                         std::string* error) {
    const std::string folder = own_folder();
    // Never a bare or relative name: that would make dlopen search the
    // library path or the current folder for code to run.
    if (folder.empty() || folder.front() != '/') {
        *error =
            "cannot find the folder of the toolbox library to load " + std::string(file) + " from";
        return nullptr;
    }
    const std::string path = folder + file;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* symbol = module ? dlsym(module, entry) : nullptr;
    if (!symbol) {
        const char* why = dlerror();
        *error =
            "cannot load " + std::string(what) + " " + path + (why ? std::string(": ") + why : "");
    }
    return symbol;
}

}  // namespace toolbox
