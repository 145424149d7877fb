// The plug-in's instances in this process: each a copy with globals of its
// own, loaded from the bytes that were checked, whatever became of the file
// since; and any number of them gives the one instance's result, bit for
// bit, whatever the style, sampling, edges, planes, depth and mask.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <cstring>
#include <fstream>

#include "command_runner.h"
#include "plugin_run.h"
#include "progress_bar.h"
#include "test_images.h"
#include "toolbox_control/managers.h"

namespace ondule_test {
namespace {

using namespace ondule;

// Loaded at the first call and kept until the process ends, so the tests that use it share one set
// of instances.
const LoadedPlugin& plugin() {
    static const LoadedPlugin loaded = load_plugin(ONDULE_PLUGIN);
    return loaded;
}

// What Start asks of a host before it sets up its tiles.
void answer_services(int16_t selector, HostWord* word) {
    // Any other selector leaves the word as the caller set it.
    if (selector == kHostServiceQuery) *word = 1;
    if (selector == kHostServiceInterpMethod) *word = kInterpBilinear;
}

int16_t call(MainEntryProc entry, int16_t selector, HostRecord& record) {
    // Starts as a failure, so an entry point that never writes its result is not taken for a
    // success.
    int16_t result = -1;
    entry(selector, &record, nullptr, &result);
    return result;
}

// The other fields are zero. Rect runs top, left, bottom, right, hence height before width.
HostRecord record_for(int16_t width, int16_t height) {
    HostRecord record{};
    record.hostService = answer_services;
    record.planeCount = 3;
    record.colorMode = kColorModeRGB;
    record.areaRect = Rect{0, 0, height, width};
    return record;
}

TEST(PluginInstances, AreCopiesWithGlobalsOfTheirOwn) {
    const MainEntryProc a = plugin().instance(1), b = plugin().instance(2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Dl_info infoA{}, infoB{}, infoFirst{};
    // Unlike most calls of its kind, dladdr returns 0 on failure.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(a), &infoA), 0);
    ASSERT_NE(dladdr(reinterpret_cast<void*>(b), &infoB), 0);
    ASSERT_NE(dladdr(reinterpret_cast<void*>(plugin().entry), &infoFirst), 0);
    // Different load addresses mean separately mapped libraries, and so separate globals; opening
    // the same file twice would give back the mapping already there.
    EXPECT_NE(infoA.dli_fbase, infoB.dli_fbase);
    EXPECT_NE(infoA.dli_fbase, infoFirst.dli_fbase);
    EXPECT_STRNE(infoA.dli_fname, infoB.dli_fname);

    // The tile size Prepare fixes is a global that Start reads: prepared
    // one after the other, each still starts on tiles of its own area.
    HostRecord small = record_for(100, 60), large = record_for(900, 700);
    // Both are prepared before either starts. With shared globals the second Prepare would
    // overwrite what the first one left for its Start.
    for (auto [entry, record] : {std::pair{a, &small}, std::pair{b, &large}}) {
        ASSERT_EQ(call(entry, kSelectorAbout, *record), 0);
        ASSERT_EQ(call(entry, kSelectorPrepare, *record), 0);
    }
    ASSERT_EQ(call(a, kSelectorStart, small), 0);
    ASSERT_EQ(call(b, kSelectorStart, large), 0);
    // An area of 100 by 60 fits in one tile, so the first tile is the whole of it; 900 by 700 is
    // cut to a first tile of 256 by 256.
    EXPECT_EQ(small.dstRect.right, 100);
    EXPECT_EQ(small.dstRect.bottom, 60);
    EXPECT_EQ(large.dstRect.right, 256);
    EXPECT_EQ(large.dstRect.bottom, 256);
    for (auto [entry, record] : {std::pair{a, &small}, std::pair{b, &large}}) {
        // An expectation and not an assertion, so that the handle is still released when Finish
        // fails. The handle goes last, once the plug-in has had its final call with the record.
        EXPECT_EQ(call(entry, kSelectorFinish, *record), 0);
        DisposHandle(record->paramHandle);
    }
}

// Six tiles, the last column and band cut short.
constexpr int kWidth = 520, kHeight = 300;

// Runs the whole filter with a fixed amount of 35 and 4 ridges, so that results differ only by the
// arguments. A null mask means none. A failed run is reported, but the output is still returned
// for the caller to compare.
Image filtered(const LoadedPlugin& loaded, const Image& source, const Image* mask, const Rect& area,
               int16_t style, int16_t method, EdgePolicy edge, unsigned threads) {
    Image output = Image::allocate(source.width, source.height, source.kind, source.depth);
    // The output starts as a copy of the source, so pixels the filter leaves alone compare equal
    // between runs.
    std::memcpy(output.data(), source.data(), source.byte_count());
    FilterJob job;
    job.source = &source;
    job.output = &output;
    job.mask = mask;
    job.area = area;
    job.settings = FilterSettings{int16_t(35), int16_t(4), style};
    job.interpolation = method;
    job.edge = edge;
    job.threads = threads;
    ProgressBar progress(false, "");
    const FilterResult result = run_plugin(loaded, job, progress);
    EXPECT_TRUE(result.ok()) << describe_result(result.code) << " " << result.hostFault;
    return output;
}

TEST(PluginInstances, LoadTheBytesThatWereCheckedWhateverBecameOfTheFile) {
    TempFolder dir;
    const std::string installed = ONDULE_PLUGIN;
    // The test ruins the library file, so it works on a copy; the installed one is loaded by the
    // other tests. The resource file goes beside it, as in the installed folder.
    write_file(dir.file("libondule.so"), read_file(installed));
    write_file(dir.file("ondule.rsrc"),
               read_file(installed.substr(0, installed.find_last_of('/')) + "/ondule.rsrc"));
    const LoadedPlugin loaded = load_plugin(dir.file("libondule.so"));
    // Overwritten in place after the check.
    std::ofstream(dir.file("libondule.so"), std::ios::trunc) << "not a library any more";
    // The stream above was a temporary and is already closed, so the file on disk is now plain
    // text. These instances are first asked for after that, and can come only from what
    // load_plugin kept.
    for (size_t i = 1; i < 6; ++i) EXPECT_NE(loaded.instance(i), nullptr) << i;
    const Image source = pattern_image(kWidth, kHeight, PixelKind::RGB);
    const Rect all{0, 0, kHeight, kWidth};
    // Fifteen threads on the overwritten copy against one thread on the installed library: both
    // the surviving bytes and the extra instances must give the same pixels.
    EXPECT_TRUE(same_pixels(filtered(loaded, source, nullptr, all, 0, 2, EdgePolicy::Clamp, 15),
                            filtered(plugin(), source, nullptr, all, 0, 2, EdgePolicy::Clamp, 1)));
}

// Five kinds, two depths, three styles, three methods, three edges, with and without a mask: 540
// combinations, each filtered with 1, 2 and 15 threads, or 1620 runs.
TEST(PluginInstances, GiveTheOneInstanceResultOnAnyNumberOfThreads) {
    const Image mask = pattern_image(kWidth, kHeight, PixelKind::Gray, 7);
    // The inner area is 487 wide and 283 high and touches no border of the image, so its tiles
    // start and end away from those of the whole image.
    const Rect all{0, 0, kHeight, kWidth}, inner{7, 13, 290, 500};
    for (const PixelKind kind :
         {PixelKind::Gray, PixelKind::GrayAlpha, PixelKind::RGB, PixelKind::RGBA, PixelKind::CMYK})
        for (const int depth : {8, 16}) {
            const Image source = depth == 16 ? pattern_image16(kWidth, kHeight, kind)
                                             : pattern_image(kWidth, kHeight, kind);
            for (const int16_t style : {0, 1, 2})
                for (const int16_t method : {kInterpNearest, kInterpBilinear, kInterpBicubic})
                    for (const EdgePolicy edge :
                         {EdgePolicy::Clamp, EdgePolicy::Mirror, EdgePolicy::Wrap})
                        for (const Image* m : {static_cast<const Image*>(nullptr), &mask}) {
                            // The mask and the smaller area are tested together, never one without
                            // the other.
                            const Rect& area = m ? inner : all;
                            SCOPED_TRACE(std::string(name_of(kind)) + " " + std::to_string(depth) +
                                         "-bit, style " + std::to_string(style) + ", method " +
                                         std::to_string(method) + ", edge " +
                                         std::to_string(int(edge)) + (m ? ", masked area" : ""));
                            // The reference is made anew for each combination, by the same code
                            // with a single thread.
                            const Image one =
                                filtered(plugin(), source, m, area, style, method, edge, 1);
                            // Two threads have to share out the tiles; fifteen are more than the
                            // six tiles of the whole image.
                            for (const unsigned threads : {2u, 15u}) {
                                const Image many = filtered(plugin(), source, m, area, style,
                                                            method, edge, threads);
                                EXPECT_TRUE(same_pixels(many, one))
                                    << threads << " threads: " << differing_bytes(many, one)
                                    << " bytes differ";
                            }
                        }
        }
}

}  // namespace
}  // namespace ondule_test
