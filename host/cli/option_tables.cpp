/*
 * Builds the two tables behind the command line, one of options that take a word and one of
 * options that take a whole number. A builder for each choice option lists the accepted words
 * first and then derives the type name or the help from that list, so the two agree. The number
 * options start with marks in their help, which with_numbers() fills from the entry's own limits.
 * Both tables are built on the first call of their accessor and then handed out by reference,
 * unchanged for the rest of the run.
 */
#include "option_tables.h"

#include <algorithm>
#include <stdexcept>

#include "filter_parameters.h"
#include "thread_start.h"

namespace ondule {

namespace {

// "a, b or c", or with lastJoin ", or ": "a, b, or c".
std::string spoken_list(const std::vector<std::string>& words, const std::string& lastJoin) {
    std::string text;
    // The first word is tested before the last, so a single word gets no join at all. With a, b, c
    // and " or " the pieces are "a", ", b" and " or c"; an empty list gives an empty text.
    for (size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? lastJoin : ", ") + words[i];
    return text;
}

// "about: a, b or c (default b)", each choice in its help words.
template <typename T>
std::string listed_help(const std::string& about, const ChoiceOption<T>& option,
                        const std::string& lastJoin) {
    std::vector<std::string> words;
    std::string defaultName;
    for (const Choice<T>& c : option.choices) {
        words.push_back(c.help.empty() ? c.name : c.help);
        // The default is shown by its name even when its help words are listed, because the name
        // is what can be typed. An option without a default leaves this empty, and the closing
        // "(default ...)" is dropped.
        if (option.defaultValue && c.value == *option.defaultValue) defaultName = c.name;
    }
    const std::string text = about + ": " + spoken_list(words, lastJoin);
    return defaultName.empty() ? text : text + " (default " + defaultName + ")";
}

// "a|b|c"
template <typename T>
std::string names_between_bars(const ChoiceOption<T>& option) {
    std::string text;
    // An empty text marks the first name, which gets no bar before it.
    for (const Choice<T>& c : option.choices) text += (text.empty() ? "" : "|") + c.name;
    return text;
}

// By name or by number. The default is the plug-in's own, and the help
// says what each style does.
ChoiceOption<int16_t> style_option() {
    // defaultValue stays unset, so the default appears only in the help and a missing option gives
    // no value to pass on.
    ChoiceOption<int16_t> option{.name = kStyleParameter.name, .typeName = "STYLE"};
    std::vector<std::string> numbered;
    std::string defaultName, effects;
    for (const StyleEntry& s : kStyleEntries) {
        option.choices.push_back({s.name, s.value, s.effect});
        numbered.push_back(std::string(s.name) + " (" + std::to_string(s.value) + ")");
        effects += "\n  " + std::string(s.name) + ": " + s.effect;
        if (s.value == kStyleParameter.defaultValue) defaultName = s.name;
    }
    // The numbers are added as further choices after the names, so a message from choice_named()
    // lists the names first. Matching is by exact text: a style of value 1 is taken as "1", but
    // not as "01". The help is built from numbered instead of listed_help(), which would list each
    // style twice.
    for (const StyleEntry& s : kStyleEntries)
        option.choices.push_back({std::to_string(s.value), s.value, ""});
    option.help = std::string(kStyleParameter.description) + ": " + spoken_list(numbered, " or ") +
                  ", default " + defaultName + ":" + effects;
    return option;
}

ChoiceOption<int16_t> interpolation_option() {
    ChoiceOption<int16_t> option{
        .name = "interpolation", .defaultValue = kDefaultInterpolation, .typeName = "METHOD"};
    for (const auto& c : kInterpolationChoices)
        option.choices.push_back({c.name, c.value, c.effect});
    // Called once the choices are in, since it reads both them and the default.
    option.help = listed_help("how a point between pixels is sampled", option, " or ");
    return option;
}

ChoiceOption<EdgePolicy> edge_option() {
    ChoiceOption<EdgePolicy> option{.name = "edge", .defaultValue = kDefaultEdge};
    for (const auto& c : kEdgeChoices) option.choices.push_back({c.name, c.value, c.effect});
    // The choices have to be complete here, as the type name is joined from them.
    option.typeName = names_between_bars(option);
    option.help = listed_help("how a point outside the image is sampled", option, ", or ");
    return option;
}

// The codec table's extensions; the help shows each format's usual one.
// Without the option a batch keeps each input's format.
ChoiceOption<std::string> format_option() {
    ChoiceOption<std::string> option{
        .name = "format",
        .help =
            "with --output-dir: the output extension (default the input's); with OUTPUT -: "
            "the format written to standard output"};
    for (const std::string& extension : known_extensions())
        option.choices.push_back({extension, extension, ""});
    // is_writable() narrows only the type name shown in the help; the accepted words are those of
    // known_extensions() as they come.
    for (const FileFormat format : known_formats())
        if (is_writable(format))
            option.typeName += (option.typeName.empty() ? "" : "|") + usual_extension(format);
    return option;
}

// Without the option, no dialog.
ChoiceOption<DialogKind> dialog_option() {
    ChoiceOption<DialogKind> option{
        .name = "dialog",
        .choices = {{"plain", DialogKind::Plain, ""},
                    {"preview", DialogKind::Preview, "with a live preview"}}};
    // The type name becomes "plain|preview", while the help ends in "plain, or with a live
    // preview": the first choice has no help words, so its name stands in.
    option.typeName = names_between_bars(option);
    option.help =
        listed_help("set the parameters in a dialog over the image, in a window", option, ", or ");
    return option;
}

// Without the option, the encoder chooses (EncodeSettings::jpegSampling).
ChoiceOption<ChromaSampling> sampling_option() {
    // The help is written out by hand because the default depends on the input and the quality, so
    // no single value could be given as defaultValue.
    ChoiceOption<ChromaSampling> option{
        .name = "sampling",
        .choices = {{"444", ChromaSampling::Full444, ""},
                    {"422", ChromaSampling::Half422, ""},
                    {"420", ChromaSampling::Quarter420, ""}},
        .help =
            "JPEG chroma sampling (default: an input JPEG's, else 444 at --quality 90 and "
            "above, 420 below); other formats ignore it"};
    option.typeName = names_between_bars(option);
    return option;
}

// The option's help with its numbers for {low}, {high} and {default}.
std::string with_numbers(const NumberOption& option) {
    std::string help = option.help;
    const std::pair<std::string, std::optional<int64_t>> numbers[] = {
        {"{low}", option.low}, {"{high}", option.high}, {"{default}", option.defaultValue}};
    // Replaces the first occurrence of each mark, so a help text may use a mark once. A mark whose
    // value is unset stays in the text as it is. With limits 0 and 9, "{low} none to {high}"
    // becomes "0 none to 9".
    for (const auto& [mark, value] : numbers)
        if (const size_t at = help.find(mark); at != std::string::npos && value)
            help.replace(at, mark.size(), std::to_string(*value));
    return help;
}

// A parameter of the plug-in: the plug-in sets its own default.
NumberOption parameter_option(const FilterParameter& p, void (*fill)(Options&, int64_t)) {
    // The default is written into the text at once, because the entry is given no defaultValue
    // from which with_numbers() could fill a {default} mark. The limits stay as marks until then.
    const std::string help = std::string(p.description) + " ({low} to {high}, default " +
                             std::to_string(p.defaultValue) + ")";
    return {p.name, p.minimum, p.maximum, std::nullopt, help, fill};
}

std::vector<NumberOption> make_number_options() {
    // A default-constructed EncodeSettings supplies the defaults for quality and compression, so
    // the table follows the struct when its initialisers change.
    const EncodeSettings encoding;
    // The fill functions capture nothing, which lets them convert to plain function pointers. They
    // narrow the number without a test of their own, so a caller must check it against low and
    // high first.
    std::vector<NumberOption> options = {
        parameter_option(kAmountParameter,
                         [](Options& o, int64_t n) { o.settings.amount = int16_t(n); }),
        parameter_option(kRidgesParameter,
                         [](Options& o, int64_t n) { o.settings.ridges = int16_t(n); }),
        {"quality", 1, 100, encoding.jpegQuality,
         "JPEG, lossy WebP, AVIF, HEIF and JPEG XL quality, {low} to {high} (default "
         "{default}); with --lossless, WebP's effort",
         [](Options& o, int64_t n) { o.encoding.jpegQuality = int(n); }},
        {"compression", 0, 9, encoding.compression,
         "zlib level for PNG and TIFF, {low} none to {high} (default {default})",
         [](Options& o, int64_t n) { o.encoding.compression = int(n); }},
        {"jobs", 1, 1024, core_count(),
         "with --output-dir: images filtered at once, one process each (default: the number of "
         "cores)",
         [](Options& o, int64_t n) { o.jobs = unsigned(n); }},
        // Without it, Options::threads stays 0: the cores, shared out.
        {"threads", 1, 1024, std::nullopt,
         "threads for the pixel work of one image: resampling, PNG, TIFF and JPEG compression "
         "(default: the cores, shared out among the jobs)",
         [](Options& o, int64_t n) { o.threads = unsigned(n); }},
    };
    // Runs over the finished list, so a new entry can use the marks without any call of its own. A
    // help text without marks, such as that of jobs, passes through unchanged.
    for (NumberOption& option : options) option.help = with_numbers(option);
    return options;
}

}  // namespace

const ChoiceOptions& choice_options() {
    // The order must follow the fields of ChoiceOptions. Style and interpolation have the same
    // type, so swapping them would still compile and give each option the other's words.
    static const ChoiceOptions options{style_option(),  interpolation_option(), edge_option(),
                                       format_option(), dialog_option(),        sampling_option()};
    return options;
}

const std::vector<NumberOption>& number_options() {
    static const std::vector<NumberOption> options = make_number_options();
    return options;
}

const NumberOption& number_option(const std::string& name) {
    for (const NumberOption& option : number_options())
        if (option.name == name) return option;
    // An unknown name is a mistake in the calling code and not in what the user typed, hence a
    // logic_error and not a BadValue.
    throw std::logic_error("no number option --" + name);
}

}  // namespace ondule
