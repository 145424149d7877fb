// The options that take one of a few words or a whole number, each
// declared once: the parsing, the help text, the messages and the defaults
// are all made from these tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli_options.h"

namespace ondule {

// A usage error: one line, naming the option and what is wrong with it.
struct BadValue {
    std::string message;
};

// One word a choice option takes, and the value it stands for.
template <typename T>
struct Choice {
    std::string name;
    T value;
    std::string help;  // its words in the option's help; empty: its name says it
};

template <typename T>
struct ChoiceOption {
    std::string name;  // without the dashes
    std::vector<Choice<T>> choices = {};
    std::optional<T> defaultValue = {};  // set when the option is not given
    std::string typeName = {};           // after the option in the help
    std::string help = {};
};

// The value named by text; throws BadValue naming the option and its choices.
template <typename T>
T choice_named(const ChoiceOption<T>& option, const std::string& text) {
    std::string names;
    for (const Choice<T>& c : option.choices) {
        if (c.name == text) return c.value;
        names += (names.empty() ? "" : ", ") + c.name;
    }
    throw BadValue{"--" + option.name + ": \"" + text + "\" is not one of " + names};
}

struct ChoiceOptions {
    ChoiceOption<int16_t> style;
    ChoiceOption<int16_t> interpolation;  // as service 2 answers it
    ChoiceOption<EdgePolicy> edge;
    ChoiceOption<std::string> format;  // a batch's output extension
    ChoiceOption<DialogKind> dialog;
    ChoiceOption<ChromaSampling> sampling;  // a JPEG output's
};

const ChoiceOptions& choice_options();

// A decimal whole number from low to high, and the field it fills.
struct NumberOption {
    std::string name;  // without the dashes
    int64_t low, high;
    // Set when the option is not given; none leaves the field as it is.
    std::optional<int64_t> defaultValue;
    std::string help;
    void (*fill)(Options&, int64_t);
};

const std::vector<NumberOption>& number_options();
const NumberOption& number_option(const std::string& name);

}  // namespace ondule
