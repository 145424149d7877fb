#include "xmp_packet.h"

#include <cstdint>
#include <map>

#include "md5_digest.h"

namespace ondule {

namespace {

const std::string kMainSignature("http://ns.adobe.com/xap/1.0/\0", 29);
const std::string kExtendedSignature("http://ns.adobe.com/xmp/extension/\0", 35);
constexpr size_t kGuidLength = 32;
constexpr size_t kExtendedHeader = 35 + kGuidLength + 8;
// What Adobe's writers put in each extended segment.
constexpr size_t kExtendedPiece = 65400;
const std::string kGuidProperty = "xmpNote:HasExtendedXMP";

bool starts_with(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

uint32_t big_endian_at(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
           uint32_t(uint8_t(s[at + 2])) << 8 | uint8_t(s[at + 3]);
}

void append_big_endian(std::string* s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) *s += char(v >> shift);
}

// The GUID that main names, as attribute or element; empty without one.
std::string named_guid(const std::string& main) {
    const size_t at = main.find(kGuidProperty);
    if (at == std::string::npos) return "";
    const size_t start = main.find_first_of("\">'", at + kGuidProperty.size());
    if (start == std::string::npos || start + 1 + kGuidLength > main.size()) return "";
    return main.substr(start + 1, kGuidLength);
}

// main without the property that names its extended part.
std::string without_guid(std::string main) {
    const size_t at = main.find(kGuidProperty);
    if (at == std::string::npos) return main;
    if (at > 0 && main[at - 1] == '<') {
        const std::string close = "</" + kGuidProperty + ">";
        const size_t end = main.find(close, at);
        if (end != std::string::npos) main.erase(at - 1, end + close.size() - (at - 1));
        return main;
    }
    const size_t quote = main.find_first_of("\"'", at);
    const size_t end = quote == std::string::npos ? quote : main.find(main[quote], quote + 1);
    if (end == std::string::npos) return main;
    size_t from = at;
    while (from > 0 && (main[from - 1] == ' ' || main[from - 1] == '\n' || main[from - 1] == '\t'))
        --from;
    main.erase(from, end + 1 - from);
    return main;
}

// The x:xmpmeta element of a packet, without its xpacket wrapper.
std::string serialisation_of(const std::string& packet) {
    const size_t start = packet.find("<x:xmpmeta");
    const std::string close = "</x:xmpmeta>";
    const size_t end = packet.rfind(close);
    if (start == std::string::npos || end == std::string::npos || end < start) return packet;
    return packet.substr(start, end + close.size() - start);
}

JpegSegment main_segment(const std::string& main) { return {kJpegApp1, kMainSignature + main}; }

std::vector<JpegSegment> extended_segments(const std::string& extended, const std::string& guid) {
    std::vector<JpegSegment> segments;
    for (size_t at = 0; at < extended.size(); at += kExtendedPiece) {
        std::string body = kExtendedSignature + guid;
        append_big_endian(&body, uint32_t(extended.size()));
        append_big_endian(&body, uint32_t(at));
        body += extended.substr(at, kExtendedPiece);
        segments.push_back({kJpegApp1, body});
    }
    return segments;
}

std::string stub_naming(const std::string& guid) {
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
           "rdf:about=\"\" xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" " +
           kGuidProperty + "=\"" + guid + "\"/></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

}  // namespace

XmpPacket xmp_of_jpeg(const std::vector<JpegSegment>& segments) {
    XmpPacket packet;
    for (const JpegSegment& s : segments)
        if (s.marker == kJpegApp1 && packet.main.empty() && starts_with(s.body, kMainSignature))
            packet.main = s.body.substr(kMainSignature.size());
    packet.guid = named_guid(packet.main);
    std::map<uint32_t, std::string> pieces;
    uint32_t fullLength = 0;
    for (const JpegSegment& s : segments) {
        if (s.marker != kJpegApp1 || !starts_with(s.body, kExtendedSignature) ||
            s.body.size() < kExtendedHeader)
            continue;
        const std::string guid = s.body.substr(kExtendedSignature.size(), kGuidLength);
        if (packet.guid.empty()) packet.guid = guid;
        if (guid != packet.guid) continue;
        fullLength = big_endian_at(s.body, kExtendedSignature.size() + kGuidLength);
        pieces[big_endian_at(s.body, kExtendedSignature.size() + kGuidLength + 4)] =
            s.body.substr(kExtendedHeader);
    }
    if (pieces.empty()) {
        packet.extendedIncomplete = !named_guid(packet.main).empty();
        return packet;
    }
    for (const auto& [offset, piece] : pieces) {
        if (offset != packet.extended.size()) break;
        packet.extended += piece;
    }
    if (packet.extended.size() != fullLength) {
        packet.extended.clear();
        packet.extendedIncomplete = true;
    }
    return packet;
}

std::vector<JpegSegment> jpeg_segments_of(const XmpPacket& packet) {
    const size_t room = kJpegSegmentMaxBody - kMainSignature.size();
    if (!packet.extended.empty() && packet.main.size() <= room) {
        std::vector<JpegSegment> segments = {main_segment(packet.main)};
        for (JpegSegment& s : extended_segments(packet.extended, packet.guid))
            segments.push_back(std::move(s));
        return segments;
    }
    bool lost = false;
    const std::string whole = whole_xmp(packet, &lost);
    if (whole.empty()) return {};
    if (whole.size() <= room) return {main_segment(whole)};
    // Readers find the properties in the extended part, which holds them all.
    const std::string extended = serialisation_of(whole);
    const std::string guid = md5_hex(extended);
    std::vector<JpegSegment> segments = {main_segment(stub_naming(guid))};
    for (JpegSegment& s : extended_segments(extended, guid)) segments.push_back(std::move(s));
    return segments;
}

std::string whole_xmp(const XmpPacket& packet, bool* lost) {
    *lost = packet.extendedIncomplete;
    if (packet.extended.empty()) return packet.main;
    const std::string rdfClose = "</rdf:RDF>";
    const size_t open = packet.extended.find("<rdf:RDF");
    const size_t openEnd = open == std::string::npos ? open : packet.extended.find('>', open);
    const size_t close = packet.extended.rfind(rdfClose);
    const size_t into = packet.main.rfind(rdfClose);
    if (openEnd == std::string::npos || close == std::string::npos || close < openEnd) {
        *lost = true;
        return packet.main;
    }
    const std::string descriptions = packet.extended.substr(openEnd + 1, close - openEnd - 1);
    if (packet.main.empty() || into == std::string::npos) return packet.extended;
    std::string whole = packet.main;
    whole.insert(into, descriptions);
    return without_guid(whole);
}

}  // namespace ondule
