/*
 * Turns the command line into Options, or into a message and an exit status. parse_command_line()
 * declares the options, lets CLI11 store what was typed in a Parsed, then has read_values()
 * convert and check the values and read_files() sort out the files. Those two report a problem by
 * throwing BadValue, which ends in the same kind of usage message as a library error. CLI11 writes
 * through references into the Parsed, so it has to stay in place from declare_options() until the
 * app is last used.
 */
#include "cli_options.h"

#include <CLI/CLI.hpp>
#include <map>

#include "byte_size.h"
#include "errors.h"
#include "message_prefix.h"
#include "option_tables.h"
#include "standard_streams.h"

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

// A decimal whole number: an optional sign and digits, nothing else; leading
// zeros mean nothing (no octal, no hexadecimal). Range-checked before any
// narrowing, however many digits it has.
int64_t read_whole_number(const std::string& option, const std::string& text, int64_t low,
                          int64_t high) {
    // The digits start at 1 after a sign, else at 0. A sign alone leaves nothing to read and is
    // refused, as is an empty text. "-007" starts at 1, skips two zeros and gives the magnitude
    // "7", then -7; "0" keeps its one digit.
    size_t at = text.empty() || (text[0] != '-' && text[0] != '+') ? 0 : 1;
    const bool negative = at == 1 && text[0] == '-';
    const bool digits =
        at < text.size() && text.find_first_not_of("0123456789", at) == std::string::npos;
    if (!digits) throw BadValue{option + ": \"" + text + "\" is not a whole number"};
    while (at + 1 < text.size() && text[at] == '0') ++at;
    const std::string magnitude = text.substr(at);
    const std::string range =
        " is out of range (" + std::to_string(low) + " to " + std::to_string(high) + ")";
    // Eighteen digits always fit in int64_t, so std::stoll() below cannot overflow; anything
    // longer is refused unread, which holds as long as the bounds are shorter than that. Leading
    // zeros are already gone and do not count.
    if (magnitude.size() > 18) throw BadValue{option + ": " + text + range};
    const int64_t value = negative ? -std::stoll(magnitude) : std::stoll(magnitude);
    if (value < low || value > high) throw BadValue{option + ": " + text + range};
    return value;
}

// X,Y,W,H in pixels: the corner within the largest image, a size of at
// least one pixel.
AreaOption read_area(const std::string& text) {
    const std::string option = "--area " + text;
    std::vector<std::string> fields;
    size_t from = 0;
    // Empty fields are kept: "1,2,,4" makes four, and the empty third is then refused as W, while
    // "1,2,3" makes three and fails the count.
    for (size_t comma; (comma = text.find(',', from)) != std::string::npos; from = comma + 1)
        fields.push_back(text.substr(from, comma - from));
    fields.push_back(text.substr(from));
    if (fields.size() != 4) throw BadValue{option + ": not X,Y,W,H (four whole numbers)"};
    constexpr int64_t kLargest = 32767;
    AreaOption a;
    a.x = int(read_whole_number(option + ": X", fields[0], 0, kLargest));
    a.y = int(read_whole_number(option + ": Y", fields[1], 0, kLargest));
    a.width = int(read_whole_number(option + ": W", fields[2], 1, kLargest));
    a.height = int(read_whole_number(option + ": H", fields[3], 1, kLargest));
    return a;
}

const char* kFooter =
    "\nINPUT is a PNG, JPEG, TIFF, WebP, GIF, AVIF, HEIF or JPEG XL file (read by its\n"
    "content; of an animation, the first frame), or testcard: for the built-in test\n"
    "card. OUTPUT's extension picks the format: .png, .jpg/.jpeg, .tif/.tiff, .webp,\n"
    ".avif, .heic/.heif, .jxl (GIF is read only). OUTPUT is written whole or not at\n"
    "all; INPUT is never written.\n"
    "INPUT - reads standard input; OUTPUT - writes standard output, in the format\n"
    "that --format names.\n"
    "\nExit status: 0 success, 1 a run failed, 2 usage error, 130 cancelled (Ctrl-C),\n"
    "129 and 143 ended by SIGHUP and SIGTERM.\n";

// What CLI11 fills in before the values are checked. The library keeps a reference to each text in
// typed, so it has to be a container like std::map, whose elements stay where they are while more
// are added.
struct Parsed {
    Options options;
    std::vector<std::string> files;
    std::map<std::string, std::string> typed;  // the tables' options, by name
    std::string area, maxMemory;
    bool help = false, version = false;
};

// Bound to a string, not a number, so that read_whole_number() decides what counts as a number and
// words the refusal, instead of the library's own conversion.
void add_number_option(CLI::App& app, Parsed& p, const std::string& name) {
    const NumberOption& option = number_option(name);
    app.add_option("--" + name, p.typed[name], option.help)->type_name("N");
}

template <typename T>
void add_choice_option(CLI::App& app, Parsed& p, const ChoiceOption<T>& option) {
    app.add_option("--" + option.name, p.typed[option.name], option.help)
        ->type_name(option.typeName);
}

// The loop at the end must come after the last option is added, since it sets the policy on
// options that exist. It passes over flags, which take no value, and the positional files, which
// must keep every name.
void declare_options(CLI::App& app, Parsed& p) {
    Options& o = p.options;
    const ChoiceOptions& choices = choice_options();
    add_number_option(app, p, "amount");
    add_number_option(app, p, "ridges");
    add_choice_option(app, p, choices.style);
    add_choice_option(app, p, choices.interpolation);
    add_choice_option(app, p, choices.edge);
    app.add_option("--area", p.area,
                   "the part of the image to filter, in pixels (default the whole image)")
        ->type_name("X,Y,W,H");
    app.add_option("--mask", o.mask,
                   "an 8-bit greyscale image of the image's size: 255 the full effect, 0 none")
        ->type_name("FILE");
    add_number_option(app, p, "quality");
    add_choice_option(app, p, choices.sampling);
    app.add_flag("--progressive", o.encoding.jpegProgressive,
                 "write a progressive JPEG; other formats ignore it");
    app.add_flag("--lossless", o.encoding.lossless,
                 "write WebP, AVIF, HEIF and JPEG XL without loss (for WebP, --quality is then "
                 "the effort spent compressing); "
                 "other formats ignore it");
    add_number_option(app, p, "compression");
    app.add_flag("--no-clobber", o.noClobber, "fail when OUTPUT exists");
    app.add_flag("--strip", o.strip,
                 "drop metadata: EXIF, XMP, the colour profile, resolution and text");
    app.add_flag("--quiet", o.quiet, "no progress bar, no notices");
    app.add_flag("--timing", o.timing,
                 "report the time of decoding, filtering and encoding on stderr");
    app.add_option("--output-dir", o.outputDir,
                   "filter every INPUT into DIR, an existing folder, under its own name")
        ->type_name("DIR");
    add_choice_option(app, p, choices.format);
    add_number_option(app, p, "jobs");
    add_number_option(app, p, "threads");
    add_choice_option(app, p, choices.dialog);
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

// The value typed for the option, or its default when it was not given.
template <typename T>
std::optional<T> chosen(const ChoiceOption<T>& option, const Parsed& p, const CLI::App& app) {
    // With nothing typed and no default this is an empty optional, which is how the callers learn
    // that there is no choice to apply.
    if (!app.count("--" + option.name)) return option.defaultValue;
    return choice_named(option, p.typed.at(option.name));
}

// Turns what was typed into options; throws BadValue.
void read_values(Parsed& p, const CLI::App& app) {
    Options& o = p.options;
    // A typed number is range-checked before fill stores it; the table's default goes in
    // unchecked, and an option with neither is left as Options started.
    for (const NumberOption& option : number_options()) {
        const std::string name = "--" + option.name;
        if (app.count(name))
            option.fill(o,
                        read_whole_number(name, p.typed.at(option.name), option.low, option.high));
        else if (option.defaultValue)
            option.fill(o, *option.defaultValue);
    }
    const ChoiceOptions& choices = choice_options();
    if (const auto style = chosen(choices.style, p, app)) o.settings.style = *style;
    if (const auto interpolation = chosen(choices.interpolation, p, app))
        o.interpolation = *interpolation;
    if (const auto edge = chosen(choices.edge, p, app)) o.edge = *edge;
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
    if (const auto format = chosen(choices.format, p, app)) {
        // format_from_extension() is given a file name, so "png" is asked for as "x.png". The
        // result is used without a test, so each name in the format table has to be an extension
        // that function knows.
        const std::string refusal = read_only_reason(*format_from_extension("x." + *format));
        if (!refusal.empty()) throw BadValue{"--format " + *format + ": " + refusal};
        o.format = *format;
    }
    if (const auto dialog = chosen(choices.dialog, p, app)) o.dialog = *dialog;
    // Assigned without a test, so that a sampling neither typed nor defaulted reaches the encoding
    // settings as empty.
    o.encoding.jpegSampling = chosen(choices.sampling, p, app);
}

// Which files the command was given, for the one form or the other.
void read_files(Parsed& p, const CLI::App& app) {
    Options& o = p.options;
    // A batch takes every file as an input and sets no single output, so it returns before the
    // checks on the INPUT OUTPUT form.
    if (o.batch()) {
        if (p.files.empty()) throw BadValue{"--output-dir needs at least one INPUT"};
        if (o.dialog != DialogKind::None) throw BadValue{"--dialog filters one image, not a batch"};
        if (names_standard_output(o.outputDir))
            throw BadValue{"--output-dir " + o.outputDir +
                           ": standard output holds one image, not a batch"};
        for (const std::string& input : p.files)
            if (names_standard_input(input))
                throw BadValue{input + ": standard input is one image, not part of a batch"};
        o.inputs = p.files;
        return;
    }
    // count() tells whether the option was typed; the value alone would not, as a default may have
    // filled it.
    if (app.count("--jobs")) throw BadValue{"--jobs goes with --output-dir"};
    if (p.files.size() != 2)
        throw BadValue{"expected INPUT OUTPUT (or --output-dir DIR INPUT...), got " +
                       std::to_string(p.files.size()) + (p.files.size() == 1 ? " file" : " files")};
    o.inputs = {p.files[0]};
    o.output = p.files[1];
    // Standard output has no extension to tell the format.
    const bool toStandardOutput = names_standard_output(o.output);
    // The format must come from exactly one place. "in.png -" is refused for want of --format,
    // "--format png in.png -" passes, and "--format png in.png out.jpg" is refused because the
    // extension already decides.
    if (toStandardOutput && !app.count("--format"))
        throw BadValue{o.output + ": standard output needs --format " +
                       choice_options().format.typeName};
    if (!toStandardOutput && app.count("--format"))
        throw BadValue{"--format goes with --output-dir or OUTPUT - (standard output)"};
}

// What the option library found wrong, in the command's own words.
std::string describe(const CLI::ParseError& e) {
    const std::string what = e.what();
    // Only the text before the first colon is kept, which names the option, as in "--amount needs
    // a value".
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
    // Without arguments this removes CLI11's own help flag, which would leave parse() by an
    // exception; --help is declared as a plain flag instead and answered once the values are read.
    app.set_help_flag();
    // Unknown arguments are collected in remaining() rather than thrown, so the loop after the
    // parse can name them in the command's words.
    app.allow_extras();
    // Set after formatter(), which replaces the object whose width this changes.
    app.get_formatter()->column_width(28);

    Parsed p;
    declare_options(app, p);
    CommandLine result;
    // Returns a copy of result with the exit status set. The usage and help paths set it; a full
    // parse leaves it untouched and fills options instead.
    auto usage = [&](const std::string& message) {
        std::fprintf(stderr, "%s%s\n", kMessagePrefix, message.c_str());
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
        // Values come before help, so a bad value is an error even beside --help; files come after
        // it, so --help and --version need none. With both flags the help wins.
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
