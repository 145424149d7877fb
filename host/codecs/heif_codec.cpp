// AVIF and HEIF through libheif, which finds what a file holds whatever its
// brands say: both rows decode with the same function. AVIF is coded by
// aom, HEIF by x265; libde265 and dav1d decode.
//
// Encoding: --quality is libheif's lossy quality (1 ... 100) for both, with
// full-resolution colour (4:4:4) at 90 and above and 4:2:0 below, as for
// JPEG. --lossless codes 4:4:4 at quality 100 with the identity matrix
// (the planes are G, B and R as they are), which gives back every sample.
// Effort: aom at its speed 6, x265 at its preset "medium".
#include <libheif/heif.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "codec_modules.h"
#include "decode_limits.h"
#include "encode_outcome.h"
#include "errors.h"
#include "exif_orientation.h"
#include "image_formats.h"
#include "pixel_conversions.h"
#include "stdio_file.h"
#include "whole_file.h"

namespace ondule {
namespace in_module {

namespace {

struct HeifFree {
    void operator()(heif_context* p) const { heif_context_free(p); }
    void operator()(heif_image_handle* p) const { heif_image_handle_release(p); }
    void operator()(heif_image* p) const { heif_image_release(p); }
    void operator()(heif_encoder* p) const { heif_encoder_release(p); }
    void operator()(heif_encoding_options* p) const { heif_encoding_options_free(p); }
    void operator()(heif_color_profile_nclx* p) const { heif_nclx_color_profile_free(p); }
};
template <typename T>
using HeifPtr = std::unique_ptr<T, HeifFree>;

// libheif's messages may run over lines.
std::string one_line(const char* message) {
    std::string text = message ? message : "";
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

void check_read(const heif_error& error, const std::string& path) {
    if (error.code == heif_error_Ok) return;
    // libheif says it cannot allocate what a damaged box declares too: the
    // file is named either way.
    if (error.subcode == heif_suberror_Security_limit_exceeded)
        throw Failure(path + ": " + one_line(error.message));
    throw Failure(path + ": damaged or truncated file (" + one_line(error.message) + ")");
}

// The file read and its primary image found, or a Failure.
struct OpenedHeif {
    std::vector<uint8_t> bytes;  // libheif reads them where they are
    HeifPtr<heif_context> context;
    HeifPtr<heif_image_handle> primary;
};

void open_heif(const std::string& path, OpenedHeif* opened) {
    opened->bytes = whole_file(path);
    opened->context.reset(heif_context_alloc());
    if (!opened->context) throw std::bad_alloc();
    heif_context_set_maximum_image_size_limit(opened->context.get(), kMaxImageSide);
    // Grid tiles decoded on the calling thread; the codec libraries keep
    // their own threads.
    heif_context_set_max_decoding_threads(opened->context.get(), 0);
    check_read(heif_context_read_from_memory_without_copy(
                   opened->context.get(), opened->bytes.data(), opened->bytes.size(), nullptr),
               path);
    heif_image_handle* primary = nullptr;
    check_read(heif_context_get_primary_image_handle(opened->context.get(), &primary), path);
    opened->primary.reset(primary);
}

heif_chroma interleaved_chroma(bool alpha, bool deep) {
    constexpr bool little = std::endian::native == std::endian::little;
    if (!deep) return alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB;
    if (alpha)
        return little ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBBAA_BE;
    return little ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RRGGBB_BE;
}

DeclaredImage declared_heif(const heif_image_handle* handle, uint64_t fileBytes) {
    DeclaredImage d;
    d.width = uint64_t(std::max(0, heif_image_handle_get_width(handle)));
    d.height = uint64_t(std::max(0, heif_image_handle_get_height(handle)));
    const bool alpha = heif_image_handle_has_alpha_channel(handle);
    const int bits = heif_image_handle_get_luma_bits_per_pixel(handle);
    d.samplesPerPixel = d.decodedPlanes = alpha ? 4 : 3;
    d.bitsPerSample = bits > 0 ? bits : 8;
    d.decodedSampleBytes = bits > 8 ? 2 : 1;
    // The coded planes and libheif's interleaved copy of them, beside the
    // file held whole.
    const uint64_t decoded = d.width * d.height * uint64_t(d.decodedPlanes * d.decodedSampleBytes);
    d.workingBytes = 2 * decoded + fileBytes;
    return d;
}

// EXIF blocks start with the distance to their TIFF header.
std::vector<uint8_t> tiff_bytes_of_exif_block(const std::vector<uint8_t>& block) {
    if (block.size() < 4) return {};
    const uint64_t offset =
        uint64_t(block[0]) << 24 | uint64_t(block[1]) << 16 | uint64_t(block[2]) << 8 | block[3];
    if (offset > block.size() - 4) return {};
    return {block.begin() + 4 + std::ptrdiff_t(offset), block.end()};
}

void read_metadata(const heif_image_handle* handle, ImageNotes* notes) {
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, nullptr);
    std::vector<heif_item_id> ids(size_t(std::max(0, count)));
    heif_image_handle_get_list_of_metadata_block_IDs(handle, nullptr, ids.data(), int(ids.size()));
    for (const heif_item_id id : ids) {
        const std::string type = heif_image_handle_get_metadata_type(handle, id);
        const std::string content = heif_image_handle_get_metadata_content_type(handle, id);
        std::vector<uint8_t> block(heif_image_handle_get_metadata_size(handle, id));
        if (heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok)
            continue;
        if (type == "Exif" && notes->exif.empty())
            notes->exif = tiff_bytes_of_exif_block(block);
        else if (type == "mime" && content == "application/rdf+xml" && notes->xmp.empty())
            notes->xmp.assign(block.begin(), block.end());
    }
    // libheif turns the pixels upright by the file's irot and imir boxes,
    // and HEIF readers ignore the EXIF Orientation, which phones still set
    // to what the boxes do: it says 1 from here on, so that no later reader
    // of the output turns the upright pixels again.
    set_exif_orientation(notes->exif, 1);
}

std::vector<uint8_t> colour_profile_of(const heif_image_handle* handle) {
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) return {};
    std::vector<uint8_t> icc(heif_image_handle_get_raw_color_profile_size(handle));
    if (heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok)
        return {};
    return icc;
}

// Samples of `range` bits, as libheif gives them, widened to 16 bits.
void copy_decoded_rows(const heif_image* decoded, Image& image, const DecodeProgress* progress) {
    int stride = 0;
    const uint8_t* plane =
        heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    const size_t samples = size_t(image.width) * size_t(image.planes());
    const uint32_t top =
        (1u << heif_image_get_bits_per_pixel_range(decoded, heif_channel_interleaved)) - 1;
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* from = plane + size_t(y) * size_t(stride);
        if (image.depth == 8) {
            std::memcpy(image.row(y), from, samples);
            continue;
        }
        const auto* wide = reinterpret_cast<const uint16_t*>(from);
        for (size_t i = 0; i < samples; ++i)
            image.row16(y)[i] =
                uint16_t((std::min<uint32_t>(wide[i], top) * 65535u + top / 2) / top);
    }
    if (!rows_decoded(progress, image.height)) throw Cancelled();
}

}  // namespace

Image decode_heif(const std::string& path, const Notify& notify, const DecodeProgress* progress) {
    OpenedHeif file;
    open_heif(path, &file);
    heif_image_handle* handle = file.primary.get();
    const DeclaredImage declared = declared_heif(handle, file.bytes.size());
    check_declared_image(path, declared);
    const bool alpha = declared.decodedPlanes == 4;
    const bool deep = declared.decodedSampleBytes == 2;

    heif_image* decodedImage = nullptr;
    check_read(heif_decode_image(handle, &decodedImage, heif_colorspace_RGB,
                                 interleaved_chroma(alpha, deep), nullptr),
               path);
    HeifPtr<heif_image> decoded(decodedImage);
    // The decoded picture, turned or cropped, is what is allocated.
    DeclaredImage made = declared;
    made.width =
        uint64_t(std::max(0, heif_image_get_width(decoded.get(), heif_channel_interleaved)));
    made.height =
        uint64_t(std::max(0, heif_image_get_height(decoded.get(), heif_channel_interleaved)));
    check_declared_image(path, made);
    const int range = heif_image_get_bits_per_pixel_range(decoded.get(), heif_channel_interleaved);
    if (range < 1 || range > (deep ? 16 : 8))
        throw Failure(path + ": damaged file (" + std::to_string(range) + " bits a sample)");
    Image image = Image::allocate(int(made.width), int(made.height),
                                  alpha ? PixelKind::RGBA : PixelKind::RGB, deep ? 16 : 8);
    image.icc = colour_profile_of(handle);
    read_metadata(handle, &image.notes);
    const int images = heif_context_get_number_of_top_level_images(file.context.get());
    if (images > 1)
        notify(path + ": holds " + std::to_string(images) +
               " images; only the primary one is read");
    decoding_started(progress, image);
    copy_decoded_rows(decoded.get(), image, progress);
    return image;
}

ImageNotes read_heif_metadata(const std::string& path) {
    OpenedHeif file;
    open_heif(path, &file);
    ImageNotes notes;
    read_metadata(file.primary.get(), &notes);
    return notes;
}

namespace {

struct HeifFormat {
    heif_compression_format compression;
    const char* name;   // for messages
    const char* codec;  // what libheif lacks when it cannot write it
    bool takesTenBits;  // aom through libheif 1.15 fails on 10-bit images
};

const HeifFormat kAvif{heif_compression_AV1, "AVIF", "AV1", false};
const HeifFormat kHeif{heif_compression_HEVC, "HEIF", "HEVC", true};

void check_write(const heif_error& error, const std::string& shownName) {
    if (error.code == heif_error_Memory_allocation_error) throw std::bad_alloc();
    if (error.code != heif_error_Ok) throw write_failure(shownName, one_line(error.message));
}

void configure(heif_encoder* encoder, const HeifFormat& format, const EncodeSettings& settings,
               unsigned threads, const std::string& shownName) {
    const bool full = settings.lossless || settings.jpegQuality >= 90;
    check_write(
        heif_encoder_set_lossy_quality(encoder, settings.lossless ? 100 : settings.jpegQuality),
        shownName);
    check_write(heif_encoder_set_lossless(encoder, settings.lossless), shownName);
    check_write(heif_encoder_set_parameter_string(encoder, "chroma", full ? "444" : "420"),
                shownName);
    if (format.compression == heif_compression_AV1) {
        check_write(heif_encoder_set_parameter_integer(encoder, "speed", 6), shownName);
        check_write(heif_encoder_set_parameter_integer(encoder, "threads",
                                                       int(std::clamp(threads, 1u, 16u))),
                    shownName);
    } else {
        check_write(heif_encoder_set_parameter_string(encoder, "preset", "medium"), shownName);
        // One picture: one frame thread, and a pool of no more than asked.
        check_write(heif_encoder_set_parameter_string(encoder, "x265:frame-threads", "1"),
                    shownName);
        check_write(heif_encoder_set_parameter_string(
                        encoder, "x265:pools", std::to_string(std::max(1u, threads)).c_str()),
                    shownName);
    }
}

// Row y as RGB or RGBA samples at the image's depth: grey spread over the
// three colours, CMYK made RGB the plain way, as the other formats without
// CMYK do.
void rgb_samples_of_row(const Image& image, int y, std::vector<uint16_t>& out) {
    const int planes = image.planes();
    const bool grey = image.kind == PixelKind::Gray || image.kind == PixelKind::GrayAlpha;
    const int outPlanes = has_alpha(image.kind) ? 4 : 3;
    std::vector<uint16_t> in(size_t(image.width) * size_t(planes));
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = image.depth == 16 ? image.row16(y)[i] : image.row(y)[i];
    if (image.kind == PixelKind::CMYK) {
        if (image.depth == 16) {
            cmyk_row_to_rgb(image.row16(y), out.data(), image.width);
        } else {
            std::vector<uint8_t> rgb(size_t(image.width) * 3);
            cmyk_row_to_rgb(image.row(y), rgb.data(), image.width);
            std::copy(rgb.begin(), rgb.end(), out.begin());
        }
        return;
    }
    for (int x = 0; x < image.width; ++x)
        for (int p = 0; p < outPlanes; ++p)
            out[size_t(x) * size_t(outPlanes) + size_t(p)] =
                in[size_t(x) * size_t(planes) + size_t(grey ? (p < 3 ? 0 : 1) : p)];
}

// The rows as libheif takes them: RGB or RGBA, at 8 bits or at `bits`.
HeifPtr<heif_image> heif_image_of(const Image& image, int bits, const EncodeSettings& settings,
                                  const std::string& shownName) {
    const bool alpha = has_alpha(image.kind);
    const bool deep = bits > 8;
    heif_image* made = nullptr;
    check_write(heif_image_create(image.width, image.height, heif_colorspace_RGB,
                                  interleaved_chroma(alpha, deep), &made),
                shownName);
    HeifPtr<heif_image> out(made);
    check_write(
        heif_image_add_plane(out.get(), heif_channel_interleaved, image.width, image.height, bits),
        shownName);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(out.get(), heif_channel_interleaved, &stride);
    const uint32_t full = image.depth == 16 ? 65535u : 255u;
    const uint32_t top = (1u << bits) - 1;
    std::vector<uint16_t> samples(size_t(image.width) * (alpha ? 4 : 3));
    for (int y = 0; y < image.height; ++y) {
        if (!row_is_final(settings, y)) throw Cancelled();
        rgb_samples_of_row(image, y, samples);
        rows_encoded(settings, image, y + 1);
        uint8_t* to = plane + size_t(y) * size_t(stride);
        for (size_t i = 0; i < samples.size(); ++i) {
            const uint32_t coded = top == full ? samples[i] : (samples[i] * top + full / 2) / full;
            if (deep)
                reinterpret_cast<uint16_t*>(to)[i] = uint16_t(coded);
            else
                to[i] = uint8_t(coded);
        }
    }
    if (!image.icc.empty() && image.kind != PixelKind::CMYK)
        check_write(
            heif_image_set_raw_color_profile(out.get(), "prof", image.icc.data(), image.icc.size()),
            shownName);
    return out;
}

heif_error write_to_file(heif_context*, const void* data, size_t size, void* file) {
    if (std::fwrite(data, 1, size, static_cast<FILE*>(file)) == size)
        return {heif_error_Ok, heif_suberror_Unspecified, ""};
    return {heif_error_Encoding_error, heif_suberror_Cannot_write_output_data, "write failed"};
}

void add_metadata(heif_context* context, const heif_image_handle* handle, const ImageNotes& notes,
                  const std::string& shownName) {
    const std::vector<uint8_t>& exif = notes.exif;
    if (!exif.empty())
        check_write(heif_context_add_exif_metadata(context, handle, exif.data(), int(exif.size())),
                    shownName);
    if (!notes.xmp.empty())
        check_write(
            heif_context_add_XMP_metadata(context, handle, notes.xmp.data(), int(notes.xmp.size())),
            shownName);
}

// Into a context of its own, so that a failed attempt can be made again.
heif_error code_image(const HeifPtr<heif_context>& context, HeifPtr<heif_image_handle>& handle,
                      const heif_image* pixels, const HeifFormat& format,
                      const EncodeSettings& settings, unsigned threads,
                      const heif_encoding_options* options, const std::string& shownName) {
    if (!context) throw std::bad_alloc();
    heif_encoder* made = nullptr;
    const heif_error found =
        heif_context_get_encoder_for_format(context.get(), format.compression, &made);
    if (found.code != heif_error_Ok) return found;
    HeifPtr<heif_encoder> encoder(made);
    configure(encoder.get(), format, settings, threads, shownName);
    heif_image_handle* coded = nullptr;
    const heif_error error =
        heif_context_encode_image(context.get(), pixels, encoder.get(), options, &coded);
    handle.reset(coded);
    return error;
}

void encode_heif(const Image& image, const HeifFormat& format, const std::string& path,
                 const std::string& shownName, const EncodeSettings& settings,
                 const Notify& notify) {
    if (!heif_have_encoder_for_format(format.compression))
        throw write_failure(
            shownName, std::string("this build's libheif has no ") + format.codec + " encoder");
    int bits = 8;
    if (image.depth == 16 && format.takesTenBits)
        bits = 10;
    else if (image.depth == 16)
        notify(shownName + ": " + format.name + " is written at 8 bits here (libheif's " +
               format.codec + " encoder takes no deeper samples)");
    if (image.kind == PixelKind::CMYK)
        notify(shownName + ": " + format.name + " holds no CMYK; written as RGB");
    HeifPtr<heif_image> pixels = heif_image_of(image, bits, settings, shownName);

    HeifPtr<heif_encoding_options> options(heif_encoding_options_alloc());
    HeifPtr<heif_color_profile_nclx> nclx(heif_nclx_color_profile_alloc());
    // The pixels are written as they are; HEIF readers turn them upright by
    // the irot and imir boxes, made from the EXIF Orientation, which stays
    // beside them as a phone's files have it.
    if (const int orientation = exif_orientation(image.notes.exif))
        options->image_orientation = heif_orientation(orientation);
    if (settings.lossless) {
        // Identity: the coded planes are the colours themselves, full range.
        nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
        nclx->full_range_flag = 1;
        check_write(heif_image_set_nclx_color_profile(pixels.get(), nclx.get()), shownName);
        options->output_nclx_profile = nclx.get();
        // Beside an ICC profile the decoder needs the matrix too.
        options->save_two_colr_boxes_when_ICC_and_nclx_available = 1;
    }
    HeifPtr<heif_context> context(heif_context_alloc());
    HeifPtr<heif_image_handle> handle;
    heif_error coded = code_image(context, handle, pixels.get(), format, settings, settings.threads,
                                  options.get(), shownName);
    // aom fails when the system starts fewer threads than it is given; on
    // its own it starts none, and codes the same picture.
    if (coded.code != heif_error_Ok && coded.code != heif_error_Memory_allocation_error &&
        format.compression == heif_compression_AV1 && settings.threads > 1) {
        context.reset(heif_context_alloc());
        coded = code_image(context, handle, pixels.get(), format, settings, 1, options.get(),
                           shownName);
    }
    check_write(coded, shownName);
    add_metadata(context.get(), handle.get(), image.notes, shownName);

    StdioFile file(path, "wb", shownName);
    heif_writer writer{1, write_to_file};
    const heif_error written = heif_context_write(context.get(), &writer, file.get());
    if (written.code != heif_error_Ok)
        throw write_failure(shownName, std::ferror(file.get()) ? describe_write_error(errno)
                                                               : one_line(written.message));
    file.close_after_writing();
}

}  // namespace

void encode_avif(const Image& image, const std::string& path, const std::string& shownName,
                 const EncodeSettings& settings, const Notify& notify) {
    encode_heif(image, kAvif, path, shownName, settings, notify);
}

void encode_heif(const Image& image, const std::string& path, const std::string& shownName,
                 const EncodeSettings& settings, const Notify& notify) {
    encode_heif(image, kHeif, path, shownName, settings, notify);
}

}  // namespace in_module
}  // namespace ondule
