// Runs the plug-in over one image: fills the host record, drives the
// phases and answers the services.
#pragma once

#include <cstdint>
#include <string>

#include "edge_policy.h"
#include "filter_parameters.h"
#include "image.h"
#include "plugin_loader.h"
#include "progress_sink.h"
#include "row_gate.h"

namespace ondule {

// What a run with a dialog adds to the phases: the user's last settings
// before the command line's, the Parameters phase with the host's own
// windows kept alive while the dialog is up, and progress on the screen.
class Interaction {
   public:
    virtual ~Interaction() = default;
    // Before the command line's values are written into the block.
    virtual void seed(ParamBlock& block) = 0;
    // Gets the events of the host's windows while the plug-in's dialog is up.
    virtual EventProc event_routine() = 0;
    virtual void progress(int32_t done, int32_t total) = 0;
    // After a whole successful run: the values the user confirmed.
    virtual void confirmed(const ParamBlock& block) = 0;
};

struct FilterJob {
    const Image* source = nullptr;
    Image* output = nullptr;      // same size and kind; pixels outside area already set
    const Image* mask = nullptr;  // greyscale, the source's size; may be null
    Rect area{};                  // in image coordinates, inside the image
    FilterSettings settings;
    int16_t interpolation = kDefaultInterpolation;
    EdgePolicy edge = kDefaultEdge;
    // Copies of the plug-in that map and resample tiles side by side, the
    // calling thread's included; no more than there are tiles.
    unsigned threads = 1;
    // The source's rows as the decoder finishes them; null when all are there.
    RowGate* sourceRows = nullptr;
    // Told the output rows that are final, top down, as tiles complete.
    RowGate* rowsFinished = nullptr;
    Interaction* interaction = nullptr;  // with --dialog
};

struct FilterResult {
    int16_t code = 0;           // the first non-zero result of a phase
    bool alertShown = false;    // the plug-in told the user itself
    std::string hostFault;      // the plug-in asked for something impossible
    bool sourceFailed = false;  // the decoder stopped before rows the filter needed
    double seconds = 0;         // Prepare to Finish

    // Every phase succeeded on the whole source: the output is the filter's.
    bool ok() const { return code == 0 && hostFault.empty() && !sourceFailed; }
};

// Plain words for a plug-in result.
std::string describe_result(int16_t code);

// Runs the plug-in over the job's area; an amount of 0 without a dialog
// copies the area as it is, which the plug-in would not give back exactly.
// The Parameters phase and the dialogs run on the first copy alone, on the
// calling thread, which alone shows progress; the others start from the
// values it confirmed.
FilterResult run_plugin(const LoadedPlugin& plugin, const FilterJob& job, ProgressSink& progress);

}  // namespace ondule
