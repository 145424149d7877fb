// JPEG XL through libjxl: 8 and 16 bits, grey or RGB, with or without
// alpha, the colour profile, and the EXIF and XMP boxes of the container.
//
// Encoding: --quality becomes a distance the way libjxl's own cjxl maps it,
// 0.1 + (100 - q) x 0.09 from 30 up (92 gives 0.82, 90 gives 1.0, about
// visually lossless), 6.4 + 2.5^((30 - q) / 5) / 6.25 below. --lossless
// codes every sample exactly. Effort 7, libjxl's own default, on up to
// --threads threads. An image with a colour profile is coded in its own
// colours, so that the profile travels as it is; without one, in libjxl's
// XYB as sRGB.
#include <jxl/decode.h>
#include <jxl/encode.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "codec_modules.h"
#include "decode_limits.h"
#include "encode_outcome.h"
#include "errors.h"
#include "exif_orientation.h"
#include "image_formats.h"
#include "pixel_conversions.h"
#include "quiet_stderr.h"
#include "stdio_file.h"
#include "thread_start.h"
#include "whole_file.h"

namespace ondule {
namespace in_module {

namespace {

struct JxlFree {
    void operator()(JxlDecoder* p) const { JxlDecoderDestroy(p); }
    void operator()(JxlEncoder* p) const { JxlEncoderDestroy(p); }
};

// libjxl as Debian builds it traces every fault of a damaged file on
// standard error.
JxlDecoderStatus process_quietly(JxlDecoder* decoder) {
    const QuietStderr quiet;
    return JxlDecoderProcessInput(decoder);
}

// Metadata boxes past this are left behind: a compressed box could claim
// any size.
constexpr size_t kMaxMetadataBox = size_t(64) << 20;

DeclaredImage declared_jxl(const JxlBasicInfo& info, uint64_t fileBytes) {
    DeclaredImage d;
    d.width = info.xsize;
    d.height = info.ysize;
    d.samplesPerPixel = int(info.num_color_channels + info.num_extra_channels);
    d.bitsPerSample = int(info.bits_per_sample);
    d.decodedPlanes = int(info.num_color_channels) + (info.alpha_bits ? 1 : 0);
    d.decodedSampleBytes = info.bits_per_sample > 8 ? 2 : 1;
    // libjxl keeps the frame in floats, a plane per channel, beside the
    // file held whole.
    d.workingBytes =
        d.width * d.height * uint64_t(4 * (info.num_color_channels + info.num_extra_channels)) +
        fileBytes;
    return d;
}

PixelKind kind_of(const JxlBasicInfo& info) {
    const bool alpha = info.alpha_bits != 0;
    if (info.num_color_channels == 1) return alpha ? PixelKind::GrayAlpha : PixelKind::Gray;
    return alpha ? PixelKind::RGBA : PixelKind::RGB;
}

// An EXIF box starts with the distance to its TIFF header.
std::vector<uint8_t> tiff_bytes_of_exif_box(const std::vector<uint8_t>& box) {
    if (box.size() < 4) return {};
    const uint64_t offset =
        uint64_t(box[0]) << 24 | uint64_t(box[1]) << 16 | uint64_t(box[2]) << 8 | box[3];
    if (offset > box.size() - 4) return {};
    return {box.begin() + 4 + std::ptrdiff_t(offset), box.end()};
}

// The box being read, grown as libjxl asks.
struct BoxReading {
    std::string type;  // "" when the box is not kept
    std::vector<uint8_t> bytes;
    bool tooLarge = false;
};

void finish_box(JxlDecoder* decoder, BoxReading& box, ImageNotes& notes, const std::string& path,
                const Notify& notify) {
    if (box.type.empty()) return;
    box.bytes.resize(box.bytes.size() - JxlDecoderReleaseBoxBuffer(decoder));
    if (box.tooLarge)
        notify(path + ": its " + box.type + " box is larger than 64 MB; left behind");
    else if (box.type == "Exif" && notes.exif.empty())
        notes.exif = tiff_bytes_of_exif_box(box.bytes);
    else if (box.type == "xml " && notes.xmp.empty())
        notes.xmp.assign(box.bytes.begin(), box.bytes.end());
    box = BoxReading();
}

void start_box(JxlDecoder* decoder, BoxReading& box) {
    JxlBoxType type;
    if (JxlDecoderGetBoxType(decoder, type, JXL_TRUE) != JXL_DEC_SUCCESS) return;
    const std::string name(type, 4);
    if (name != "Exif" && name != "xml ") return;
    box.type = name;
    box.bytes.resize(4096);
    JxlDecoderSetBoxBuffer(decoder, box.bytes.data(), box.bytes.size());
}

void grow_box(JxlDecoder* decoder, BoxReading& box) {
    const size_t unused = JxlDecoderReleaseBoxBuffer(decoder);
    const size_t used = box.bytes.size() - unused;
    if (box.bytes.size() * 2 > kMaxMetadataBox) {
        box.tooLarge = true;
        JxlDecoderSetBoxBuffer(decoder, box.bytes.data(), box.bytes.size());
        return;
    }
    box.bytes.resize(box.bytes.size() * 2);
    JxlDecoderSetBoxBuffer(decoder, box.bytes.data() + used, box.bytes.size() - used);
}

// What a file without a profile means in every other format.
bool says_srgb(const JxlDecoder* decoder) {
    JxlColorEncoding c;
    if (JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                           &c) != JXL_DEC_SUCCESS)
        return false;
    return (c.color_space == JXL_COLOR_SPACE_RGB || c.color_space == JXL_COLOR_SPACE_GRAY) &&
           c.white_point == JXL_WHITE_POINT_D65 &&
           (c.color_space == JXL_COLOR_SPACE_GRAY || c.primaries == JXL_PRIMARIES_SRGB) &&
           c.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

// The profile stored, or one libjxl makes of the colour space it names but
// for plain sRGB, which is what no profile means.
std::vector<uint8_t> colour_profile_of(JxlDecoder* decoder) {
    if (says_srgb(decoder)) return {};
    size_t size = 0;
    if (JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) !=
        JXL_DEC_SUCCESS)
        return {};
    std::vector<uint8_t> icc(size);
    if (JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(),
                                       icc.size()) != JXL_DEC_SUCCESS)
        return {};
    return icc;
}

[[noreturn]] void damaged(const std::string& path, const char* what) {
    throw Failure(path + ": damaged or truncated file (" + what + ")");
}

}  // namespace

Image decode_jxl(const std::string& path, const Notify& notify, const DecodeProgress* progress) {
    const std::vector<uint8_t> bytes = whole_file(path);
    std::unique_ptr<JxlDecoder, JxlFree> owned(JxlDecoderCreate(nullptr));
    if (!owned) throw std::bad_alloc();
    JxlDecoder* decoder = owned.get();
    // libjxl turns the pixels upright by the codestream's orientation,
    // which JPEG XL readers follow rather than the EXIF tag: that says 1
    // from here on, so that no later reader turns them again.
    if (JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING |
                                               JXL_DEC_FULL_IMAGE | JXL_DEC_BOX) !=
            JXL_DEC_SUCCESS ||
        JxlDecoderSetDecompressBoxes(decoder, JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(decoder, bytes.data(), bytes.size()) != JXL_DEC_SUCCESS)
        throw Failure(path + ": cannot read JPEG XL");
    // The input is closed only once the image is whole: libjxl then says a
    // file that ends early needs more input, rather than failing with its
    // own message on standard error.
    bool closed = false;

    JxlBasicInfo info{};
    JxlPixelFormat format{};
    Image image;
    ImageNotes notes;
    BoxReading box;
    bool haveImage = false;
    for (;;) {
        const JxlDecoderStatus status = process_quietly(decoder);
        switch (status) {
            case JXL_DEC_ERROR: damaged(path, "libjxl found an error");
            case JXL_DEC_NEED_MORE_INPUT:
                if (!haveImage || closed) damaged(path, "it ends early");
                JxlDecoderCloseInput(decoder);  // the boxes after the image end with the file
                closed = true;
                break;
            case JXL_DEC_BASIC_INFO: {
                if (JxlDecoderGetBasicInfo(decoder, &info) != JXL_DEC_SUCCESS)
                    damaged(path, "no image header");
                check_declared_image(path, declared_jxl(info, bytes.size()));
                const PixelKind kind = kind_of(info);
                const int depth = info.bits_per_sample > 8 ? 16 : 8;
                format = {uint32_t(planes_of(kind)), depth == 16 ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8,
                          JXL_NATIVE_ENDIAN, 0};
                image = Image::allocate(int(info.xsize), int(info.ysize), kind, depth);
                break;
            }
            case JXL_DEC_COLOR_ENCODING: image.icc = colour_profile_of(decoder); break;
            case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
                decoding_started(progress, image);
                if (JxlDecoderSetImageOutBuffer(decoder, &format, image.data(),
                                                image.byte_count()) != JXL_DEC_SUCCESS)
                    damaged(path, "the image is not what its header says");
                break;
            case JXL_DEC_FULL_IMAGE:
                haveImage = true;
                if (!rows_decoded(progress, image.height)) throw Cancelled();
                if (!info.have_animation) break;
                // Only the first frame; the metadata boxes stand before it.
                notify(path + ": an animation; only its first frame is read");
                set_exif_orientation(notes.exif, 1);
                image.notes = std::move(notes);
                return image;
            case JXL_DEC_BOX:
                finish_box(decoder, box, notes, path, notify);
                start_box(decoder, box);
                break;
            case JXL_DEC_BOX_NEED_MORE_OUTPUT: grow_box(decoder, box); break;
            case JXL_DEC_SUCCESS:
                finish_box(decoder, box, notes, path, notify);
                if (!haveImage) damaged(path, "no image");
                set_exif_orientation(notes.exif, 1);
                image.notes = std::move(notes);
                return image;
            default: break;
        }
    }
}

// Only the boxes: libjxl skips the codestream's pixels.
ImageNotes read_jxl_metadata(const std::string& path) {
    const std::vector<uint8_t> bytes = whole_file(path);
    std::unique_ptr<JxlDecoder, JxlFree> owned(JxlDecoderCreate(nullptr));
    if (!owned) throw std::bad_alloc();
    JxlDecoder* decoder = owned.get();
    ImageNotes notes;
    if (JxlDecoderSubscribeEvents(decoder, JXL_DEC_BOX) != JXL_DEC_SUCCESS ||
        JxlDecoderSetDecompressBoxes(decoder, JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(decoder, bytes.data(), bytes.size()) != JXL_DEC_SUCCESS)
        return notes;
    JxlDecoderCloseInput(decoder);
    BoxReading box;
    const Notify ignore = [](const std::string&) {};
    for (;;) {
        switch (process_quietly(decoder)) {
            case JXL_DEC_BOX:
                finish_box(decoder, box, notes, path, ignore);
                start_box(decoder, box);
                break;
            case JXL_DEC_BOX_NEED_MORE_OUTPUT: grow_box(decoder, box); break;
            case JXL_DEC_SUCCESS:
                finish_box(decoder, box, notes, path, ignore);
                set_exif_orientation(notes.exif, 1);
                return notes;
            default: return notes;  // the decoder has said what is wrong
        }
    }
}

namespace {

// libjxl's parallel work on up to `threads` threads, the caller's among
// them, started for each batch it hands out. Where the system starts fewer,
// fewer do the work: libjxl's result is the same whatever their number.
JxlParallelRetCode run_on_threads(void* threadLimit, void* jxl, JxlParallelRunInit init,
                                  JxlParallelRunFunction run, uint32_t start, uint32_t end) {
    const unsigned wanted = std::min(*static_cast<const unsigned*>(threadLimit), end - start);
    std::atomic<uint32_t> next{start};
    std::mutex mutex;
    std::condition_variable told;
    int state = 0;  // 0 waiting for init, 1 running, -1 init failed
    const auto work = [&](uint32_t thread) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            told.wait(lock, [&] { return state != 0; });
            if (state < 0) return;
        }
        for (uint32_t value = next++; value < end; value = next++) run(jxl, value, thread);
    };
    std::vector<std::thread> workers;
    for (unsigned i = 1; i < wanted; ++i)
        if (!add_thread(workers, [&work, i] { work(i); })) break;
    const bool ready = init(jxl, workers.size() + 1) == 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        state = ready ? 1 : -1;
    }
    told.notify_all();
    work(0);
    for (std::thread& worker : workers) worker.join();
    return ready ? 0 : JXL_PARALLEL_RET_RUNNER_ERROR;
}

// cjxl's mapping of a quality to a distance.
float distance_of_quality(int quality) {
    if (quality >= 30) return float(0.1 + (100 - quality) * 0.09);
    return float(6.4 + std::pow(2.5, (30 - quality) / 5.0) / 6.25);
}

// The image as libjxl takes it: CMYK made RGB the plain way, as the other
// formats without CMYK do; every other kind as it is.
Image encodable(const Image& image) {
    if (image.kind != PixelKind::CMYK) return image.view();
    Image rgb = Image::allocate(image.width, image.height, PixelKind::RGB, image.depth);
    rgb.notes = image.notes;
    for (int y = 0; y < image.height; ++y)
        if (image.depth == 16)
            cmyk_row_to_rgb(image.row16(y), rgb.row16(y), image.width);
        else
            cmyk_row_to_rgb(image.row(y), rgb.row(y), image.width);
    return rgb;
}

void check(JxlEncoderStatus status, JxlEncoder* encoder, const std::string& shownName,
           const char* what) {
    if (status == JXL_ENC_SUCCESS) return;
    if (JxlEncoderGetError(encoder) == JXL_ENC_ERR_OOM) throw std::bad_alloc();
    throw write_failure(shownName, std::string("libjxl refused ") + what);
}

void set_header(JxlEncoder* encoder, const Image& image, const EncodeSettings& settings,
                const std::string& shownName) {
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = uint32_t(image.width);
    info.ysize = uint32_t(image.height);
    info.bits_per_sample = uint32_t(image.depth);
    const bool grey = image.kind == PixelKind::Gray || image.kind == PixelKind::GrayAlpha;
    info.num_color_channels = grey ? 1 : 3;
    if (has_alpha(image.kind)) {
        info.num_extra_channels = 1;
        info.alpha_bits = uint32_t(image.depth);
    }
    info.uses_original_profile = settings.lossless || !image.icc.empty();
    // The pixels are written as they are; readers turn them upright by the
    // codestream's orientation, taken from the EXIF one, which stays too.
    if (const int orientation = exif_orientation(image.notes.exif))
        info.orientation = JxlOrientation(orientation);
    check(JxlEncoderSetBasicInfo(encoder, &info), encoder, shownName, "the image header");
    if (!image.icc.empty()) {
        check(JxlEncoderSetICCProfile(encoder, image.icc.data(), image.icc.size()), encoder,
              shownName, "the colour profile");
    } else {
        JxlColorEncoding srgb;
        JxlColorEncodingSetToSRGB(&srgb, grey);
        check(JxlEncoderSetColorEncoding(encoder, &srgb), encoder, shownName, "sRGB");
    }
}

// Boxes only in the container, which a file without them does without.
void add_boxes(JxlEncoder* encoder, const ImageNotes& notes, const std::string& shownName) {
    if (notes.exif.empty() && notes.xmp.empty()) return;
    check(JxlEncoderUseBoxes(encoder), encoder, shownName, "metadata boxes");
    if (!notes.exif.empty()) {
        std::vector<uint8_t> exif(4, 0);  // the TIFF header follows at once
        exif.insert(exif.end(), notes.exif.begin(), notes.exif.end());
        check(JxlEncoderAddBox(encoder, "Exif", exif.data(), exif.size(), JXL_FALSE), encoder,
              shownName, "the EXIF box");
    }
    if (!notes.xmp.empty())
        check(JxlEncoderAddBox(encoder, "xml ", reinterpret_cast<const uint8_t*>(notes.xmp.data()),
                               notes.xmp.size(), JXL_FALSE),
              encoder, shownName, "the XMP box");
    JxlEncoderCloseBoxes(encoder);
}

void write_output(JxlEncoder* encoder, FILE* file, const std::string& shownName) {
    std::vector<uint8_t> chunk(size_t(1) << 20);
    for (;;) {
        uint8_t* next = chunk.data();
        size_t room = chunk.size();
        const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder, &next, &room);
        const size_t filled = chunk.size() - room;
        if (filled && std::fwrite(chunk.data(), 1, filled, file) != filled)
            throw write_failure(shownName, describe_write_error(errno));
        if (status == JXL_ENC_SUCCESS) return;
        if (status != JXL_ENC_NEED_MORE_OUTPUT) check(status, encoder, shownName, "the image");
    }
}

}  // namespace

void encode_jxl(const Image& source, const std::string& path, const std::string& shownName,
                const EncodeSettings& settings, const Notify& notify) {
    // libjxl codes the frame whole: every row first.
    if (source.height > 0 && !row_is_final(settings, source.height - 1)) throw Cancelled();
    if (source.kind == PixelKind::CMYK)
        notify(shownName + ": JPEG XL holds no CMYK; written as RGB");
    const Image image = encodable(source);

    std::unique_ptr<JxlEncoder, JxlFree> owned(JxlEncoderCreate(nullptr));
    if (!owned) throw std::bad_alloc();
    JxlEncoder* encoder = owned.get();
    unsigned threads = settings.threads;
    if (threads > 1)
        check(JxlEncoderSetParallelRunner(encoder, run_on_threads, &threads), encoder, shownName,
              "its threads");
    set_header(encoder, image, settings, shownName);
    add_boxes(encoder, image.notes, shownName);
    JxlEncoderFrameSettings* frame = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    check(JxlEncoderFrameSettingsSetOption(frame, JXL_ENC_FRAME_SETTING_EFFORT, 7), encoder,
          shownName, "the effort");
    // The colour of transparent pixels is kept: it shows again wherever
    // the alpha is changed or dropped.
    check(JxlEncoderFrameSettingsSetOption(frame, JXL_ENC_FRAME_SETTING_KEEP_INVISIBLE, 1), encoder,
          shownName, "keeping transparent pixels");
    if (settings.lossless)
        check(JxlEncoderSetFrameLossless(frame, JXL_TRUE), encoder, shownName, "lossless coding");
    else
        check(JxlEncoderSetFrameDistance(frame, distance_of_quality(settings.jpegQuality)), encoder,
              shownName, "the quality");
    const JxlPixelFormat format{uint32_t(image.planes()),
                                image.depth == 16 ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8,
                                JXL_NATIVE_ENDIAN, 0};
    check(JxlEncoderAddImageFrame(frame, &format, image.data(), image.byte_count()), encoder,
          shownName, "the pixels");
    JxlEncoderCloseInput(encoder);

    StdioFile file(path, "wb", shownName);
    write_output(encoder, file.get(), shownName);
    file.close_after_writing();
}

}  // namespace in_module
}  // namespace ondule
