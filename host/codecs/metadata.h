// EXIF and XMP carried from the input file to the output file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_formats.h"

namespace ondule {

// Copies what `to`, a file of format, can hold from INPUT (a built-in
// picture has nothing to copy); the EXIF thumbnail is dropped, since it
// would show the image unfiltered. A metadata block that cannot be read is
// left behind with a notice; one that cannot be written is a failure.
// A format whose encoder writes the metadata got it from
// metadata_for_encoder: here only what could not be read is reported.
void copy_metadata(const std::string& input, FileFormat format, const std::string& to,
                   const std::string& shownName, const Notify& notify);

// For a format whose encoder writes the metadata (MetadataWriting::
// ByTheEncoder), the EXIF and XMP that copy_metadata would carry over, as
// blocks in notes (a PNG's eXIf chunk and XMP text chunk, a WebP's EXIF and
// XMP chunks); nothing when they cannot be read, for other formats and for a
// built-in picture.
void metadata_for_encoder(const std::string& input, FileFormat format, ImageNotes* notes,
                          const Notify& notify);

// Releases what exiv2 keeps for the life of the process (the XMP toolkit
// and the namespaces met in files), so that a leak check at exit sees only
// real leaks. Registered to run at exit by the first copy_metadata.
void release_metadata_library();

}  // namespace ondule
