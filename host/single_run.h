// One image through the whole command: decode, filter, encode, rename.
#pragma once

#include <string>

#include "cli_options.h"
#include "plugin_loader.h"

namespace ondule {

struct RunContext {
    const LoadedPlugin* plugin;
    unsigned threads;  // for the pixel work of one image
    bool showProgress;
};

// Filters input into output; throws Failure, UsageError or Cancelled.
void filter_file(const Options& options, const std::string& input, const std::string& output,
                 const RunContext& context);

// The same, with the outcome told on stderr and turned into an exit status.
int filter_image_reporting(const Options& options, const std::string& input,
                           const std::string& output, const RunContext& context);

// Throws UsageError when output is input under any name: the same path, a
// path with dots, a link to it or a hard link.
void refuse_output_naming_input(const std::string& input, const std::string& output);

// One line on stderr, prefixed with the command's name.
void report(const std::string& message);

}  // namespace ondule
