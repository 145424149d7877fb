#include "metadata.h"

#include <algorithm>
#include <cstdlib>
#include <exiv2/exiv2.hpp>
#include <optional>

#include "errors.h"
#include "exif_block.h"
#include "jpeg_segments.h"
#include "photoshop_resources.h"
#include "xmp_packet.h"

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

// The kinds of metadata a file may hold, as the notice names them.
// ExtendedXmp is named only when a JPEG's extended XMP came without all
// its pieces.
enum class Kind { Exif, Xmp, ExtendedXmp, Iptc, Resources, Comment, PngText };

const char* name_of(Kind kind) {
    switch (kind) {
        case Kind::Exif: return "EXIF";
        case Kind::Xmp: return "XMP";
        case Kind::ExtendedXmp: return "extended XMP";
        case Kind::Iptc: return "IPTC";
        case Kind::Resources: return "resource block";
        case Kind::Comment: return "comment";
        case Kind::PngText: return "PNG text";
    }
    return "";
}

// What a format holds, beside the profile and the resolution its encoder
// writes: the formats of the other codecs hold EXIF and XMP.
bool holds(FileFormat format, Kind kind) {
    if (format == FileFormat::JPEG) return kind != Kind::PngText;
    if (format == FileFormat::TIFF)
        return kind == Kind::Exif || kind == Kind::Xmp || kind == Kind::Iptc ||
               kind == Kind::Resources;
    if (format == FileFormat::PNG)
        return kind == Kind::Exif || kind == Kind::Xmp || kind == Kind::Comment ||
               kind == Kind::PngText;
    return kind == Kind::Exif || kind == Kind::Xmp;
}

// Everything the input says of itself that travels as metadata, each as
// its file held it where that can be carried whole.
struct InputMetadata {
    std::string exifBlock;  // a TIFF structure, without its thumbnail
    Exiv2::ExifData exif;   // the same, read, for a TIFF output
    XmpPacket xmp;
    std::string iptc;       // the IIM record
    std::string resources;  // 8BIM resources, the IPTC one among them or not
    std::string comment;
    bool pngText = false;  // text chunks other than a comment

    bool has(Kind kind) const {
        switch (kind) {
            case Kind::Exif: return !exifBlock.empty() || !exif.empty();
            case Kind::Xmp: return !xmp.empty();
            case Kind::ExtendedXmp: return false;
            case Kind::Iptc: return !iptc.empty();
            case Kind::Resources: return !resources.empty();
            case Kind::Comment: return !comment.empty();
            case Kind::PngText: return pngText;
        }
        return false;
    }
};

std::string raw_bytes(const Exiv2::Exifdatum& datum, Exiv2::ByteOrder order) {
    std::string bytes(size_t(datum.size()), '\0');
    datum.copy(reinterpret_cast<Exiv2::byte*>(bytes.data()), order);
    return bytes;
}

// What exiv2 reads of a file. A TIFF's XMP, IPTC and resources are tags of
// its own that exiv2 shows as EXIF: they are taken as the bytes they are.
void read_with_exiv2(const std::string& from, InputMetadata* m, const Notify& notify) {
    try {
        auto image = Exiv2::ImageFactory::open(from);
        image->readMetadata();
        const bool fromTiff = image->imageType() == Exiv2::ImageType::tiff;
        for (const Exiv2::Exifdatum& datum : image->exifData()) {
            const std::string name = datum.groupName() == "Image" ? datum.tagName() : "";
            if (fromTiff && name == "XMLPacket")
                m->xmp.main = raw_bytes(datum, image->byteOrder());
            else if (fromTiff && name == "IPTCNAA")
                m->iptc = raw_bytes(datum, image->byteOrder());
            else if (fromTiff && name == "ImageResources")
                m->resources = raw_bytes(datum, image->byteOrder());
            else if (!fromTiff || !tiff_storage_tag(datum))
                m->exif.add(datum);
        }
        if (m->xmp.main.empty()) m->xmp.main = image->xmpPacket();
    } catch (const Exiv2::AnyError& e) {
        // exiv2 knows fewer formats than the codecs: their decoders give
        // the blocks in the image's notes.
        if (e.code() != Exiv2::kerFileContainsUnknownImageType)
            notify(from + ": metadata left behind: " + e.what());
        m->exif.clear();
    }
}

Exiv2::ExifData without_file_structure(const Exiv2::ExifData& exif) {
    Exiv2::ExifData kept;
    for (const Exiv2::Exifdatum& datum : exif)
        if (!describes_the_file(datum)) kept.add(datum);
    return kept;
}

void read_jpeg_blocks(const std::vector<JpegSegment>& segments, InputMetadata* m) {
    m->exifBlock = exif_block_of_jpeg(segments);
    m->xmp = xmp_of_jpeg(segments);
    m->resources = resources_of_jpeg(segments);
    m->iptc = iptc_of_resources(m->resources);
    for (const JpegSegment& s : segments)
        if (s.marker == kJpegComment) m->comment += (m->comment.empty() ? "" : "\n") + s.body;
}

// The blocks a decoder found, and a PNG's text: a "Comment" stands for a
// JPEG's comment.
void take_decoder_notes(const ImageNotes& notes, InputMetadata* m) {
    if (!notes.exif.empty())
        m->exifBlock = exif_block_of_container(std::string(notes.exif.begin(), notes.exif.end()));
    if (m->xmp.empty()) m->xmp.main = notes.xmp;
    for (const TextNote& t : notes.text) {
        if (t.key == "Comment" && m->comment.empty())
            m->comment = t.text;
        else if (t.key != "Comment")
            m->pngText = true;
    }
}

// Both forms of the EXIF, without the thumbnail or the input's layout:
// the block for the formats that hold one, the tags for a TIFF.
void settle_exif(const std::string& from, FileFormat output, InputMetadata* m,
                 const Notify& notify) {
    Exiv2::ExifThumb(m->exif).erase();
    m->exif = without_file_structure(m->exif);
    try {
        if (!m->exifBlock.empty()) {
            m->exifBlock = exif_block_without_thumbnail(m->exifBlock);
            if (!m->exif.empty() || output != FileFormat::TIFF) return;
            Exiv2::ExifParser::decode(m->exif,
                                      reinterpret_cast<const Exiv2::byte*>(m->exifBlock.data()),
                                      uint32_t(m->exifBlock.size()));
            Exiv2::ExifThumb(m->exif).erase();
            m->exif = without_file_structure(m->exif);
        } else if (!m->exif.empty()) {
            Exiv2::Blob blob;
            Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, m->exif);
            m->exifBlock.assign(blob.begin(), blob.end());
        }
    } catch (const Exiv2::AnyError& e) {
        notify(from + ": EXIF left behind: " + e.what());
        m->exifBlock.clear();
        m->exif.clear();
    }
}

// The blocks of a format whose codec reads them (exiv2 reads these in part
// at most); none when the codec cannot, and the decoder's notes stand.
std::optional<ImageNotes> codec_metadata(const std::string& from) {
    try {
        return metadata_read_by_codec(from);
    } catch (const Failure&) {
        return ImageNotes{};
    }
}

// A JPEG's blocks are read from its segments as they are, those of the
// formats whose codec reads them by the codec, and exiv2 reads the others;
// the decoder's notes give what exiv2 cannot read.
InputMetadata read_input_metadata(const std::string& from, FileFormat output,
                                  const ImageNotes& notes, const Notify& notify) {
    InputMetadata m;
    const std::vector<JpegSegment> segments = read_jpeg_segments(from);
    if (!segments.empty())
        read_jpeg_blocks(segments, &m);
    else if (const std::optional<ImageNotes> own = codec_metadata(from))
        take_decoder_notes(*own, &m);
    else
        read_with_exiv2(from, &m, notify);
    take_decoder_notes(notes, &m);
    settle_exif(from, output, &m, notify);
    return m;
}

std::vector<JpegSegment> jpeg_segments_of(const InputMetadata& m, std::vector<Kind>* lost) {
    std::vector<JpegSegment> segments;
    if (!m.exifBlock.empty()) {
        if (m.exifBlock.size() + 6 <= kJpegSegmentMaxBody)
            segments.push_back({kJpegApp1, std::string("Exif\0\0", 6) + m.exifBlock});
        else
            lost->push_back(Kind::Exif);
    }
    for (JpegSegment& s : jpeg_segments_of(m.xmp)) segments.push_back(std::move(s));
    if (!m.iptc.empty() || !m.resources.empty())
        for (JpegSegment& s : jpeg_segments_of_resources(resources_with_iptc(m.resources, m.iptc)))
            segments.push_back(std::move(s));
    for (size_t at = 0; at < m.comment.size(); at += kJpegSegmentMaxBody)
        segments.push_back({kJpegComment, m.comment.substr(at, kJpegSegmentMaxBody)});
    return segments;
}

// exiv2 writes a TIFF's EXIF, and its XMP packet, IPTC record and
// resources as given, into the tags that hold them.
void write_tiff_metadata(const InputMetadata& m, const std::string& to, std::vector<Kind>* lost) {
    auto image = Exiv2::ImageFactory::open(to);
    // What the encoder wrote (the profile, a TIFF's own layout) stays.
    image->readMetadata();
    Exiv2::ExifData exif = image->exifData();
    for (const Exiv2::Exifdatum& datum : m.exif) exif[datum.key()] = datum.value();
    if (!m.resources.empty()) {
        Exiv2::DataValue resources(Exiv2::undefined);
        resources.read(reinterpret_cast<const Exiv2::byte*>(m.resources.data()),
                       long(m.resources.size()));
        exif["Exif.Image.ImageResources"] = resources;
    }
    Exiv2::IptcData iptc;
    if (!m.iptc.empty()) {
        if (Exiv2::IptcParser::decode(iptc, reinterpret_cast<const Exiv2::byte*>(m.iptc.data()),
                                      uint32_t(m.iptc.size())) != 0 ||
            iptc.empty())
            lost->push_back(Kind::Iptc);
        // exiv2 writes the record into its own tag only where there is one.
        else
            exif["Exif.Image.IPTCNAA"] = uint32_t(0);
    }
    image->setExifData(exif);
    image->setIptcData(iptc);
    bool xmpLost = false;  // named by copy_metadata
    const std::string packet = whole_xmp(m.xmp, &xmpLost);
    if (!packet.empty()) {
        Exiv2::XmpData xmp;
        xmp.setPacket(packet);
        xmp.usePacket(true);
        image->setXmpData(xmp);
        image->writeXmpFromPacket(true);
    }
    image->writeMetadata();
}

void tell_what_was_lost(const std::string& shownName, FileFormat format,
                        const std::vector<Kind>& lost, const Notify& notify) {
    std::string names;
    for (size_t i = 0; i < lost.size(); ++i) {
        if (std::find(lost.begin(), lost.begin() + long(i), lost[i]) != lost.begin() + long(i))
            continue;
        names += (names.empty() ? "" : ", ") + std::string(name_of(lost[i]));
    }
    if (!names.empty())
        notify(shownName + ": " + names + " not carried into " + ondule::name_of(format));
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
    (void)notify;
    const std::optional<std::string> from = file_of_input(input);
    if (!from || metadata_writing(format) != MetadataWriting::ByTheEncoder) return;
    prepare_library();
    // What cannot be read or carried is reported by copy_metadata, once
    // the image is known to be whole.
    const InputMetadata m = read_input_metadata(*from, format, *notes, [](const std::string&) {});
    notes->exif.assign(m.exifBlock.begin(), m.exifBlock.end());
    bool lost = false;
    notes->xmp = whole_xmp(m.xmp, &lost);
    const bool hasComment = std::any_of(notes->text.begin(), notes->text.end(),
                                        [](const TextNote& t) { return t.key == "Comment"; });
    if (holds(format, Kind::PngText) && !m.comment.empty() && !hasComment)
        notes->text.push_back({"Comment", m.comment, "", ""});
}

void copy_metadata(const std::string& input, FileFormat format, const std::string& to,
                   const std::string& shownName, const ImageNotes& notes, const Notify& notify) {
    const std::optional<std::string> from = file_of_input(input);
    if (!from) return;
    prepare_library();
    const InputMetadata m = read_input_metadata(*from, format, notes, notify);
    std::vector<Kind> lost;
    for (Kind kind :
         {Kind::Exif, Kind::Xmp, Kind::Iptc, Kind::Resources, Kind::Comment, Kind::PngText})
        if (m.has(kind) && !holds(format, kind)) lost.push_back(kind);
    bool xmpLost = false;
    whole_xmp(m.xmp, &xmpLost);
    if (m.xmp.extendedIncomplete)
        lost.push_back(Kind::ExtendedXmp);
    else if (xmpLost && format != FileFormat::JPEG)
        lost.push_back(Kind::Xmp);
    try {
        if (format == FileFormat::JPEG)
            insert_jpeg_segments(to, jpeg_segments_of(m, &lost), shownName);
        else if (format == FileFormat::TIFF)
            write_tiff_metadata(m, to, &lost);
    } catch (const Exiv2::AnyError& e) {
        throw Failure(shownName + ": cannot write metadata: " + e.what());
    }
    tell_what_was_lost(shownName, format, lost, notify);
}

}  // namespace ondule
