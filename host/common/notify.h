// Remarks that do not stop a run, such as a 16-bit image read as 8-bit.
#pragma once

#include <functional>
#include <string>

namespace ondule {

using Notify = std::function<void(const std::string&)>;

}  // namespace ondule
