/*
 * Writes GIF and WebP test files and, for the kinds with several frames, returns the pixels a
 * reader should get from the first. GIF pixels come from one index formula, which is encoded into
 * the file and replayed separately into the expected image, so that image never depends on
 * decoding the file. WebP frames are encoded losslessly; a still becomes a bare bitstream first
 * and is then wrapped in a mux with its extra chunks. Failures that are checked for surface as
 * std::runtime_error.
 */
#include "webp_gif_files.h"

#include <gif_lib.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "test_images.h"

namespace ondule_test {

namespace {

const GifColorType kGifColours[4] = {{200, 30, 40}, {20, 180, 60}, {10, 40, 220}, {250, 250, 250}};

// x and y count from the frame's own corner. In frame 1 the pixel (7, 5) gives 2 + 2 + 1 = 5, so
// index 1. The next frame shifts each index by one, so consecutive frames differ at every shared
// position.
int gif_index(int x, int y, int frame) { return (x / 3 + y / 2 + frame) % 4; }

// giflib calls this for its output; UserData is the FILE* given to EGifOpen, and the count of
// bytes written goes back to giflib.
int write_to_file(GifFileType* gif, const GifByteType* bytes, int n) {
    return int(std::fwrite(bytes, 1, size_t(n), static_cast<FILE*>(gif->UserData)));
}

void check_gif(int result, const char* what) {
    if (result == GIF_ERROR) throw std::runtime_error(std::string("giflib: ") + what);
}

// The frame's rows in the order the file stores them.
std::vector<int> stored_rows(int height, bool interlaced) {
    std::vector<int> rows;
    if (!interlaced) {
        for (int y = 0; y < height; ++y) rows.push_back(y);
        return rows;
    }
    // The four GIF interlace passes. A height of 10 gives rows 0 8, then 4, then 2 6, then 1 3 5 7
    // 9. giflib only sets the interlace flag, so the caller has to supply the rows in this order.
    const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = starts[pass]; y < height; y += steps[pass]) rows.push_back(y);
    return rows;
}

// The control extension applies to the image that follows it, so it goes out before the
// descriptor; then come exactly f.height lines.
void put_frame(GifFileType* gif, const GifFrame& f, int number) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.DelayTime = 10;
    // giflib takes -1 as no transparent colour, the same convention as GifFrame.
    control.TransparentColor = f.transparent;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    check_gif(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension), "extension");
    check_gif(EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, nullptr),
              "image");
    std::vector<GifPixelType> line(size_t(f.width));
    for (const int y : stored_rows(f.height, f.interlaced)) {
        // y is the row's place in the picture, not in the file, so an interlaced frame shows the
        // same pattern as a plain one.
        for (int x = 0; x < f.width; ++x) line[size_t(x)] = GifPixelType(gif_index(x, y, number));
        check_gif(EGifPutLine(gif, line.data(), f.width), "line");
    }
}

Image first_frame_on_screen(int screenWidth, int screenHeight, const GifFrame& f) {
    // A 10 x 8 screen with a 10 x 8 frame at (0, 0) is fully covered and stays RGB unless there is
    // a transparent index; moving the frame to left 2 makes it RGBA.
    const bool bare = f.left > 0 || f.top > 0 || f.left + f.width < screenWidth ||
                      f.top + f.height < screenHeight;
    const bool alpha = f.transparent >= 0 || bare;
    Image image =
        constant_image(screenWidth, screenHeight, alpha ? PixelKind::RGBA : PixelKind::RGB, 0);
    const int planes = image.planes();
    // A frame may run past the right or bottom edge; the part outside the screen is dropped.
    for (int y = 0; y < f.height && f.top + y < screenHeight; ++y)
        for (int x = 0; x < f.width && f.left + x < screenWidth; ++x) {
            const int index = gif_index(x, y, 0);
            // The pixel keeps the zeros it started with, transparent black. An index of -1 never
            // matches.
            if (index == f.transparent) continue;
            uint8_t* p = image.row(f.top + y) + size_t(f.left + x) * planes;
            p[0] = kGifColours[index].Red;
            p[1] = kGifColours[index].Green;
            p[2] = kGifColours[index].Blue;
            if (alpha) p[3] = 255;
        }
    return image;
}

std::string encoded_lossless(const Image& rgba) {
    uint8_t* out = nullptr;
    const size_t size =
        WebPEncodeLosslessRGBA(rgba.data(), rgba.width, rgba.height, int(rgba.stride()), &out);
    if (!size) throw std::runtime_error("libwebp cannot encode the image");
    // The explicit size keeps zero bytes, and the copy lets libwebp's buffer be freed.
    std::string bytes(reinterpret_cast<char*>(out), size);
    WebPFree(out);
    return bytes;
}

void write_bytes(const std::string& path, const uint8_t* bytes, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path);
    std::fwrite(bytes, 1, size, file);
    std::fclose(file);
}

}  // namespace

Image write_gif(const std::string& path, int screenWidth, int screenHeight,
                const std::vector<GifFrame>& frames) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path);
    int error = 0;
    GifFileType* gif = EGifOpen(file, write_to_file, &error);
    if (!gif) throw std::runtime_error("giflib cannot open " + path);
    ColorMapObject* colours = GifMakeMapObject(4, kGifColours);
    // The version stands in the header that EGifPutScreenDesc writes, so it is set first.
    EGifSetGifVersion(gif, true);
    check_gif(EGifPutScreenDesc(gif, screenWidth, screenHeight, 2, 0, colours), "screen");
    for (size_t i = 0; i < frames.size(); ++i) put_frame(gif, frames[i], int(i));
    // Closing writes the trailer through write_to_file, so the FILE must stay open until after
    // this.
    check_gif(EGifCloseFile(gif, &error), "close");
    GifFreeMapObject(colours);
    std::fclose(file);
    // Needs at least one frame.
    return first_frame_on_screen(screenWidth, screenHeight, frames.front());
}

Image write_animated_webp(const std::string& path, int width, int height, int frames) {
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(width, height, &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    // Keeps the colour under fully transparent pixels, which the pattern has, so that the returned
    // image matches byte for byte.
    config.exact = 1;
    Image first;
    for (int i = 0; i < frames; ++i) {
        Image frame = pattern_image(width, height, PixelKind::RGBA, uint32_t(7 + i));
        WebPPicture picture;
        WebPPictureInit(&picture);
        picture.width = width;
        picture.height = height;
        picture.use_argb = 1;
        WebPPictureImportRGBA(&picture, frame.data(), int(frame.stride()));
        WebPAnimEncoderAdd(encoder, &picture, i * 100, &config);
        WebPPictureFree(&picture);
        if (i == 0) first = std::move(frame);
    }
    // The null frame sets the end time: three frames start at 0, 100 and 200 ms, and the last ends
    // at 300.
    WebPAnimEncoderAdd(encoder, nullptr, frames * 100, nullptr);
    WebPData data;
    WebPDataInit(&data);
    if (!WebPAnimEncoderAssemble(encoder, &data)) throw std::runtime_error("WebPAnimEncoder");
    write_bytes(path, data.bytes, data.size);
    WebPDataClear(&data);
    WebPAnimEncoderDelete(encoder);
    return first;
}

void write_webp_with_chunks(const Image& rgba, const std::string& path,
                            const std::vector<std::pair<std::string, std::string>>& chunks) {
    const std::string bitstream = encoded_lossless(rgba);
    WebPMux* mux = WebPMuxNew();
    const WebPData image{reinterpret_cast<const uint8_t*>(bitstream.data()), bitstream.size()};
    // The 1 makes the mux copy the bytes, here and for the chunks below.
    WebPMuxSetImage(mux, &image, 1);
    for (const auto& [fourcc, bytes] : chunks) {
        const WebPData chunk{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
        // Setting a chunk replaces earlier ones of the same name, so of duplicates the last one
        // stays.
        WebPMuxSetChunk(mux, fourcc.c_str(), &chunk, 1);
    }
    WebPData assembled;
    WebPDataInit(&assembled);
    if (WebPMuxAssemble(mux, &assembled) != WEBP_MUX_OK) throw std::runtime_error("WebPMux");
    write_bytes(path, assembled.bytes, assembled.size);
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
}

}  // namespace ondule_test
