// Opens the window backend from its module, which lies beside this library
// (in the build folder and installed alike), on the first window only.
#include <dlfcn.h>

#include <string>

#include "backend.h"

namespace toolbox {
namespace {

constexpr const char* kWindowModule = "libtoolbox_window.so";

using OpenWindow = Backend* (*)(int width, int height, int scale, const std::string& title,
                                std::string* error);

// The folder of the library this code is in, with its trailing slash.
std::string own_folder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&make_window_backend), &info) || !info.dli_fname) return "";
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

OpenWindow load_window_module(std::string* error) {
    static OpenWindow open = nullptr;
    static std::string failure;
    if (open || !failure.empty()) {
        if (!open) *error = failure;
        return open;
    }
    const std::string folder = own_folder();
    // Never a bare or relative name: that would make dlopen search the
    // library path or the current folder for code to run.
    if (folder.empty() || folder.front() != '/') {
        failure = "cannot find the folder of the toolbox library to load " +
                  std::string(kWindowModule) + " from";
        *error = failure;
        return nullptr;
    }
    const std::string path = folder + kWindowModule;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module) open = reinterpret_cast<OpenWindow>(dlsym(module, "toolbox_open_window"));
    if (!open) {
        const char* why = dlerror();
        failure = "cannot load the window backend " + path + (why ? std::string(": ") + why : "");
        *error = failure;
    }
    return open;
}

}  // namespace

bool window_backend_available() { return true; }

std::unique_ptr<Backend> make_window_backend(int width, int height, int scale,
                                             const std::string& title, std::string* error) {
    const OpenWindow open = load_window_module(error);
    if (!open) return nullptr;
    return std::unique_ptr<Backend>(open(width, height, scale, title, error));
}

}  // namespace toolbox
