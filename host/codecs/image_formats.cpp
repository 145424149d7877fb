#include "image_formats.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <vector>

#include "cancellation.h"
#include "errors.h"
#include "row_gate.h"
#include "stdio_file.h"
#include "testcard.h"

namespace ondule {

namespace {

std::string lower_extension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    if (!ext.empty()) ext.erase(0, 1);  // the dot
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

bool png_signature(const unsigned char* head, size_t n) {
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return n >= 8 && std::memcmp(head, kPng, 8) == 0;
}

bool jpeg_signature(const unsigned char* head, size_t n) {
    return n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

// Classic TIFF has 42 after the byte order, BigTIFF 43.
bool tiff_signature(const unsigned char* head, size_t n) {
    for (const unsigned char version : {42, 43})
        if (n >= 4 && ((head[0] == 'I' && head[1] == 'I' && head[2] == version && head[3] == 0) ||
                       (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == version)))
            return true;
    return false;
}

// "RIFF", the chunk's size, then "WEBP".
bool webp_signature(const unsigned char* head, size_t n) {
    return n >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
}

bool gif_signature(const unsigned char* head, size_t n) {
    return n >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0);
}

// An ISO base media file's ftyp box: its major brand, then the compatible
// ones.
bool has_brand(const unsigned char* head, size_t n, const char* const* brands) {
    if (n < 16 || std::memcmp(head + 4, "ftyp", 4) != 0) return false;
    const size_t boxSize =
        size_t(head[0]) << 24 | size_t(head[1]) << 16 | size_t(head[2]) << 8 | size_t(head[3]);
    const size_t end = std::min(n, boxSize);
    for (size_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4)  // past the minor version
        for (const char* const* b = brands; *b; ++b)
            if (std::memcmp(head + at, *b, 4) == 0) return true;
    return false;
}

bool avif_signature(const unsigned char* head, size_t n) {
    static const char* const kBrands[] = {"avif", "avis", nullptr};
    return has_brand(head, n, kBrands);
}

// After AVIF in the table: a file whose only brands are the general ones
// (mif1, msf1, miaf) is read as HEIF, and libheif finds what it holds.
bool heif_signature(const unsigned char* head, size_t n) {
    static const char* const kBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm",
                                          "hevs", "mif1", "msf1", "mif2", "miaf", nullptr};
    return has_brand(head, n, kBrands);
}

// A bare codestream, or the container's signature box.
bool jxl_signature(const unsigned char* head, size_t n) {
    static const unsigned char kBox[12] = {0, 0, 0, 12, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    return (n >= 2 && head[0] == 0xFF && head[1] == 0x0A) ||
           (n >= 12 && std::memcmp(head, kBox, 12) == 0);
}

// The formats the command reads and writes (a row without an encoder is
// read only): adding one is a value of
// FileFormat, a codec file and a row here; the sniffing, the extensions,
// --format's choices, the messages, where the metadata goes and the format
// tests all follow from this table.
struct Codec {
    FileFormat format;
    const char* name;
    std::vector<std::string> extensions;  // in lower case, the usual one first
    bool (*signature)(const unsigned char* head, size_t n);
    MetadataWriting metadata;
    Image (*decode)(const std::string& path, const Notify& notify, const DecodeProgress* progress);
    void (*encode)(const Image& image, const std::string& path, const std::string& shownName,
                   const EncodeSettings& settings, const Notify& notify);
    // For the formats exiv2 does not read: their EXIF and XMP, read by the codec.
    ImageNotes (*readMetadata)(const std::string& path) = nullptr;
};

const std::vector<Codec>& codecs() {
    using enum FileFormat;
    using enum MetadataWriting;
    static const std::vector<Codec> table = {
        {PNG, "PNG", {"png"}, png_signature, ByTheEncoder, decode_png, encode_png},
        {JPEG, "JPEG", {"jpg", "jpeg"}, jpeg_signature, AfterEncoding, decode_jpeg, encode_jpeg},
        {TIFF, "TIFF", {"tif", "tiff"}, tiff_signature, AfterEncoding, decode_tiff, encode_tiff},
        {WebP, "WebP", {"webp"}, webp_signature, ByTheEncoder, decode_webp, encode_webp},
        {GIF, "GIF", {"gif"}, gif_signature, AfterEncoding, decode_gif, nullptr},
        {AVIF,
         "AVIF",
         {"avif"},
         avif_signature,
         ByTheEncoder,
         decode_heif,
         encode_avif,
         read_heif_metadata},
        {HEIF,
         "HEIF",
         {"heic", "heif"},
         heif_signature,
         ByTheEncoder,
         decode_heif,
         encode_heif,
         read_heif_metadata},
        {JXL,
         "JPEG XL",
         {"jxl"},
         jxl_signature,
         ByTheEncoder,
         decode_jxl,
         encode_jxl,
         read_jxl_metadata},
    };
    return table;
}

// Pictures an INPUT may name instead of a file: read from no file, they
// carry no metadata and are never the output.
struct BuiltInPicture {
    const char* input;     // what the user types
    const char* fileName;  // what a batch names its output
    Image (*make)();
};

const BuiltInPicture kBuiltInPictures[] = {
    {kTestCardName, "testcard.png", make_test_card},
};

const BuiltInPicture* built_in_picture(const std::string& input) {
    for (const BuiltInPicture& p : kBuiltInPictures)
        if (input == p.input) return &p;
    return nullptr;
}

const Codec& codec_of(FileFormat format) {
    for (const Codec& c : codecs())
        if (c.format == format) return c;
    throw Failure("no codec for this format");
}

const Codec* sniff(const unsigned char* head, size_t n) {
    for (const Codec& c : codecs())
        if (c.signature(head, n)) return &c;
    return nullptr;
}

// Enough for an ftyp box's usual brands.
constexpr size_t kHeadBytes = 64;

size_t read_head(const std::string& path, unsigned char (&head)[kHeadBytes]) {
    StdioFile file(path, "rb");
    const size_t n = std::fread(head, 1, kHeadBytes, file.get());
    if (std::ferror(file.get())) throw Failure(path + ": cannot read: " + std::strerror(errno));
    return n;
}

void refuse_folder_file(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        throw Failure(path + ": a folder, not an image file");
}

// "PNG, JPEG or TIFF", ".png, .jpg, .jpeg, .tif or .tiff".
std::string listed(const std::vector<std::string>& words) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return text;
}

}  // namespace

// A cancel also stops the encoder, which may still have many rows to write
// after the filter is done.
bool row_is_final(const EncodeSettings& settings, int y) {
    return !cancellation::requested() && (!settings.rows || settings.rows->wait_for(y + 1));
}

bool row_is_final_now(const EncodeSettings& settings, int y) {
    return !cancellation::requested() && (!settings.rows || settings.rows->published() > y);
}

void rows_encoded(const EncodeSettings& settings, const Image& image, int rows) {
    if (settings.forgetEncodedRows) image.forget_rows_before(rows);
    if (settings.rows) settings.rows->used(rows);
}

void decoding_started(const DecodeProgress* progress, Image& image) {
    if (progress && progress->started) progress->started(image);
}

bool rows_decoded(const DecodeProgress* progress, int rows) {
    if (progress && progress->rows) progress->rows->publish(rows);
    if (progress && progress->unwanted && progress->unwanted->load()) return false;
    return !cancellation::requested();
}

std::vector<FileFormat> known_formats() {
    std::vector<FileFormat> all;
    for (const Codec& c : codecs()) all.push_back(c.format);
    return all;
}

const char* name_of(FileFormat format) { return codec_of(format).name; }

std::string usual_extension(FileFormat format) { return codec_of(format).extensions.front(); }

MetadataWriting metadata_writing(FileFormat format) { return codec_of(format).metadata; }

bool is_writable(FileFormat format) { return codec_of(format).encode != nullptr; }

std::string read_only_reason(FileFormat format) {
    if (is_writable(format)) return "";
    return std::string(name_of(format)) + " is read only here; write " + known_extensions_text();
}

std::optional<FileFormat> format_from_extension(const std::string& path) {
    const std::string ext = lower_extension(path);
    for (const Codec& c : codecs())
        if (std::find(c.extensions.begin(), c.extensions.end(), ext) != c.extensions.end())
            return c.format;
    return std::nullopt;
}

std::vector<std::string> known_extensions() {
    std::vector<std::string> all;
    for (const Codec& c : codecs()) all.insert(all.end(), c.extensions.begin(), c.extensions.end());
    return all;
}

std::string known_extensions_text() {
    std::vector<std::string> dotted;
    for (const Codec& c : codecs())
        if (c.encode)
            for (const std::string& e : c.extensions) dotted.push_back("." + e);
    return listed(dotted);
}

std::optional<std::string> file_of_input(const std::string& input) {
    if (built_in_picture(input)) return std::nullopt;
    return input;
}

std::string file_name_of_input(const std::string& input) {
    if (const BuiltInPicture* picture = built_in_picture(input)) return picture->fileName;
    return std::filesystem::path(input).filename().string();
}

void refuse_folder(const std::string& input) {
    if (file_of_input(input)) refuse_folder_file(input);
}

Image decode_input(const std::string& input, const Notify& notify, const DecodeProgress* progress) {
    if (const BuiltInPicture* picture = built_in_picture(input)) return picture->make();
    return decode_image(input, notify, progress);
}

std::optional<ImageNotes> metadata_read_by_codec(const std::string& path) {
    unsigned char head[kHeadBytes];
    const Codec* codec = sniff(head, read_head(path, head));
    if (!codec || !codec->readMetadata) return std::nullopt;
    return codec->readMetadata(path);
}

Image decode_image(const std::string& path, const Notify& notify, const DecodeProgress* progress) {
    refuse_folder_file(path);
    unsigned char head[kHeadBytes];
    const size_t n = read_head(path, head);
    if (n == 0) throw Failure(path + ": empty file");
    const Codec* codec = sniff(head, n);
    if (!codec) {
        std::vector<std::string> names;
        for (const Codec& c : codecs()) names.push_back(c.name);
        throw Failure(path + ": not an image (" + listed(names) + " expected)");
    }
    return codec->decode(path, notify, progress);
}

void encode_image(const Image& image, FileFormat format, const std::string& path,
                  const std::string& shownName, const EncodeSettings& settings,
                  const Notify& notify) {
    const Codec& codec = codec_of(format);
    if (!codec.encode) throw Failure(shownName + ": " + read_only_reason(format));
    codec.encode(image, path, shownName, settings, notify);
}

}  // namespace ondule
