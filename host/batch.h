// Many images, each filtered by a worker process of its own: the plug-in
// keeps its state in globals, so one process runs one image at a time.
#pragma once

#include "cli_options.h"

namespace ondule {

// The exit status of the whole batch: 1 if any image failed, 130 when
// cancelled.
int run_batch(const Options& options);

// The output path of one input of a batch.
std::string batch_output_path(const Options& options, const std::string& input);

}  // namespace ondule
