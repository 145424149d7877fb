/*
 * Filters each input in a forked child, with a limited number running at once. run_batch() first
 * checks the output folder and the output names, then alternates between filling the free worker
 * slots and waiting for one child to end; running maps each process id to its files. A failed
 * image is noted and the rest go on. Cancellation stops new starts and is passed on to the
 * children, which the loop still waits for before returning.
 */
#include "batch.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "cancellation.h"
#include "errors.h"
#include "image_formats.h"
#include "single_run.h"

namespace ondule {

namespace {

// Runs in the worker process.
[[noreturn]] void work_on(const Options& options, const std::string& input,
                          const std::string& output, unsigned threads) {
    const int status = run_one_image(options, input, output, threads, false);
    // _exit() skips the stdio buffers and the exit handlers copied from the parent, so the output
    // is flushed by hand.
    std::fflush(stderr);
    std::fflush(stdout);
    _exit(status);
}

struct Worker {
    std::string input;
    std::string output;
};

}  // namespace

std::string batch_output_path(const Options& options, const std::string& input) {
    std::filesystem::path name = file_name_of_input(input);
    // With format "webp", the file name photo.png becomes photo.webp: the text after the last dot
    // is replaced.
    if (!options.format.empty()) name.replace_extension(options.format);
    return options.outputDir + "/" + name.string();
}

int run_batch(const Options& options) {
    struct stat folder;
    if (stat(options.outputDir.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        const bool missing = errno == ENOENT;
        report("--output-dir " + options.outputDir +
               (missing ? ": no such folder" : ": not a folder"));
        return kExitUsage;
    }
    // A usage error, like the single run's, found before any image is written.
    for (const std::string& input : options.inputs) {
        try {
            refuse_output_naming_input(input, batch_output_path(options, input));
        } catch (const UsageError& e) {
            report(std::string(e.what()));
            return kExitUsage;
        }
    }
    // No more workers than inputs: 8 jobs for 3 images give 3, and the threads are shared out for
    // 3.
    const unsigned jobs = std::min<unsigned>(options.jobs, unsigned(options.inputs.size()));
    const unsigned threadsPerWorker = threads_per_image(options, jobs);

    std::map<pid_t, Worker> running;
    std::set<std::string> outputsTaken;
    size_t next = 0, finished = 0;
    bool anyFailed = false, forwarded = false;
    const size_t total = options.inputs.size();

    while (next < total || !running.empty()) {
        while (!cancellation::requested() && next < total && running.size() < jobs) {
            const std::string& input = options.inputs[next++];
            try {
                refuse_folder(input);
            } catch (const Failure& e) {
                report(e.what());
                anyFailed = true;
                continue;
            }
            const std::string output = batch_output_path(options, input);
            // Two workers must not write one file. With --format png, photo.jpg and photo.tif both
            // become photo.png, so the second is refused while the batch goes on.
            if (!outputsTaken.insert(output).second) {
                report(input + ": " + output + " is already the output of another input");
                anyFailed = true;
                continue;
            }
            // Text still buffered at the fork would exist in both processes and could be printed
            // twice.
            std::fflush(stderr);
            const pid_t pid = fork();
            if (pid < 0) {
                report(input + ": cannot start a worker process: " + std::strerror(errno));
                anyFailed = true;
                continue;
            }
            if (pid == 0) work_on(options, input, output, threadsPerWorker);
            running[pid] = Worker{input, output};
        }
        // After a cancellation next can stay below total, so this is what ends the loop; waitpid()
        // without children would fail at once, over and over.
        if (running.empty()) break;
        if (cancellation::requested() && !forwarded) {
            // Sent once only: on_signal() ends a process at its second stop request, and the
            // workers should get the chance to stop in order.
            for (const auto& [pid, worker] : running) kill(pid, cancellation::stop_signal());
            forwarded = true;
        }
        int status = 0;
        const pid_t pid = waitpid(-1, &status, 0);
        if (pid < 0) continue;  // interrupted by a signal: forward it, then wait again
        const auto it = running.find(pid);
        if (it == running.end()) continue;
        ++finished;
        const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == kExitSuccess;
        if (ok && !options.quiet)
            report("[" + std::to_string(finished) + "/" + std::to_string(total) + "] " +
                   it->second.input + " -> " + it->second.output);
        if (!ok) {
            anyFailed = true;
            if (WIFSIGNALED(status))
                report(it->second.input + ": the worker process ended by signal " +
                       std::to_string(WTERMSIG(status)));
        }
        running.erase(it);
    }
    // Cancellation outranks failure in the exit status, whatever anyFailed says.
    if (cancellation::requested()) {
        report(cancellation::describe());
        return cancellation::exit_status();
    }
    return anyFailed ? kExitFailure : kExitSuccess;
}

}  // namespace ondule
