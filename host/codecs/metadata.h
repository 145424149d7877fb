// EXIF and XMP carried from the input file to the output file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_formats.h"

namespace ondule {

// Copies what `to`'s format can hold; the EXIF thumbnail is dropped, since
// it would show the image unfiltered. A metadata block that cannot be read
// is left behind with a notice; one that cannot be written is a failure.
void copy_metadata(const std::string& from, const std::string& to, const std::string& shownName,
                   const Notify& notify);

// The EXIF and XMP that copy_metadata would carry over, as the bodies of a
// PNG's eXIf chunk and XMP text chunk in notes; nothing when they cannot be
// read. copy_metadata leaves a PNG's metadata to it, and reports what could
// not be read.
void metadata_for_png(const std::string& from, ImageNotes* notes, const Notify& notify);

// Releases what exiv2 keeps for the life of the process (the XMP toolkit
// and the namespaces met in files), so that a leak check at exit sees only
// real leaks. Registered to run at exit by the first copy_metadata.
void release_metadata_library();

}  // namespace ondule
