// The command line: the bytes split at NULs into arguments.
#include <fcntl.h>
#include <unistd.h>
#include <cstdint>
#include <string>
#include <vector>

#include "cli_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Help and errors are printed; keep them out of the fuzzer's log.
    static const bool quiet = [] {
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        return true;
    }();
    (void)quiet;
    std::vector<std::string> args{"ondule"};
    std::string current;
    for (size_t i = 0; i < size && args.size() < 40; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(char(data[i]));
        }
    }
    if (!current.empty()) args.push_back(current);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const ondule::CommandLine line = ondule::parse_command_line(int(args.size()), argv.data());
    if (!line.options && line.exitStatus != 0 && line.exitStatus != 2) __builtin_trap();
    if (line.options && line.options->inputs.empty()) __builtin_trap();
    return 0;
}
