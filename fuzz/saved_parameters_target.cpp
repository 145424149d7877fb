// The saved parameter block: the bytes as the file a dialog saved, read as
// the command reads it and handed to the plug-in for a run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_host.h"
#include "saved_parameters.h"

namespace {

// A configuration folder of the process's own in $TMPDIR, removed at exit.
// Kept in a plain array: a string could be destroyed before the handler
// runs.
char configFolder[4096];

void remove_config_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(configFolder, ignored);
}

const std::string& saved_file() {
    static const std::string path = [] {
        const char* folder = std::getenv("TMPDIR");
        std::snprintf(configFolder, sizeof configFolder, "%s/ondule-fuzz-config-XXXXXX",
                      folder && *folder ? folder : "/tmp");
        if (!mkdtemp(configFolder)) std::abort();
        std::atexit(remove_config_folder);
        setenv("XDG_CONFIG_HOME", configFolder, 1);
        std::filesystem::create_directories(std::string(configFolder) + "/ondule");
        return ondule::saved_parameters_path();
    }();
    return path;
}

// A fixed host: an RGB image with the whole area filtered.
const uint8_t kHostFields[] = {3, 3, 4, 4, 52, 52, 0, 0, 0, 0, 0, 1, 0, 2, 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(saved_file().c_str(), "wb");
    if (!file) std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    std::string why;
    const std::optional<ParamBlock> saved = ondule::load_saved_parameters(&why);
    if (!saved) {
        if (why.empty()) std::abort();  // a file was there: it says why it is not used
        return 0;
    }
    FuzzInput fields(kHostFields, sizeof kHostFields);
    FuzzHost host(fields);
    if (host.about() != 0 || !host.params()) return 0;
    *host.params() = *saved;
    host.run();
    return 0;
}
