// GIF through giflib, read only: the first frame, drawn onto the file's
// logical screen through its colour table, record by record so that the
// frames after it are never decoded.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "decode_limits.h"
#include "errors.h"
#include "image_formats.h"
#include "stdio_file.h"

#ifdef ONDULE_HAVE_GIF
#include <gif_lib.h>
#endif

namespace ondule {

#ifdef ONDULE_HAVE_GIF

namespace {

int read_from_file(GifFileType* gif, GifByteType* bytes, int n) {
    return int(std::fread(bytes, 1, size_t(n), static_cast<FILE*>(gif->UserData)));
}

struct GifClose {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifClose>;

std::string reason_of(int error) {
    if (error == D_GIF_ERR_READ_FAILED || error == D_GIF_ERR_EOF_TOO_SOON) return "truncated file";
    const char* text = GifErrorString(error);
    std::string words = text ? text : "error " + std::to_string(error);
    if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z') words[0] = char(words[0] - 'A' + 'a');
    return "damaged file (" + words + ")";
}

struct GifReader {
    std::string path;
    FILE* file;
    GifHandle gif;
    int transparent = NO_TRANSPARENT_COLOR;  // of the next frame, from its control block

    // Throws Failure naming the file when giflib failed.
    void check(int result) const {
        if (result == GIF_ERROR) throw Failure(path + ": " + reason_of(gif->Error));
    }
};

// An extension's blocks, read to their end; a graphic control block gives
// the next frame's transparent index.
void read_extension(GifReader& reader) {
    int code = 0;
    GifByteType* block = nullptr;
    reader.check(DGifGetExtension(reader.gif.get(), &code, &block));
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        GraphicsControlBlock control;
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
            reader.transparent = control.TransparentColor;
    }
    while (block) reader.check(DGifGetExtensionNext(reader.gif.get(), &block));
}

// The first frame's descriptor, after the extensions before it; false when
// the file ends without a frame.
bool reach_first_frame(GifReader& reader) {
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        reader.check(DGifGetRecordType(reader.gif.get(), &type));
        if (type == TERMINATE_RECORD_TYPE) return false;
        if (type == EXTENSION_RECORD_TYPE) read_extension(reader);
        if (type == IMAGE_DESC_RECORD_TYPE) {
            reader.check(DGifGetImageDesc(reader.gif.get()));
            return true;
        }
    }
}

// Whether another frame follows the first; the file's records up to it, or
// to its end, must be whole. Some writers leave out the trailer: a file that
// ends between two records has lost nothing.
bool more_frames(GifReader& reader) {
    const uint64_t size = file_size_of(fileno(reader.file));
    for (;;) {
        const long at = std::ftell(reader.file);
        if (size != 0 && at >= 0 && uint64_t(at) >= size) return false;
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        reader.check(DGifGetRecordType(reader.gif.get(), &type));
        if (type == TERMINATE_RECORD_TYPE) return false;
        if (type == IMAGE_DESC_RECORD_TYPE) return true;
        if (type == EXTENSION_RECORD_TYPE) read_extension(reader);
    }
}

bool covers_screen(const GifFileType& gif) {
    const GifImageDesc& frame = gif.Image;
    return frame.Left == 0 && frame.Top == 0 && frame.Width >= gif.SWidth &&
           frame.Height >= gif.SHeight;
}

// The frame's rows top down: an interlaced frame stores every eighth row
// from 0, every eighth from 4, every fourth from 2, then every other from 1.
std::vector<int> row_order(int height, bool interlaced) {
    std::vector<int> order;
    if (!interlaced) {
        for (int y = 0; y < height; ++y) order.push_back(y);
        return order;
    }
    const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = starts[pass]; y < height; y += steps[pass]) order.push_back(y);
    return order;
}

// One row of colour indexes onto the screen row; transparent pixels, and
// indexes past the table, stay as the row was.
void draw_row(const std::vector<GifPixelType>& indexes, const ColorMapObject& colours,
              int transparent, const GifFileType& gif, Image& image, int screenY) {
    const int planes = image.planes();
    uint8_t* row = image.row(screenY);
    for (int x = 0; x < gif.Image.Width && gif.Image.Left + x < image.width; ++x) {
        const int index = indexes[size_t(x)];
        if (index == transparent || index >= colours.ColorCount) continue;
        uint8_t* pixel = row + size_t(gif.Image.Left + x) * planes;
        const GifColorType& c = colours.Colors[index];
        pixel[0] = c.Red;
        pixel[1] = c.Green;
        pixel[2] = c.Blue;
        if (planes == 4) pixel[3] = 255;
    }
}

void read_frame(GifReader& reader, Image& image, const DecodeProgress* progress) {
    const GifFileType& gif = *reader.gif;
    const ColorMapObject* colours = gif.Image.ColorMap ? gif.Image.ColorMap : gif.SColorMap;
    if (!colours) throw Failure(reader.path + ": damaged file (no colour table)");
    std::vector<GifPixelType> indexes(size_t(gif.Image.Width));
    const bool interlaced = gif.Image.Interlace;
    for (const int y : row_order(gif.Image.Height, interlaced)) {
        reader.check(DGifGetLine(reader.gif.get(), indexes.data(), gif.Image.Width));
        const int screenY = gif.Image.Top + y;
        if (screenY < image.height)
            draw_row(indexes, *colours, reader.transparent, gif, image, screenY);
        if (!interlaced && !rows_decoded(progress, std::min(screenY + 1, image.height)))
            throw Cancelled();
    }
}

}  // namespace

Image decode_gif(const std::string& path, const Notify& notify, const DecodeProgress* progress) {
    StdioFile file(path, "rb");
    int error = 0;
    GifReader reader{path, file.get(), GifHandle(DGifOpen(file.get(), read_from_file, &error))};
    if (!reader.gif) throw Failure(path + ": " + reason_of(error));
    if (!reach_first_frame(reader)) throw Failure(path + ": a GIF without any frame");
    const GifFileType& gif = *reader.gif;
    // Transparency, or a frame that leaves part of the screen bare, needs alpha.
    const bool alpha = reader.transparent != NO_TRANSPARENT_COLOR || !covers_screen(gif);
    DeclaredImage d;
    d.width = uint64_t(gif.SWidth);
    d.height = uint64_t(gif.SHeight);
    d.decodedPlanes = alpha ? 4 : 3;
    d.workingBytes = uint64_t(gif.Image.Width) * sizeof(GifPixelType);
    d.fileBytes = file_size_of(fileno(file.get()));
    check_declared_image(path, d);
    Image image;
    try {
        image = Image::allocate(gif.SWidth, gif.SHeight, alpha ? PixelKind::RGBA : PixelKind::RGB);
    } catch (const std::bad_alloc&) {
        throw Failure(path + ": out of memory");
    }
    std::memset(image.data(), 0, image.byte_count());
    decoding_started(progress, image);
    read_frame(reader, image, progress);
    if (!rows_decoded(progress, image.height)) throw Cancelled();
    if (more_frames(reader)) notify(path + ": a GIF of several frames; only the first is read");
    return image;
}

#else  // no giflib

Image decode_gif(const std::string& path, const Notify&, const DecodeProgress*) {
    throw Failure(path + ": GIF support needs giflib, which this build lacks");
}

#endif

}  // namespace ondule
