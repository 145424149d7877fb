// WebP through libwebp: still images decoded as the bytes are handed over,
// so that the filter starts on the first rows; the first frame of an
// animation through its animation decoder; the colour profile, EXIF and
// XMP chunks read through the demuxer and written through the muxer.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "decode_limits.h"
#include "encode_outcome.h"
#include "errors.h"
#include "image_formats.h"
#include "stdio_file.h"

#ifdef ONDULE_HAVE_WEBP
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "cancellation.h"
#include "pixel_conversions.h"
#include "whole_file.h"
#endif

namespace ondule {

#ifdef ONDULE_HAVE_WEBP

namespace {

// The demuxer reads from the caller's buffer and doesn't own it, so deleting it frees only
// libwebp's own state; the file's bytes must outlive it.
struct DemuxDelete {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct AnimDecoderDelete {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};
struct IDecoderDelete {
    void operator()(WebPIDecoder* d) const { WebPIDelete(d); }
};
struct MuxDelete {
    void operator()(WebPMux* m) const { WebPMuxDelete(m); }
};

// Words a failed status for a Failure message. VP8_STATUS_OK would come out as "damaged file", so
// callers test for it first, and decode_still turns a suspended status into a lack of data before
// asking.
std::string status_text(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_NOT_ENOUGH_DATA: return "truncated file";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "a WebP feature libwebp does not support";
        case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
        default: return "damaged file";
    }
}

// The chunk's payload, empty when the file has none.
std::vector<uint8_t> chunk_of(WebPDemuxer* demux, const char* fourcc) {
    WebPChunkIterator chunk;
    // libwebp numbers chunks from 1, so a file that repeats a chunk gives its first one.
    if (!WebPDemuxGetChunk(demux, fourcc, 1, &chunk)) return {};
    // Copied, as the iterator only points into the file's bytes, which are gone once decode_webp
    // returns.
    std::vector<uint8_t> bytes(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
    return bytes;
}

// EXIF as the TIFF header and what follows, as the other formats hold it;
// some writers put JPEG's "Exif\0\0" before it.
std::vector<uint8_t> exif_without_prefix(std::vector<uint8_t> exif) {
    static const uint8_t kPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (exif.size() >= 6 && std::memcmp(exif.data(), kPrefix, 6) == 0)
        exif.erase(exif.begin(), exif.begin() + 6);
    return exif;
}

// demux points into the heap buffer of bytes. Moving the struct keeps that buffer where it is, so
// a WebPFile can be returned by value, but bytes must not be resized or reassigned while demux
// lives. Members are destroyed in reverse order, so demux goes first.
struct WebPFile {
    std::string path;
    std::vector<uint8_t> bytes;
    WebPBitstreamFeatures features;
    std::unique_ptr<WebPDemuxer, DemuxDelete> demux;
    uint32_t frames = 1;
};

// The header, the chunks and the features, checked before any pixel is
// allocated.
WebPFile open_webp(const std::string& path) {
    WebPFile file{path, whole_file(path), {}, nullptr};
    // Reads only the start of the bitstream: enough to refuse what is not WebP and to learn of
    // alpha and animation.
    const VP8StatusCode status =
        WebPGetFeatures(file.bytes.data(), file.bytes.size(), &file.features);
    if (status != VP8_STATUS_OK) throw Failure(path + ": " + status_text(status));
    const WebPData data{file.bytes.data(), file.bytes.size()};
    WebPDemuxState state;
    // The partial demuxer reports how far it came, which tells a file cut short from a malformed
    // one. Anything but a complete parse is refused; a null demuxer counts as damaged whatever the
    // state says.
    file.demux.reset(WebPDemuxPartial(&data, &state));
    if (!file.demux || state != WEBP_DEMUX_DONE)
        throw Failure(
            path + ": " +
            (state == WEBP_DEMUX_PARSE_ERROR || !file.demux ? "damaged file" : "truncated file"));
    file.frames = WebPDemuxGetI(file.demux.get(), WEBP_FF_FRAME_COUNT);
    // The limits see what decoding will need. An animation of 1000x500 adds 1000 * 500 * 8 =
    // 4,000,000 working bytes to the file's own size, a still image nothing.
    DeclaredImage d;
    d.width = WebPDemuxGetI(file.demux.get(), WEBP_FF_CANVAS_WIDTH);
    d.height = WebPDemuxGetI(file.demux.get(), WEBP_FF_CANVAS_HEIGHT);
    d.samplesPerPixel = file.features.has_alpha ? 4 : 3;
    d.decodedPlanes = d.samplesPerPixel;
    // The file is held whole; an animation decoder keeps two RGBA canvases.
    d.workingBytes = file.bytes.size() + (file.features.has_animation ? d.width * d.height * 8 : 0);
    d.fileBytes = file.bytes.size();
    check_declared_image(path, d);
    return file;
}

// The kind chosen here settles the layout that both decoders write: four bytes a pixel with alpha,
// three without. The size is the canvas, not that of a single frame, which may be smaller.
Image allocate_for(const WebPFile& file) {
    Image image = Image::allocate(int(WebPDemuxGetI(file.demux.get(), WEBP_FF_CANVAS_WIDTH)),
                                  int(WebPDemuxGetI(file.demux.get(), WEBP_FF_CANVAS_HEIGHT)),
                                  file.features.has_alpha ? PixelKind::RGBA : PixelKind::RGB);
    image.icc = chunk_of(file.demux.get(), "ICCP");
    image.notes.exif = exif_without_prefix(chunk_of(file.demux.get(), "EXIF"));
    // The space in "XMP " is the fourth character of the chunk's name; without it the chunk isn't
    // found.
    const std::vector<uint8_t> xmp = chunk_of(file.demux.get(), "XMP ");
    image.notes.xmp.assign(xmp.begin(), xmp.end());
    return image;
}

// The rows are published as libwebp finishes them, a slice of the file at
// a time.
void decode_still(const WebPFile& file, Image& image, const DecodeProgress* progress) {
    WebPDecBuffer output;
    WebPInitDecBuffer(&output);
    // Must agree with the image's kind, as the stride and size below are the image's own.
    output.colorspace = image.kind == PixelKind::RGBA ? MODE_RGBA : MODE_RGB;
    // libwebp writes straight into the image's rows and leaves the memory alone when the decoder
    // is deleted. The image therefore has to outlive the decoder and keep its buffer in place.
    output.is_external_memory = 1;
    output.u.RGBA.rgba = image.data();
    output.u.RGBA.stride = int(image.stride());
    output.u.RGBA.size = image.byte_count();
    std::unique_ptr<WebPIDecoder, IDecoderDelete> decoder(WebPINewDecoder(&output));
    if (!decoder) throw std::bad_alloc();
    constexpr size_t kSlice = 64 * 1024;
    // Suspended means that the decoder wants more input, so starting from it lets the loop run
    // until the picture is complete, an error occurs or the bytes run out.
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    for (size_t at = 0; at < file.bytes.size() && status == VP8_STATUS_SUSPENDED; at += kSlice) {
        // The last slice may be short: 150,000 bytes go in as 65,536, 65,536 and 18,928.
        const size_t n = std::min(kSlice, file.bytes.size() - at);
        status = WebPIAppend(decoder.get(), file.bytes.data() + at, n);
        int lastY = 0;
        // There is no output to ask about until the first rows are ready; the null result then
        // counts as zero rows.
        if (!WebPIDecGetRGB(decoder.get(), &lastY, nullptr, nullptr, nullptr)) lastY = 0;
        // Rows are reported only while decoding goes well; after an error the loop ends and the
        // status is thrown below. A false answer from rows_decoded stops the work.
        if ((status == VP8_STATUS_OK || status == VP8_STATUS_SUSPENDED) &&
            !rows_decoded(progress, lastY))
            throw Cancelled();
    }
    // Still suspended with the whole file handed over: the bitstream ends too early.
    if (status == VP8_STATUS_SUSPENDED) status = VP8_STATUS_NOT_ENOUGH_DATA;
    if (status != VP8_STATUS_OK) throw Failure(file.path + ": " + status_text(status));
    // Reports the full height even if the last slice reported fewer rows, so that nobody is left
    // waiting for the end of the image.
    if (!rows_decoded(progress, image.height)) throw Cancelled();
}

// The first frame as the animation shows it, on its whole canvas.
void decode_first_frame(const WebPFile& file, Image& image, const DecodeProgress* progress) {
    WebPAnimDecoderOptions options;
    // Fails when the headers compiled against and the library loaded disagree on their ABI
    // version.
    if (!WebPAnimDecoderOptionsInit(&options)) throw Failure(file.path + ": libwebp mismatch");
    // The animation decoder only offers four-byte pixels, so the canvas is RGBA even when the
    // image is RGB.
    options.color_mode = MODE_RGBA;
    const WebPData data{file.bytes.data(), file.bytes.size()};
    std::unique_ptr<WebPAnimDecoder, AnimDecoderDelete> decoder(
        WebPAnimDecoderNew(&data, &options));
    // The canvas belongs to the decoder and goes with it, so its rows are copied out before this
    // function ends.
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!decoder || !WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp))
        throw Failure(file.path + ": damaged file (its first frame cannot be decoded)");
    // An RGB image drops each fourth byte: pixel 2 is read from canvas bytes 8 to 10 and lands in
    // row bytes 6 to 8.
    const int planes = image.planes();
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* from = canvas + size_t(y) * size_t(image.width) * 4;
        uint8_t* to = image.row(y);
        if (planes == 4)
            std::memcpy(to, from, size_t(image.width) * 4);
        else
            for (int x = 0; x < image.width; ++x) std::memcpy(to + x * 3, from + x * 4, 3);
    }
    // The frame arrives complete, so its rows are reported once, all together.
    if (!rows_decoded(progress, image.height)) throw Cancelled();
}

// 8-bit RGB or RGBA, as libwebp takes it.
PixelKind kind_written(PixelKind kind) {
    // Gray widens to RGB and CMYK is converted to it; a kind with alpha becomes RGBA.
    return has_alpha(kind) ? PixelKind::RGBA : PixelKind::RGB;
}

// Row y of the image in kind_written's samples.
void convert_row(const Image& image, int y, std::vector<uint8_t>& wide, uint8_t* out) {
    const uint8_t* samples = image.row(y);
    const size_t count = size_t(image.width) * image.planes();
    // 8-bit rows are read in place. Only 16-bit ones pass through wide, which the caller must have
    // sized for width * planes samples.
    if (image.depth == 16) {
        reduce_to_8_bits(image.row16(y), wide.data(), count);
        samples = wide.data();
    }
    switch (image.kind) {
        case PixelKind::RGB:
        case PixelKind::RGBA: std::memcpy(out, samples, count); break;
        case PixelKind::CMYK: cmyk_row_to_rgb(samples, out, image.width); break;
        case PixelKind::Gray:
            // Each gray sample is repeated for red, green and blue.
            for (int x = 0; x < image.width; ++x) std::memset(out + x * 3, samples[x], 3);
            break;
        case PixelKind::GrayAlpha:
            // The gray sample fills three bytes and alpha follows: the pair 200, 128 at x = 1
            // becomes 200, 200, 200, 128 in bytes 4 to 7.
            for (int x = 0; x < image.width; ++x) {
                std::memset(out + x * 4, samples[x * 2], 3);
                out[x * 4 + 3] = samples[x * 2 + 1];
            }
            break;
    }
}

// libwebp encodes a whole picture: the rows are gathered as the filter
// finishes them. Nothing when the rows stop coming.
bool gather_rows(const Image& image, const EncodeSettings& settings, std::vector<uint8_t>& out) {
    // Rows are packed without padding; encode_pixels works out the same stride for the import, so
    // the two must change together.
    const size_t stride = size_t(image.width) * planes_of(kind_written(image.kind));
    out.resize(stride * size_t(image.height));
    std::vector<uint8_t> wide(image.depth == 16 ? size_t(image.width) * image.planes() : 0);
    for (int y = 0; y < image.height; ++y) {
        // Asked before the row is read, as the filter may still be writing it. On false, out is
        // only partly filled and must not be encoded.
        if (!row_is_final(settings, y)) return false;
        convert_row(image, y, wide, out.data() + stride * size_t(y));
        // Progress goes out after every 64th row: an image of 100 rows reports once, at 64.
        if (y % 64 == 63) rows_encoded(settings, image, y + 1);
    }
    return true;
}

// An abort by the user does not get here: encode_pixels throws Cancelled for it first.
std::string encoder_error(WebPEncodingError error) {
    switch (error) {
        case VP8_ENC_ERROR_OUT_OF_MEMORY:
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory";
        case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
        case VP8_ENC_ERROR_PARTITION_OVERFLOW:
            return "the image is too large for one WebP partition at this quality";
        case VP8_ENC_ERROR_FILE_TOO_BIG: return "the encoded image is larger than WebP holds";
        default: return "libwebp failed (error " + std::to_string(int(error)) + ")";
    }
}

// Owns the buffer that libwebp grows while encoding, so that it is freed on a throw as well.
// Copying one would free the same memory twice, and the picture holds the writer's address during
// the encode, so it is passed by pointer.
struct EncodedBytes {
    WebPMemoryWriter writer;
    EncodedBytes() { WebPMemoryWriterInit(&writer); }
    ~EncodedBytes() { WebPMemoryWriterClear(&writer); }
};

void encode_pixels(const Image& image, const std::vector<uint8_t>& samples,
                   const EncodeSettings& settings, const std::string& shownName,
                   EncodedBytes* encoded) {
    WebPConfig config;
    if (!WebPConfigInit(&config)) throw write_failure(shownName, "libwebp mismatch");
    // In lossless mode libwebp takes quality as the effort spent on compression, not as a loss of
    // detail.
    config.quality = float(settings.jpegQuality);
    config.lossless = settings.lossless;
    // Lossless keeps the colour under fully transparent pixels too.
    config.exact = settings.lossless;
    // libwebp's own second thread is left off: when it cannot be started the
    // encoding fails rather than going on without it.
    config.thread_level = 0;
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) throw write_failure(shownName, "libwebp mismatch");
    picture.width = image.width;
    picture.height = image.height;
    // Set before the import, which looks at it to choose between keeping ARGB and converting to
    // YUV. Lossless needs ARGB, as the conversion would already lose colour.
    picture.use_argb = settings.lossless;
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &encoded->writer;
    // Returning 0 makes WebPEncode stop with the user-abort error, which becomes Cancelled below.
    // The lambda captures nothing, as libwebp takes a plain function pointer.
    picture.progress_hook = [](int, const WebPPicture*) -> int {
        return !cancellation::requested();
    };
    const bool alpha = has_alpha(image.kind);
    const int stride = image.width * (alpha ? 4 : 3);
    const int imported = alpha ? WebPPictureImportRGBA(&picture, samples.data(), stride)
                               : WebPPictureImportRGB(&picture, samples.data(), stride);
    // A failed import skips the encoder and leaves its reason in error_code.
    const bool encodedWell = imported && WebPEncode(&config, &picture);
    // WebPPicture has no destructor: the error is saved and the picture freed before either throw
    // can leave the function.
    const WebPEncodingError error = picture.error_code;
    WebPPictureFree(&picture);
    // Tested ahead of the general failure, so that a cancelled run isn't reported as a write
    // error.
    if (error == VP8_ENC_ERROR_USER_ABORT) throw Cancelled();
    if (!encodedWell) throw write_failure(shownName, encoder_error(error));
}

// The bitstream with the profile, EXIF and XMP chunks around it.
std::vector<uint8_t> with_metadata(const Image& image, const EncodedBytes& encoded,
                                   const std::string& shownName) {
    const WebPData bitstream{encoded.writer.mem, encoded.writer.size};
    // A CMYK image has been converted to RGB by now, and its profile would describe the wrong kind
    // of samples.
    const bool profile = !image.icc.empty() && image.kind != PixelKind::CMYK;
    // With nothing to add, the encoder's output is already a complete file and is copied as it
    // stands.
    if (!profile && image.notes.exif.empty() && image.notes.xmp.empty())
        return {bitstream.bytes, bitstream.bytes + bitstream.size};
    std::unique_ptr<WebPMux, MuxDelete> mux(WebPMuxNew());
    if (!mux) throw std::bad_alloc();
    // The final 0 tells the muxer to refer to the bytes without copying them, here and for the
    // chunks, so encoded and image must stay alive until the file is assembled.
    bool ok = WebPMuxSetImage(mux.get(), &bitstream, 0) == WEBP_MUX_OK;
    // Skips empty metadata, so no empty chunk is written. After one failure ok stays false and the
    // remaining calls are not made.
    const auto set = [&](const char* fourcc, const void* bytes, size_t size) {
        const WebPData chunk{static_cast<const uint8_t*>(bytes), size};
        if (size) ok = ok && WebPMuxSetChunk(mux.get(), fourcc, &chunk, 0) == WEBP_MUX_OK;
    };
    if (profile) set("ICCP", image.icc.data(), image.icc.size());
    set("EXIF", image.notes.exif.data(), image.notes.exif.size());
    set("XMP ", image.notes.xmp.data(), image.notes.xmp.size());
    WebPData assembled;
    // Leaves a null pointer and size 0, so that the copy and the clear below are valid even when
    // assembly was skipped or failed.
    WebPDataInit(&assembled);
    ok = ok && WebPMuxAssemble(mux.get(), &assembled) == WEBP_MUX_OK;
    std::vector<uint8_t> file(assembled.bytes, assembled.bytes + assembled.size);
    // Freed before the check, which may throw.
    WebPDataClear(&assembled);
    if (!ok) throw write_failure(shownName, "libwebp could not add the metadata chunks");
    return file;
}

}  // namespace

Image decode_webp(const std::string& path, const Notify& notify, const DecodeProgress* progress) {
    const WebPFile file = open_webp(path);
    Image image;
    try {
        // The metadata chunks are copied here too, so running out of memory for them gives the
        // same message.
        image = allocate_for(file);
    } catch (const std::bad_alloc&) {
        throw Failure(path + ": out of memory");
    }
    if (file.frames > 1)
        notify(path + ": an animated WebP of " + std::to_string(file.frames) +
               " frames; only the first is read");
    // By now the image has its size, kind and metadata, but no pixels yet.
    decoding_started(progress, image);
    // Goes by the animation flag, not the frame count: an animation of one frame also needs the
    // animation decoder, though it gives no notice.
    if (file.features.has_animation)
        decode_first_frame(file, image, progress);
    else
        decode_still(file, image, progress);
    return image;
}

void encode_webp(const Image& image, const std::string& path, const std::string& shownName,
                 const EncodeSettings& settings, const Notify& notify) {
    // Checked before the output is opened and before any row is waited for.
    if (image.width > WEBP_MAX_DIMENSION || image.height > WEBP_MAX_DIMENSION)
        throw write_failure(shownName, "WebP holds at most " + std::to_string(WEBP_MAX_DIMENSION) +
                                           " pixels a side; the image is " +
                                           std::to_string(image.width) + "x" +
                                           std::to_string(image.height));
    if (image.kind == PixelKind::CMYK) notify(shownName + ": WebP holds no CMYK; written as RGB");
    if (image.depth == 16)
        notify(shownName + ": WebP holds 8 bits a sample; 16-bit samples rounded to 8");
    // Opened ahead of the long work, so a path that cannot be written fails before the image is
    // encoded.
    StdioFile file(path, "wb", shownName);
    std::vector<uint8_t> samples;
    if (!gather_rows(image, settings, samples)) throw Cancelled();
    EncodedBytes encoded;
    encode_pixels(image, samples, settings, shownName, &encoded);
    const std::vector<uint8_t> bytes = with_metadata(image, encoded, shownName);
    std::fwrite(bytes.data(), 1, bytes.size(), file.get());
    file.close_after_writing();
}

#else  // no libwebp

// Without libwebp both functions keep their signatures, so callers build unchanged and get a
// Failure on use.
Image decode_webp(const std::string& path, const Notify&, const DecodeProgress*) {
    throw Failure(path + ": WebP support needs libwebp, which this build lacks");
}

void encode_webp(const Image&, const std::string&, const std::string& shownName,
                 const EncodeSettings&, const Notify&) {
    throw Failure(shownName + ": WebP support needs libwebp, which this build lacks");
}

#endif

}  // namespace ondule
