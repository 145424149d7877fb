// JPEG through libjpeg-turbo's libjpeg API, which also carries ICC profiles.
// libjpeg reports errors by longjmp, so each libjpeg call sequence sits in a
// function whose locals have no destructors.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "early_writeback.h"
#include "errors.h"
#include "image_formats.h"
#include "pixel_conversions.h"
#include "stdio_file.h"

namespace ondule {

namespace {

// The manager must stay the first member: the handlers get only cinfo->err, which points at it,
// and cast that back to the whole state. The message outlives the libjpeg object, so the caller
// can still put it in its Failure.
struct JpegErrorState {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = "";
    bool truncated = false;
};

[[noreturn]] void on_jpeg_error(j_common_ptr cinfo) {
    auto* state = reinterpret_cast<JpegErrorState*>(cinfo->err);
    cinfo->err->format_message(cinfo, state->message);
    // libjpeg requires that error_exit does not return. The text is formatted before the jump
    // because the landing place destroys cinfo.
    std::longjmp(state->jump, 1);
}

// libjpeg only warns about a file that ends early and fills the rest with
// grey; a truncated input is an error here.
void on_jpeg_message(j_common_ptr cinfo, int level) {
    auto* state = reinterpret_cast<JpegErrorState*>(cinfo->err);
    // A negative level is a warning. Other warnings and the trace messages are dropped here, so
    // decoding goes on and nothing is printed.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) {
        state->truncated = true;
        cinfo->err->format_message(cinfo, state->message);
        std::longjmp(state->jump, 1);
    }
}

void install_error_handlers(JpegErrorState* state) {
    // This fills in the whole table of handlers, so it has to come before the two replacements.
    jpeg_std_error(&state->manager);
    state->manager.error_exit = on_jpeg_error;
    state->manager.emit_message = on_jpeg_message;
}

// Lives in decode_jpeg's frame, not in read_jpeg's, so a longjmp out of libjpeg skips no
// destructor of the image.
struct JpegReadResult {
    const DecodeProgress* progress = nullptr;
    Image image;
    bool tooLarge = false;
    bool stopped = false;  // the user asked to stop
};

// Finds only markers that jpeg_save_markers asked for before the header was read.
bool has_transform_marker(const jpeg_decompress_struct& cinfo) {
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 14) return true;
    return false;
}

// False has three causes: a libjpeg error or an image over the side limit, both with a text in
// error->message, or a stop, which sets out->stopped and leaves no text. Each way out destroys
// cinfo first.
bool read_jpeg(FILE* file, JpegReadResult* out, JpegErrorState* error) {
    jpeg_decompress_struct cinfo;
    cinfo.err = &error->manager;
    install_error_handlers(error);
    // Set before the first call that can fail, since every libjpeg error from here on lands in
    // this branch.
    if (setjmp(error->jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    // Must come before the header is read: libjpeg skips the contents of APP markers nobody asked
    // to keep, and both the profile and the inversion test below depend on the saved list.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);   // the ICC profile's chunks
    jpeg_save_markers(&cinfo, JPEG_APP0 + 14, 0xFFFF);  // the colour transform marker
    jpeg_read_header(&cinfo, TRUE);
    // Checked as soon as the header is known, before memory is taken for the pixels.
    if (cinfo.image_width > JDIMENSION(kMaxImageSide) || cinfo.image_height > JDIMENSION(kMaxImageSide)) {
        std::snprintf(error->message, sizeof error->message, "%ux%u pixels: wider or higher than %d pixels",
                      unsigned(cinfo.image_width), unsigned(cinfo.image_height), kMaxImageSide);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    PixelKind kind = PixelKind::RGB;
    // libjpeg turns YCCK into CMYK but has no conversion from CMYK to RGB, so files with four inks
    // stay CMYK.
    if (cinfo.jpeg_color_space == JCS_GRAYSCALE) {
        cinfo.out_color_space = JCS_GRAYSCALE;
        kind = PixelKind::Gray;
    } else if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        cinfo.out_color_space = JCS_CMYK;
        kind = PixelKind::CMYK;
    } else {
        cinfo.out_color_space = JCS_RGB;
    }
    JOCTET* profile = nullptr;
    unsigned int profileLength = 0;
    const bool hasProfile = jpeg_read_icc_profile(&cinfo, &profile, &profileLength);
    jpeg_start_decompress(&cinfo);
    // The output size is settled by jpeg_start_decompress, so the image can be allocated only
    // after it.
    out->image = Image::allocate(int(cinfo.output_width), int(cinfo.output_height), kind);
    if (hasProfile) {
        out->image.icc.assign(profile, profile + profileLength);
        // jpeg_read_icc_profile hands over a malloc'd buffer that the caller must free.
        std::free(profile);
    }
    // Files with a colour transform (APP14) marker, the common way, store
    // CMYK as 255 minus the ink.
    const bool inverted = kind == PixelKind::CMYK && has_transform_marker(cinfo);
    decoding_started(out->progress, out->image);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[16];
        const int first = int(cinfo.output_scanline);
        // The last batch holds what is left: 40 rows are asked for as 16, 16 and 8.
        const int batch = int(cinfo.output_height) - first < 16 ? int(cinfo.output_height) - first : 16;
        for (int i = 0; i < batch; ++i) rows[i] = out->image.row(first + i);
        // libjpeg may deliver fewer rows than asked for, so only the rows read are inverted and
        // reported, and the loop goes on from output_scanline.
        const int read = int(jpeg_read_scanlines(&cinfo, rows, JDIMENSION(batch)));
        // Done before rows_decoded publishes the rows, because a reader may use them from then on.
        if (inverted) invert_bytes(out->image.row(first), out->image.stride() * size_t(read));
        if (!rows_decoded(out->progress, first + read)) {
            out->stopped = true;
            jpeg_destroy_decompress(&cinfo);
            return false;
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Failed comes with a libjpeg message and ends as a Failure; Abandoned means row_is_final said no
// and ends as Cancelled.
enum class WriteOutcome { Written, Failed, Abandoned };

// Kept by encode_jpeg, so that the vector's destructor still runs after a longjmp out of
// write_jpeg.
struct JpegWriteJob {
    const Image* image;
    const EncodeSettings* settings;
    int quality;
    std::vector<uint8_t> rowBuffer;  // for rows that need converting
    EarlyWriteback* writeback;
};

WriteOutcome write_jpeg(FILE* file, JpegWriteJob* job, JpegErrorState* error) {
    const Image& image = *job->image;
    jpeg_compress_struct cinfo;
    cinfo.err = &error->manager;
    install_error_handlers(error);
    if (setjmp(error->jump)) {
        jpeg_destroy_compress(&cinfo);
        return WriteOutcome::Failed;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = JDIMENSION(image.width);
    cinfo.image_height = JDIMENSION(image.height);
    switch (image.kind) {
        case PixelKind::Gray:
        case PixelKind::GrayAlpha:
            // Alpha is not counted: rows with alpha are flattened to their colours before libjpeg
            // sees them.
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
    // Reads in_color_space, so it follows the switch, and sets a default quality, so the job's own
    // quality comes after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, job->quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // The profile's markers have to go between the start of compression and the first row.
    if (!image.icc.empty())
        jpeg_write_icc_profile(&cinfo, image.icc.data(), unsigned(image.icc.size()));
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = int(cinfo.next_scanline);
        // Waits until the row is final before any byte of it is read.
        if (!row_is_final(*job->settings, y)) {
            jpeg_destroy_compress(&cinfo);
            return WriteOutcome::Abandoned;
        }
        // libjpeg's row type is not const, but the compressor only reads its input.
        JSAMPROW row = const_cast<JSAMPROW>(image.row(y));
        if (has_alpha(image.kind)) {
            flatten_row_onto_white(image.row(y), image.planes(), job->rowBuffer.data(), image.width);
            row = job->rowBuffer.data();
        } else if (image.kind == PixelKind::CMYK) {
            // libjpeg marks CMYK files the common way: 255 minus the ink.
            for (size_t i = 0; i < image.stride(); ++i) job->rowBuffer[i] = uint8_t(255 - image.row(y)[i]);
            row = job->rowBuffer.data();
        }
        jpeg_write_scanlines(&cinfo, &row, 1);
        // About what the row takes compressed, for a quality-92 photograph.
        job->writeback->wrote(image.stride() / 6);
        // libjpeg keeps its own copy of the rows it still needs.
        if (y % 64 == 63) rows_encoded(*job->settings, image, y + 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return WriteOutcome::Written;
}

}  // namespace

Image decode_jpeg(const std::string& path, const Notify&, const DecodeProgress* progress) {
    StdioFile file(path, "rb");
    JpegReadResult result;
    result.progress = progress;
    JpegErrorState error;
    if (!read_jpeg(file.get(), &result, &error)) {
        // Asked first, since a stop leaves the message empty.
        if (result.stopped) throw Cancelled();
        if (error.truncated) throw Failure(path + ": truncated file (" + error.message + ")");
        throw Failure(path + ": cannot read JPEG: " + error.message);
    }
    return std::move(result.image);
}

void encode_jpeg(const Image& image, const std::string& path, const std::string& shownName,
                 const EncodeSettings& settings, const Notify& notify) {
    if (has_alpha(image.kind)) notify(shownName + ": JPEG holds no alpha; flattened onto white");
    StdioFile file(path, "wb", shownName);
    EarlyWriteback writeback(fileno(file.get()), file.get());
    JpegWriteJob job{&image, &settings, settings.jpegQuality, {}, &writeback};
    // Sized for a whole input row, which is enough for both uses: 100 RGBA pixels take 400 bytes
    // and only 300 once flattened.
    if (has_alpha(image.kind) || image.kind == PixelKind::CMYK) job.rowBuffer.resize(image.stride());
    JpegErrorState error;
    const WriteOutcome outcome = write_jpeg(file.get(), &job, &error);
    if (outcome == WriteOutcome::Abandoned) throw Cancelled();
    if (outcome == WriteOutcome::Failed) throw Failure(shownName + ": cannot write JPEG: " + error.message);
    file.close_after_writing();
}

}  // namespace ondule
