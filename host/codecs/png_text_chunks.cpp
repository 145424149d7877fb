/*
 * Turns PNG ancillary chunks into notes and a modification time, with an empty optional for a
 * chunk that is of another type, not marked intact or malformed. Text chunks are cut from front to
 * back: the keyword first, then the fields its type adds, and what remains is the text, inflated
 * when the chunk says so. Latin-1 parts are converted to UTF-8, so notes from the three text types
 * share one encoding. The time chunk is read at fixed offsets instead.
 */
#include "png_text_chunks.h"

#include <zlib.h>
#include <cstring>
#include <string_view>

namespace ondule {

namespace {

constexpr size_t kMaxKeyword = 79;
// A compressed text past this is a decompression bomb, not a note.
constexpr size_t kMaxTextBytes = 64u << 20;

// Splits off the text up to the next NUL; false when there is none.
bool take_until_nul(std::string_view& rest, std::string_view* field) {
    // With no NUL, both arguments stay as they were; a NUL in first place gives an empty field,
    // which counts as found.
    const size_t nul = rest.find('\0');
    if (nul == std::string_view::npos) return false;
    *field = rest.substr(0, nul);
    rest.remove_prefix(nul + 1);
    return true;
}

std::string latin1_to_utf8(std::string_view latin1) {
    std::string out;
    out.reserve(latin1.size());
    for (const char ch : latin1) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            // Two bytes hold the 8 bits: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            out += char(0xc0 | c >> 6);
            out += char(0x80 | (c & 0x3f));
        }
    }
    return out;
}

std::optional<std::string> inflated(std::string_view compressed) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::nullopt;
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z.avail_in = uInt(compressed.size());
    int status = Z_OK;
    // The size is tested before each pass, so the text may pass the limit by less than one buffer.
    while (status == Z_OK && out.size() < kMaxTextBytes) {
        char buffer[16384];
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
        if (status == Z_BUF_ERROR && z.avail_in == 0) break;  // the stream is cut short
    }
    inflateEnd(&z);
    // Reaching the limit leaves the status at Z_OK, so an oversized text is refused whole, as a
    // corrupt or unfinished one is, and never returned cut off.
    if (status != Z_STREAM_END) return std::nullopt;
    return out;
}

// Counted in Latin-1 bytes, before conversion: 79 accented letters pass, though they become 158
// bytes of UTF-8.
bool valid_keyword(std::string_view key) { return !key.empty() && key.size() <= kMaxKeyword; }

}  // namespace

std::optional<TextNote> text_of_chunk(const PngChunk& chunk) {
    const bool plain = chunk.type == "tEXt", compressed = chunk.type == "zTXt",
               international = chunk.type == "iTXt";
    if (!chunk.intact || !(plain || compressed || international)) return std::nullopt;
    std::string_view rest(reinterpret_cast<const char*>(chunk.data.data()), chunk.data.size());
    std::string_view key;
    if (!take_until_nul(rest, &key) || !valid_keyword(key)) return std::nullopt;
    TextNote note;
    note.key = latin1_to_utf8(key);
    if (plain) {
        note.text = latin1_to_utf8(rest);
        return note;
    }
    if (compressed) {
        if (rest.empty() || rest[0] != 0) return std::nullopt;  // method 0, Deflate, alone
        const std::optional<std::string> text = inflated(rest.substr(1));
        if (!text) return std::nullopt;
        note.text = latin1_to_utf8(*text);
        return note;
    }
    // The method byte must be 0 even when the flag says the text is not compressed.
    if (rest.size() < 2 || (rest[0] != 0 && rest[0] != 1) || rest[1] != 0) return std::nullopt;
    const bool deflated = rest[0] == 1;
    rest.remove_prefix(2);
    std::string_view language, translated;
    // Either field may be empty, but its NUL must be there.
    if (!take_until_nul(rest, &language) || !take_until_nul(rest, &translated)) return std::nullopt;
    note.language = std::string(language);
    note.translatedKey = std::string(translated);
    if (!deflated) {
        note.text = std::string(rest);
        return note;
    }
    const std::optional<std::string> text = inflated(rest);
    if (!text) return std::nullopt;
    // iTXt text is UTF-8 already; converting it as Latin-1 would encode it twice.
    note.text = *text;
    return note;
}

std::optional<ModifiedTime> time_of_chunk(const PngChunk& chunk) {
    if (!chunk.intact || chunk.type != "tIME" || chunk.data.size() != 7) return std::nullopt;
    const uint8_t* p = chunk.data.data();
    ModifiedTime t;
    // High byte first: 0x07, 0xD0 gives 1792 + 208 = 2000.
    t.year = p[0] << 8 | p[1];
    t.month = p[2];
    t.day = p[3];
    t.hour = p[4];
    t.minute = p[5];
    t.second = p[6];
    // The ranges libpng writes; a leap second is allowed.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 ||
        t.second > 60)
        return std::nullopt;
    return t;
}

}  // namespace ondule
