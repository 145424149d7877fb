// Which codec reads or writes a file: input by content, output by name.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image.h"
#include "notify.h"

namespace ondule {

enum class FileFormat { PNG, JPEG, TIFF, WebP, GIF, AVIF, HEIF, JXL };

// Where a format's EXIF and XMP go: into the file by its encoder, from the
// image's notes, or into the finished file afterwards (copy_metadata).
enum class MetadataWriting { ByTheEncoder, AfterEncoding };

class RowGate;

struct EncodeSettings {
    int jpegQuality = 92;
    bool lossless = false;  // --lossless: WebP, AVIF/HEIF and JPEG XL without loss
    // None: the input JPEG's, else 4:4:4 at quality 90 and above, 4:2:0 below.
    std::optional<ChromaSampling> jpegSampling;
    bool jpegProgressive = false;
    int compression = 2;   // zlib level for PNG and TIFF, 0 ... 9
    unsigned threads = 1;  // that compress PNG and JPEG bands and TIFF strips
    // When set, each row is read only once the gate says it is final, and
    // the gate hears of the rows written; an abandoned gate ends the
    // encoding with Cancelled.
    RowGate* rows = nullptr;
    // The image is not read after encoding: rows written out may give their
    // memory back (Image::forget_rows_before), so that the output does not
    // stay in memory whole beside the source.
    bool forgetEncodedRows = false;
};

// The encoders' hook: rows 0 ... rows - 1 are written and read no more.
void rows_encoded(const EncodeSettings& settings, const Image& image, int rows);

// Waits for row y of an image being encoded; false when it will not come.
bool row_is_final(const EncodeSettings& settings, int y);
// Row y is final already; never waits.
bool row_is_final_now(const EncodeSettings& settings, int y);

// Lets the caller use an image while it is being decoded.
struct DecodeProgress {
    // Once the pixels are allocated and the profile is read, before any
    // row. It may take the pixels over and leave a view of them in their
    // place, so that they outlive a decoder that fails.
    std::function<void(Image&)> started;
    // Told the rows that are final, top down.
    RowGate* rows = nullptr;
    // Set when the rows are no longer wanted: the decoder stops as it
    // would for Ctrl-C.
    const std::atomic<bool>* unwanted = nullptr;
    // For pixel work beside the decoding itself (CMYK made sRGB).
    unsigned threads = 1;
};

// The decoders' hooks: the pixels exist; rows 0 ... rows - 1 are final
// (false when the user asked to stop or the rows are unwanted, and the
// decoder should stop).
void decoding_started(const DecodeProgress* progress, Image& image);
bool rows_decoded(const DecodeProgress* progress, int rows);

// Every format, in the table's order: what tests loop over.
std::vector<FileFormat> known_formats();
const char* name_of(FileFormat format);
// The extension a file of the format usually has, without the dot.
std::string usual_extension(FileFormat format);
MetadataWriting metadata_writing(FileFormat format);
// False for a format the command reads but does not write.
bool is_writable(FileFormat format);
// Empty when the format is writable; else why not, for a message about a file
// or --format: "GIF is read only here; write .png, ...".
std::string read_only_reason(FileFormat format);
// By the extension, in any case; nothing for a name no codec knows.
std::optional<FileFormat> format_from_extension(const std::string& path);
// Every codec's extensions, without the dot: what --format takes.
std::vector<std::string> known_extensions();
// The extensions of the formats written, for messages: ".png, .jpg, .jpeg,
// .tif or .tiff".
std::string known_extensions_text();

// The EXIF and XMP of a file whose codec reads them itself, for the formats
// exiv2 does not read (AVIF, HEIF, JPEG XL): read without the pixels, as
// the decoder gives them in ImageNotes; nothing for the other formats.
std::optional<ImageNotes> metadata_read_by_codec(const std::string& path);

// An INPUT is a file, read by its content, or the name of a built-in
// picture such as testcard:, which reads no file.
// The file INPUT reads; nothing for a built-in picture.
std::optional<std::string> file_of_input(const std::string& input);
// The name an output takes after INPUT: the file's own name, or the
// picture's (testcard.png).
std::string file_name_of_input(const std::string& input);
// Throws Failure naming INPUT when it is a folder.
void refuse_folder(const std::string& input);
// The image INPUT names.
Image decode_input(const std::string& input, const Notify& notify,
                   const DecodeProgress* progress = nullptr);

// An image file only, never a built-in picture.
Image decode_image(const std::string& path, const Notify& notify,
                   const DecodeProgress* progress = nullptr);
// Writes to path; messages name shownName, the file the user asked for.
void encode_image(const Image& image, FileFormat format, const std::string& path,
                  const std::string& shownName, const EncodeSettings& settings,
                  const Notify& notify);

// The per-format codecs, each in its own file.
Image decode_png(const std::string& path, const Notify& notify,
                 const DecodeProgress* progress = nullptr);
Image decode_jpeg(const std::string& path, const Notify& notify,
                  const DecodeProgress* progress = nullptr);
Image decode_tiff(const std::string& path, const Notify& notify,
                  const DecodeProgress* progress = nullptr);
Image decode_webp(const std::string& path, const Notify& notify,
                  const DecodeProgress* progress = nullptr);
Image decode_gif(const std::string& path, const Notify& notify,
                 const DecodeProgress* progress = nullptr);
// AVIF and HEIF both: libheif reads whichever a file holds.
Image decode_heif(const std::string& path, const Notify& notify,
                  const DecodeProgress* progress = nullptr);
Image decode_jxl(const std::string& path, const Notify& notify,
                 const DecodeProgress* progress = nullptr);
ImageNotes read_heif_metadata(const std::string& path);
ImageNotes read_jxl_metadata(const std::string& path);
void encode_png(const Image& image, const std::string& path, const std::string& shownName,
                const EncodeSettings& settings, const Notify& notify);
void encode_jpeg(const Image& image, const std::string& path, const std::string& shownName,
                 const EncodeSettings& settings, const Notify& notify);
void encode_tiff(const Image& image, const std::string& path, const std::string& shownName,
                 const EncodeSettings& settings, const Notify& notify);
void encode_webp(const Image& image, const std::string& path, const std::string& shownName,
                 const EncodeSettings& settings, const Notify& notify);
void encode_avif(const Image& image, const std::string& path, const std::string& shownName,
                 const EncodeSettings& settings, const Notify& notify);
void encode_heif(const Image& image, const std::string& path, const std::string& shownName,
                 const EncodeSettings& settings, const Notify& notify);
void encode_jxl(const Image& image, const std::string& path, const std::string& shownName,
                const EncodeSettings& settings, const Notify& notify);

}  // namespace ondule
