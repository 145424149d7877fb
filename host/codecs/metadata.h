// The input's metadata carried into the output file: EXIF, XMP, IPTC, the
// resource block and the comment, each as the bytes its file held where the
// output's format holds it so; what the format cannot hold is named.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_formats.h"

namespace ondule {

// Copies what `to`, a file of format, can hold from INPUT (a built-in
// picture has nothing to copy), and names in one notice what it cannot;
// notes are the decoded image's, whose EXIF and XMP blocks stand for a
// file that exiv2 cannot read. The EXIF thumbnail is dropped, since it
// would show the image unfiltered. A metadata block that cannot be read is
// left behind with a notice; one that cannot be written is a failure.
// A format whose encoder writes the metadata got it from
// metadata_for_encoder: here only what was not carried is reported.
void copy_metadata(const std::string& input, FileFormat format, const std::string& to,
                   const std::string& shownName, const ImageNotes& notes, const Notify& notify);

// For a format whose encoder writes the metadata (MetadataWriting::
// ByTheEncoder), the EXIF and XMP that copy_metadata would carry over, as
// blocks in notes (a PNG's eXIf chunk and XMP text chunk, a WebP's EXIF and
// XMP chunks), and for a PNG a JPEG's comment as a "Comment" text; nothing
// when they cannot be read, for other formats and for a built-in picture.
// The blocks that notes hold already, from the decoder, are taken as the
// input's.
void metadata_for_encoder(const std::string& input, FileFormat format, ImageNotes* notes,
                          const Notify& notify);

// Releases what exiv2 keeps for the life of the process (the XMP toolkit
// and the namespaces met in files), so that a leak check at exit sees only
// real leaks. Registered to run at exit by the first copy_metadata.
void release_metadata_library();

}  // namespace ondule
