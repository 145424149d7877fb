// One image through the whole command: decode, filter, encode, rename.
#pragma once

#include <string>

#include "cli_options.h"

namespace ondule {

// Loads the plug-in and filters input into output, the outcome told on
// stderr and turned into an exit status: the single run, and each worker
// process of a batch.
int run_one_image(const Options& options, const std::string& input, const std::string& output,
                  unsigned threads, bool showProgress);

// The threads for the pixel work of each of imagesAtOnce images filtered
// side by side: --threads, or the cores shared out among them.
unsigned threads_per_image(const Options& options, unsigned imagesAtOnce);

// Throws UsageError when output is input under any name: the same path, a
// path with dots, a link to it or a hard link.
void refuse_output_naming_input(const std::string& input, const std::string& output);

// One line on stderr, prefixed with the command's name.
void report(const std::string& message);

}  // namespace ondule
