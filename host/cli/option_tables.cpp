#include "option_tables.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "filter_parameters.h"

namespace ondule {

namespace {

// "a, b or c", or with lastJoin ", or ": "a, b, or c".
std::string spoken_list(const std::vector<std::string>& words, const std::string& lastJoin) {
    std::string text;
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
        if (option.defaultValue && c.value == *option.defaultValue) defaultName = c.name;
    }
    const std::string text = about + ": " + spoken_list(words, lastJoin);
    return defaultName.empty() ? text : text + " (default " + defaultName + ")";
}

template <typename T>
std::string names_between_bars(const ChoiceOption<T>& option) {
    std::string text;
    for (const Choice<T>& c : option.choices) text += (text.empty() ? "" : "|") + c.name;
    return text;
}

// By name or by number; the help lists the names with what each one does.
ChoiceOption<int16_t> style_option() {
    ChoiceOption<int16_t> option{kStyleParameter.name, "STYLE", "", {}, std::nullopt};
    std::vector<std::string> words;
    std::string defaultName, effects;
    for (const StyleEntry& s : kStyleEntries) {
        option.choices.push_back({s.name, s.value, s.effect});
        words.push_back(std::string(s.name) + " (" + std::to_string(s.value) + ")");
        effects += "\n  " + std::string(s.name) + ": " + s.effect;
        if (s.value == kStyleParameter.defaultValue) defaultName = s.name;
    }
    for (const StyleEntry& s : kStyleEntries) option.choices.push_back({std::to_string(s.value), s.value, ""});
    option.help = std::string(kStyleParameter.description) + ": " + spoken_list(words, " or ") +
                  ", default " + defaultName + ":" + effects;
    return option;
}

ChoiceOption<int16_t> interpolation_option() {
    ChoiceOption<int16_t> option{"interpolation",
                                 "METHOD",
                                 "",
                                 {{"nearest", kInterpNearest, ""},
                                  {"bilinear", kInterpBilinear, ""},
                                  {"bicubic", kInterpBicubic, ""}},
                                 kDefaultInterpolation};
    option.help = listed_help("how a point between pixels is sampled", option, " or ");
    return option;
}

ChoiceOption<EdgePolicy> edge_option() {
    ChoiceOption<EdgePolicy> option{"edge",
                                    "",
                                    "",
                                    {{"clamp", EdgePolicy::Clamp, "the nearest edge pixel"},
                                     {"mirror", EdgePolicy::Mirror, "the image mirrored"},
                                     {"wrap", EdgePolicy::Wrap, "the image repeated"}},
                                    kDefaultEdge};
    option.typeName = names_between_bars(option);
    option.help = listed_help("how a point outside the image is sampled", option, ", or ");
    return option;
}

// The codec table's extensions; the help shows each format's usual one,
// the first it lists.
ChoiceOption<std::string> format_option() {
    ChoiceOption<std::string> option{
        "format", "", "with --output-dir: the output extension (default the input's)", {}, {}};
    std::optional<FileFormat> previous;
    for (const std::string& extension : known_extensions()) {
        option.choices.push_back({extension, extension, ""});
        const std::optional<FileFormat> format = format_from_extension("." + extension);
        if (format != previous)
            option.typeName += (option.typeName.empty() ? "" : "|") + extension;
        previous = format;
    }
    return option;
}

ChoiceOption<DialogKind> dialog_option() {
    ChoiceOption<DialogKind> option{
        "dialog",
        "",
        "",
        {{"plain", DialogKind::Plain, ""}, {"preview", DialogKind::Preview, "with a live preview"}},
        std::nullopt};
    option.typeName = names_between_bars(option);
    option.help = listed_help("set the parameters in a dialog over the image, in a window",
                              option, ", or ");
    return option;
}

// The help with the option's numbers in place of {low}, {high} and {default}.
std::string with_numbers(std::string help, const NumberOption& option) {
    const std::pair<const char*, std::optional<int64_t>> numbers[] = {
        {"{low}", option.low}, {"{high}", option.high}, {"{default}", option.defaultValue}};
    for (const auto& [mark, value] : numbers) {
        const size_t at = help.find(mark);
        if (at != std::string::npos && value)
            help.replace(at, std::string(mark).size(), std::to_string(*value));
    }
    return help;
}

// A parameter of the plug-in, whose default is the plug-in's own.
NumberOption parameter_option(const FilterParameter& p, void (*fill)(Options&, int64_t)) {
    return {p.name, p.minimum, p.maximum, std::nullopt,
            std::string(p.description) + " ({low} to {high}, default " +
                std::to_string(p.defaultValue) + ")",
            fill};
}

std::vector<NumberOption> make_number_options() {
    const EncodeSettings encoding;
    std::vector<NumberOption> options = {
        parameter_option(kAmountParameter,
                         [](Options& o, int64_t n) { o.settings.amount = int16_t(n); }),
        parameter_option(kRidgesParameter,
                         [](Options& o, int64_t n) { o.settings.ridges = int16_t(n); }),
        {"quality", 1, 100, encoding.jpegQuality, "JPEG quality, {low} to {high} (default {default})",
         [](Options& o, int64_t n) { o.encoding.jpegQuality = int(n); }},
        {"compression", 0, 9, encoding.compression,
         "zlib level for PNG and TIFF, {low} none to {high} (default {default})",
         [](Options& o, int64_t n) { o.encoding.compression = int(n); }},
        {"jobs", 1, 1024, std::max(1u, std::thread::hardware_concurrency()),
         "with --output-dir: images filtered at once, one process each (default: the number of "
         "cores)",
         [](Options& o, int64_t n) { o.jobs = unsigned(n); }},
        {"threads", 1, 1024, std::nullopt,
         "threads for the pixel work of one image: resampling, PNG and TIFF compression (default: "
         "the cores, shared out among the jobs)",
         [](Options& o, int64_t n) { o.threads = unsigned(n); }},
    };
    for (NumberOption& option : options) option.help = with_numbers(option.help, option);
    return options;
}

}  // namespace

const ChoiceOptions& choice_options() {
    static const ChoiceOptions options{style_option(), interpolation_option(), edge_option(),
                                       format_option(), dialog_option()};
    return options;
}

const std::vector<NumberOption>& number_options() {
    static const std::vector<NumberOption> options = make_number_options();
    return options;
}

const NumberOption& number_option(const std::string& name) {
    for (const NumberOption& option : number_options())
        if (option.name == name) return option;
    throw std::logic_error("no number option --" + name);
}

}  // namespace ondule
