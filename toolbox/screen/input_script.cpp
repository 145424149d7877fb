/*
 * Turns script text into a list of InputStep values for later playback. Control runs downwards:
 * parse_input_script takes one line at a time, split cuts it into words, and parse_line picks a
 * branch by the first word, calling parse_point or parse_key for the values. A reason for failure
 * travels back up through `why`, and the top level puts the script's name and line number before
 * it. Steps collect in a local list first, so a script with an error adds nothing to the caller's
 * list.
 */
#include "input_script.h"

#include <charconv>
#include <map>
#include <sstream>

#include "toolbox/events.h"

namespace toolbox {
namespace {

const std::map<std::string, uint8_t>& named_keys() {
    static const std::map<std::string, uint8_t> keys = {
        {"Return", kReturnChar},  {"Enter", kEnterChar},
        {"Tab", kTabChar},        {"Backspace", kBackspaceChar},
        {"Delete", kDeleteChar},  {"Escape", kEscapeChar},
        {"Left", kLeftArrowChar}, {"Right", kRightArrowChar},
        {"Up", kUpArrowChar},     {"Down", kDownArrowChar},
        {"Space", ' '},
    };
    return keys;
}

// The whole word has to be the number: for "12x" from_chars stops at the x, so `end` falls short
// and the word is refused. A leading minus is accepted, a leading plus is not. `*out` is left
// alone on failure.
bool parse_int(const std::string& word, long min, long max, long* out) {
    long v = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
    if (ec != std::errc() || end != word.data() + word.size() || v < min || v > max) return false;
    *out = v;
    return true;
}

// Quotes stay on a quoted word, escapes included, so that parse_line can tell "text" from a bare
// word and undo the escapes itself.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        // A # opens a comment only where a word could start; a#b stays one word.
        if (line[i] == '#') break;
        size_t start = i;
        if (line[i] == '"') {
            ++i;
            while (i < line.size() && line[i] != '"') i += line[i] == '\\' ? 2 : 1;
            // Takes in the closing quote. With no closing quote, or a backslash as the last
            // character, i is already at or past the end, so it is held to the line's length.
            i = std::min(i + 1, line.size());
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        }
        words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Reads w[at] and w[at + 1] unchecked, so the caller confirms the count first. Scripts give H
// before V, while Point holds v first; the range limits make the narrowing to 16 bits exact.
bool parse_point(const std::vector<std::string>& w, size_t at, Point* p, std::string* why) {
    long h = 0, v = 0;
    if (!parse_int(w[at], -32768, 32767, &h) || !parse_int(w[at + 1], -32768, 32767, &v)) {
        *why = "'" + w[at] + " " + w[at + 1] + "' is not a point H V";
        return false;
    }
    *p = Point{int16_t(v), int16_t(h)};
    return true;
}

bool parse_key(std::string word, InputStep* step, std::string* why) {
    static const std::pair<const char*, int16_t> kPrefixes[] = {
        {"cmd-", cmdKey}, {"shift-", shiftKey}, {"option-", optionKey}, {"control-", controlKey}};
    // Passes repeat until one strips nothing, which lets prefixes come in any order. For
    // shift-cmd-a, the first pass tries cmd- in vain and strips shift-, the second strips cmd-,
    // and the third finds only "a".
    for (bool again = true; again;) {
        again = false;
        for (auto [prefix, bit] : kPrefixes) {
            std::string p = prefix;
            // A prefix must leave something behind it, so a bare "cmd-" is reported as an unknown
            // key.
            if (word.size() > p.size() && word.compare(0, p.size(), p) == 0) {
                step->modifiers |= bit;
                word = word.substr(p.size());
                again = true;
            }
        }
    }
    if (word.size() == 1) {
        step->ch = uint8_t(word[0]);
    } else if (auto it = named_keys().find(word); it != named_keys().end()) {
        step->ch = it->second;
    } else {
        *why = "unknown key '" + word + "'";
        return false;
    }
    step->keyCode = key_code_for(step->ch);
    return true;
}

// Needs at least one word, as w[0] and w.size() - 1 are used at once; blank lines are dropped
// before the call. Each branch checks its values before adding any step.
bool parse_line(const std::vector<std::string>& w, std::vector<InputStep>* steps,
                std::string* why) {
    const std::string& op = w[0];
    InputStep s;
    auto want = [&](size_t a, size_t b) {
        if (w.size() - 1 == a || w.size() - 1 == b) return true;
        *why = "'" + op + "' takes " + std::to_string(a) +
               (a == b ? "" : " or " + std::to_string(b)) + " values";
        return false;
    };
    if (op == "move" || op == "click") {
        if (!want(2, 2) || !parse_point(w, 1, &s.where, why)) return false;
        s.kind = InputStep::Kind::move;
        steps->push_back(s);
        // A click becomes three steps at one point: move, press, release.
        if (op == "click") {
            s.kind = InputStep::Kind::press;
            steps->push_back(s);
            s.kind = InputStep::Kind::release;
            steps->push_back(s);
        }
        return true;
    }
    if (op == "down" || op == "up") {
        if (!want(0, 2)) return false;
        s.kind = op == "down" ? InputStep::Kind::press : InputStep::Kind::release;
        // Without coordinates `where` keeps its default, and at_mouse tells the reader of the step
        // to ignore it.
        s.at_mouse = w.size() == 1;
        if (!s.at_mouse && !parse_point(w, 1, &s.where, why)) return false;
        steps->push_back(s);
        return true;
    }
    if (op == "key") {
        if (!want(1, 1) || !parse_key(w[1], &s, why)) return false;
        s.kind = InputStep::Kind::key;
        steps->push_back(s);
        return true;
    }
    if (op == "type") {
        if (!want(1, 1)) return false;
        const std::string& q = w[1];
        // The length test matters for a lone quote mark, which is both the front and the back of
        // its word.
        if (q.size() < 2 || q.front() != '"' || q.back() != '"') {
            *why = "type takes a quoted string";
            return false;
        }
        for (size_t i = 1; i + 1 < q.size(); ++i) {
            char c = q[i];
            // A backslash yields the next character as it stands: \" gives a quote, \n the letter
            // n. The bound keeps the final quote from being taken as the escaped character.
            if (c == '\\' && i + 2 < q.size()) c = q[++i];
            s.kind = InputStep::Kind::key;
            s.ch = uint8_t(c);
            s.keyCode = key_code_for(s.ch);
            steps->push_back(s);
        }
        return true;
    }
    if (op == "wait") {
        long t = 0;
        if (!want(1, 1)) return false;
        if (!parse_int(w[1], 0, 1 << 30, &t)) {
            *why = "'" + w[1] + "' is not a number of ticks";
            return false;
        }
        s.kind = InputStep::Kind::wait;
        s.ticks = uint32_t(t);
        steps->push_back(s);
        return true;
    }
    *why = "unknown step '" + op + "'";
    return false;
}

}  // namespace

uint8_t key_code_for(uint8_t ch) {
    switch (ch) {
        case kReturnChar: return 0x24;
        case kTabChar: return 0x30;
        case ' ': return 0x31;
        case kBackspaceChar: return 0x33;
        case kEscapeChar: return 0x35;
        case kEnterChar: return 0x4C;
        case kDeleteChar: return 0x75;
        case kLeftArrowChar: return 0x7B;
        case kRightArrowChar: return 0x7C;
        case kDownArrowChar: return 0x7D;
        case kUpArrowChar: return 0x7E;
        default: return 0;
    }
}

bool parse_input_script(const std::string& text, const std::string& name,
                        std::vector<InputStep>* steps, std::string* error) {
    std::istringstream in(text);
    std::string line;
    std::vector<InputStep> parsed;
    // Blank and comment lines are counted too, because `continue` still runs ++lineNo, so an error
    // names the line as an editor shows it.
    for (int lineNo = 1; std::getline(in, line); ++lineNo) {
        std::vector<std::string> words = split(line);
        if (words.empty()) continue;
        std::string why;
        if (!parse_line(words, &parsed, &why)) {
            *error = name + ":" + std::to_string(lineNo) + ": " + why;
            return false;
        }
    }
    steps->insert(steps->end(), parsed.begin(), parsed.end());
    return true;
}

}  // namespace toolbox
