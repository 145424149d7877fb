// ondule: filters image files with the Ondule plug-in.
#include "batch.h"
#include "cancellation.h"
#include "cli_options.h"
#include "decode_limits.h"
#include "errors.h"
#include "progress_bar.h"
#include "single_run.h"

using namespace ondule;

namespace {

int run_one(const Options& options) {
    // With stderr sent to a file or a pipe there is no progress bar.
    const bool progress = !options.quiet && ProgressBar::stderr_is_terminal();
    return run_one_image(options, options.inputs.front(), options.output,
                         threads_per_image(options, 1), progress);
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine commandLine = parse_command_line(argc, argv);
    // Without options the run ends here, with the status the parser chose.
    if (!commandLine.options) return commandLine.exitStatus;
    cancellation::install_handlers();
    const Options& options = *commandLine.options;
    // Set before either kind of run starts; 0 leaves the budget as it is.
    if (options.maxMemory) set_memory_budget(options.maxMemory);
    return options.batch() ? run_batch(options) : run_one(options);
}
