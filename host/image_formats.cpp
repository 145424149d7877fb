/*
 * Picks the codec for an image file and holds the hooks that codecs call while they work. Decoding
 * goes by the file's first bytes and not by its name: decode_image reads up to 8 of them, then
 * hands the path to the matching decoder. Encoding is told its format by the caller. A decoder
 * reports its rows through rows_decoded, an encoder asks row_is_final before it reads a row, and
 * either call can tell it to stop.
 */
#include "image_formats.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "cancellation.h"
#include "errors.h"
#include "row_gate.h"
#include "stdio_file.h"

namespace ondule {

namespace {

// A dot before the last slash belongs to a folder: "a.b/c" gives "", "a/b.JPG" gives "jpg".
std::string lower_extension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// Each test checks n first, so a short file never has bytes compared that were not read.
std::optional<FileFormat> sniff(const unsigned char* head, size_t n) {
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n >= 8 && std::memcmp(head, kPng, 8) == 0) return FileFormat::PNG;
    if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return FileFormat::JPEG;
    // Classic TIFF has 42 after the byte order, BigTIFF 43.
    for (const unsigned char version : {42, 43})
        if (n >= 4 && ((head[0] == 'I' && head[1] == 'I' && head[2] == version && head[3] == 0) ||
                       (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == version)))
            return FileFormat::TIFF;
    return std::nullopt;
}

}  // namespace

// A cancel also stops the encoder, which may still have many rows to write
// after the filter is done.
bool row_is_final(const EncodeSettings& settings, int y) {
    // wait_for takes a count of rows, not an index: row 0 needs 1 row. Without a gate the image
    // counts as finished.
    return !cancellation::requested() && (!settings.rows || settings.rows->wait_for(y + 1));
}

void rows_encoded(const EncodeSettings& settings, const Image& image, int rows) {
    if (settings.forgetEncodedRows) image.forget_rows_before(rows);
}

void decoding_started(const DecodeProgress* progress, Image& image) {
    if (progress && progress->started) progress->started(image);
}

// Publishes before it looks for a stop, so rows already decoded are announced even when the answer
// is false, which tells the decoder to give up.
bool rows_decoded(const DecodeProgress* progress, int rows) {
    if (progress && progress->rows) progress->rows->publish(rows);
    if (progress && progress->unwanted && progress->unwanted->load()) return false;
    return !cancellation::requested();
}

const char* name_of(FileFormat format) {
    switch (format) {
        case FileFormat::PNG: return "PNG";
        case FileFormat::JPEG: return "JPEG";
        case FileFormat::TIFF: return "TIFF";
    }
    return "?";
}

std::optional<FileFormat> format_from_extension(const std::string& path) {
    const std::string ext = lower_extension(path);
    if (ext == "png") return FileFormat::PNG;
    if (ext == "jpg" || ext == "jpeg") return FileFormat::JPEG;
    if (ext == "tif" || ext == "tiff") return FileFormat::TIFF;
    return std::nullopt;
}

void refuse_folder(const std::string& path) {
    struct stat info;
    // On Linux a folder can be opened for reading and only the read fails, so it is caught here. A
    // failing stat is passed over.
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) throw Failure(path + ": a folder, not an image file");
}

Image decode_image(const std::string& path, const Notify& notify, const DecodeProgress* progress) {
    refuse_folder(path);
    unsigned char head[8];
    size_t n;
    {
        StdioFile file(path, "rb");
        n = std::fread(head, 1, sizeof head, file.get());
        // A short count from fread can mean a short file or an error; only ferror tells them
        // apart, so that an unreadable file is not called empty below.
        if (std::ferror(file.get())) throw Failure(path + ": cannot read: " + std::strerror(errno));
    }
    if (n == 0) throw Failure(path + ": empty file");
    const std::optional<FileFormat> format = sniff(head, n);
    if (!format) throw Failure(path + ": not an image (PNG, JPEG or TIFF expected)");
    switch (*format) {
        case FileFormat::PNG: return decode_png(path, notify, progress);
        case FileFormat::JPEG: return decode_jpeg(path, notify, progress);
        case FileFormat::TIFF: return decode_tiff(path, notify, progress);
    }
    throw Failure(path + ": not an image");
}

void encode_image(const Image& image, FileFormat format, const std::string& path,
                  const std::string& shownName, const EncodeSettings& settings,
                  const Notify& notify) {
    switch (format) {
        case FileFormat::PNG: return encode_png(image, path, shownName, settings, notify);
        case FileFormat::JPEG: return encode_jpeg(image, path, shownName, settings, notify);
        case FileFormat::TIFF: return encode_tiff(image, path, shownName, settings, notify);
    }
}

}  // namespace ondule
