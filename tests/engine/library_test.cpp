// The plug-in's boundary: one exported entry point, and every platform
// routine left for the loading process to supply.
#include <dlfcn.h>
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

// Whether the C, C++ or maths library defines the name.
bool in_c_runtime(const std::string& name) {
    for (const char* library : {"libc.so.6", "libm.so.6", "libstdc++.so.6"}) {
        void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
        const bool found = handle && dlsym(handle, name.c_str());
        if (handle) dlclose(handle);
        if (found) return true;
    }
    return false;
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

TEST(PluginLibrary, CallsOnlyTheRoutinesItsPlatformInterfaceNames) {
    // The Toolbox routines the plug-in is written against, as its design
    // lists them Part by Part: a host that supplies exactly these must be
    // able to run every path, a failing one included.
    const std::set<std::string> interface = {
        // Memory Manager
        "NewPtr", "DisposPtr", "NewHandle", "HLock", "HUnlock", "HNoPurge", "HPurge", "MemError",
        // Resource Manager and cursors
        "GetResource", "ReleaseResource", "GetCursor", "SetCursor", "InitCursor",
        // QuickDraw
        "GetPort", "SetPort", "OpenPort", "ClosePort", "OffsetRect", "InsetRect", "RectRgn",
        "EraseRect", "FrameRect", "FrameRoundRect", "PenNormal", "PenSize", "MoveTo", "LineTo",
        "CopyBits",
        // Dialog, Control, Window and Event Managers, and the utilities
        "GetNewDialog", "DisposDialog", "DrawDialog", "ModalDialog", "GetDItem", "SetDItem",
        "GetIText", "SetIText", "SelIText", "StopAlert", "SetCtlValue", "HiliteControl",
        "ShowWindow", "FindWindow", "DragWindow", "GetGrayRgn", "EventAvail", "GetMouse",
        "StillDown", "Delay", "SysBeep", "TickCount", "NumToString", "StringToNum",
        // Fixed-point mathematics
        "FixMul", "FixDiv", "FixRatio", "FracMul", "FracDiv", "FracSin", "FracCos"};
    const std::string command = "nm -D --undefined-only --format=posix '" + plugin_path() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe) << command;
    char line[512];
    std::set<std::string> outside;
    while (fgets(line, sizeof line, pipe.get())) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        name = name.substr(0, name.find('@'));
        // Names with a leading underscore are the compiler's and the
        // runtimes' (a sanitizer's among them).
        if (name[0] == '_' || interface.count(name) || in_c_runtime(name)) continue;
        outside.insert(name);
    }
    std::string names;
    for (const std::string& name : outside) names += " " + name;
    EXPECT_TRUE(outside.empty()) << "not in the platform interface:" << names;
}
