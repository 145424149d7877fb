// The plug-in's boundary: one exported entry point, and every platform
// routine left for the loading process to supply.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "test_host.h"

namespace {

// Symbol names that `nm -D` lists with the given filter.
std::set<std::string> dynamic_symbols(const std::string& filter) {
    std::string command = "nm -D " + filter + " --format=posix '" + plugin_path() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    EXPECT_TRUE(pipe) << command;
    std::set<std::string> names;
    char line[512];
    while (pipe && fgets(line, sizeof line, pipe.get())) {
        std::istringstream fields(line);
        std::string name, type;
        fields >> name >> type;
        // Weak references of the C runtime are not ours.
        if (type == "w" || type == "v") continue;
        names.insert(name.substr(0, name.find('@')));
    }
    return names;
}

}  // namespace

TEST(PluginLibrary, ExportsOnlyMainEntry) {
    std::set<std::string> defined = dynamic_symbols("--defined-only");
    EXPECT_EQ(defined, std::set<std::string>{"main_entry"});
}

TEST(PluginLibrary, LeavesPlatformRoutinesUndefined) {
    std::set<std::string> undefined = dynamic_symbols("--undefined-only");
    for (const char* routine :
         {"NewPtr", "DisposPtr", "NewHandle", "HLock", "HUnlock", "GetResource", "ReleaseResource",
          "FixMul", "FixDiv", "FixRatio", "FracMul", "FracDiv", "FracSin", "FracCos", "GetCursor",
          "SetCursor", "StopAlert"})
        EXPECT_TRUE(undefined.count(routine)) << routine << " is not left to the host";
}
