/*
 * Turns the text form of a resource file into entries of a ResourceMap, line by line.
 * parse_resource_text splits a line into words and takes them as a header, an `end` or data,
 * depending on whether a resource is open. Data lines append to the bytes of the current resource,
 * which enters the map only at its `end`. The parsing helpers return false with a reason in `why`,
 * and parse_resource_text puts the file name and line number before it. The first fault stops the
 * parse, and resources finished before it stay in the output map.
 */
#include "resource_file.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <sstream>

namespace toolbox {
namespace {

// Splits a line into words; a quoted string is one word, kept with its quotes.
bool split_words(const std::string& line, std::vector<std::string>* words, std::string* why) {
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        // A comment may follow a word directly, as in 12#x, which gives the word 12. Within quotes
        // # is plain text, because the string branch below consumes it.
        if (c == '#') break;
        // The cast is needed because isspace is undefined for negative char values. A carriage
        // return left by getline counts as space and is dropped here.
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        std::string word;
        if (c == '"') {
            // The kept quotes let is_string tell "12" in quotes from the number 12.
            word += '"';
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d == '\\') {
                    // A backslash at the end of the line leaves closed false, so it is reported as
                    // an unterminated string.
                    if (i >= line.size()) break;
                    char e = line[i++];
                    d = e == 'n' ? '\n' : e;
                    if (e != 'n' && e != '"' && e != '\\') {
                        *why = std::string("unknown escape \\") + e;
                        return false;
                    }
                }
                word += d;
            }
            if (!closed) {
                *why = "unterminated string";
                return false;
            }
            word += '"';
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])) &&
                   line[i] != '#')
                word += line[i++];
        }
        words->push_back(word);
    }
    return true;
}

bool parse_number(const std::string& word, long min, long max, long* value, std::string* why) {
    const char* first = word.data();
    const char* last = first + word.size();
    // The sign is taken off before the prefix test, so that -0x10 is read as -16.
    bool negative = first != last && *first == '-';
    if (negative) ++first;
    int base = 10;
    // from_chars does not accept the 0x prefix, so it is skipped here. A bare 0x stays decimal and
    // is refused below for its leftover x.
    if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
        base = 16;
        first += 2;
    }
    long magnitude = 0;
    auto [end, ec] = std::from_chars(first, last, magnitude, base);
    // The whole word has to be used up: 12a stops at the a and is refused. A magnitude too large
    // for long ends here as well.
    if (ec != std::errc() || end != last || first == last) {
        *why = "'" + word + "' is not a number";
        return false;
    }
    long v = negative ? -magnitude : magnitude;
    if (v < min || v > max) {
        *why = "'" + word + "' is out of range " + std::to_string(min) + ".." + std::to_string(max);
        return false;
    }
    *value = v;
    return true;
}

// The length test keeps a lone quote from serving as both the opening and the closing one.
bool is_string(const std::string& word) {
    return word.size() >= 2 && word.front() == '"' && word.back() == '"';
}

// Call only after is_string has accepted the word. An empty quoted string gives empty text.
std::string unquote(const std::string& word) { return word.substr(1, word.size() - 2); }

// Native byte order, so that the plug-in reads a template's fields in place.
void put_native(std::vector<uint8_t>* bytes, long value, int width) {
    uint8_t raw[8];
    // The lowest byte goes first, and the unsigned cast gives negative values their two's
    // complement bits. For width 2, 16000 (0x3E80) becomes 80 3E and -2 becomes FE FF; a
    // big-endian machine then reverses them. The width may not exceed the 8 bytes of raw.
    for (int i = 0; i < width; ++i) raw[i] = uint8_t((unsigned long)value >> (8 * i));
    if constexpr (std::endian::native == std::endian::big) std::reverse(raw, raw + width);
    bytes->insert(bytes->end(), raw, raw + width);
}

// Appends the bytes of one data line.
bool add_data_line(const std::vector<std::string>& w, std::vector<uint8_t>* bytes,
                   std::string* why) {
    // The line must have at least one word; parse_resource_text skips empty ones before calling.
    const std::string& op = w[0];
    // Reads the words after the directive as numbers of the given width in bytes. A count of 0
    // accepts one or more; any other count must match exactly.
    auto numbers = [&](int width, long min, long max, size_t count) {
        if (count && w.size() - 1 != count) {
            *why = op + " takes " + std::to_string(count) + " numbers";
            return false;
        }
        if (w.size() < 2) {
            *why = op + " needs at least one number";
            return false;
        }
        for (size_t i = 1; i < w.size(); ++i) {
            long v = 0;
            if (!parse_number(w[i], min, max, &v, why)) return false;
            put_native(bytes, v, width);
        }
        return true;
    };
    // The range joins the signed and unsigned forms of the width, so 255 and -1 both store the
    // byte FF.
    if (op == "byte") return numbers(1, -128, 255, 0);
    if (op == "int16") return numbers(2, -32768, 65535, 0);
    if (op == "int32") return numbers(4, -2147483648L, 4294967295L, 0);
    if (op == "rect") return numbers(2, -32768, 32767, 4);
    if (op == "pstring" || op == "chars") {
        if (w.size() != 2 || !is_string(w[1])) {
            *why = op + " takes one quoted string";
            return false;
        }
        std::string text = unquote(w[1]);
        if (op == "pstring") {
            // The length has to fit in the single byte written before the text. It is measured
            // after escapes are resolved, so \n counts as one.
            if (text.size() > 255) {
                *why = "pstring longer than 255 bytes";
                return false;
            }
            bytes->push_back(uint8_t(text.size()));
        }
        bytes->insert(bytes->end(), text.begin(), text.end());
        return true;
    }
    // Padding is counted from the start of the resource: with 5 bytes, align 4 adds three zeros,
    // and with 8 it adds none.
    if (op == "align") {
        long n = 0;
        if (w.size() != 2 || !parse_number(w[1], 1, 64, &n, why)) {
            // A wrong word count skips parse_number and leaves no reason, so one is given here; a
            // reason from parse_number is kept. This relies on `why` being empty on entry.
            if (why->empty()) *why = "align takes one number";
            return false;
        }
        while (bytes->size() % size_t(n)) bytes->push_back(0);
        return true;
    }
    *why = "unknown directive '" + op + "'";
    return false;
}

bool parse_header(const std::vector<std::string>& w, ResType* type, int16_t* id, std::string* name,
                  std::string* why) {
    // The count includes the word `resource` itself, so three words are a header without a name.
    if (w.size() < 3 || w.size() > 4) {
        *why = "expected: resource TYPE ID [\"name\"]";
        return false;
    }
    if (w[1].size() != 4) {
        *why = "resource type '" + w[1] + "' is not four characters";
        return false;
    }
    long v = 0;
    if (!parse_number(w[2], -32768, 32767, &v, why)) return false;
    if (w.size() == 4) {
        if (!is_string(w[3])) {
            *why = "resource name must be quoted";
            return false;
        }
        *name = unquote(w[3]);
    }
    // The fifth byte ends the four characters as a C string.
    char code[5] = {w[1][0], w[1][1], w[1][2], w[1][3], 0};
    *type = FourCC(code);
    *id = int16_t(v);
    return true;
}

}  // namespace

bool parse_resource_text(const std::string& text, const std::string& fileName, ResourceMap* out,
                         std::string* error) {
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    bool inside = false;
    int openedAt = 0;
    std::pair<ResType, int16_t> key{};
    ResourceData current;
    // Returns false so that callers can return its result directly. It reads lineNo by reference,
    // at the time of the fault.
    auto fail = [&](const std::string& why) {
        *error = fileName + ":" + std::to_string(lineNo) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        std::vector<std::string> w;
        std::string why;
        if (!split_words(line, &w, &why)) return fail(why);
        if (w.empty()) continue;
        if (!inside) {
            if (w[0] != "resource") return fail("expected 'resource', found '" + w[0] + "'");
            // Starts afresh, so neither bytes nor a name carry over from the resource before.
            current = ResourceData{};
            if (!parse_header(w, &key.first, &key.second, &current.name, &why)) return fail(why);
            // Also catches keys that were in the map before the call, since the map is not cleared
            // here.
            if (out->count(key)) return fail("resource " + w[1] + " " + w[2] + " defined twice");
            inside = true;
            openedAt = lineNo;
        } else if (w[0] == "end") {
            if (w.size() != 1) return fail("'end' stands alone");
            (*out)[key] = current;
            inside = false;
        } else if (w[0] == "resource") {
            return fail("resource begun before 'end' of the one at line " +
                        std::to_string(openedAt));
        } else if (!add_data_line(w, &current.bytes, &why)) {
            return fail(why);
        }
    }
    if (inside) {
        lineNo = openedAt;
        return fail("resource has no 'end'");
    }
    return true;
}

}  // namespace toolbox
