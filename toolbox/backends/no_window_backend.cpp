// A build without the window backend: the screen is headless only.
#include "backend.h"

namespace toolbox {

bool window_backend_available() { return false; }

std::unique_ptr<Backend> make_window_backend(int, int, int, const std::string&,
                                             std::string* error) {
    *error = "this build has no window (it was built with -DONDULE_WINDOW=OFF)";
    return nullptr;
}

}  // namespace toolbox
