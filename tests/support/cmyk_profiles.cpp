/*
 * Builds a CMYK output profile in memory, converts CMYK images to sRGB through such a profile, and
 * writes them as JPEG or tiled TIFF with the profile embedded. A profile travels between the
 * functions as plain bytes: test_cmyk_profile makes them, the conversion and the two query
 * functions open them with Little CMS, and the two writers embed them as they are. No state is
 * kept between calls. A profile that cannot be saved or a file that cannot be opened for writing
 * throws, while an unreadable profile gives the query functions an empty string.
 */
#include "cmyk_profiles.h"

#include <lcms2.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace ondule_test {

namespace {

// Closes the profile on every way out of a scope, exceptions included. It must not be copied,
// since both copies would close the same handle.
struct Closer {
    cmsHPROFILE profile;
    ~Closer() {
        if (profile) cmsCloseProfile(profile);
    }
};

// Plain inks, printed darker and warmer the more there is of them, in Lab;
// the paper is the white, as in profiles made for print.
cmsInt32Number sample_lab(const cmsUInt16Number in[], cmsUInt16Number out[], void* toLab) {
    double rgb[3];
    for (int c = 0; c < 3; ++c) {
        const double ink = in[c] / 65535.0, black = in[3] / 65535.0;
        rgb[c] = (1 - ink) * (1 - black);
    }
    cmsCIELab lab;
    cmsDoTransform(static_cast<cmsHTRANSFORM>(toLab), rgb, &lab, 1);
    // Taken before L is darkened, because the tint below depends on the plain lightness. With L =
    // 50, shade is 0.5, L becomes about 42, a rises by 3 and b by 6; on paper, L = 100 stays and
    // no tint is added.
    const double shade = 1 - lab.L / 100;  // 0 on paper
    lab.L = 100 * std::pow(lab.L / 100, 1.25);
    lab.a += 6 * shade;
    lab.b += 12 * shade;
    // The version 2 encoding of Lab, to agree with the version set on the profile; the version 4
    // encoding scales the same colour to other numbers.
    cmsFloat2LabEncodedV2(out, &lab);
    return TRUE;
}

}  // namespace

std::vector<uint8_t> test_cmyk_profile() {
    Closer srgb{cmsCreate_sRGBProfile()};
    Closer lab{cmsCreateLab4Profile(nullptr)};
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb.profile, TYPE_RGB_DBL, lab.profile, TYPE_Lab_DBL,
                                             INTENT_PERCEPTUAL, 0);
    Closer p{cmsCreateProfilePlaceholder(nullptr)};
    // Version 2, as most CMYK profiles in use are.
    cmsSetProfileVersion(p.profile, 2.1);
    // Class, colour space and connection space must agree with the table written below: four inks
    // in, three Lab values out.
    cmsSetDeviceClass(p.profile, cmsSigOutputClass);
    cmsSetColorSpace(p.profile, cmsSigCmykData);
    cmsSetPCS(p.profile, cmsSigLabData);
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
    // 17 steps for each of four inks make 83521 nodes of three values. The null table leaves them
    // zero until the sampling fills them, which needs toLab still alive.
    cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 17, 4, 3, nullptr);
    cmsStageSampleCLut16bit(grid, sample_lab, toLab, 0);
    // Curves, table and curves: what the profile's colour table type holds.
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    // The pipeline owns its stages from here on, so grid is not freed separately. The null curve
    // arrays on both sides of it stand for identity curves.
    cmsPipelineInsertStage(lut, cmsAT_END, grid);
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(p.profile, cmsSigAToB0Tag, lut);
    cmsPipelineFree(lut);
    cmsDeleteTransform(toLab);
    cmsMLU* name = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(name, "en", "US", "Ondule test CMYK");
    cmsWriteTag(p.profile, cmsSigProfileDescriptionTag, name);
    cmsMLUfree(name);
    cmsWriteTag(p.profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsUInt32Number bytes = 0;
    // The first call, without a buffer, only reports the size; the second fills a buffer of that
    // size.
    cmsSaveProfileToMem(p.profile, nullptr, &bytes);
    std::vector<uint8_t> saved(bytes);
    if (!cmsSaveProfileToMem(p.profile, saved.data(), &bytes))
        throw std::runtime_error("cannot save the test CMYK profile");
    return saved;
}

// Converts row by row with one transform, whose pixel formats follow the image's depth: 16 means
// 16-bit samples in and out, and every other depth is handled as 8-bit. The result has the size
// and depth of the source.
ondule::Image srgb_through(const std::vector<uint8_t>& cmykProfile, const ondule::Image& cmyk) {
    Closer in{cmsOpenProfileFromMem(cmykProfile.data(), cmsUInt32Number(cmykProfile.size()))};
    // Version 2 sRGB, as other programs convert: to a version 4 profile
    // Little CMS would rescale the perceptual black of a version 2 one.
    Closer srgb{cmsCreate_sRGBProfile()};
    cmsSetProfileVersion(srgb.profile, 2.1);
    const bool wide = cmyk.depth == 16;
    cmsHTRANSFORM transform =
        cmsCreateTransform(in.profile, wide ? TYPE_CMYK_16 : TYPE_CMYK_8, srgb.profile,
                           wide ? TYPE_RGB_16 : TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    if (!transform) throw std::runtime_error("the CMYK profile converts nothing");
    ondule::Image rgb =
        ondule::Image::allocate(cmyk.width, cmyk.height, ondule::PixelKind::RGB, cmyk.depth);
    for (int y = 0; y < cmyk.height; ++y)
        cmsDoTransform(transform, cmyk.row(y), rgb.row(y), cmsUInt32Number(cmyk.width));
    cmsDeleteTransform(transform);
    return rgb;
}

std::string profile_space(const std::vector<uint8_t>& icc) {
    Closer p{cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()))};
    if (!p.profile) return "";
    const cmsColorSpaceSignature space = cmsGetColorSpace(p.profile);
    return space == cmsSigRgbData ? "RGB" : space == cmsSigCmykData ? "CMYK" : "other";
}

// The buffer starts as an empty string, which is what an unreadable profile returns. A description
// longer than 255 characters is cut to fit.
std::string profile_description(const std::vector<uint8_t>& icc) {
    Closer p{cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()))};
    char text[256] = "";
    if (p.profile)
        cmsGetProfileInfoASCII(p.profile, cmsInfoDescription, "en", "US", text, sizeof text);
    return text;
}

// Samples reach libjpeg as CMYK and are stored as CMYK, with no conversion to YCCK. Errors inside
// libjpeg end the process, as its standard error manager does.
void write_cmyk_jpeg(const ondule::Image& cmyk, const std::string& path,
                     const std::vector<uint8_t>& icc, bool inverted) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = JDIMENSION(cmyk.width);
    cinfo.image_height = JDIMENSION(cmyk.height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    // Needs the component count and input colour space set before it, and overwrites the marker
    // flag, so the quality and write_Adobe_marker come after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    cinfo.write_Adobe_marker = inverted ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    // The profile's markers belong between the start of compression, which writes the file header,
    // and the first scanline.
    if (!icc.empty()) jpeg_write_icc_profile(&cinfo, icc.data(), unsigned(icc.size()));
    std::vector<uint8_t> row(size_t(cmyk.width) * 4);
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint8_t* inks = cmyk.row(int(cinfo.next_scanline));
        // Inverted, no ink (0) is stored as 255 and full ink (255) as 0. The copy in row leaves
        // the caller's image unchanged.
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = inverted ? uint8_t(255 - inks[i]) : inks[i];
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
}

void write_tiled_cmyk_tiff(const ondule::Image& cmyk, const std::string& path,
                           const std::vector<uint8_t>& icc) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) throw std::runtime_error("cannot write " + path);
    constexpr uint32_t kTile = 16;
    // TIFFSetField is variadic and cannot convert its arguments, so each cast gives the type
    // libtiff reads for that tag.
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(cmyk.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(cmyk.height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(4));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
    TIFFSetField(t, TIFFTAG_TILEWIDTH, kTile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, kTile);
    TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(icc.size()), icc.data());
    std::vector<uint8_t> tile(kTile * kTile * 4);
    for (uint32_t ty = 0; ty < uint32_t(cmyk.height); ty += kTile)
        for (uint32_t tx = 0; tx < uint32_t(cmyk.width); tx += kTile) {
            // Tiles at the right and bottom edges are written whole, so the part beyond the image
            // must be cleared of the previous tile's pixels. An image 20 wide has a second tile at
            // tx = 16 with 4 columns of pixels and 12 of zeros.
            std::fill(tile.begin(), tile.end(), 0);
            for (uint32_t y = ty; y < std::min(ty + kTile, uint32_t(cmyk.height)); ++y)
                for (uint32_t x = tx; x < std::min(tx + kTile, uint32_t(cmyk.width)); ++x)
                    std::copy_n(cmyk.row(int(y)) + 4 * x, 4,
                                &tile[((y - ty) * kTile + x - tx) * 4]);
            TIFFWriteTile(t, tile.data(), tx, ty, 0, 0);
        }
    TIFFClose(t);
}

}  // namespace ondule_test
