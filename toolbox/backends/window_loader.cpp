// Opens the window backend from its module beside this library, on the
// first window only.
#include <string>

#include "backend.h"
#include "module_beside.h"

namespace toolbox {
namespace {

using OpenWindow = Backend* (*)(int width, int height, int scale, const std::string& title,
                                std::string* error);

OpenWindow load_window_module(std::string* error) {
    static OpenWindow open = nullptr;
    static std::string failure;
    // A success leaves open set and a failure leaves its text, so the module is tried once and
    // later calls repeat that outcome.
    if (!open && failure.empty())
        open = reinterpret_cast<OpenWindow>(open_module_beside(
            "libtoolbox_window.so", "toolbox_open_window", "the window backend", &failure));
    if (!open) *error = failure;
    return open;
}

}  // namespace

// Says only that this build can try; loading the module or reaching a display may still fail in
// make_window_backend.
bool window_backend_available() { return true; }

std::unique_ptr<Backend> make_window_backend(int width, int height, int scale,
                                             const std::string& title, std::string* error) {
    const OpenWindow open = load_window_module(error);
    if (!open) return nullptr;
    // The module released ownership of this object, and its code stays mapped for the deletion
    // because nothing closes the module.
    return std::unique_ptr<Backend>(open(width, height, scale, title, error));
}

}  // namespace toolbox
