#include "cli_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>

#include "errors.h"
#include "host_record.h"
#include "thread_start.h"

namespace ondule {

namespace {

// The two forms of the command, in place of the library's generic line.
class UsageFormatter : public CLI::Formatter {
   public:
    std::string make_usage(const CLI::App*, std::string) const override {
        return "\nUsage: ondule [options] INPUT OUTPUT\n       ondule [options] --output-dir DIR "
               "INPUT...\n";
    }
};

std::string parameter_help(const FilterParameter& p) {
    return std::string(p.description) + " (" + std::to_string(p.minimum) + " to " +
           std::to_string(p.maximum) + ", default " + std::to_string(p.defaultValue) + ")";
}

std::string style_help() {
    std::string text = std::string(kStyleParameter.description) + ", default " +
                       style_name(kStyleParameter.defaultValue) + ":";
    for (const StyleName& s : kStyleNames) text += "\n  " + std::string(s.name) + ": " + s.effect;
    return text;
}

// A usage error: one line, naming the option and what is wrong with it.
struct BadValue {
    std::string message;
};

// A decimal whole number: an optional sign and digits, nothing else; leading
// zeros mean nothing (no octal, no hexadecimal). Range-checked before any
// narrowing, however many digits it has.
int64_t read_whole_number(const std::string& option, const std::string& text, int64_t low,
                          int64_t high) {
    size_t at = text.empty() || (text[0] != '-' && text[0] != '+') ? 0 : 1;
    const bool negative = at == 1 && text[0] == '-';
    const bool digits =
        at < text.size() && text.find_first_not_of("0123456789", at) == std::string::npos;
    if (!digits) throw BadValue{option + ": \"" + text + "\" is not a whole number"};
    while (at + 1 < text.size() && text[at] == '0') ++at;
    const std::string magnitude = text.substr(at);
    const std::string range =
        " is out of range (" + std::to_string(low) + " to " + std::to_string(high) + ")";
    if (magnitude.size() > 18) throw BadValue{option + ": " + text + range};
    const int64_t value = negative ? -std::stoll(magnitude) : std::stoll(magnitude);
    if (value < low || value > high) throw BadValue{option + ": " + text + range};
    return value;
}

// X,Y,W,H in pixels: the corner within the largest image, a size of at
// least one pixel.
AreaSpec read_area(const std::string& text) {
    const std::string option = "--area " + text;
    std::vector<std::string> fields;
    size_t from = 0;
    for (size_t comma; (comma = text.find(',', from)) != std::string::npos; from = comma + 1)
        fields.push_back(text.substr(from, comma - from));
    fields.push_back(text.substr(from));
    if (fields.size() != 4) throw BadValue{option + ": not X,Y,W,H (four whole numbers)"};
    constexpr int64_t kLargest = 32767;
    AreaSpec a;
    a.x = int(read_whole_number(option + ": X", fields[0], 0, kLargest));
    a.y = int(read_whole_number(option + ": Y", fields[1], 0, kLargest));
    a.width = int(read_whole_number(option + ": W", fields[2], 1, kLargest));
    a.height = int(read_whole_number(option + ": H", fields[3], 1, kLargest));
    return a;
}

std::string join(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : ", ") + w;
    return text;
}

void check_choice(const std::string& option, const std::string& value,
                  const std::vector<std::string>& choices) {
    if (std::find(choices.begin(), choices.end(), value) == choices.end())
        throw BadValue{option + ": \"" + value + "\" is not one of " + join(choices)};
}

// The options whose value is a whole number, as typed, and where it goes.
struct NumberOption {
    const char* name;
    std::string text;
    int64_t low, high;
};

}  // namespace

// Digits and an optional unit: K, M, G or T for powers of 1024. A plain
// decimal whole number, as every number of the command is.
std::optional<uint64_t> parse_byte_size(const std::string& text) {
    const size_t digitsEnd = std::min(text.find_first_not_of("0123456789"), text.size());
    if (digitsEnd == 0) return std::nullopt;
    const std::string unit = text.substr(digitsEnd);
    static const std::string kUnits = "KMGT";
    double scale = 1;
    if (unit.size() == 1 &&
        kUnits.find(char(std::toupper(unsigned(unit[0])))) != std::string::npos) {
        for (size_t i = 0; i <= kUnits.find(char(std::toupper(unsigned(unit[0])))); ++i)
            scale *= 1024;
    } else if (!unit.empty()) {
        return std::nullopt;
    }
    if (digitsEnd > 15) return std::nullopt;  // beyond any machine's memory
    const double bytes = std::stod(text.substr(0, digitsEnd)) * scale;
    if (bytes < 1 || bytes >= 1.8e19) return std::nullopt;
    return uint64_t(bytes);
}

namespace {

const char* kFooter =
    "\nINPUT is a PNG, JPEG or TIFF file (read by its content), or testcard: for the\n"
    "built-in test card. OUTPUT's extension picks the format: .png, .jpg/.jpeg,\n"
    ".tif/.tiff. OUTPUT is written whole or not at all; INPUT is never written.\n"
    "\nExit status: 0 success, 1 a run failed, 2 usage error, 130 cancelled (Ctrl-C),\n"
    "129 and 143 ended by SIGHUP and SIGTERM.\n";

void add_number_option(CLI::App& app, NumberOption& option, const std::string& help) {
    app.add_option(std::string("--") + option.name, option.text, help)->type_name("N");
}

enum NumberIndex { kAmount, kRidges, kQuality, kCompression, kJobs, kThreads, kNumberCount };

struct Parsed {
    Options options;
    std::vector<std::string> files;
    std::vector<NumberOption> numbers;
    std::string style, interpolation = "bicubic", edge = "clamp", area, dialog, maxMemory;
    bool help = false, version = false;
};

void declare_options(CLI::App& app, Parsed& p) {
    Options& o = p.options;
    p.numbers = {
        {"amount", "", kAmountParameter.minimum, kAmountParameter.maximum},
        {"ridges", "", kRidgesParameter.minimum, kRidgesParameter.maximum},
        {"quality", "", 1, 100},
        {"compression", "", 0, 9},
        {"jobs", "", 1, 1024},
        {"threads", "", 1, 1024},
    };
    add_number_option(app, p.numbers[kAmount], parameter_help(kAmountParameter));
    add_number_option(app, p.numbers[kRidges], parameter_help(kRidgesParameter));
    app.add_option("--style", p.style, style_help())->type_name("STYLE");
    app.add_option(
           "--interpolation", p.interpolation,
           "how a point between pixels is sampled: nearest, bilinear or bicubic (default bicubic)")
        ->type_name("METHOD");
    app.add_option("--edge", p.edge,
                   "how a point outside the image is sampled: the nearest edge pixel, the image "
                   "mirrored, or the image repeated (default clamp)")
        ->type_name("clamp|mirror|wrap");
    app.add_option("--area", p.area,
                   "the part of the image to filter, in pixels (default the whole image)")
        ->type_name("X,Y,W,H");
    app.add_option("--mask", o.mask,
                   "an 8-bit greyscale image of the image's size: 255 the full effect, 0 none")
        ->type_name("FILE");
    add_number_option(app, p.numbers[kQuality], "JPEG quality, 1 to 100 (default 92)");
    add_number_option(app, p.numbers[kCompression],
                      "zlib level for PNG and TIFF, 0 none to 9 (default 2)");
    app.add_flag("--no-clobber", o.noClobber, "fail when OUTPUT exists");
    app.add_flag("--strip", o.strip,
                 "drop metadata: EXIF, XMP, the colour profile, resolution and text");
    app.add_flag("--quiet", o.quiet, "no progress bar, no notices");
    app.add_flag("--timing", o.timing,
                 "report the time of decoding, filtering and encoding on stderr");
    app.add_option("--output-dir", o.outputDir,
                   "filter every INPUT into DIR, an existing folder, under its own name")
        ->type_name("DIR");
    app.add_option("--format", o.format,
                   "with --output-dir: the output extension (default the input's)")
        ->type_name("png|jpg|tif");
    add_number_option(app, p.numbers[kJobs],
                      "with --output-dir: images filtered at once, one process each (default: the "
                      "number of cores)");
    add_number_option(app, p.numbers[kThreads],
                      "threads for the pixel work of one image: resampling, PNG and TIFF "
                      "compression (default: the cores, shared out among the jobs)");
    app.add_option("--dialog", p.dialog,
                   "set the parameters in a dialog over the image, in a window: plain, or with a "
                   "live preview")
        ->type_name("plain|preview");
    app.add_option("--max-memory", p.maxMemory,
                   "the most memory one decoded image may take, such as 800M or 4G (default: the "
                   "machine's physical memory)")
        ->type_name("SIZE");
    app.add_option("--plugin", o.plugin,
                   "the plug-in to load (default the libondule.so beside the command)")
        ->type_name("PATH");
    app.add_flag("--help,-h", p.help, "print this help and exit");
    app.add_flag("--version", p.version, "print the version and exit");
    app.add_option("files", p.files, "INPUT OUTPUT, or the INPUTs of a batch")->type_name("FILE");
    // An option given twice takes its last value, as in other commands, so
    // that a later one overrides a default set earlier (an alias, a script).
    for (CLI::Option* option : app.get_options())
        if (option->nonpositional() && option->get_type_size_max() > 0)
            option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// Turns what was typed into options; throws BadValue.
void read_values(Parsed& p, const CLI::App& app) {
    Options& o = p.options;
    std::vector<std::optional<int64_t>> n(kNumberCount);
    for (size_t i = 0; i < p.numbers.size(); ++i) {
        const NumberOption& opt = p.numbers[i];
        const std::string name = std::string("--") + opt.name;
        if (app.count(name)) n[i] = read_whole_number(name, opt.text, opt.low, opt.high);
    }
    if (n[kAmount]) o.settings.amount = int16_t(*n[kAmount]);
    if (n[kRidges]) o.settings.ridges = int16_t(*n[kRidges]);
    if (n[kQuality]) o.encoding.jpegQuality = int(*n[kQuality]);
    if (n[kCompression]) o.encoding.compression = int(*n[kCompression]);
    o.jobs = n[kJobs] ? unsigned(*n[kJobs]) : core_count();
    if (n[kThreads]) o.threads = unsigned(*n[kThreads]);

    if (app.count("--style")) {
        o.settings.style = parse_style(p.style);
        if (!o.settings.style)
            throw BadValue{"--style: \"" + p.style +
                           "\" is not one of angular, radial, diagonal, 0, 1, 2"};
    }
    check_choice("--interpolation", p.interpolation, {"nearest", "bilinear", "bicubic"});
    o.interpolation = p.interpolation == "nearest"    ? kInterpNearest
                      : p.interpolation == "bilinear" ? kInterpBilinear
                                                      : kInterpBicubic;
    check_choice("--edge", p.edge, {"clamp", "mirror", "wrap"});
    o.edge = p.edge == "mirror" ? EdgePolicy::Mirror
             : p.edge == "wrap" ? EdgePolicy::Wrap
                                : EdgePolicy::Clamp;
    if (app.count("--area")) o.area = read_area(p.area);
    if (app.count("--max-memory")) {
        const std::optional<uint64_t> bytes = parse_byte_size(p.maxMemory);
        if (!bytes)
            throw BadValue{
                "--max-memory: \"" + p.maxMemory +
                "\" is not a whole number of bytes, with K, M, G or T for powers of 1024 (800M, "
                "4G)"};
        o.maxMemory = *bytes;
    }
    if (app.count("--format")) check_choice("--format", o.format, known_extensions());
    if (app.count("--dialog")) {
        check_choice("--dialog", p.dialog, {"plain", "preview"});
        o.dialog = p.dialog == "plain" ? DialogKind::Plain : DialogKind::Preview;
    }
}

// Which files the command was given, for the one form or the other.
void read_files(Parsed& p, const CLI::App& app) {
    Options& o = p.options;
    if (o.batch()) {
        if (p.files.empty()) throw BadValue{"--output-dir needs at least one INPUT"};
        if (o.dialog != DialogKind::None) throw BadValue{"--dialog filters one image, not a batch"};
        o.inputs = p.files;
        return;
    }
    for (const char* option : {"--jobs", "--format"})
        if (app.count(option)) throw BadValue{std::string(option) + " goes with --output-dir"};
    if (p.files.size() != 2)
        throw BadValue{"expected INPUT OUTPUT (or --output-dir DIR INPUT...), got " +
                       std::to_string(p.files.size()) + (p.files.size() == 1 ? " file" : " files")};
    o.inputs = {p.files[0]};
    o.output = p.files[1];
}

// What the option library found wrong, in the command's own words.
std::string describe(const CLI::ParseError& e) {
    const std::string what = e.what();
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e))
        return what.substr(0, what.find(':')) + " needs a value";
    return what;
}

}  // namespace

CommandLine parse_command_line(int argc, char** argv) {
    CLI::App app(
        "Ondule: ripples an image with concentric cosine waves round the centre of an area.",
        "ondule");
    app.formatter(std::make_shared<UsageFormatter>());
    app.footer(kFooter);
    app.set_help_flag();
    app.allow_extras();
    app.get_formatter()->column_width(28);

    Parsed p;
    declare_options(app, p);
    CommandLine result;
    auto usage = [&](const std::string& message) {
        std::fprintf(stderr, "ondule: %s\n", message.c_str());
        result.exitStatus = kExitUsage;
        return result;
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return usage(describe(e));
    }
    // What the library did not take, but for the "--" that ends the options.
    for (const std::string& extra : app.remaining())
        if (extra != "--")
            return usage((extra[0] == '-' ? "unknown option " : "unexpected argument ") + extra);
    try {
        read_values(p, app);
        if (p.help || p.version) {
            std::fputs(p.help ? app.help().c_str()
                              : (std::string("ondule ") + ONDULE_VERSION + "\n").c_str(),
                       stdout);
            result.exitStatus = kExitSuccess;
            return result;
        }
        read_files(p, app);
    } catch (const BadValue& bad) {
        return usage(bad.message);
    }
    result.options = std::move(p.options);
    return result;
}

}  // namespace ondule
