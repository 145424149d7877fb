// PNG through libpng. libpng reports errors by longjmp, so each libpng call
// sequence sits in a function whose locals have no destructors.
#include <png.h>
#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include "decode_limits.h"
#include "encode_outcome.h"
#include "errors.h"
#include "image_formats.h"
#include "parallel_png_writer.h"
#include "pixel_conversions.h"
#include "png_chunks.h"
#include "png_pixel_stream.h"
#include "png_text_chunks.h"
#include "stdio_file.h"

namespace ondule {

namespace {

struct PngErrorState {
    char message[512] = "";
    int savedErrno = 0;           // what a failed write left, before libpng's cleanup
    bool beyondSide = false;      // the header declared more than kMaxImageSide
    bool profileDropped = false;  // libpng found the colour profile damaged
    bool knownWrongSrgb = false;  // libpng knows it as a faulty sRGB profile
};

void on_png_error(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
    state->savedErrno = errno;
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

// Once the last row is out, libpng reads the rest of the compressed pixels
// only to check them, and merely warns when they fail (a wrong Adler-32, a
// damaged stream): whether that happens there or while a row is read
// depends on where the file's IDAT chunks split the stream. The damage is
// the same either way, and refused alike.
bool is_damaged_pixel_stream(png_const_charp message) {
    return std::strncmp(message, "IDAT: ", 6) == 0 &&
           std::strcmp(message, "IDAT: Extra compressed data") != 0;
}

// libpng warns of each header field past the user limits, then fails with
// "Invalid IHDR data".
void on_png_warning(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
    if (is_damaged_pixel_stream(message)) on_png_error(png, message);
    if (std::strstr(message, "exceeds user limit")) state->beyondSide = true;
    if (std::strstr(message, "profile")) state->profileDropped = true;
    if (std::strstr(message, "known incorrect sRGB profile")) state->knownWrongSrgb = true;
}

// Deflate packs at most 1032 bytes into one.
constexpr uint64_t kDeflateMaxRatio = 1032;

// Non-interlaced rows whose samples libpng would hand over as they are
// stored: those the IDAT stream can be decoded into directly. Asked before
// libpng's transformations, which change what the header says.
bool rows_as_stored(png_structp png, png_infop info) {
    const int depth = png_get_bit_depth(png, info);
    const int colourType = png_get_color_type(png, info);
    return png_get_interlace_type(png, info) == PNG_INTERLACE_NONE && (depth == 8 || depth == 16) &&
           colourType != PNG_COLOR_TYPE_PALETTE && !png_get_valid(png, info, PNG_INFO_tRNS);
}

DeclaredImage declared_png(png_structp png, png_infop info, int storedChannels, int storedDepth,
                           bool asStored, FILE* file) {
    DeclaredImage d;
    d.width = png_get_image_width(png, info);
    d.height = png_get_image_height(png, info);
    d.samplesPerPixel = storedChannels;
    d.bitsPerSample = storedDepth;
    d.decodedPlanes = png_get_channels(png, info);
    d.decodedSampleBytes = png_get_bit_depth(png, info) == 16 ? 2 : 1;
    // The row pointers and libpng's own two rows.
    d.workingBytes = d.height * sizeof(png_bytep) + 2 * (png_get_rowbytes(png, info) + 1);
    const uint64_t storedRow =
        1 + (d.width * uint64_t(storedChannels) * uint64_t(storedDepth) + 7) / 8;
    d.leastDataBytes = d.height * storedRow / kDeflateMaxRatio;
    d.fileBytes = file_size_of(fileno(file));
    // A piece of the compressed stream in memory; the filtered stream needs
    // a byte per row, and a row, beyond the image.
    if (asStored)
        d.workingBytes += std::min<uint64_t>(PixelStreamReader::kPieceBytes, d.fileBytes) +
                          d.height + png_get_rowbytes(png, info);
    return d;
}

PixelKind kind_of_channels(int channels) {
    switch (channels) {
        case 1: return PixelKind::Gray;
        case 2: return PixelKind::GrayAlpha;
        case 3: return PixelKind::RGB;
        default: return PixelKind::RGBA;
    }
}

// Text chunks that carry EXIF or XMP: those travel with the other metadata.
bool carries_metadata(const char* key) {
    return std::strncmp(key, "Raw profile type", 16) == 0 ||
           std::strcmp(key, "XML:com.adobe.xmp") == 0;
}

// bKGD in the 8-bit samples the pixels are read as.
std::vector<uint16_t> background_of(png_structp png, png_infop info, int depth, int colourType) {
    png_color_16p colour = nullptr;
    if (!png_get_bKGD(png, info, &colour) || !colour) return {};
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int entries = 0;
        if (!png_get_PLTE(png, info, &palette, &entries) || colour->index >= entries) return {};
        const png_color& c = palette[colour->index];
        return {c.red, c.green, c.blue};
    }
    // In the decoded image's range: 16-bit files are decoded at 16 bits.
    const auto decoded = [depth](unsigned v) {
        return uint16_t(depth == 16 ? v : v * 255 / ((1u << depth) - 1));
    };
    if (colourType & PNG_COLOR_MASK_COLOR)
        return {decoded(colour->red), decoded(colour->green), decoded(colour->blue)};
    return {decoded(colour->gray)};
}

// pHYs counts per metre: 300 ppi is 11811. Formats that count per inch
// or per centimetre get the one that makes it a whole number.
bool counts_in_inches(png_uint_32 perMetre) {
    const double perInch = perMetre * 0.0254;
    return std::abs(perInch - std::round(perInch)) < 0.01;
}

// The text chunks libpng read before the pixels.
std::vector<TextNote> text_before_pixels(png_structp png, png_infop info) {
    std::vector<TextNote> notes;
    png_textp text = nullptr;
    int count = 0;
    png_get_text(png, info, &text, &count);
    for (int i = 0; i < count; ++i)
        if (!carries_metadata(text[i].key))
            notes.push_back({text[i].key,
                             std::string(text[i].text, text[i].text_length ? text[i].text_length
                                                                           : text[i].itxt_length),
                             text[i].lang ? text[i].lang : "",
                             text[i].lang_key ? text[i].lang_key : ""});
    return notes;
}

ImageNotes notes_of(png_structp png, png_infop info, int depth, int colourType,
                    const PngChunks& chunks) {
    ImageNotes notes;
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &x, &y, &unit) && x && y) {
        notes.resolution.xPerMetre = x;
        notes.resolution.yPerMetre = y;
        notes.resolution.unit = unit != PNG_RESOLUTION_METER ? Resolution::Unit::AspectOnly
                                : counts_in_inches(x)        ? Resolution::Unit::Inch
                                                             : Resolution::Unit::Centimetre;
    }
    int intent = 0;
    if (png_get_sRGB(png, info, &intent)) notes.srgbIntent = intent;
    double gamma = 0;
    if (png_get_gAMA(png, info, &gamma)) notes.gamma = gamma;
    std::array<double, 8> c{};
    if (png_get_cHRM(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]))
        notes.chromaticities = c;
    notes.background = background_of(png, info, depth, colourType);
    // Wherever they stand: libpng itself sees only those before the pixels.
    bool exifOrXmp = false;
    for (const PngChunk& chunk : chunks.chunks) {
        if (std::optional<TextNote> text = text_of_chunk(chunk)) {
            if (!carries_metadata(text->key.c_str()))
                notes.text.push_back(std::move(*text));
            else
                exifOrXmp = true;
        } else if (chunk.type == "tEXt" || chunk.type == "zTXt" || chunk.type == "iTXt" ||
                   chunk.type == "eXIf") {
            exifOrXmp = true;  // or unreadable here: left to the metadata reader
        }
        if (std::optional<ModifiedTime> time = time_of_chunk(chunk)) notes.modified = time;
    }
    notes.pngWithoutExifOrXmp = !chunks.chunks.empty() && !exifOrXmp;
    if (chunks.chunks.empty()) notes.text = text_before_pixels(png, info);  // a pipe: no walk
    return notes;
}

// What the libpng part of decoding hands back.
struct PngReadResult {
    const DecodeProgress* progress = nullptr;
    Image image;
    std::vector<png_bytep> rows;
    PngChunks chunks;
    std::vector<uint8_t> row;  // where libpng reads rows to judge damaged pixels
    bool stopped = false;      // the user asked to stop
};

// Beside libpng's own reading, which goes on from where it stands; no
// libpng call, so its locals may have destructors.
StreamOutcome decode_stream(FILE* file, PngReadResult* out) {
    PixelStreamReader source(fileno(file), out->chunks);
    return decode_pixel_stream(source, out->image, out->progress);
}

// Rows are final as they are read, but for an interlaced file, whose last
// pass ends at the bottom.
bool read_rows(png_structp png, png_infop info, PngReadResult* out) {
    const int height = out->image.height;
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        png_read_image(png, out->rows.data());
        return rows_decoded(out->progress, height);
    }
    constexpr int kBand = 16;
    for (int y = 0; y < height; y += kBand) {
        const int n = height - y < kBand ? height - y : kBand;
        png_read_rows(png, out->rows.data() + y, nullptr, png_uint_32(n));
        if (!rows_decoded(out->progress, y + n)) return false;
    }
    return true;
}

// What libpng says of a file whose pixels another reader found damaged:
// its words for the fault, each row read into row.
void libpng_verdict(FILE* file, png_bytep row, PngErrorState* error) {
    std::snprintf(error->message, sizeof error->message, "IDAT: damaged pixel data");
    std::rewind(file);
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, error, on_png_error, on_png_warning);
    if (!png) return;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    for (png_uint_32 y = 0; y < png_get_image_height(png, info); ++y)
        png_read_row(png, row, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
}

bool read_png(FILE* file, PngReadResult* out, PngErrorState* error) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, error, on_png_error, on_png_warning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_set_user_limits(png, png_uint_32(kMaxImageSide), png_uint_32(kMaxImageSide));
    png_read_info(png, info);
    const int depth = png_get_bit_depth(png, info);
    const int storedChannels = png_get_channels(png, info);
    const int colourType = png_get_color_type(png, info);
    const bool wholeStream = rows_as_stored(png, info);
    png_set_expand(png);  // palette, low-depth grey and transparency chunks
    // 16-bit samples stay 16-bit, in the machine's byte order.
    if (depth == 16 && std::endian::native == std::endian::little) png_set_swap(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const DeclaredImage declared =
        declared_png(png, info, storedChannels, depth, wholeStream, file);
    if (!within_limits(declared, error->message, sizeof error->message)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_charp name;
    int compression;
    png_bytep profile;
    png_uint_32 profileLength;
    try {
        out->chunks = walk_png_chunks(fileno(file), declared.fileBytes);
        const PixelKind kind = kind_of_channels(png_get_channels(png, info));
        // The filtered stream is inflated into the image's own memory.
        out->image = wholeStream && out->chunks.plain
                         ? allocate_for_pixel_stream(int(width), int(height), kind, depth)
                         : Image::allocate(int(width), int(height), kind, depth == 16 ? 16 : 8);
        out->rows.resize(height);
        if (png_get_iCCP(png, info, &name, &compression, &profile, &profileLength))
            out->image.icc.assign(profile, profile + profileLength);
        out->image.notes = notes_of(png, info, depth, colourType, out->chunks);
    } catch (const std::bad_alloc&) {
        std::snprintf(error->message, sizeof error->message, "out of memory");
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    for (png_uint_32 y = 0; y < height; ++y) out->rows[y] = out->image.row(int(y));
    decoding_started(out->progress, out->image);
    if (wholeStream && out->chunks.plain) {
        const StreamOutcome outcome = decode_stream(file, out);
        if (outcome != StreamOutcome::LeftToLibpng) {
            // Rows as the file stores them: those of the image.
            if (outcome == StreamOutcome::Damaged) out->row.assign(png_get_rowbytes(png, info), 0);
            png_destroy_read_struct(&png, &info, nullptr);
            out->stopped = outcome == StreamOutcome::Stopped;
            if (outcome == StreamOutcome::Damaged) libpng_verdict(file, out->row.data(), error);
            return outcome == StreamOutcome::Decoded;
        }
    }
    if (!read_rows(png, info, out)) {
        out->stopped = true;
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

struct PngWriteJob {
    const Image* image;
    int level;
    std::vector<png_text> text;  // made before libpng runs: it may longjmp
    bool faultySrgb;             // the profile is one libpng refuses to write
};

// libpng knows some widespread sRGB profiles with wrong data and will not
// write them; it says so when a profile is set, which a scratch writer
// tries.
bool is_known_faulty_srgb(const std::vector<uint8_t>& icc) {
    if (icc.empty()) return false;
    PngErrorState state;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_png_error, on_png_warning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return state.knownWrongSrgb;
    }
    png_set_benign_errors(png, 1);
    png_set_IHDR(png, info, 1, 1, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, icc.data(),
                 png_uint_32(icc.size()));
    png_destroy_write_struct(&png, &info);
    return state.knownWrongSrgb;
}

// ASCII text as tEXt, compressed when long; anything else as UTF-8 iTXt.
std::vector<png_text> text_chunks(const std::vector<TextNote>& notes) {
    std::vector<png_text> chunks(notes.size());
    for (size_t i = 0; i < chunks.size(); ++i) {
        png_text& chunk = chunks[i];
        chunk.key = const_cast<png_charp>(notes[i].key.c_str());
        chunk.text = const_cast<png_charp>(notes[i].text.c_str());
        const bool ascii = std::all_of(notes[i].text.begin(), notes[i].text.end(), [](char ch) {
            return static_cast<unsigned char>(ch) < 0x80;
        });
        const bool international = !notes[i].language.empty() || !notes[i].translatedKey.empty();
        chunk.lang = const_cast<png_charp>(notes[i].language.c_str());
        chunk.lang_key = const_cast<png_charp>(notes[i].translatedKey.c_str());
        // XMP readers look for it in an uncompressed iTXt chunk.
        if (ascii && !international && notes[i].key != "XML:com.adobe.xmp") {
            chunk.text_length = notes[i].text.size();
            chunk.compression =
                chunk.text_length > 1024 ? PNG_TEXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE;
        } else {
            chunk.itxt_length = notes[i].text.size();
            chunk.compression = PNG_ITXT_COMPRESSION_NONE;
        }
    }
    return chunks;
}

// The rendering intent a profile's header names, 0 ... 3.
int intent_of(const std::vector<uint8_t>& icc) {
    const int intent = icc.size() >= 68 ? icc[67] : 0;
    return intent <= 3 ? intent : 0;
}

// Every chunk goes before the pixels: text may stand anywhere, and the
// pixels' writer ends the file right after them.
void set_notes(png_structp png, png_infop info, const Image& image, bool profileWritten,
               std::vector<png_text>& text) {
    const ImageNotes& notes = image.notes;
    if (notes.resolution.known()) {
        const bool metric = notes.resolution.unit != Resolution::Unit::AspectOnly;
        png_set_pHYs(png, info, png_uint_32(notes.resolution.xPerMetre + 0.5),
                     png_uint_32(notes.resolution.yPerMetre + 0.5),
                     metric ? PNG_RESOLUTION_METER : PNG_RESOLUTION_UNKNOWN);
    }
    // An embedded profile says more than these: they are left out beside it.
    if (!profileWritten) {
        if (notes.srgbIntent) png_set_sRGB(png, info, *notes.srgbIntent);
        if (notes.gamma) png_set_gAMA(png, info, *notes.gamma);
        if (const auto& c = notes.chromaticities)
            png_set_cHRM(png, info, (*c)[0], (*c)[1], (*c)[2], (*c)[3], (*c)[4], (*c)[5], (*c)[6],
                         (*c)[7]);
    }
    const bool grey = image.kind == PixelKind::Gray || image.kind == PixelKind::GrayAlpha;
    if (notes.background.size() == (grey ? 1u : 3u)) {
        png_color_16 colour{};
        if (grey)
            colour.gray = notes.background[0];
        else {
            colour.red = notes.background[0];
            colour.green = notes.background[1];
            colour.blue = notes.background[2];
        }
        png_set_bKGD(png, info, &colour);
    }
    if (!text.empty()) png_set_text(png, info, text.data(), int(text.size()));
    if (const auto& t = notes.modified) {
        png_time time{png_uint_16(t->year), png_byte(t->month),  png_byte(t->day),
                      png_byte(t->hour),    png_byte(t->minute), png_byte(t->second)};
        png_set_tIME(png, info, &time);
    }
    if (!notes.exif.empty())
        png_set_eXIf_1(png, info, png_uint_32(notes.exif.size()),
                       const_cast<png_bytep>(notes.exif.data()));
}

// The signature and the chunks before the pixels, which libpng writes; the
// pixels follow from parallel_png_writer.
bool write_png_header(FILE* file, PngWriteJob* job, PngErrorState* error) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, error, on_png_error, on_png_warning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    const Image& image = *job->image;
    png_init_io(png, file);
    // The level of the compressed profile; the pixels are deflated at it too,
    // Paeth-filtered (one filter instead of libpng's per-row trial of all
    // five: on photos and on flat graphics alike Paeth keeps most of the
    // size gain, at a fraction of the time).
    png_set_compression_level(png, job->level);
    int colourType = PNG_COLOR_TYPE_RGB;
    switch (image.kind) {
        case PixelKind::Gray: colourType = PNG_COLOR_TYPE_GRAY; break;
        case PixelKind::GrayAlpha: colourType = PNG_COLOR_TYPE_GRAY_ALPHA; break;
        case PixelKind::RGBA: colourType = PNG_COLOR_TYPE_RGB_ALPHA; break;
        case PixelKind::RGB:
        case PixelKind::CMYK: colourType = PNG_COLOR_TYPE_RGB; break;
    }
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), image.depth,
                 colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    // A damaged profile from the input is left out with a warning rather
    // than failing the whole write.
    png_set_benign_errors(png, 1);
    if (!image.icc.empty() && image.kind != PixelKind::CMYK && !job->faultySrgb)
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, image.icc.data(),
                     png_uint_32(image.icc.size()));
    png_set_benign_errors(png, 0);
    // Such profiles are common in files: the chunk that means sRGB says it.
    if (job->faultySrgb && !image.notes.srgbIntent) png_set_sRGB(png, info, intent_of(image.icc));
    set_notes(png, info, image, !image.icc.empty() && !job->faultySrgb && !error->profileDropped,
              job->text);
    png_write_info(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The width and height from the header libpng refused, read again: they sit
// at a fixed place, after the signature and the IHDR chunk's length and type.
std::string side_refusal(FILE* file) {
    unsigned char field[8] = {};
    if (std::fseek(file, 16, SEEK_SET) != 0 || std::fread(field, 1, 8, file) != 8)
        return "wider or higher than " + std::to_string(kMaxImageSide) + " pixels";
    DeclaredImage d;
    d.width =
        uint64_t(field[0]) << 24 | uint64_t(field[1]) << 16 | uint64_t(field[2]) << 8 | field[3];
    d.height =
        uint64_t(field[4]) << 24 | uint64_t(field[5]) << 16 | uint64_t(field[6]) << 8 | field[7];
    return why_refused(d);
}

}  // namespace

Image decode_png(const std::string& path, const Notify&, const DecodeProgress* progress) {
    StdioFile file(path, "rb");
    PngReadResult result;
    result.progress = progress;
    PngErrorState error;
    if (!read_png(file.get(), &result, &error)) {
        if (result.stopped) throw Cancelled();
        std::string reason = error.beyondSide ? side_refusal(file.get()) : error.message;
        if (reason == "Read Error" || reason.find("Not enough image data") != std::string::npos ||
            reason.find("IDAT") != std::string::npos)
            reason = "truncated or damaged file (" + reason + ")";
        throw Failure(path + ": " + (reason.empty() ? "cannot read PNG" : reason));
    }
    return std::move(result.image);
}

void encode_png(const Image& image, const std::string& path, const std::string& shownName,
                const EncodeSettings& settings, const Notify& notify) {
    if (image.kind == PixelKind::CMYK) notify(shownName + ": PNG holds no CMYK; written as RGB");
    StdioFile file(path, "wb", shownName);
    std::vector<TextNote> text = image.notes.text;
    if (!image.notes.xmp.empty()) text.push_back({"XML:com.adobe.xmp", image.notes.xmp, "", ""});
    PngWriteJob job{&image, settings.compression, text_chunks(text),
                    is_known_faulty_srgb(image.icc)};
    PngErrorState error;
    if (!write_png_header(file.get(), &job, &error)) {
        // libpng's own word for a failed fwrite says nothing of why.
        const bool writeFailed =
            std::ferror(file.get()) || std::strcmp(error.message, "Write Error") == 0;
        throw write_failure(shownName, writeFailed && error.savedErrno
                                           ? describe_write_error(error.savedErrno)
                                           : error.message);
    }
    if (job.faultySrgb)
        notify(shownName +
               ": the input's colour profile is a known faulty sRGB profile; written as an sRGB "
               "chunk instead");
    else if (error.profileDropped)
        notify(shownName + ": the input's colour profile is damaged; written without it");
    if (write_png_pixels(file.get(), image, settings) == EncodeOutcome::Abandoned)
        throw Cancelled();
    file.close_after_writing();
}

}  // namespace ondule
