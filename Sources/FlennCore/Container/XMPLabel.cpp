/*
 * Adds the IPTC DigitalSourceType label to XMP by splicing text into the packet as written.
 * openingTags scans the packet, labeled decides where the label goes or refuses, and writeLabel
 * swaps the rebuilt APP1 segment into the JPEG or inserts a new one. A packet that already states
 * this type is returned unchanged, and one stating another type is refused. Packets are capped so
 * the segment's 16-bit length field still fits, giving up padding before the packet trailer when
 * an insertion would overflow.
 */
#include "FlennCore/Container/XMPLabel.h"

#include <algorithm>

#include "FlennCore/Container/ContentCredentials.h"
#include "FlennCore/Container/XMP.h"

namespace flenn::ContentCredentials {

namespace {

using XMP::isSpace;
using XMP::payload;
using XMP::trimmed;

constexpr std::string_view extensionNamespace = "http://iptc.org/std/Iptc4xmpExt/2008-02-29/";
constexpr std::string_view namespaceAttribute = "xmlns:Iptc4xmpExt";
constexpr std::string_view labelSuffix = ":DigitalSourceType";
constexpr std::string_view packetTrailer = "<?xpacket end";
// A segment's length field counts itself, so its payload holds at most 65,533 bytes.
constexpr std::size_t maximumPacket = 65533 - xmpSignature.size();

// Starts with a space so it can follow a tag name or another attribute directly.
std::string namespaceDeclaration() {
    return " " + std::string(namespaceAttribute) + "=\"" + std::string(extensionNamespace) + "\"";
}

std::string labelAttribute(std::string_view type) {
    return " Iptc4xmpExt:DigitalSourceType=\"" + std::string(type) + "\"";
}

// The whole packet for a JPEG that has none: one rdf:Description carrying the declaration and the
// label as attributes.
std::string newPacket(std::string_view type) {
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\"" +
           namespaceDeclaration() + labelAttribute(type) +
           "/></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

// The source type labels the packet states already, as attributes or as elements.
std::vector<std::string_view> existingLabels(std::string_view packet,
                                             const std::vector<Tag> &tags) {
    std::vector<std::string_view> labels;
    for (const Tag &tag : tags) {
        // Only the ":DigitalSourceType" ending is matched, so any prefix counts. Of a tag's
        // matching attributes, only the first in the map's order is taken.
        auto attribute = std::find_if(tag.attributes.begin(), tag.attributes.end(),
                                      [](const auto &a) { return a.first.ends_with(labelSuffix); });
        if (attribute != tag.attributes.end()) {
            labels.push_back(trimmed(attribute->second));
        } else if (tag.name.ends_with(labelSuffix)) {
            // The element form gives its rdf:resource value, an empty label when it is
            // self-closing without one, or its text up to the next tag.
            if (auto resource = tag.attributes.find("rdf:resource");
                resource != tag.attributes.end())
                labels.push_back(trimmed(resource->second));
            else if (tag.selfClosing)
                labels.push_back({});
            else
                labels.push_back(
                    trimmed(packet.substr(tag.end, packet.find('<', tag.end) - tag.end)));
        }
    }
    return labels;
}

// Removes `excess` bytes of the white space right before the packet trailer, if there are that
// many: XMP writers leave this padding precisely so a packet can grow in place.
bool absorbed(std::string &packet, std::size_t excess) {
    // Only the first trailer is considered. With four white-space characters before it and an
    // excess of 3, three are erased from the start of that run, leaving one.
    std::size_t trailer = packet.find(packetTrailer);
    if (trailer == std::string::npos)
        return false;
    std::size_t padding = trailer;
    while (padding > 0 && isSpace(packet[padding - 1]))
        padding--;
    if (trailer - padding < excess)
        return false;
    packet.erase(padding, excess);
    return true;
}

std::vector<std::uint8_t> xmpSegment(std::string_view packet) {
    // A packet of 1,000 bytes gives 2 + 29 + 1,000 = 1,031, written big-endian as 0x04, 0x07.
    // Packets kept within maximumPacket (65,504) keep this value within 65,535.
    const std::size_t length = 2 + xmpSignature.size() + packet.size();
    std::string segment{char(0xFF), char(0xE1), char(length >> 8), char(length & 0xFF)};
    segment += xmpSignature;
    segment += packet;
    return {segment.begin(), segment.end()};
}

} // namespace

bool writeLabel(std::string_view type, std::vector<std::uint8_t> &into) {
    // Only data that starts with the start-of-image marker is treated as a JPEG.
    if (into.size() < 2 || into[0] != 0xFF || into[1] != 0xD8)
        return false;
    const std::vector<Segment> all = segments(into);
    if (std::optional<Segment> segment = XMP::segment(all, into)) {
        // This view points into `into`, so it is read and compared before `into` changes and is
        // not used afterwards.
        const std::string_view packet = payload(*segment, into).substr(xmpSignature.size());
        std::optional<std::string> updated = labeled(packet, type, maximumPacket);
        if (!updated)
            return false;
        // The label is already there, so nothing is rewritten.
        if (*updated == packet)
            return true;
        std::vector<std::uint8_t> replacement = xmpSegment(*updated);
        // The range covers the segment's marker and length as well, since the replacement carries
        // both. Erasing and then inserting at the same start swaps the segment even when the sizes
        // differ.
        into.erase(into.begin() + std::ptrdiff_t(segment->range.start),
                   into.begin() + std::ptrdiff_t(segment->range.end));
        into.insert(into.begin() + std::ptrdiff_t(segment->range.start), replacement.begin(),
                    replacement.end());
        return true;
    }

    const std::string packet = newPacket(type);
    if (packet.size() > maximumPacket)
        return false;
    std::size_t at = 2; // right after the start-of-image marker
    // The new segment goes after the Exif segment when there is one. Otherwise it goes after the
    // leading APP0 segments: with SOI, APP0, APP0, DQT it lands after the second APP0, and when
    // the first segment is not APP0 it stays at offset 2.
    auto exif = std::find_if(all.begin(), all.end(), [&](const Segment &segment) {
        return segment.marker == 0xE1 && payload(segment, into).starts_with(exifSignature);
    });
    if (exif != all.end())
        at = exif->range.end;
    else
        for (const Segment &segment : all) {
            if (segment.marker != 0xE0)
                break;
            at = segment.range.end;
        }
    std::vector<std::uint8_t> inserted = xmpSegment(packet);
    into.insert(into.begin() + std::ptrdiff_t(at), inserted.begin(), inserted.end());
    return true;
}

std::optional<std::string> labeled(std::string_view packet, std::string_view type,
                                   std::size_t limit) {
    std::optional<std::vector<Tag>> tags = openingTags(packet);
    if (!tags)
        return std::nullopt;
    std::vector<std::string_view> labels = existingLabels(packet, *tags);
    // If any stated label equals this type, the packet is returned as it is. Otherwise a different
    // label is stated and the packet is refused.
    if (!labels.empty()) {
        // Another declared type is never overwritten.
        if (std::find(labels.begin(), labels.end(), type) != labels.end())
            return std::string(packet);
        return std::nullopt;
    }

    // Matched by its literal name, so an rdf:RDF written with another prefix is not found and the
    // packet is refused.
    auto rdf = std::find_if(tags->begin(), tags->end(),
                            [](const Tag &tag) { return tag.name == "rdf:RDF"; });
    if (rdf == tags->end())
        return std::nullopt;
    // The first description directly inside rdf:RDF; the search ends where rdf:RDF does.
    const Tag *description = nullptr;
    for (auto tag = rdf + 1; tag != tags->end() && tag->depth > rdf->depth; ++tag)
        if (tag->name == "rdf:Description" && tag->depth == rdf->depth + 1) {
            description = &*tag;
            break;
        }

    std::string result(packet);
    if (description) {
        // The prefix may already be declared on the description. If it is bound to another URI
        // there, the label would land in the wrong namespace, so the packet is refused.
        auto declared = description->attributes.find(std::string(namespaceAttribute));
        std::string insertion = labelAttribute(type);
        if (declared == description->attributes.end())
            insertion = namespaceDeclaration() + insertion;
        else if (declared->second != extensionNamespace)
            return std::nullopt;
        // Inserting right after the name puts the new attributes before the existing ones and
        // leaves those as written.
        result.insert(description->nameEnd, insertion);
    } else {
        std::string element = "<rdf:Description rdf:about=\"\"" + namespaceDeclaration() +
                              labelAttribute(type) + "/>";
        // A self-closing rdf:RDF has its "/>", the last two characters of the tag, replaced so the
        // new description becomes its child. An open rdf:RDF gets the description right after its
        // opening tag.
        if (rdf->selfClosing)
            result.replace(rdf->end - 2, 2, ">" + element + "</rdf:RDF>");
        else
            result.insert(rdf->end, element);
    }
    // With a limit of 65,504 and a result of 65,510 bytes, six bytes of padding must be given up,
    // or the packet is refused.
    if (result.size() > limit && !absorbed(result, result.size() - limit))
        return std::nullopt;
    return result;
}

// Scans only what the labeling needs: opening tags with their attributes and depths. Comments,
// CDATA, processing instructions and declarations are skipped whole. Closing tags only lower the
// depth, which must never drop below zero and must end at zero. Attribute values are kept raw,
// without decoding entities.
std::optional<std::vector<Tag>> openingTags(std::string_view in) {
    std::vector<Tag> tags;
    int depth = 0;
    // The offset just past the next `terminator` at or after `from`.
    auto past = [in](std::string_view terminator, std::size_t from) -> std::optional<std::size_t> {
        std::size_t found = in.find(terminator, from);
        if (found == std::string_view::npos)
            return std::nullopt;
        return found + terminator.size();
    };
    auto endsName = [](char c) { return isSpace(c) || c == '/' || c == '>'; };

    std::size_t i = 0;
    while (true) {
        const std::size_t open = in.find('<', i);
        if (open == std::string_view::npos)
            return depth == 0 ? std::optional(std::move(tags)) : std::nullopt;
        const std::string_view rest = in.substr(open);
        std::string_view terminator; // of a comment, CDATA section, instruction or closing tag
        std::size_t from = open + 2;
        // The search for a terminator starts past the opening, so in "<!-->" the dashes of "<!--"
        // cannot end the comment.
        if (rest.starts_with("<!--"))
            terminator = "-->", from = open + 4;
        else if (rest.starts_with("<![CDATA["))
            terminator = "]]>", from = open + 9;
        else if (rest.starts_with("<?"))
            terminator = "?>";
        else if (rest.starts_with("</") || rest.starts_with("<!"))
            terminator = ">";
        if (!terminator.empty()) {
            std::optional<std::size_t> next = past(terminator, from);
            if (!next || (rest.starts_with("</") && --depth < 0))
                return std::nullopt;
            i = *next;
            continue;
        }

        Tag tag;
        std::size_t p = open + 1;
        while (p < in.size() && !endsName(in[p]))
            p++;
        // A '<' directly followed by white space or '>' names nothing and is refused.
        if (p == open + 1)
            return std::nullopt;
        tag.name = in.substr(open + 1, p - open - 1);
        tag.nameEnd = p;
        // For "<a><b/><c>x</c></a>", a has depth 0, and b and c both have depth 1.
        tag.depth = depth;
        while (true) {
            while (p < in.size() && isSpace(in[p]))
                p++;
            if (p >= in.size())
                return std::nullopt;
            // Checked before '>' so that a self-closing tag is recognised and does not raise the
            // depth.
            if (in.substr(p).starts_with("/>")) {
                tag.selfClosing = true;
                tag.end = p + 2;
                break;
            }
            if (in[p] == '>') {
                tag.end = p + 1;
                break;
            }
            const std::size_t nameStart = p;
            while (p < in.size() && !endsName(in[p]) && in[p] != '=')
                p++;
            std::string name(in.substr(nameStart, p - nameStart));
            while (p < in.size() && isSpace(in[p]))
                p++;
            // Every attribute needs '=' and a quoted value. A '/' not followed by '>' gives an
            // empty name and is refused.
            if (name.empty() || p >= in.size() || in[p] != '=')
                return std::nullopt;
            p++;
            while (p < in.size() && isSpace(in[p]))
                p++;
            if (p >= in.size() || (in[p] != '"' && in[p] != '\''))
                return std::nullopt;
            // The value ends at the next matching quote, so the other quote character may appear
            // inside it.
            const std::size_t close = in.find(in[p], p + 1);
            if (close == std::string_view::npos)
                return std::nullopt;
            if (!tag.attributes.emplace(std::move(name), in.substr(p + 1, close - p - 1)).second)
                return std::nullopt; // an attribute named twice
            p = close + 1;
        }
        if (!tag.selfClosing)
            depth++;
        i = tag.end;
        tags.push_back(std::move(tag));
    }
}

} // namespace flenn::ContentCredentials
