// Text is drawn through the font module beside the toolbox library, which
// alone loads FreeType; without a usable module text is left out, the rest
// goes on, and one line says why.
#include <gtest/gtest.h>
#include <link.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "screen_fixture.h"

namespace {

namespace fs = std::filesystem;

bool loaded(const std::string& library) {
    struct Search {
        const std::string& library;
        bool found;
    } search{library, false};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_name &&
                std::string(info->dlpi_name).find(s->library) != std::string::npos)
                s->found = true;
            return 0;
        },
        &search);
    return search.found;
}

TEST_F(ScreenTest, TextIsDrawnWithinItsLineByTheFontModule) {
    GrafPtr saved = nullptr;
    GetPort(&saved);
    GrafPort port{};
    OpenPort(&port);
    Rect area{0, 0, 60, 200};
    EraseRect(&area);
    const unsigned char text[] = "\x06Ondule";
    constexpr int kLeft = 10, kBaseline = 30;
    MoveTo(kLeft, kBaseline);
    DrawString(text);
    FontInfo info{};
    GetFontInfo(&info);
    const int right = kLeft + StringWidth(text);
    int inside = 0, outside = 0;
    for (int v = area.top; v < area.bottom; ++v)
        for (int h = area.left; h < area.right; ++h) {
            if (!black(h, v)) continue;
            const bool within = h >= kLeft && h < right && v >= kBaseline - info.ascent &&
                                v < kBaseline + info.descent;
            ++(within ? inside : outside);
        }
    EXPECT_GT(inside, 60);
    EXPECT_EQ(outside, 0);
    EXPECT_TRUE(loaded("/libtoolbox_font.so"));
    EXPECT_TRUE(loaded("/libfreetype.so"));
    ClosePort(&port);
    SetPort(saved);
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A folder of its own holding the probe and a copy of the toolbox library,
// so that what lies beside the copy is the test's to choose.
class ProbeFolder {
   public:
    ProbeFolder() {
        std::string pattern = (fs::temp_directory_path() / "font_module_XXXXXX").string();
        folder_ = mkdtemp(pattern.data());
        fs::copy_file(TEXT_PROBE, folder_ / "text_probe");
        fs::copy_file(TOOLBOX_LIBRARY, folder_ / "libtoolbox.so");
    }
    ~ProbeFolder() { fs::remove_all(folder_); }
    const fs::path& path() const { return folder_; }
    fs::path module() const { return folder_ / "libtoolbox_font.so"; }

    struct Run {
        int status;
        int pixelsSet;
        std::string err;
    };
    Run run() const {
        const fs::path out = folder_ / "out.txt", err = folder_ / "err.txt";
        const int status = std::system(((folder_ / "text_probe").string() + " > " + out.string() +
                                        " 2> " + err.string() + " < /dev/null")
                                           .c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::atoi(read_text(out).c_str()),
                read_text(err)};
    }

   private:
    fs::path folder_;
};

struct ModuleCase {
    const char* name;
    // Puts what lies beside the library under the module's name, if anything.
    std::function<void(const fs::path& module)> place;
    const char* reason;  // what the one line says after the module's path; null: text is drawn
};

const ModuleCase kModuleCases[] = {
    {"beside_the_library", [](const fs::path& m) { fs::copy_file(FONT_MODULE, m); }, nullptr},
    {"missing", [](const fs::path&) {},
     "cannot open shared object file: No such file or directory"},
    {"not_a_library",
     [](const fs::path& m) {
         std::ofstream(m) << std::string(256, 'x');  // longer than a library's header
     },
     "invalid ELF header"},
    {"a_library_without_the_table", [](const fs::path& m) { fs::copy_file(OTHER_MODULE, m); },
     "undefined symbol: toolbox_font_module_table"},
};

void PrintTo(const ModuleCase& c, std::ostream* os) { *os << c.name; }

class FontModuleBesideTheLibrary : public ::testing::TestWithParam<ModuleCase> {};

TEST_P(FontModuleBesideTheLibrary, DrawsTextOrSaysOnceWhyItCannot) {
    const ModuleCase& c = GetParam();
    ProbeFolder folder;
    c.place(folder.module());
    const ProbeFolder::Run r = folder.run();
    ASSERT_EQ(r.status, 0) << r.err;
    if (!c.reason) {
        EXPECT_EQ(r.err, "");
        EXPECT_GT(r.pixelsSet, 200);
        return;
    }
    // Three fonts were asked for, and the line comes once.
    EXPECT_EQ(r.err, "toolbox: cannot load the font module " + folder.module().string() + ": " +
                         folder.module().string() + ": " + c.reason + "; text will not be drawn\n");
    EXPECT_EQ(r.pixelsSet, 0);
}

INSTANTIATE_TEST_SUITE_P(FontModule, FontModuleBesideTheLibrary, ::testing::ValuesIn(kModuleCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
