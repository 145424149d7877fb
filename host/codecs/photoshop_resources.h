// The resource block ("8BIM" resources, as a JPEG's APP13 "Photoshop 3.0"
// segments and a TIFF's tag 34377 hold it) and the IPTC/IIM record that
// one of its resources carries (a TIFF's tag 33723 holds that alone).
#pragma once

#include <string>
#include <vector>

#include "jpeg_segments.h"

namespace ondule {

// The resources of a JPEG's APP13 segments, joined; empty without any.
std::string resources_of_jpeg(const std::vector<JpegSegment>& segments);

// The IPTC/IIM record in the resources; empty without one.
std::string iptc_of_resources(const std::string& resources);

// The resources with their IPTC record replaced by iptc (added when there
// was none; removed when iptc is empty).
std::string resources_with_iptc(const std::string& resources, const std::string& iptc);

// APP13 segments holding the resources, split where one would overflow.
std::vector<JpegSegment> jpeg_segments_of_resources(const std::string& resources);

}  // namespace ondule
