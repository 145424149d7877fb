// The parameter block the user last confirmed in a dialog, kept between runs
// in the user's configuration folder.
#pragma once

#include <optional>
#include <string>

#include "host_record.h"

namespace ondule {

// $XDG_CONFIG_HOME/ondule/parameters, or ~/.config/ondule/parameters.
std::string saved_parameters_path();

// The saved block; empty when there is none or it cannot be used, with the
// reason in *why when there was a file.
std::optional<ParamBlock> load_saved_parameters(std::string* why);

// Saves the block, replacing the file whole; false with *why.
bool save_parameters(const ParamBlock& block, std::string* why);

}  // namespace ondule
