// plug-in-ondule-ripple called from Script-Fu in gimp-console: what it makes
// of a layer, within a selection, must be what the command makes of the same
// pixels with the same parameters, area and mask.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "command_runner.h"
#include "gimp_runner.h"
#include "test_images.h"

using namespace ondule_test;

namespace {

struct Parameters {
    int amount, ridges, style, interpolation, edge;
};

const char* const kInterpolationNames[] = {"", "nearest", "bilinear", "bicubic"};
const char* const kEdgeNames[] = {"clamp", "mirror", "wrap"};

std::string call_ripple(const std::string& runMode, const std::string& drawable,
                        const Parameters& p) {
    std::ostringstream s;
    s << "(plug-in-ondule-ripple " << runMode << " image " << drawable << " " << p.amount << " "
      << p.ridges << " " << p.style << " " << p.interpolation << " " << p.edge << ")";
    return s.str();
}

// PNG with no gamma, time or comment chunks, keeping the colour of
// transparent pixels as the command does.
std::string export_png(const std::string& drawable, const std::string& path) {
    const std::string file = scheme_string(path);
    return "(file-png-save2 RUN-NONINTERACTIVE image " + drawable + " " + file + " " + file +
           " 0 9 0 0 0 0 0 0 1)";
}

std::string load_image(const std::string& path) {
    const std::string file = scheme_string(path);
    return "(image (car (gimp-file-load RUN-NONINTERACTIVE " + file + " " + file +
           "))) (layer (car (gimp-image-get-active-layer image)))";
}

std::vector<std::string> command_arguments(const Parameters& p) {
    return {"--quiet",
            "--amount",
            std::to_string(p.amount),
            "--ridges",
            std::to_string(p.ridges),
            "--style",
            std::to_string(p.style),
            "--interpolation",
            kInterpolationNames[p.interpolation],
            "--edge",
            kEdgeNames[p.edge]};
}

std::string area_argument(int x, int y, int w, int h) {
    return std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
           std::to_string(h);
}

// "same" or where the first sample differs, for the failure message.
std::string first_difference(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height || a.kind != b.kind || a.depth != b.depth)
        return "different shapes: " + std::to_string(a.width) + "x" + std::to_string(a.height) +
               " depth " + std::to_string(a.depth) + " planes " + std::to_string(a.planes()) +
               " against " + std::to_string(b.width) + "x" + std::to_string(b.height) + " depth " +
               std::to_string(b.depth) + " planes " + std::to_string(b.planes());
    const size_t sampleBytes = size_t(a.sample_bytes());
    for (size_t i = 0; i < a.byte_count(); i += sampleBytes) {
        if (std::memcmp(a.data() + i, b.data() + i, sampleBytes) == 0) continue;
        const size_t pixel = i / a.pixel_bytes();
        return std::to_string(differing_bytes(a, b)) + " bytes differ, the first at x " +
               std::to_string(pixel % size_t(a.width)) + " y " +
               std::to_string(pixel / size_t(a.width)) + " plane " +
               std::to_string((i % a.pixel_bytes()) / sampleBytes);
    }
    return "same";
}

// The selection's bounds as gimp-selection-bounds gives them, printed as
// "bounds X1 Y1 X2 Y2" for the test to read back.
const char* const kPrintSelectionBounds =
    "(let ((b (cdr (gimp-selection-bounds image)))) (gimp-message (string-append \"bounds \" "
    "(number->string (car b)) \" \" (number->string (cadr b)) \" \" (number->string (caddr b)) "
    "\" \" (number->string (cadddr b)))))";

bool read_bounds(const std::string& log, int* x1, int* y1, int* x2, int* y2) {
    const size_t at = log.find("bounds ");
    return at != std::string::npos &&
           std::sscanf(log.c_str() + at, "bounds %d %d %d %d", x1, y1, x2, y2) == 4;
}

enum class Selection { None, Rectangle, FeatheredEllipse, OffsetLayerWithTwoRectangles };

struct BridgeCase {
    const char* name;
    Image (*source)();
    Parameters parameters;
    Selection selection;
};

Image rgb8() { return pattern_image(96, 72, PixelKind::RGB, 3); }
Image rgba8() { return pattern_image(96, 72, PixelKind::RGBA, 4); }
Image grey8() { return pattern_image(96, 72, PixelKind::Gray, 5); }
Image rgb16() { return pattern_image16(96, 72, PixelKind::RGB, 6); }

// The rectangle every rectangle case selects, in image coordinates.
constexpr int kRectX = 20, kRectY = 10, kRectW = 50, kRectH = 40;
// The offset layer: the source's pixels at (kLayerX, kLayerY) in a larger
// image, with two rectangles selected, in the layer's coordinates: one
// inside it, one over its lower right corner.
constexpr int kLayerX = 50, kLayerY = 40, kCanvasW = 200, kCanvasH = 150;
struct LayerRect {
    int x, y, width, height;
};
constexpr LayerRect kInLayer{20, 10, 30, 25}, kOverLayersCorner{60, 35, 200, 200};

std::string select_rectangle(const std::string& operation, const LayerRect& r) {
    return "(gimp-image-select-rectangle image " + operation + " " + std::to_string(kLayerX + r.x) +
           " " + std::to_string(kLayerY + r.y) + " " + std::to_string(r.width) + " " +
           std::to_string(r.height) + ")";
}

const BridgeCase kCases[] = {
    {"rgb8", rgb8, {25, 5, 2, 3, 0}, Selection::None},
    {"rgba8", rgba8, {-40, 3, 0, 2, 1}, Selection::None},
    {"grey8", grey8, {60, 4, 1, 1, 2}, Selection::None},
    {"rgb16", rgb16, {30, 6, 0, 3, 1}, Selection::None},
    {"rectangle", rgb8, {-70, 8, 1, 3, 2}, Selection::Rectangle},
    {"feathered_ellipse", rgb8, {90, 3, 0, 2, 0}, Selection::FeatheredEllipse},
    {"offset_layer", rgba8, {45, 5, 2, 3, 1}, Selection::OffsetLayerWithTwoRectangles},
};

void PrintTo(const BridgeCase& c, std::ostream* os) { *os << c.name; }

class GimpBridge : public ::testing::TestWithParam<BridgeCase> {
   protected:
    void SetUp() override {
        if (!gimp_installed()) GTEST_SKIP() << "gimp-console-2.10 is not installed";
    }
    GimpFolder gimp_;
};

// The files of one case.
struct CaseFiles {
    std::string input, fromGimp, fromCommand, mask;
};

// The script around the filter's call: what binds `image` and `layer`,
// what selects before the call, what exports after it.
struct CaseScript {
    std::string bindings, setup, after;
};

CaseScript script_for(Selection selection, const CaseFiles& files) {
    CaseScript script{load_image(files.input), "", ""};
    switch (selection) {
        case Selection::None: break;
        case Selection::Rectangle:
            script.setup = "(gimp-image-select-rectangle image CHANNEL-OP-REPLACE " +
                           std::to_string(kRectX) + " " + std::to_string(kRectY) + " " +
                           std::to_string(kRectW) + " " + std::to_string(kRectH) + ")";
            break;
        case Selection::FeatheredEllipse:
            script.setup =
                "(gimp-image-select-ellipse image CHANNEL-OP-REPLACE 24 16 48 40)"
                "(gimp-selection-feather image 12)";
            // An 8-bit image keeps its selection with the sRGB curve; the
            // selection's values themselves, the weights GIMP blends with, are
            // linear. The bounds and the values are read after the filter, which
            // must have put the selection back as it was.
            script.after = "(gimp-image-convert-precision image PRECISION-U8-LINEAR)" +
                           export_png("(car (gimp-image-get-selection image))", files.mask) +
                           kPrintSelectionBounds;
            break;
        case Selection::OffsetLayerWithTwoRectangles:
            script.bindings =
                "(image (car (gimp-image-new " + std::to_string(kCanvasW) + " " +
                std::to_string(kCanvasH) +
                " RGB))) (layer (car (gimp-file-load-layer RUN-NONINTERACTIVE image " +
                scheme_string(files.input) + ")))";
            script.setup =
                "(gimp-image-insert-layer image layer 0 0)(gimp-layer-set-offsets layer " +
                std::to_string(kLayerX) + " " + std::to_string(kLayerY) + ")" +
                select_rectangle("CHANNEL-OP-REPLACE", kInLayer) +
                select_rectangle("CHANNEL-OP-ADD", kOverLayersCorner);
            break;
    }
    return script;
}

// The command's --area and --mask for what GIMP had selected; an empty
// list when the run's log lacks what they need.
std::vector<std::string> area_and_mask(Selection selection, const Image& source,
                                       const CaseFiles& files, const GimpRun& run) {
    switch (selection) {
        case Selection::None: return {};
        case Selection::Rectangle: return {"--area", area_argument(kRectX, kRectY, kRectW, kRectH)};
        case Selection::FeatheredEllipse: {
            int x1, y1, x2, y2;
            if (!read_bounds(run.log, &x1, &y1, &x2, &y2) || !file_exists(files.mask)) return {};
            return {"--area", area_argument(x1, y1, x2 - x1, y2 - y1), "--mask", files.mask};
        }
        case Selection::OffsetLayerWithTwoRectangles: {
            // Within the layer: the bounds of both rectangles, the second one
            // cut at the layer's edges, and a mask that is neither all on nor
            // all off.
            Image mask = constant_image(source.width, source.height, PixelKind::Gray, 0);
            for (const LayerRect& r : {kInLayer, kOverLayersCorner})
                for (int row = r.y; row < std::min(r.y + r.height, source.height); ++row)
                    for (int column = r.x; column < std::min(r.x + r.width, source.width); ++column)
                        mask.row(row)[column] = 255;
            write_image(mask, files.mask);
            return {"--area",
                    area_argument(kInLayer.x, kInLayer.y, source.width - kInLayer.x,
                                  source.height - kInLayer.y),
                    "--mask", files.mask};
        }
    }
    return {};
}

TEST_P(GimpBridge, GivesTheCommandsPixels) {
    const BridgeCase& c = GetParam();
    const CaseFiles files{gimp_.file("in.png"), gimp_.file("gimp.png"), gimp_.file("command.png"),
                          gimp_.file("mask.png")};
    const Image source = c.source();
    write_image(source, files.input);

    const CaseScript script = script_for(c.selection, files);
    const GimpRun run = gimp_.run_batch({"(let* (" + script.bindings + ") " + script.setup +
                                         call_ripple("RUN-NONINTERACTIVE", "layer", c.parameters) +
                                         export_png("layer", files.fromGimp) + script.after + ")"});
    ASSERT_FALSE(run.reported_error()) << run.why();
    ASSERT_TRUE(file_exists(files.fromGimp)) << run.why();

    std::vector<std::string> args = command_arguments(c.parameters);
    const std::vector<std::string> selected = area_and_mask(c.selection, source, files, run);
    ASSERT_EQ(selected.empty(), c.selection == Selection::None) << run.why();
    args.insert(args.end(), selected.begin(), selected.end());
    args.insert(args.end(), {files.input, files.fromCommand});
    const CommandResult command = run_ondule(args);
    ASSERT_EQ(command.status, 0) << command.err;

    const Image fromGimp = read_image(files.fromGimp);
    EXPECT_EQ(first_difference(fromGimp, read_image(files.fromCommand)), "same") << run.log;
    EXPECT_FALSE(same_pixels(fromGimp, source)) << "the layer was left as it was";
}

INSTANTIATE_TEST_SUITE_P(Layers, GimpBridge, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

class GimpBridgeCalls : public ::testing::Test {
   protected:
    void SetUp() override {
        if (!gimp_installed()) GTEST_SKIP() << "gimp-console-2.10 is not installed";
        write_image(rgb8(), gimp_.file("in.png"));
    }
    // The log of the batch command `name`: from its marker to the next one.
    static std::string part_of(const std::string& log, const std::string& name) {
        const std::string marker = "case " + name + ";";
        const size_t from = log.find(marker);
        if (from == std::string::npos) return "";
        const size_t to = log.find("case ", from + marker.size());
        return log.substr(from, to == std::string::npos ? std::string::npos : to - from);
    }
    static std::string marked(const std::string& name, const std::string& body) {
        return "(begin (gimp-message \"case " + name + ";\") " + body + ")";
    }
    GimpFolder gimp_;
};

// Script-Fu's words for a procedure that returned a calling error; an
// execution error is "Procedure execution of NAME failed: ".
const char* const kCallingError =
    "Procedure execution of plug-in-ondule-ripple failed on invalid input arguments: ";

// The layer of the image loaded last, from an earlier batch command.
const char* const kLastLoadedLayer =
    "(image (vector-ref (cadr (gimp-image-list)) 0)) "
    "(layer (car (gimp-image-get-active-layer image)))";

// Each argument past either end of its range, in one GIMP session: a
// calling error that names the argument, and the layer stays as it was.
TEST_F(GimpBridgeCalls, AnArgumentOutOfItsRangeIsACallingErrorNamingIt) {
    struct OutOfRange {
        const char* argument;
        Parameters parameters;
    };
    const OutOfRange cases[] = {
        {"amount", {101, 5, 2, 3, 0}},       {"amount", {-101, 5, 2, 3, 0}},
        {"ridges", {10, 0, 2, 3, 0}},        {"ridges", {10, 21, 2, 3, 0}},
        {"style", {10, 5, 3, 3, 0}},         {"style", {10, 5, -1, 3, 0}},
        {"interpolation", {10, 5, 2, 0, 0}}, {"interpolation", {10, 5, 2, 4, 0}},
        {"edge", {10, 5, 2, 3, 3}},          {"edge", {10, 5, 2, 3, -1}},
    };
    // The failed call ends its batch command; the next one exports the layer.
    std::vector<std::string> batch;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string out = gimp_.file("out" + std::to_string(i) + ".png");
        batch.push_back(marked(std::to_string(i),
                               "(let* (" + load_image(gimp_.file("in.png")) + ") " +
                                   call_ripple("RUN-NONINTERACTIVE", "layer", cases[i].parameters) +
                                   ")"));
        batch.push_back("(let* (" + std::string(kLastLoadedLayer) + ") " +
                        export_png("layer", out) + ")");
    }
    const GimpRun run = gimp_.run_batch(batch);
    ASSERT_TRUE(run.finished) << run.why();
    const Image input = read_image(gimp_.file("in.png"));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::to_string(i) + ": " + cases[i].argument);
        const std::string part = part_of(run.log, std::to_string(i));
        ASSERT_FALSE(part.empty()) << run.why();
        EXPECT_NE(part.find(kCallingError + std::string(cases[i].argument) + " "),
                  std::string::npos)
            << part;
        const std::string out = gimp_.file("out" + std::to_string(i) + ".png");
        ASSERT_TRUE(file_exists(out)) << part;
        EXPECT_TRUE(same_pixels(read_image(out), input)) << part;
    }
}

// A text layer and a layer group are refused with a message; GIMP and the
// bridge go on (the image after them is filtered).
TEST_F(GimpBridgeCalls, TextAndGroupLayersAreRefused) {
    const Parameters p{20, 5, 2, 3, 0};
    const std::string text =
        "(let* ((image (car (gimp-image-new 96 72 RGB))) (text (car (gimp-text-layer-new image "
        "\"Ondule\" \"Sans\" 24 0)))) (gimp-image-insert-layer image text 0 0) " +
        call_ripple("RUN-NONINTERACTIVE", "text", p) + ")";
    const std::string group =
        "(let* ((image (car (gimp-image-new 96 72 RGB))) (group (car (gimp-layer-group-new "
        "image))) (inside (car (gimp-layer-new image 96 72 RGB-IMAGE \"inside\" 100 "
        "LAYER-MODE-NORMAL)))) (gimp-image-insert-layer image group 0 0) "
        "(gimp-image-insert-layer image inside group 0) " +
        call_ripple("RUN-NONINTERACTIVE", "group", p) + ")";
    const std::string after = "(let* (" + load_image(gimp_.file("in.png")) + ") " +
                              call_ripple("RUN-NONINTERACTIVE", "layer", p) +
                              export_png("layer", gimp_.file("after.png")) + ")";
    const GimpRun run = gimp_.run_batch(
        {marked("text", text), marked("group", group), marked("after", after)}, true);
    ASSERT_TRUE(run.finished) << run.why();
    const std::string textPart = part_of(run.log, "text"), groupPart = part_of(run.log, "group");
    EXPECT_NE(textPart.find("execution error"), std::string::npos) << run.log;
    EXPECT_NE(textPart.find("text layer"), std::string::npos) << run.log;
    EXPECT_NE(groupPart.find("execution error"), std::string::npos) << run.log;
    EXPECT_NE(groupPart.find("group"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("crashed"), std::string::npos) << run.log;
    const std::string afterPart = part_of(run.log, "after");
    EXPECT_EQ(afterPart.find("rror"), std::string::npos) << run.log;
    EXPECT_TRUE(file_exists(gimp_.file("after.png"))) << run.log;
}

// The bridge copied without the plug-in beside it: every call is an
// execution error that says, as the command would, which file could not be
// loaded and why; the bridge itself does not crash.
TEST(GimpBridgeInstall, APlugInThatCannotBeLoadedIsAnExecutionErrorSayingWhy) {
    if (!gimp_installed()) GTEST_SKIP() << "gimp-console-2.10 is not installed";
    GimpFolder gimp(false);
    const std::filesystem::path built = std::filesystem::path(ONDULE_RIPPLE).parent_path();
    for (const char* file : {"ondule-ripple", "libtoolbox.so"})
        std::filesystem::copy_file(built / file, gimp.plugin_folder() + "/" + file);
    write_image(rgb8(), gimp.file("in.png"));
    const GimpRun run = gimp.run_batch(
        {"(let* (" + load_image(gimp.file("in.png")) + ") " +
         call_ripple("RUN-NONINTERACTIVE", "layer", Parameters{20, 5, 2, 3, 0}) + ")"});
    ASSERT_TRUE(run.finished) << run.why();
    const size_t said = run.log.find("Procedure execution of plug-in-ondule-ripple failed: ");
    ASSERT_NE(said, std::string::npos) << run.log;
    EXPECT_NE(
        run.log.find("libondule.so: cannot load the plug-in: No such file or directory", said),
        std::string::npos)
        << run.log;
    EXPECT_EQ(run.log.find("crashed"), std::string::npos) << run.log;
}

// RUN-WITH-LAST-VALS after a non-interactive run uses that run's
// parameters, whatever arguments it is given, in a new process of its own.
TEST_F(GimpBridgeCalls, LastValuesAreTheLastRunsParameters) {
    const Parameters first{-35, 7, 1, 2, 1}, ignored{10, 5, 2, 3, 0};
    const std::string input = gimp_.file("in.png");
    const std::string script = "(let* (" + load_image(input) + ") " +
                               call_ripple("RUN-NONINTERACTIVE", "layer", first) +
                               export_png("layer", gimp_.file("first.png")) + ")";
    const std::string again = "(let* (" + load_image(input) + ") " +
                              call_ripple("RUN-WITH-LAST-VALS", "layer", ignored) +
                              export_png("layer", gimp_.file("again.png")) + ")";
    const GimpRun run = gimp_.run_batch({script, again});
    ASSERT_FALSE(run.reported_error()) << run.why();
    ASSERT_TRUE(file_exists(gimp_.file("again.png"))) << run.why();

    std::vector<std::string> args = command_arguments(first);
    args.insert(args.end(), {input, gimp_.file("command.png")});
    const CommandResult command = run_ondule(args);
    ASSERT_EQ(command.status, 0) << command.err;
    const Image expected = read_image(gimp_.file("command.png"));
    EXPECT_EQ(first_difference(read_image(gimp_.file("first.png")), expected), "same");
    EXPECT_EQ(first_difference(read_image(gimp_.file("again.png")), expected), "same");
}

}  // namespace
