#include "metadata.h"

#include <cstdlib>
#include <exiv2/exiv2.hpp>
#include <optional>

#include "errors.h"

namespace ondule {

namespace {

// A TIFF's own tags that exiv2 shows as EXIF: they say how that file
// stored its samples and colours, and mean nothing in another file.
bool tiff_storage_tag(const Exiv2::Exifdatum& datum) {
    static const char* const kTiffOnly[] = {
        "FillOrder",
        "Thresholding",
        "CellWidth",
        "CellLength",
        "GrayResponseUnit",
        "GrayResponseCurve",
        "T4Options",
        "T6Options",
        "TransferFunction",
        "WhitePoint",
        "PrimaryChromaticities",
        "ColorMap",
        "HalftoneHints",
        "InkSet",
        "InkNames",
        "NumberOfInks",
        "DotRange",
        "TargetPrinter",
        "TransferRange",
        "JPEGTables",
        "YCbCrCoefficients",
        "YCbCrSubSampling",
        "YCbCrPositioning",
        "ReferenceBlackWhite",
        "XMLPacket",
        "ImageResources",
        "IPTCNAA",
        "XPosition",
        "YPosition",
        "PageName",
        "PageNumber",
        "MinSampleValue",
        "MaxSampleValue",
    };
    if (datum.groupName() != "Image") return false;
    for (const char* name : kTiffOnly)
        if (datum.tagName() == name) return true;
    return false;
}

// Tags that describe how the input file stored its pixels, and its colour
// profile, which the encoder has written already: the output's own stay.
bool describes_the_file(const Exiv2::Exifdatum& datum) {
    static const char* const kStructure[] = {
        "ImageWidth",
        "ImageLength",
        "BitsPerSample",
        "Compression",
        "PhotometricInterpretation",
        "StripOffsets",
        "SamplesPerPixel",
        "RowsPerStrip",
        "StripByteCounts",
        "PlanarConfiguration",
        "TileWidth",
        "TileLength",
        "TileOffsets",
        "TileByteCounts",
        "ExtraSamples",
        "SampleFormat",
        "Predictor",
        "InterColorProfile",
        "JPEGInterchangeFormat",
        "JPEGInterchangeFormatLength",
        "NewSubfileType",
        "SubIFDs",
    };
    if (datum.groupName() != "Image") return false;
    for (const char* name : kStructure)
        if (datum.tagName() == name) return true;
    return false;
}

struct MetadataBlocks {
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
};

// From the blocks a codec read itself, for the formats exiv2 does not read.
void decode_blocks(const ImageNotes& notes, MetadataBlocks* blocks) {
    if (!notes.exif.empty())
        Exiv2::ExifParser::decode(blocks->exif, notes.exif.data(), uint32_t(notes.exif.size()));
    if (!notes.xmp.empty() && Exiv2::XmpParser::decode(blocks->xmp, notes.xmp) != 0)
        throw Exiv2::Error(Exiv2::kerFailedToReadImageData);
}

bool read_blocks(const std::string& from, MetadataBlocks* blocks, const Notify& notify) {
    try {
        if (const std::optional<ImageNotes> own = metadata_read_by_codec(from)) {
            decode_blocks(*own, blocks);
            return !blocks->exif.empty() || !blocks->xmp.empty();
        }
        auto image = Exiv2::ImageFactory::open(from);
        image->readMetadata();
        const bool fromTiff = image->imageType() == Exiv2::ImageType::tiff;
        for (const Exiv2::Exifdatum& datum : image->exifData())
            if (!(fromTiff && tiff_storage_tag(datum))) blocks->exif.add(datum);
        blocks->xmp = image->xmpData();
    } catch (const Exiv2::AnyError& e) {
        notify(from + ": metadata left behind: " + e.what());
        return false;
    }
    return !blocks->exif.empty() || !blocks->xmp.empty();
}

}  // namespace

void release_metadata_library() {
    Exiv2::XmpProperties::unregisterNs();
    Exiv2::XmpParser::terminate();
}

namespace {

void prepare_library() {
    static const bool releasedAtExit = std::atexit(release_metadata_library) == 0;
    (void)releasedAtExit;
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
}

}  // namespace

void metadata_for_encoder(const std::string& input, FileFormat format, ImageNotes* notes,
                          const Notify& notify) {
    const std::optional<std::string> from = file_of_input(input);
    if (!from || metadata_writing(format) != MetadataWriting::ByTheEncoder) return;
    prepare_library();
    MetadataBlocks blocks;
    // A block that cannot be read is reported by copy_metadata, once the
    // image is known to be whole.
    if (!read_blocks(*from, &blocks, [](const std::string&) {})) return;
    Exiv2::ExifThumb(blocks.exif).erase();
    Exiv2::ExifData exif;
    for (const Exiv2::Exifdatum& datum : blocks.exif)
        if (!describes_the_file(datum)) exif.add(datum);
    try {
        if (!exif.empty()) {
            Exiv2::Blob blob;
            Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
            notes->exif.assign(blob.begin(), blob.end());
        }
        if (!blocks.xmp.empty() && Exiv2::XmpParser::encode(notes->xmp, blocks.xmp) != 0)
            notes->xmp.clear();
    } catch (const Exiv2::AnyError& e) {
        notify(*from + ": metadata left behind: " + e.what());
    }
}

void copy_metadata(const std::string& input, FileFormat format, const std::string& to,
                   const std::string& shownName, const Notify& notify) {
    const std::optional<std::string> from = file_of_input(input);
    if (!from) return;
    prepare_library();
    MetadataBlocks blocks;
    if (!read_blocks(*from, &blocks, notify)) return;
    if (metadata_writing(format) == MetadataWriting::ByTheEncoder) return;
    Exiv2::ExifThumb(blocks.exif).erase();
    try {
        auto image = Exiv2::ImageFactory::open(to);
        // What the encoder wrote (the profile, a TIFF's own layout) stays.
        image->readMetadata();
        Exiv2::ExifData exif = image->exifData();
        for (const Exiv2::Exifdatum& datum : blocks.exif)
            if (!describes_the_file(datum)) exif[datum.key()] = datum.value();
        image->setExifData(exif);
        if (!blocks.xmp.empty()) image->setXmpData(blocks.xmp);
        image->writeMetadata();
    } catch (const Exiv2::AnyError& e) {
        throw Failure(shownName + ": cannot write metadata: " + e.what());
    }
}

}  // namespace ondule
