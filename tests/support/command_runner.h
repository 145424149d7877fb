// Runs the built `ondule` command as a user would, with no terminal and no
// standard input.
#pragma once

#include <sys/types.h>
#include <optional>
#include <string>
#include <vector>

namespace ondule_test {

struct CommandResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

CommandResult run_ondule(const std::vector<std::string>& args);
// The same with the process's file size limited to maxBytes, as a full
// disk would limit it, and SIGXFSZ left to end the process as it does by
// default.
CommandResult run_ondule_with_file_limit(const std::vector<std::string>& args, long maxBytes);
// The same with the process's address space limited to maxBytes, as
// `ulimit -v` limits it.
CommandResult run_ondule_with_address_space_limit(const std::vector<std::string>& args,
                                                  long maxBytes);

// The command's standard streams where a test sets them: bytes fed to its
// standard input through a pipe (else /dev/null), its standard output a
// pipe whose reader has gone, or a descriptor of the test's (a terminal);
// else a pipe read into CommandResult::out.
struct Streams {
    std::optional<std::string> input;
    bool outputReaderGone = false;
    int outputFd = -1;
};
CommandResult run_ondule_with_streams(const std::vector<std::string>& args, const Streams& streams);

// A run in the background, for tests that signal it.
struct RunningCommand {
    pid_t pid = -1;
    int errFd = -1;
};
RunningCommand start_ondule(const std::vector<std::string>& args);
CommandResult wait_for(RunningCommand& command);

// Files in folder, dot files included.
std::vector<std::string> list_folder(const std::string& folder);

class TempFolder {
   public:
    TempFolder();
    ~TempFolder();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

   private:
    std::string path_;
};

bool file_exists(const std::string& path);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

}  // namespace ondule_test
