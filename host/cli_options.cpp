/*
 * Turns argv into a CommandLine in three steps. The CLI11 parser first fills the fields of Options
 * and some local variables, checking each value by itself. The locals are then converted to their
 * final types, and last come the rules that involve several options, which differ between a batch
 * and a single image. The options are handed over only when all of this succeeds; help, the
 * version and errors leave them empty and set just the exit status.
 */
#include "cli_options.h"

#include <CLI/CLI.hpp>
#include <thread>

#include "errors.h"
#include "host_record.h"

namespace ondule {

namespace {

// The two forms of the command, in place of the library's generic line.
class UsageFormatter : public CLI::Formatter {
   public:
    // Both arguments are ignored, so the command's name here is fixed, whatever name it was
    // started under.
    std::string make_usage(const CLI::App*, std::string) const override {
        return "\nUsage: ondule [options] INPUT OUTPUT\n       ondule [options] --output-dir DIR INPUT...\n";
    }
};

// The ranges and choices are in each option's own text.
CLI::Validator quiet(CLI::Validator validator) { return validator.description(""); }

// The numbers come from the same FilterParameter that the range check uses, so the help and the
// check agree.
std::string parameter_help(const FilterParameter& p) {
    return std::string(p.description) + " (" + std::to_string(p.minimum) + " to " + std::to_string(p.maximum) +
           ", default " + std::to_string(p.defaultValue) + ")";
}

std::string style_help() {
    std::string text = std::string(kStyleParameter.description) + ", default " + style_name(kStyleParameter.defaultValue) + ":";
    for (const StyleName& s : kStyleNames) text += "\n  " + std::string(s.name) + ": " + s.effect;
    return text;
}

std::optional<AreaSpec> parse_area(const std::string& text) {
    AreaSpec a;
    char tail;
    // The fifth conversion is there to fail: "0,0,64,64" converts four items and passes, while
    // "0,0,64,64px" also fills tail, converts five and is refused. Fewer than four numbers are
    // refused by the same test.
    if (std::sscanf(text.c_str(), "%d,%d,%d,%d%c", &a.x, &a.y, &a.width, &a.height, &tail) != 4) return std::nullopt;
    // An origin of 0 is allowed but an empty area is not. Whether the area lies inside the image
    // is not tested, since the image's size is not known here.
    if (a.x < 0 || a.y < 0 || a.width <= 0 || a.height <= 0) return std::nullopt;
    return a;
}

// Plain text, so a change to the formats or the exit statuses has to be made here by hand as well.
const char* kFooter =
    "\nINPUT is a PNG, JPEG or TIFF file (read by its content), or testcard: for the\n"
    "built-in test card. OUTPUT's extension picks the format: .png, .jpg/.jpeg,\n"
    ".tif/.tiff. OUTPUT is written whole or not at all; INPUT is never written.\n"
    "\nExit status: 0 success, 1 a run failed, 2 usage error, 130 cancelled (Ctrl-C).\n";

// The parser keeps references to amount, ridges and style and writes to them during parse(), so
// the caller's variables must live until then.
void add_filter_options(CLI::App& app, int& amount, int& ridges, std::string& style) {
    app.add_option("--amount", amount, parameter_help(kAmountParameter))
        ->type_name("N")
        ->check(quiet(CLI::Range(int(kAmountParameter.minimum), int(kAmountParameter.maximum))));
    app.add_option("--ridges", ridges, parameter_help(kRidgesParameter))
        ->type_name("N")
        ->check(quiet(CLI::Range(int(kRidgesParameter.minimum), int(kRidgesParameter.maximum))));
    app.add_option("--style", style, style_help())
        ->type_name("STYLE")
        ->check(CLI::Validator(
            [](std::string& s) {
                // An empty string tells the parser that the value is good, and any other is its
                // error message. The parsed style is dropped here and parsed again after the
                // parse.
                return parse_style(s) ? std::string() : "must be angular, radial, diagonal, 0, 1 or 2";
            },
            "", "style"));
}

}  // namespace

CommandLine parse_command_line(int argc, char** argv) {
    CLI::App app("Ondule: ripples an image with concentric cosine waves round the centre of an area.", "ondule");
    app.formatter(std::make_shared<UsageFormatter>());
    app.footer(kFooter);
    app.set_version_flag("--version", std::string("ondule ") + ONDULE_VERSION);
    // Comes after formatter(), since it changes the formatter installed at that moment.
    app.get_formatter()->column_width(28);

    Options o;
    std::vector<std::string> files;
    // These zeros are not defaults: the numbers are copied to the settings only when their option
    // was given.
    int amount = 0, ridges = 0;
    std::string style, interpolation = "bicubic", edge = "clamp", area, dialog;
    // hardware_concurrency() may return 0 when the number of cores is unknown, and a batch needs
    // at least one job.
    o.jobs = std::max(1u, std::thread::hardware_concurrency());

    add_filter_options(app, amount, ridges, style);
    app.add_option("--interpolation", interpolation, "how a point between pixels is sampled: nearest, bilinear or bicubic (default bicubic)")
        ->type_name("METHOD")
        ->check(quiet(CLI::IsMember({"nearest", "bilinear", "bicubic"})));
    app.add_option("--edge", edge, "how a point outside the image is sampled: the nearest edge pixel, the image mirrored, or the image repeated (default clamp)")
        ->type_name("clamp|mirror|wrap")
        ->check(quiet(CLI::IsMember({"clamp", "mirror", "wrap"})));
    app.add_option("--area", area, "the part of the image to filter, in pixels (default the whole image)")
        ->type_name("X,Y,W,H")
        ->check(CLI::Validator(
            [](std::string& s) {
                return parse_area(s) ? std::string()
                                     : "must be X,Y,W,H: four whole numbers, X and Y from 0, W and H from 1";
            },
            "", "area"));
    app.add_option("--mask", o.mask, "an 8-bit greyscale image of the image's size: 255 the full effect, 0 none")
        ->type_name("FILE");
    // The default in the help is written out, while the value comes from EncodeSettings, so the
    // two have to be kept in step. The same goes for the compression below.
    app.add_option("--quality", o.encoding.jpegQuality, "JPEG quality (default 92)")->type_name("N")->check(quiet(CLI::Range(1, 100)));
    app.add_option("--compression", o.encoding.compression, "zlib level for PNG and TIFF, 0 none (default 2)")
        ->type_name("N")
        ->check(quiet(CLI::Range(0, 9)));
    app.add_flag("--no-clobber", o.noClobber, "fail when OUTPUT exists");
    app.add_flag("--strip", o.strip, "drop metadata: EXIF, XMP and the colour profile");
    app.add_flag("--quiet", o.quiet, "no progress bar, no notices");
    app.add_flag("--timing", o.timing, "report the time of decoding, filtering and encoding on stderr");
    app.add_option("--output-dir", o.outputDir, "filter every INPUT into DIR, under its own name")->type_name("DIR");
    app.add_option("--format", o.format, "with --output-dir: the output extension (default the input's)")
        ->type_name("png|jpg|tif")
        ->check(quiet(CLI::IsMember({"png", "jpg", "jpeg", "tif", "tiff"})));
    app.add_option("--jobs", o.jobs, "with --output-dir: images filtered at once, one process each (default: the number of cores)")
        ->type_name("N")
        ->check(quiet(CLI::Range(1, 1024)));
    // The user can give 1 at the least; 0 is left to mean that the option was not given.
    app.add_option("--threads", o.threads, "threads for the pixel work of one image: resampling, PNG and TIFF compression (default: the cores, shared out among the jobs)")
        ->type_name("N")
        ->check(quiet(CLI::Range(1, 1024)));
    app.add_option("--dialog", dialog,
                   "set the parameters in a dialog over the image, in a window: plain, or with a live preview")
        ->type_name("plain|preview")
        ->check(quiet(CLI::IsMember({"plain", "preview"})));
    app.add_option("--plugin", o.plugin, "the plug-in to load (default the libondule.so beside the command)")->type_name("PATH");
    // A name without dashes makes this positional. It takes any number of files, because the right
    // count depends on --output-dir and is checked after the parse.
    app.add_option("files", files, "INPUT OUTPUT, or the INPUTs of a batch")->type_name("FILE");

    CommandLine result;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // The parser throws for --help and --version too. exit() prints the text or the error and
        // returns 0 for those two; its various error codes are all reduced to kExitUsage.
        const int code = app.exit(e);
        result.exitStatus = code == 0 ? kExitSuccess : kExitUsage;
        return result;
    }

    // count() tells an option that was given from one that was not, so a missing one leaves its
    // setting untouched. The range was checked on the int, before it is narrowed.
    if (app.count("--amount")) o.settings.amount = int16_t(amount);
    if (app.count("--ridges")) o.settings.ridges = int16_t(ridges);
    if (app.count("--style")) o.settings.style = parse_style(style);
    // The words have passed their check, so the last branch can only mean bicubic, and clamp in
    // the line below.
    o.interpolation = interpolation == "nearest" ? kInterpNearest : interpolation == "bilinear" ? kInterpBilinear : kInterpBicubic;
    o.edge = edge == "mirror" ? EdgePolicy::Mirror : edge == "wrap" ? EdgePolicy::Wrap : EdgePolicy::Clamp;
    if (!area.empty()) o.area = parse_area(area);
    if (!dialog.empty()) o.dialog = dialog == "plain" ? DialogKind::Plain : DialogKind::Preview;

    // Returns a copy of result whose options are still empty, which tells the caller to stop with
    // this exit status.
    auto usage = [&](const std::string& message) {
        std::fprintf(stderr, "ondule: %s\nRun 'ondule --help' for more information.\n", message.c_str());
        result.exitStatus = kExitUsage;
        return result;
    };
    if (o.batch()) {
        if (files.empty()) return usage("--output-dir needs at least one INPUT");
        if (o.dialog != DialogKind::None) return usage("--dialog filters one image, not a batch");
        o.inputs = files;
    } else {
        // Asks count() because the jobs field already holds the number of cores and cannot show
        // whether the option was given. --threads is missing here since it applies to a single
        // image as well.
        if (app.count("--jobs") || app.count("--format")) return usage("--jobs and --format go with --output-dir");
        if (files.size() != 2) return usage("expected INPUT OUTPUT (or --output-dir DIR INPUT...)");
        o.inputs = {files[0]};
        o.output = files[1];
    }
    result.options = std::move(o);
    return result;
}

}  // namespace ondule
