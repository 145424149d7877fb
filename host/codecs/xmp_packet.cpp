/*
 * Joins an XMP packet from a JPEG's APP1 segments and cuts one into segments again, by searching
 * the text instead of parsing XML, so that what isn't edited keeps its bytes. xmp_of_jpeg collects
 * the main packet, the GUID and the extended pieces, and whole_xmp merges both parts into one
 * packet. jpeg_segments_of writes the parts back as they are when main fits; otherwise it merges
 * them and splits the result by descriptions, or puts everything behind a stub. A newly made
 * extended part has its MD5 as GUID, and main must name that same value.
 */
#include "xmp_packet.h"

#include <cstdint>
#include <map>

#include "md5_digest.h"

namespace ondule {

namespace {

// The lengths are given because both signatures end in a NUL that belongs to them: 28 characters
// and the NUL make 29. Built from the literal alone, the string would stop before it.
const std::string kMainSignature("http://ns.adobe.com/xap/1.0/\0", 29);
const std::string kExtendedSignature("http://ns.adobe.com/xmp/extension/\0", 35);
constexpr size_t kGuidLength = 32;
// 75 bytes stand before each piece: signature, GUID, then the full length and the piece's offset,
// four bytes each.
constexpr size_t kExtendedHeader = 35 + kGuidLength + 8;
// What Adobe's writers put in each extended segment.
constexpr size_t kExtendedPiece = 65400;
const std::string kGuidProperty = "xmpNote:HasExtendedXMP";

bool starts_with(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// The bytes go through uint8_t because char may be signed, and a value above 127 would otherwise
// spread its sign over the higher bits. The caller makes sure that four bytes are there.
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
    // In an attribute the first such character is the opening quote, in an element the '>' of its
    // start tag; the GUID follows directly in both. A text too short to hold 32 more characters
    // counts as naming none.
    const size_t start = main.find_first_of("\">'", at + kGuidProperty.size());
    if (start == std::string::npos || start + 1 + kGuidLength > main.size()) return "";
    return main.substr(start + 1, kGuidLength);
}

// main without the property that names its extended part.
std::string without_guid(std::string main) {
    const size_t at = main.find(kGuidProperty);
    if (at == std::string::npos) return main;
    // A '<' just before the name means the element form, removed from that '<' through its end
    // tag.
    if (at > 0 && main[at - 1] == '<') {
        const std::string close = "</" + kGuidProperty + ">";
        const size_t end = main.find(close, at);
        if (end != std::string::npos) main.erase(at - 1, end + close.size() - (at - 1));
        return main;
    }
    const size_t quote = main.find_first_of("\"'", at);
    // The value ends at the same kind of quote that opened it; an unclosed one leaves main
    // unchanged.
    const size_t end = quote == std::string::npos ? quote : main.find(main[quote], quote + 1);
    if (end == std::string::npos) return main;
    // The white space before the attribute goes with it, so a tag keeps no gap where the attribute
    // stood.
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
    // 150,000 bytes become pieces at offsets 0, 65,400 and 130,800, the last of 19,200 bytes, each
    // stating the full length of 150,000. With its header a full piece takes 65,475 bytes, under
    // the 65,533 that a JPEG segment can hold.
    for (size_t at = 0; at < extended.size(); at += kExtendedPiece) {
        std::string body = kExtendedSignature + guid;
        append_big_endian(&body, uint32_t(extended.size()));
        append_big_endian(&body, uint32_t(at));
        body += extended.substr(at, kExtendedPiece);
        segments.push_back({kJpegApp1, body});
    }
    return segments;
}

// A packet with no property but the GUID: a reader that ignores extended XMP finds nothing else in
// it.
std::string stub_naming(const std::string& guid) {
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
           "rdf:about=\"\" xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" " +
           kGuidProperty + "=\"" + guid + "\"/></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// Where an element that starts at `at` ends, past its end tag; npos when
// the markup is not balanced. Comments, processing instructions and CDATA
// are stepped over; quoted attribute values may hold '>'.
size_t element_end(const std::string& x, size_t at) {
    // Counts open elements without comparing their names. In <a><b/></a> the depth goes to 1,
    // stays there for <b/> and returns to 0 at </a>, where the element ends; a self-closing first
    // tag ends it at once.
    int depth = 0;
    while (at < x.size()) {
        const size_t open = x.find('<', at);
        if (open == std::string::npos) return open;
        if (x.compare(open, 4, "<!--") == 0) {
            const size_t end = x.find("-->", open);
            at = end == std::string::npos ? end : end + 3;
        } else if (x.compare(open, 9, "<![CDATA[") == 0) {
            const size_t end = x.find("]]>", open);
            at = end == std::string::npos ? end : end + 3;
        } else if (x.compare(open, 2, "<?") == 0) {
            const size_t end = x.find("?>", open);
            at = end == std::string::npos ? end : end + 2;
        } else {
            // Looks for the tag's own '>', passing over those inside quoted values.
            size_t end = open + 1;
            char quote = 0;
            for (; end < x.size(); ++end) {
                const char c = x[end];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (end >= x.size()) return std::string::npos;
            if (x[open + 1] == '/')
                --depth;
            else if (x[end - 1] != '/')
                ++depth;
            at = end + 1;
            if (depth == 0) return at;
        }
        if (at == std::string::npos) return at;
    }
    return std::string::npos;
}

// A packet cut where its descriptions stand: what comes before the first,
// the descriptions, and what follows the last.
struct PacketParts {
    std::string head, tail;
    std::vector<std::string> descriptions;
};

// Works on the text between the rdf:RDF start tag and the last end tag. On false, parts may be
// half filled and must not be used.
bool parts_of(const std::string& packet, PacketParts* parts) {
    const size_t rdf = packet.find("<rdf:RDF");
    const size_t bodyStart = rdf == std::string::npos ? rdf : packet.find('>', rdf);
    const size_t bodyEnd = packet.rfind("</rdf:RDF>");
    if (bodyStart == std::string::npos || bodyEnd == std::string::npos || bodyEnd < bodyStart)
        return false;
    parts->head = packet.substr(0, bodyStart + 1);
    for (size_t at = bodyStart + 1;;) {
        const size_t next = packet.find('<', at);
        if (next == std::string::npos || next >= bodyEnd) break;
        const size_t end = element_end(packet, next);
        if (end == std::string::npos || end > bodyEnd) return false;
        // Copies from '<' to the element's end, so white space between descriptions is dropped.
        parts->descriptions.push_back(packet.substr(next, end - next));
        at = end;
    }
    // The padding is left out: the packet is being rewritten anyway.
    std::string tail = packet.substr(bodyEnd);
    // Keeps the end tags up to </x:xmpmeta>, 12 characters long, and the closing xpacket
    // instruction, with one line break between them.
    const size_t meta = tail.find("</x:xmpmeta>");
    const size_t end = tail.find("<?xpacket end");
    if (meta != std::string::npos && end != std::string::npos && end > meta)
        tail = tail.substr(0, meta + 12) + "\n" + tail.substr(end);
    parts->tail = tail;
    return true;
}

std::string guid_description(const std::string& guid) {
    return "<rdf:Description rdf:about=\"\" xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" " +
           kGuidProperty + "=\"" + guid + "\"/>";
}

// The main packet keeps the descriptions that fit beside the one naming
// the extended part, in their order; the others make up the extended part,
// under the same x:xmpmeta and rdf:RDF start tags (their namespaces).
bool split_by_descriptions(const std::string& whole, size_t room, std::string* main,
                           std::string* extended) {
    PacketParts parts;
    if (!parts_of(whole, &parts)) return false;
    // The GUID is the MD5 of an extended part that doesn't exist yet, so 32 zeros stand in for its
    // length.
    const size_t fixed = parts.head.size() + parts.tail.size() +
                         guid_description(std::string(kGuidLength, '0')).size();
    if (fixed > room) return false;
    size_t used = fixed;
    std::string kept, moved;
    for (const std::string& d : parts.descriptions) {
        // A description that doesn't fit is passed over and later ones are still tried. With room
        // 1000, fixed 400 and sizes 300, 500 and 200, the first and third stay, 900 in all, and
        // the second moves.
        if (used + d.size() <= room) {
            kept += d;
            used += d.size();
        } else {
            moved += d;
        }
    }
    // With nothing moved there is no extended part to name, and the caller falls back to the stub.
    if (moved.empty()) return false;
    const size_t meta = parts.head.find("<x:xmpmeta");
    const size_t rdf = parts.head.find("<rdf:RDF");
    // The extended part begins at x:xmpmeta, or at rdf:RDF without one, so it carries no xpacket
    // wrapper. It must be complete before its MD5 is taken for main.
    std::string starts = parts.head.substr(rdf);
    if (meta != std::string::npos && meta < rdf) starts = parts.head.substr(meta);
    *extended = starts + moved + "</rdf:RDF>" + (meta != std::string::npos ? "</x:xmpmeta>" : "");
    *main = parts.head + kept + guid_description(md5_hex(*extended)) + parts.tail;
    return true;
}

}  // namespace

XmpPacket xmp_of_jpeg(const std::vector<JpegSegment>& segments) {
    XmpPacket packet;
    for (const JpegSegment& s : segments)
        if (s.marker == kJpegApp1 && packet.main.empty() && starts_with(s.body, kMainSignature))
            packet.main = s.body.substr(kMainSignature.size());
    packet.guid = named_guid(packet.main);
    // Keyed by offset, so segments in any order are joined correctly, and a repeated offset keeps
    // the last piece read.
    std::map<uint32_t, std::string> pieces;
    uint32_t fullLength = 0;
    for (const JpegSegment& s : segments) {
        if (s.marker != kJpegApp1 || !starts_with(s.body, kExtendedSignature) ||
            s.body.size() < kExtendedHeader)
            continue;
        const std::string guid = s.body.substr(kExtendedSignature.size(), kGuidLength);
        // When main names no GUID, the first extended segment supplies it; pieces under another
        // GUID are left out.
        if (packet.guid.empty()) packet.guid = guid;
        if (guid != packet.guid) continue;
        fullLength = big_endian_at(s.body, kExtendedSignature.size() + kGuidLength);
        pieces[big_endian_at(s.body, kExtendedSignature.size() + kGuidLength + 4)] =
            s.body.substr(kExtendedHeader);
    }
    if (pieces.empty()) {
        // Main names an extended part of which no piece was found.
        packet.extendedIncomplete = !named_guid(packet.main).empty();
        return packet;
    }
    for (const auto& [offset, piece] : pieces) {
        // Stops at the first gap or overlap: after a piece of 65,400 bytes at 0, the next must
        // start at 65,400. The joined length then falls short of the stated one, and the part is
        // dropped whole, not kept in fragments.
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
    // Both parts are written as they were read, under the GUID they came with; only the cuts
    // between the pieces may differ.
    if (!packet.extended.empty() && packet.main.size() <= room) {
        std::vector<JpegSegment> segments = {main_segment(packet.main)};
        for (JpegSegment& s : extended_segments(packet.extended, packet.guid))
            segments.push_back(std::move(s));
        return segments;
    }
    bool lost = false;
    const std::string whole = whole_xmp(packet, &lost);
    if (whole.empty()) return {};
    // A merged packet that fits needs no extended part.
    if (whole.size() <= room) return {main_segment(whole)};
    std::string main, extended;
    if (!split_by_descriptions(whole, room, &main, &extended)) {
        // One description too large to share: the extended part holds it all.
        extended = serialisation_of(whole);
        main = stub_naming(md5_hex(extended));
    }
    std::vector<JpegSegment> segments = {main_segment(main)};
    // The same MD5 that main was given above, so extended must not change in between.
    for (JpegSegment& s : extended_segments(extended, md5_hex(extended)))
        segments.push_back(std::move(s));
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
    // Without a complete rdf:RDF element in the extended part there are no descriptions to take.
    if (openEnd == std::string::npos || close == std::string::npos || close < openEnd) {
        *lost = true;
        return packet.main;
    }
    const std::string descriptions = packet.extended.substr(openEnd + 1, close - openEnd - 1);
    if (packet.main.empty() || into == std::string::npos) return packet.extended;
    std::string whole = packet.main;
    // Placed just before main's last </rdf:RDF>, after its own descriptions.
    whole.insert(into, descriptions);
    // The merged packet has no extended part any more, so the property naming one has to go.
    return without_guid(whole);
}

}  // namespace ondule
