// Writes the seed corpora of the fuzz targets into DIR/NAME/: images the
// tests generate in every kind the decoders read, the plug-in's resource
// file, command lines, host records and parameter blocks.
//
//   make_fuzz_seeds DIR
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "host_record.h"
#include "hostile_images.h"
#include "test_images.h"
#include "webp_gif_files.h"

namespace fs = std::filesystem;
using namespace ondule_test;

namespace {

// The stream is a temporary, so the file is flushed and closed when the statement ends, and a
// second run replaces the old contents. The string is written by its length, so zero bytes inside
// a seed reach the file.
void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The stream-buffer iterators take the bytes as they are; formatted reading with >> would skip
// white space and change the seed.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Small images: a few hundred bytes to a few KB each.
void decode_seeds(const fs::path& dir) {
    // One RGB image with an ICC profile set serves several formats: the calls differ only in the
    // extension of the path, and the WebP further down reuses the same image.
    Image withProfile = pattern_image(20, 14, PixelKind::RGB);
    withProfile.icc = test_icc_profile();
    write_image(withProfile, (dir / "rgb-profile.png").string());
    write_image(withProfile, (dir / "rgb-profile.jpg").string());
    write_image(withProfile, (dir / "rgb-profile.tif").string());
    write_image(withProfile, (dir / "rgb-profile.avif").string());
    write_image(withProfile, (dir / "rgb-profile.heic").string());
    write_image(withProfile, (dir / "rgb-profile.jxl").string());
    const std::pair<const char*, PixelKind> kinds[] = {{"grey", PixelKind::Gray},
                                                       {"grey-alpha", PixelKind::GrayAlpha},
                                                       {"rgba", PixelKind::RGBA},
                                                       {"cmyk", PixelKind::CMYK}};
    // The four kinds make 13 files: grey gives 3 (PNG, TIFF, JPEG), grey-alpha and RGBA give 4
    // each (PNG, TIFF, AVIF, JPEG XL), and CMYK gives 2 (TIFF, JPEG).
    for (const auto& [name, kind] : kinds) {
        // Neither side is a multiple of 8 (17 is 2 x 8 + 1, 11 is 8 + 3), so a JPEG of this size
        // ends in partly filled blocks at the right and at the bottom.
        const Image image = pattern_image(17, 11, kind, 3);
        // PNG has no CMYK colour type, so that kind is left out here.
        if (kind != PixelKind::CMYK)
            write_image(image, (dir / (std::string(name) + ".png")).string());
        write_image(image, (dir / (std::string(name) + ".tif")).string(),
                    kind == PixelKind::Gray ? 0 : 6);
        // JPEG carries no alpha channel, so the two kinds with alpha are left out; RGB is covered
        // by the image with the profile.
        if (kind == PixelKind::Gray || kind == PixelKind::CMYK)
            write_image(image, (dir / (std::string(name) + ".jpg")).string());
        if (kind == PixelKind::RGBA || kind == PixelKind::GrayAlpha) {
            write_image(image, (dir / (std::string(name) + ".avif")).string());
            write_image(image, (dir / (std::string(name) + ".jxl")).string());
        }
    }
    write_palette_png((dir / "palette.png").string(), 16, 8);
    write_png16((dir / "rgb16.png").string(), 12, 6);
    write_tiled_tiff(pattern_image(20, 20, PixelKind::RGB), (dir / "tiled.tif").string());
    write_float_tiff((dir / "float.tif").string(), 8, 4);
    write_bytes(dir / "bomb.png", png_memory_bomb());
    write_bytes(dir / "bomb.jpg", jpeg_memory_bomb());
    write_bytes(dir / "bomb.tif", tiff_memory_bomb());
    write_image(withProfile, (dir / "rgb-profile.webp").string());
    write_lossless_webp(pattern_image(17, 11, PixelKind::RGBA, 3), (dir / "rgba.webp").string());
    write_animated_webp((dir / "animated.webp").string(), 12, 8, 3);
    write_gif((dir / "two-frames.gif").string(), 20, 14,
              {{0, 0, 20, 14, false, 1}, {2, 2, 8, 8, false, -1}});
    write_gif((dir / "interlaced.gif").string(), 17, 11, {{1, 1, 15, 10, true, -1}});
    // The sides asked for matter for the memory a decoder would need: at four bytes a pixel, 16383
    // x 16383 comes to about 1 GiB, and 32767 x 32767 to about 4 GiB.
    write_bytes(dir / "bomb.webp", webp_declaring(16383, 16383));
    write_bytes(dir / "bomb.gif", gif_declaring(32767, 32767));
    write_bytes(dir / "bomb.heic", heif_declaring(32767, 32767));
}

// JPEGs of a few MCU rows in each colour kind, which bands of one MCU row
// cut apart.
void jpeg_band_seeds(const fs::path& dir) {
    // The height of 33 is one more than a multiple of both 8 and 16, so the last MCU row holds a
    // single image row whether an MCU is 8 or 16 rows high.
    for (const auto& [name, kind] :
         {std::pair{"rgb", PixelKind::RGB}, std::pair{"grey", PixelKind::Gray},
          std::pair{"cmyk", PixelKind::CMYK}})
        write_image(pattern_image(40, 33, kind, 3), (dir / (std::string(name) + ".jpg")).string());
}

// Packs a command line into one string with a zero byte after each word, so words with spaces and
// empty words stay distinct: in.png and out.png become 6 + 1 + 7 + 1 = 15 bytes.
std::string args(const std::vector<std::string>& words) {
    std::string line;
    // The terminator is built as a string of length 1 because appending the literal "\0" would add
    // nothing: it reads as an empty C string.
    for (const std::string& w : words) line += w + std::string(1, '\0');
    return line;
}

// The file names in these lines are only text; the function creates none of them. The last line
// puts -- before names that begin with a dash, which could otherwise be taken for options.
void cli_seeds(const fs::path& dir) {
    const std::vector<std::vector<std::string>> lines = {
        {"in.png", "out.png"},
        {"--amount", "50", "--ridges", "4", "--style", "radial", "in.jpg", "out.tif"},
        {"--area", "10,20,30,40", "--mask", "m.png", "--edge", "mirror", "in.png", "out.png"},
        {"--output-dir", "out", "--jobs", "3", "--format", "jpg", "a.png", "b.tif"},
        {"--max-memory", "1.5G", "--quality", "80", "--compression", "9", "--interpolation",
         "nearest", "a", "b.jpg"},
        {"--dialog", "preview", "--threads", "2", "--no-clobber", "--strip", "--quiet", "--timing",
         "x", "y.png"},
        {"--help"},
        {"--version"},
        {"--plugin", "./libondule.so", "--", "-in.png", "-out.png"},
    };
    int n = 0;
    for (const auto& line : lines) write_bytes(dir / ("line" + std::to_string(n++)), args(line));
}

// The bytes are positional: FuzzInput hands them out in sequence, so a field added or dropped in
// the host's reading shifts all that follow, and these rows must change with it. The second row
// ends in 156, 255, 20, 0, 2, 0, which int16() reads as amount -100 (0xFF9C), ridges 20 and style
// 2.
void plugin_record_seeds(const fs::path& dir) {
    // Planes, colour mode, area (top, left, bottom, right, each + 4), three
    // stride paddings, mask present and floating, two mask values, the
    // services, interpolation, a stop, and the parameters (amount, ridges,
    // style as little-endian int16).
    const std::vector<std::vector<uint8_t>> records = {
        {3, 3, 4, 4, 52, 52, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 10, 0, 3, 0, 0, 0},
        {4, 5, 10, 6, 30, 40, 3, 5, 1, 1, 0, 255, 128, 1, 1, 3, 0, 156, 255, 20, 0, 2, 0},
        {1, 1, 4, 4, 5, 5, 0, 0, 0, 1, 1, 0, 200, 0, 0, 1, 1, 7, 100, 0, 1, 0, 1, 0},
        {2, 2, 20, 4, 24, 52, 7, 0, 15, 0, 0, 0, 0, 1, 0, 0, 0, 50, 0, 1, 0, 1, 0},
    };
    int n = 0;
    for (const auto& r : records)
        write_bytes(dir / ("record" + std::to_string(n++)), std::string(r.begin(), r.end()));
}

// Each seed is the block's memory as it stands, so its size and byte order are those of the build
// that wrote it; a change to ParamBlock calls for new seeds.
void saved_parameter_seeds(const fs::path& dir) {
    // Zeroed first, so that the fields not set below have the same value in each seed.
    ParamBlock block{};
    const int16_t values[][3] = {{10, 3, 0}, {-100, 20, 2}, {100, 1, 1}, {0, 5, 1}};
    int n = 0;
    for (const auto& v : values) {
        block.amount = v[0];
        block.ridges = v[1];
        block.style = v[2];
        write_bytes(dir / ("block" + std::to_string(n++)),
                    std::string(reinterpret_cast<char*>(&block), sizeof block));
    }
    // Only the first 6 bytes of the block, which still holds the last row's values (0, 5, 1): a
    // file that ends early.
    write_bytes(dir / "short", std::string(reinterpret_cast<char*>(&block), 6));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
        return 2;
    }
    const fs::path root = argv[1];
    // Each name becomes a folder under DIR, and its function fills that folder; a new corpus needs
    // only a new row.
    const std::pair<const char*, std::function<void(const fs::path&)>> targets[] = {
        {"decode", decode_seeds},
        {"jpeg_bands", jpeg_band_seeds},
        {"resource_file",
         [](const fs::path& d) { write_bytes(d / "ondule.rsrc", read_bytes(ONDULE_RESOURCES)); }},
        {"cli_options", cli_seeds},
        {"plugin_record", plugin_record_seeds},
        {"saved_parameters", saved_parameter_seeds},
    };
    for (const auto& [name, make] : targets) {
        // This has to come first, since opening a file for writing does not create its folder.
        // Folders that exist are accepted, and files in them under other names are left in place.
        fs::create_directories(root / name);
        make(root / name);
    }
    return 0;
}
