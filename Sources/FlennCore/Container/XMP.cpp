/*
 * Finds the XMP packet in a JPEG's first APP1 segment that starts with the XMP signature. It turns
 * the scanner's opening tags into elements whose names are expanded with the namespace
 * declarations in scope, then looks up properties and structure fields in that flat,
 * document-ordered list. Element texts and returned values are views into the packet, which must
 * outlive them. Scopes holds views into the tags' attribute strings, so inside elements the tags
 * outlive it.
 */
#include "FlennCore/Container/XMP.h"

#include <algorithm>
#include <utility>

#include "FlennCore/Container/XMPLabel.h"

namespace flenn::XMP {

namespace {

using JPEGHeader::Segment;

constexpr std::string_view declarationPrefix = "xmlns:";
// The one prefix that XML binds without a declaration.
constexpr std::string_view xmlNamespace = "http://www.w3.org/XML/1998/namespace";

// The namespace declarations in force at an element: those of the elements around it and its
// own, innermost last.
class Scopes {
  public:
    void enter(const ContentCredentials::Tag &tag) {
        // Only opening tags are seen, so leaving an element shows up as a later tag at the same or
        // lower depth. With depths 0, 1, 2, 1, the last tag pops the scopes at 2 and 1 and keeps
        // the one at 0.
        while (!scopes_.empty() && scopes_.back().first >= tag.depth)
            scopes_.pop_back();
        // Keys and values view the tag's own attribute strings rather than copies.
        std::map<std::string_view, std::string_view> declared;
        for (const auto &[name, value] : tag.attributes)
            if (name.starts_with(declarationPrefix))
                declared.emplace(std::string_view(name).substr(declarationPrefix.size()), value);
        scopes_.emplace_back(tag.depth, std::move(declared));
    }

    std::string expanded(std::string_view name) const {
        const std::size_t colon = name.find(':');
        if (colon == std::string_view::npos)
            return std::string(name);
        const std::string_view prefix = name.substr(0, colon), local = name.substr(colon + 1);
        if (prefix == "xml")
            return std::string(xmlNamespace).append(local);
        // The innermost scope is searched first, so a prefix redeclared on an inner element wins
        // over the outer binding.
        for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope)
            if (auto found = scope->second.find(prefix); found != scope->second.end())
                return std::string(found->second).append(local);
        return std::string(name);
    }

  private:
    std::vector<std::pair<int, std::map<std::string_view, std::string_view>>> scopes_;
};

} // namespace

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view payload(const Segment &segment, std::span<const std::uint8_t> jpeg) {
    // A view into the JPEG's bytes, from the payload start the segment reports up to its range
    // end.
    return {reinterpret_cast<const char *>(jpeg.data()) + segment.payloadStart(),
            segment.range.end - segment.payloadStart()};
}

std::optional<Segment> segment(const std::vector<Segment> &segments,
                               std::span<const std::uint8_t> jpeg) {
    auto found = std::find_if(segments.begin(), segments.end(), [&](const Segment &segment) {
        // The signature includes its trailing NUL, so the payload must match that byte too.
        return segment.marker == 0xE1 &&
               payload(segment, jpeg).starts_with(ContentCredentials::xmpSignature);
    });
    if (found == segments.end())
        return std::nullopt;
    return *found;
}

std::optional<std::string_view> packet(std::span<const std::uint8_t> jpeg) {
    std::optional<Segment> found = segment(JPEGHeader::segments(jpeg), jpeg);
    if (!found)
        return std::nullopt;
    return payload(*found, jpeg).substr(ContentCredentials::xmpSignature.size());
}

std::optional<std::vector<Element>> elements(std::string_view packet) {
    std::optional<std::vector<ContentCredentials::Tag>> tags =
        ContentCredentials::openingTags(packet);
    if (!tags)
        return std::nullopt;
    std::vector<Element> found;
    found.reserve(tags->size());
    Scopes scopes;
    for (const ContentCredentials::Tag &tag : *tags) {
        scopes.enter(tag);
        Element element{scopes.expanded(tag.name), {}, {}, tag.depth};
        for (const auto &[name, value] : tag.attributes)
            if (!name.starts_with(declarationPrefix))
                element.attributes.emplace(scopes.expanded(name), value);
        if (!tag.selfClosing)
            element.text = packet.substr(tag.end, packet.find('<', tag.end) - tag.end);
        found.push_back(std::move(element));
    }
    return found;
}

std::optional<std::string_view> property(const std::vector<Element> &elements,
                                         std::string_view name) {
    for (const Element &element : elements) {
        // Within one element the attribute is checked before the element's own name. Among
        // elements, the first one in document order that matches wins.
        if (auto attribute = element.attributes.find(name); attribute != element.attributes.end())
            return trimmed(attribute->second);
        if (element.name == name)
            return trimmed(element.text);
    }
    return std::nullopt;
}

Fields fields(const std::vector<Element> &elements, std::size_t index) {
    const Element &structure = elements[index];
    Fields found;
    for (const auto &[name, value] : structure.attributes)
        found.emplace(name, trimmed(value));
    // The scan stops at the first element no deeper than the structure. For a structure at depth
    // 3, children at depth 4 are taken and grandchildren at depth 5 are skipped. Because emplace
    // keeps the first entry, an attribute wins over a child element of the same name.
    for (std::size_t i = index + 1; i < elements.size() && elements[i].depth > structure.depth; i++)
        if (elements[i].depth == structure.depth + 1)
            found.emplace(elements[i].name, trimmed(elements[i].text));
    return found;
}

} // namespace flenn::XMP
