/*
 * Starts the command under test in a child process, collects what it prints and turns its end into
 * one status number. Every way of running it goes through spawn, which sets up pipes, signals and
 * limits between fork and exec; drain then reads a pipe to its end, and wait_status reaps the
 * child, in that order. A background run splits this in two, start_ondule and later wait_for. The
 * rest is small help with temporary folders and whole files.
 */
#include "command_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ondule_test {

namespace {

// Reads until every write end of the pipe is closed, normally when the command exits, and closes
// fd itself. An interrupted read is tried again; another error ends the text like an end of file.
std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) text.append(buffer, size_t(n));
    close(fd);
    return text;
}

// Limits of the process; 0 leaves one as it is.
struct Limits {
    long fileBytes = 0;
    long addressSpaceBytes = 0;
};

struct Spawned {
    pid_t pid;
    int outFd, errFd;
    int inFd = -1;  // the write end of the child's standard input, when it is a pipe
};

// The caller takes over the descriptors in the result and must reap the pid. A descriptor given as
// streams.outputFd stays the caller's; the output pipe is then still made, but nothing is written
// to it and it drains as empty text.
Spawned spawn(const std::vector<std::string>& args, Limits limits, const Streams& streams = {}) {
    int out[2], err[2], in[2] = {-1, -1};
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
    if (streams.input && pipe(in) != 0) throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        const int stdinFd = streams.input ? in[0] : open("/dev/null", O_RDONLY);
        dup2(stdinFd, STDIN_FILENO);
        dup2(streams.outputFd >= 0 ? streams.outputFd : out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(out[0]);
        close(err[0]);
        // Otherwise the command would hold its own input open and never see its end.
        if (streams.input) close(in[1]);
        // The test ignores SIGPIPE for its own writes; the command must
        // start as a shell starts it.
        signal(SIGPIPE, SIG_DFL);
        if (limits.fileBytes > 0) {
            struct rlimit limit {
                rlim_t(limits.fileBytes), rlim_t(limits.fileBytes)
            };
            setrlimit(RLIMIT_FSIZE, &limit);
            // An ignored signal stays ignored across exec, so the default is set explicitly here.
            signal(SIGXFSZ, SIG_DFL);  // the command must ignore it itself
        }
        if (limits.addressSpaceBytes > 0) {
            struct rlimit limit {
                rlim_t(limits.addressSpaceBytes), rlim_t(limits.addressSpaceBytes)
            };
            setrlimit(RLIMIT_AS, &limit);
        }
        std::vector<char*> argv;
        static std::string command = ONDULE_COMMAND;
        argv.push_back(command.data());
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(command.c_str(), argv.data());
        // Reached only when exec fails. The status is the one a shell gives for a command not
        // found, and _exit keeps the child from flushing copies of the test's output buffers.
        _exit(127);
    }
    // While the parent held these write ends, drain would never reach an end of file.
    close(out[1]);
    close(err[1]);
    // With no reader left in the parent, a write fails once the command is gone instead of
    // blocking on a full pipe.
    if (streams.input) close(in[0]);
    if (streams.outputReaderGone) {
        close(out[0]);
        // Tells run_ondule_with_streams that there is nothing to drain.
        out[0] = -1;
    }
    return Spawned{pid, out[0], err[0], in[1]};
}

// An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 137.
int wait_status(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

CommandResult run(const std::vector<std::string>& args, Limits limits) {
    Spawned s = spawn(args, limits);
    CommandResult result;
    // One pipe after the other: what the command prints is far below a
    // pipe's capacity.
    result.out = drain(s.outFd);
    result.err = drain(s.errFd);
    result.status = wait_status(s.pid);
    return result;
}

}  // namespace

CommandResult run_ondule(const std::vector<std::string>& args) { return run(args, {}); }

// Input is fed from a thread of its own, because an input larger than the pipe would block the
// test while the command waits for its output to be read. SIGPIPE stays ignored in the test
// process afterwards.
CommandResult run_ondule_with_streams(const std::vector<std::string>& args,
                                      const Streams& streams) {
    // A command that stops reading its input early must not end the test.
    signal(SIGPIPE, SIG_IGN);
    Spawned s = spawn(args, {}, streams);
    std::thread feeder;
    if (s.inFd >= 0)
        feeder = std::thread([&] {
            const std::string& bytes = *streams.input;
            for (size_t at = 0; at < bytes.size();) {
                const ssize_t n = write(s.inFd, bytes.data() + at, bytes.size() - at);
                if (n < 0 && errno == EINTR) continue;
                // The command has stopped reading; what is left of the input is dropped.
                if (n <= 0) break;
                at += size_t(n);
            }
            // Gives the command the end of its input, at once when the input is an empty string.
            close(s.inFd);
        });
    CommandResult result;
    if (s.outFd >= 0) result.out = drain(s.outFd);
    result.err = drain(s.errFd);
    result.status = wait_status(s.pid);
    // The thread refers to s and streams, so it must end before this function returns.
    if (feeder.joinable()) feeder.join();
    return result;
}

CommandResult run_ondule_with_file_limit(const std::vector<std::string>& args, long maxBytes) {
    return run(args, Limits{maxBytes, 0});
}

CommandResult run_ondule_with_address_space_limit(const std::vector<std::string>& args,
                                                  long maxBytes) {
    return run(args, Limits{0, maxBytes});
}

RunningCommand start_ondule(const std::vector<std::string>& args) {
    Spawned s = spawn(args, {});
    close(s.outFd);
    return RunningCommand{s.pid, s.errFd};
}

// To be called once per started command: it closes errFd and reaps the pid. The out text stays
// empty, since start_ondule has closed that pipe.
CommandResult wait_for(RunningCommand& command) {
    CommandResult result;
    result.err = drain(command.errFd);
    result.status = wait_status(command.pid);
    return result;
}

// Subfolders are listed too, and the order is unspecified, so comparisons need sorted names.
std::vector<std::string> list_folder(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

TempFolder::TempFolder() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/ondule-test-XXXXXX";
    // mkdtemp replaces the X characters in place, which makes pattern the real path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // The overload with an error code reports failure without throwing, as a destructor must not
    // throw.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A file that cannot be opened reads as empty, just like an empty one; file_exists tells them
// apart.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

}  // namespace ondule_test
