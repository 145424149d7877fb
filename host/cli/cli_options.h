// The command line: what the user asked for, checked for form and range.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dialog_kind.h"
#include "edge_policy.h"
#include "filter_parameters.h"
#include "image_formats.h"

namespace ondule {

struct AreaOption {
    int x = 0, y = 0, width = 0, height = 0;
};

struct Options {
    std::vector<std::string> inputs;
    std::string output;     // one image
    std::string outputDir;  // a batch
    std::string format;     // the extension of a batch's outputs (empty keeps the input's), or
                            // of what standard output gets
    unsigned jobs = 1;
    unsigned threads = 0;  // pixel-work threads per image; 0: as many as cores (shared in a batch)
    FilterSettings settings;
    int16_t interpolation = kDefaultInterpolation;
    EdgePolicy edge = kDefaultEdge;
    std::optional<AreaOption> area;
    std::string mask;
    EncodeSettings encoding;
    bool noClobber = false;
    bool strip = false;
    bool quiet = false;
    bool timing = false;
    std::string plugin;      // empty: the one installed beside the command
    uint64_t maxMemory = 0;  // bytes a decoded image may take; 0: the physical memory
    DialogKind dialog = DialogKind::None;

    bool batch() const { return !outputDir.empty(); }
};

struct CommandLine {
    std::optional<Options> options;  // empty when the command is done (help, error)
    int exitStatus = 0;
};

CommandLine parse_command_line(int argc, char** argv);

}  // namespace ondule
