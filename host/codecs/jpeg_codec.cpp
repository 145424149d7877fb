// JPEG through libjpeg-turbo's libjpeg API, which also carries ICC profiles.
// libjpeg reports errors by longjmp, so each libjpeg call sequence sits in a
// function whose locals have no destructors.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "cmyk_conversion.h"
#include "decode_limits.h"
#include "early_writeback.h"
#include "encode_outcome.h"
#include "errors.h"
#include "image_formats.h"
#include "parallel_jpeg_decode.h"
#include "parallel_jpeg_writer.h"
#include "pixel_conversions.h"
#include "stdio_file.h"

namespace ondule {

namespace {

struct JpegErrorState {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[512] = "";
    int savedErrno = 0;  // what a failed write left
    bool truncated = false;
    bool corrupt = false;   // damaged entropy-coded data: the message says how
    bool refused = false;   // by the limits before decoding: the message says why
    char notice[512] = "";  // the first warning that changed no pixel
};

[[noreturn]] void on_jpeg_error(j_common_ptr cinfo) {
    auto* state = reinterpret_cast<JpegErrorState*>(cinfo->err);
    state->savedErrno = errno;
    cinfo->err->format_message(cinfo, state->message);
    std::longjmp(state->jump, 1);
}

// Warnings about the file's markers, which leave every pixel as it would
// be; libjpeg's other warnings mean damaged scan data, which it patches with
// grey or zeros and carries on.
bool changes_no_pixel(int code) {
    switch (code) {
        case JWRN_EXTRANEOUS_DATA:
        case JWRN_JFIF_MAJOR:
        case JWRN_ADOBE_XFORM:
        case JWRN_BOGUS_ICC: return true;
        default: return false;
    }
}

// libjpeg only warns about a file that ends early or whose scan data is
// damaged; both are errors here. A harmless warning becomes a notice.
void on_jpeg_message(j_common_ptr cinfo, int level) {
    if (level >= 0 || !cinfo->is_decompressor) return;  // tracing, or the encoder's
    auto* state = reinterpret_cast<JpegErrorState*>(cinfo->err);
    const int code = cinfo->err->msg_code;
    if (changes_no_pixel(code)) {
        if (!state->notice[0]) cinfo->err->format_message(cinfo, state->notice);
        return;
    }
    state->truncated = code == JWRN_JPEG_EOF;
    state->corrupt = !state->truncated;
    cinfo->err->format_message(cinfo, state->message);
    std::longjmp(state->jump, 1);
}

void install_error_handlers(JpegErrorState* state) {
    jpeg_std_error(&state->manager);
    state->manager.error_exit = on_jpeg_error;
    state->manager.emit_message = on_jpeg_message;
}

struct JpegReadResult {
    const DecodeProgress* progress = nullptr;
    Image image;
    // Allocated by libjpeg; freed here, since decoding may jump out after it.
    JOCTET* profile = nullptr;
    ~JpegReadResult() { std::free(profile); }
    // CMYK with a usable profile: decoded into the conversion's bands, which
    // it makes sRGB. It writes into the image, so it goes first.
    std::unique_ptr<CmykToSrgb> toSrgb;
    std::unique_ptr<BandConversion> conversion;
    std::vector<uint8_t> fileBytes;  // for decoding in bands
    int rowsTold = 0;                // by the bands, before libjpeg goes on alone
    std::vector<uint8_t> toldRow;    // where libjpeg decodes those again
    std::string path;                // for the notices
    std::string colourNotice;        // what became of CMYK's profile
    std::string failure;             // the whole message, naming the file
    bool tooLarge = false;
    bool stopped = false;  // the user asked to stop
};

DeclaredImage declared_jpeg(const jpeg_decompress_struct& cinfo, PixelKind kind, FILE* file) {
    DeclaredImage d;
    d.width = cinfo.image_width;
    d.height = cinfo.image_height;
    d.samplesPerPixel = cinfo.num_components;
    d.bitsPerSample = cinfo.data_precision;
    d.decodedPlanes = planes_of(kind);
    uint64_t blocks = 0;
    for (int i = 0; i < cinfo.num_components; ++i)
        blocks +=
            uint64_t(cinfo.comp_info[i].width_in_blocks) * cinfo.comp_info[i].height_in_blocks;
    // A progressive file keeps every coefficient until the last scan;
    // a sequential one, a few rows of blocks.
    d.workingBytes = cinfo.progressive_mode ? blocks * DCTSIZE2 * sizeof(JCOEF)
                                            : d.width * uint64_t(cinfo.num_components) * 2 * 16;
    // Huffman coding spends at least one bit on each block; arithmetic
    // coding can spend less, so it sets no bound.
    d.leastDataBytes = cinfo.arith_code ? 0 : blocks / 8;
    d.fileBytes = file_size_of(fileno(file));
    return d;
}

bool has_transform_marker(const jpeg_decompress_struct& cinfo) {
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 14) return true;
    return false;
}

// The image's pixels, sRGB for CMYK whose profile converts it.
Image allocate_image(const jpeg_decompress_struct& cinfo, PixelKind kind, unsigned profileLength,
                     JpegReadResult* out) {
    std::vector<uint8_t> icc(out->profile, out->profile + profileLength);
    const int width = int(cinfo.output_width), height = int(cinfo.output_height);
    if (kind == PixelKind::CMYK && !icc.empty()) {
        std::string why;
        out->toSrgb = CmykToSrgb::from_profile(icc, 8, out->path, &why);
        out->colourNotice = out->toSrgb ? converted_cmyk_notice(out->path, *out->toSrgb)
                                        : plain_cmyk_notice(out->path, why);
    }
    Image image = Image::allocate(width, height, out->toSrgb ? PixelKind::RGB : kind);
    image.icc = out->toSrgb ? out->toSrgb->srgb_profile() : std::move(icc);
    return image;
}

// Straight into the image's rows, but for those the bands told already;
// false when they are no longer wanted.
bool read_into_image(jpeg_decompress_struct& cinfo, JpegReadResult* out, bool inverted) {
    while (int(cinfo.output_scanline) < out->rowsTold) {
        JSAMPROW row = out->toldRow.data();
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[16];
        const int first = int(cinfo.output_scanline);
        const int batch = std::min(int(cinfo.output_height) - first, 16);
        for (int i = 0; i < batch; ++i) rows[i] = out->image.row(first + i);
        const int read = int(jpeg_read_scanlines(&cinfo, rows, JDIMENSION(batch)));
        if (inverted) invert_bytes(out->image.row(first), out->image.stride() * size_t(read));
        if (!rows_decoded(out->progress, first + read)) return false;
    }
    return true;
}

// Band after band into the conversion, which makes them sRGB while libjpeg
// decodes the next; false when the rows are no longer wanted.
bool read_through_profile(jpeg_decompress_struct& cinfo, JpegReadResult* out, bool inverted) {
    BandConversion& conversion = *out->conversion;
    const int height = int(cinfo.output_height);
    const size_t inkStride = size_t(cinfo.output_width) * 4;
    while (cinfo.output_scanline < cinfo.output_height) {
        const int first = int(cinfo.output_scanline);
        const int rows = std::min(height - first, kCmykBandRows);
        uint8_t* inks = conversion.band(first);
        JSAMPROW pointers[kCmykBandRows];
        for (int i = 0; i < rows; ++i) pointers[i] = inks + size_t(i) * inkStride;
        for (int read = 0; read < rows;)
            read += int(jpeg_read_scanlines(&cinfo, pointers + read, JDIMENSION(rows - read)));
        if (inverted) invert_bytes(inks, inkStride * size_t(rows));
        conversion.hand_over(first, rows);
        if (!rows_decoded(out->progress, conversion.converted_rows())) return false;
    }
    return rows_decoded(out->progress, conversion.finish());
}

// Below this, one thread decodes about as soon as several start.
constexpr uint64_t kBandDecodeLeastPixels = 2'000'000;

bool worth_bands(const jpeg_decompress_struct& cinfo, const JpegReadResult& out) {
    return !out.conversion && out.progress && out.progress->threads >= 2 &&
           uint64_t(cinfo.image_width) * cinfo.image_height >= kBandDecodeLeastPixels &&
           !cinfo.progressive_mode && !cinfo.arith_code &&
           cinfo.comps_in_scan == cinfo.num_components;
}

bool read_whole(int fd, std::vector<uint8_t>* bytes) {
    bytes->reserve(file_size_of(fd) + kBandFileSpare);
    bytes->resize(file_size_of(fd));
    for (size_t at = 0; at < bytes->size();) {
        const ssize_t n = pread(fd, bytes->data() + at, bytes->size() - at, off_t(at));
        if (n <= 0) return false;
        at += size_t(n);
    }
    return !bytes->empty();
}

// The file read whole and decoded in bands on several threads; Declined
// leaves libjpeg's decoding, which has read no pixel yet, to go on alone
// from the rows told.
BandDecode decode_in_bands(FILE* file, JpegReadResult* out, bool inverted) {
    // The file, before it is read.
    const uint64_t copies = file_size_of(fileno(file)) + kBandFileSpare;
    if (copies > memory_budget() || out->image.byte_count() > memory_budget() - copies)
        return BandDecode::Declined;
    try {
        if (!read_whole(fileno(file), &out->fileBytes)) return BandDecode::Declined;
        out->toldRow.resize(out->image.stride());
    } catch (const std::bad_alloc&) {
        return BandDecode::Declined;
    }
    JpegBandJob job;
    job.file = &out->fileBytes;
    job.image = &out->image;
    job.inverted = inverted;
    job.progress = out->progress;
    job.threads = out->progress->threads;
    const BandResult bands = decode_jpeg_in_bands(job);
    out->fileBytes = {};
    out->rowsTold = bands.rowsTold;
    return bands.outcome;
}

// The JFIF density; libjpeg's default 1:1 without a unit when the file
// has no JFIF marker says nothing, and is left out.
Resolution density_of(const jpeg_decompress_struct& cinfo) {
    if (!cinfo.saw_JFIF_marker || (cinfo.density_unit == 0 && cinfo.X_density == cinfo.Y_density))
        return {};
    const Resolution::Unit unit = cinfo.density_unit == 1   ? Resolution::Unit::Inch
                                  : cinfo.density_unit == 2 ? Resolution::Unit::Centimetre
                                                            : Resolution::Unit::AspectOnly;
    return Resolution::from_unit(cinfo.X_density, cinfo.Y_density, unit);
}

// JFIF holds whole numbers up to 65535 in the file's unit; a resolution
// without one is written as the ratio it is.
void set_density(jpeg_compress_struct& cinfo, const Resolution& resolution) {
    if (!resolution.known()) return;
    double x = resolution.x_in_unit(), y = resolution.y_in_unit();
    if (resolution.unit == Resolution::Unit::AspectOnly) {
        const double scale = 1000 / std::max(x, y);
        x *= scale;
        y *= scale;
    }
    cinfo.density_unit = resolution.unit == Resolution::Unit::Inch         ? 1
                         : resolution.unit == Resolution::Unit::Centimetre ? 2
                                                                           : 0;
    cinfo.X_density = UINT16(std::clamp(std::lround(x), 1L, 65535L));
    cinfo.Y_density = UINT16(std::clamp(std::lround(y), 1L, 65535L));
}

// The brightness plane's size against the two colour planes' of a YCbCr
// file, by the name it is known by; none for the rare others (4:1:1, 4:4:0).
std::optional<ChromaSampling> sampling_of(const jpeg_decompress_struct& cinfo) {
    if (cinfo.jpeg_color_space != JCS_YCbCr || cinfo.num_components != 3) return std::nullopt;
    const jpeg_component_info* c = cinfo.comp_info;
    if (c[1].h_samp_factor != c[2].h_samp_factor || c[1].v_samp_factor != c[2].v_samp_factor)
        return std::nullopt;
    const int h = c[0].h_samp_factor, v = c[0].v_samp_factor;
    const int ch = c[1].h_samp_factor, cv = c[1].v_samp_factor;
    if (h == ch && v == cv) return ChromaSampling::Full444;
    if (h == 2 * ch && v == cv) return ChromaSampling::Half422;
    if (h == 2 * ch && v == 2 * cv) return ChromaSampling::Quarter420;
    return std::nullopt;
}

bool read_jpeg(FILE* file, JpegReadResult* out, JpegErrorState* error) {
    jpeg_decompress_struct cinfo;
    cinfo.err = &error->manager;
    install_error_handlers(error);
    if (setjmp(error->jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    // A second bound on libjpeg's own stores: past it, it fails rather than
    // allocate (it has no backing store).
    cinfo.mem->max_memory_to_use = long(std::min<uint64_t>(memory_budget(), uint64_t(LONG_MAX)));
    jpeg_stdio_src(&cinfo, file);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);   // the ICC profile's chunks
    jpeg_save_markers(&cinfo, JPEG_APP0 + 14, 0xFFFF);  // the colour transform marker
    jpeg_read_header(&cinfo, TRUE);
    PixelKind kind = PixelKind::RGB;
    if (cinfo.jpeg_color_space == JCS_GRAYSCALE) {
        cinfo.out_color_space = JCS_GRAYSCALE;
        kind = PixelKind::Gray;
    } else if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        cinfo.out_color_space = JCS_CMYK;
        kind = PixelKind::CMYK;
    } else {
        cinfo.out_color_space = JCS_RGB;
    }
    if (!within_limits(declared_jpeg(cinfo, kind, file), error->message, sizeof error->message)) {
        error->refused = true;
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    unsigned int profileLength = 0;
    const bool hasProfile = jpeg_read_icc_profile(&cinfo, &out->profile, &profileLength);
    jpeg_start_decompress(&cinfo);
    try {
        out->image = allocate_image(cinfo, kind, hasProfile ? profileLength : 0, out);
        if (out->toSrgb)
            out->conversion =
                std::make_unique<BandConversion>(*out->toSrgb, out->image, kCmykBandRows,
                                                 out->progress ? out->progress->threads : 1);
        out->image.notes.resolution = density_of(cinfo);
        out->image.notes.jpegSampling = sampling_of(cinfo);
    } catch (const std::bad_alloc&) {
        std::snprintf(error->message, sizeof error->message, "out of memory");
        error->refused = true;
        jpeg_destroy_decompress(&cinfo);
        return false;
    } catch (const Failure& e) {  // such as Little CMS's module missing
        out->failure = e.what();
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Files with a colour transform (APP14) marker, the common way, store
    // CMYK as 255 minus the ink.
    const bool inverted = kind == PixelKind::CMYK && has_transform_marker(cinfo);
    decoding_started(out->progress, out->image);
    const BandDecode bands =
        worth_bands(cinfo, *out) ? decode_in_bands(file, out, inverted) : BandDecode::Declined;
    if (bands != BandDecode::Declined) {
        out->stopped = bands == BandDecode::Stopped;
        jpeg_destroy_decompress(&cinfo);
        return bands == BandDecode::Done;
    }
    const bool wanted = out->conversion ? read_through_profile(cinfo, out, inverted)
                                        : read_into_image(cinfo, out, inverted);
    if (!wanted) {
        out->stopped = true;
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// The chosen sampling, else the input JPEG's, else full colour where the
// quality asks for detail.
ChromaSampling sampling_for(const Image& image, const EncodeSettings& settings) {
    if (settings.jpegSampling) return *settings.jpegSampling;
    if (image.notes.jpegSampling) return *image.notes.jpegSampling;
    return settings.jpegQuality >= 90 ? ChromaSampling::Full444 : ChromaSampling::Quarter420;
}

// On the brightness plane: libjpeg's defaults leave the colour planes 1 x 1.
void set_sampling(jpeg_compress_struct& cinfo, ChromaSampling sampling) {
    cinfo.comp_info[0].h_samp_factor = sampling == ChromaSampling::Full444 ? 1 : 2;
    cinfo.comp_info[0].v_samp_factor = sampling == ChromaSampling::Quarter420 ? 2 : 1;
}

// What the serial writer and every band share.
void set_up_compression(jpeg_compress_struct& cinfo, const Image& image,
                        const EncodeSettings& settings) {
    cinfo.image_width = JDIMENSION(image.width);
    cinfo.image_height = JDIMENSION(image.height);
    switch (image.kind) {
        case PixelKind::Gray:
        case PixelKind::GrayAlpha:
            cinfo.input_components = 1;
            cinfo.in_color_space = JCS_GRAYSCALE;
            break;
        case PixelKind::RGB:
        case PixelKind::RGBA:
            cinfo.input_components = 3;
            cinfo.in_color_space = JCS_RGB;
            break;
        case PixelKind::CMYK:
            cinfo.input_components = 4;
            cinfo.in_color_space = JCS_CMYK;
            break;
    }
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, settings.jpegQuality, TRUE);
    // Grey has no colour planes; CMYK keeps every plane 1 x 1.
    if (cinfo.jpeg_color_space == JCS_YCbCr) set_sampling(cinfo, sampling_for(image, settings));
    if (settings.jpegProgressive) jpeg_simple_progression(&cinfo);
    set_density(cinfo, image.notes.resolution);
}

struct JpegWriteJob {
    const Image* image;
    const EncodeSettings* settings;
    std::vector<uint8_t> rowBuffer;  // for rows that need converting
    EarlyWriteback* writeback;
    std::vector<uint8_t> narrowRow;  // a 16-bit row at 8 bits
};

EncodeOutcome write_jpeg(FILE* file, JpegWriteJob* job, JpegErrorState* error) {
    const Image& image = *job->image;
    jpeg_compress_struct cinfo;
    cinfo.err = &error->manager;
    install_error_handlers(error);
    if (setjmp(error->jump)) {
        jpeg_destroy_compress(&cinfo);
        return EncodeOutcome::Failed;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    set_up_compression(cinfo, image, *job->settings);
    jpeg_start_compress(&cinfo, TRUE);
    if (!image.icc.empty())
        jpeg_write_icc_profile(&cinfo, image.icc.data(), unsigned(image.icc.size()));
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = int(cinfo.next_scanline);
        if (!row_is_final(*job->settings, y)) {
            jpeg_destroy_compress(&cinfo);
            return EncodeOutcome::Abandoned;
        }
        JSAMPROW row =
            const_cast<JSAMPROW>(jpeg_row(image, y, job->rowBuffer.data(), job->narrowRow.data()));
        jpeg_write_scanlines(&cinfo, &row, 1);
        // About what the row takes compressed, for a quality-92 photograph.
        job->writeback->wrote(size_t(image.width) * image.planes() / 6);
        // libjpeg keeps its own copy of the rows it still needs.
        if (y % 64 == 63) rows_encoded(*job->settings, image, y + 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return EncodeOutcome::Written;
}

}  // namespace

Image decode_jpeg(const std::string& path, const Notify& notify, const DecodeProgress* progress) {
    StdioFile file(path, "rb");
    JpegReadResult result;
    result.progress = progress;
    result.path = path;
    JpegErrorState error;
    if (!read_jpeg(file.get(), &result, &error)) {
        if (result.stopped) throw Cancelled();
        if (!result.failure.empty()) throw Failure(result.failure);
        if (error.refused) throw Failure(path + ": " + error.message);
        if (error.truncated) throw Failure(path + ": truncated file (" + error.message + ")");
        if (error.corrupt) throw Failure(path + ": corrupt file (" + error.message + ")");
        throw Failure(path + ": cannot read JPEG: " + error.message);
    }
    if (error.notice[0]) notify(path + ": harmless damage ignored (" + error.notice + ")");
    if (!result.colourNotice.empty()) notify(result.colourNotice);
    return std::move(result.image);
}

void encode_jpeg(const Image& image, const std::string& path, const std::string& shownName,
                 const EncodeSettings& settings, const Notify& notify) {
    if (has_alpha(image.kind)) notify(shownName + ": JPEG holds no alpha; flattened onto white");
    if (image.depth == 16)
        notify(shownName + ": JPEG holds 8 bits a sample; 16-bit samples rounded to 8");
    StdioFile file(path, "wb", shownName);
    if (can_write_jpeg_in_bands(image, settings)) {
        JpegBandFailure failure;
        check_outcome(
            write_jpeg_in_bands(file.get(), image, settings, set_up_compression, &failure),
            shownName, [&] {
                return failure.savedErrno ? describe_write_error(failure.savedErrno)
                                          : failure.message;
            });
        file.close_after_writing();
        return;
    }
    EarlyWriteback writeback(fileno(file.get()), file.get());
    JpegWriteJob job{&image, &settings, {}, &writeback, {}};
    if (has_alpha(image.kind) || image.kind == PixelKind::CMYK)
        job.rowBuffer.resize(size_t(image.width) * image.planes());
    if (image.depth == 16) job.narrowRow.resize(size_t(image.width) * image.planes());
    JpegErrorState error;
    check_outcome(write_jpeg(file.get(), &job, &error), shownName, [&] {
        // libjpeg's own word for a failed fwrite guesses at the reason.
        const bool writeFailed =
            std::ferror(file.get()) || error.manager.msg_code == JERR_FILE_WRITE;
        return writeFailed && error.savedErrno ? describe_write_error(error.savedErrno)
                                               : std::string(error.message);
    });
    file.close_after_writing();
}

}  // namespace ondule
