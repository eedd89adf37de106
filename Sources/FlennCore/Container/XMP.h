#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "FlennCore/Container/JPEGHeader.h"

// Reading an XMP packet: where a JPEG keeps it, and its simple properties by namespace, so that
// a property is found whatever prefix the writer chose for it.
namespace flenn::XMP {

// An element of a packet. Its name and its attributes' names are expanded as RDF reads them: the
// namespace URI followed by the local name ("http://ns.google.com/photos/1.0/camera/MotionPhoto").
// Names whose prefix is not declared keep their written form, so they never match an expanded one.
struct Element {
    std::string name;
    std::map<std::string, std::string, std::less<>> attributes; // namespace declarations left out
    std::string_view text; // up to the next tag, a view into the packet; empty when self-closing
    int depth = 0;         // elements open around it
};

// XML white space: tab, newline, carriage return and space.
bool isSpace(char c);
std::string_view trimmed(std::string_view text);

// A segment's payload (after its length field) as text.
std::string_view payload(const JPEGHeader::Segment &segment, std::span<const std::uint8_t> jpeg);

// The first APP1 segment among a JPEG's header segments that holds an XMP packet.
std::optional<JPEGHeader::Segment> segment(const std::vector<JPEGHeader::Segment> &segments,
                                           std::span<const std::uint8_t> jpeg);

// The XMP packet of a JPEG: what follows the XMP signature in that segment.
std::optional<std::string_view> packet(std::span<const std::uint8_t> jpeg);

// The elements in document order, or none when the packet is not well formed.
std::optional<std::vector<Element>> elements(std::string_view packet);

// A simple property, white space trimmed: the first in document order, written as an attribute
// or as an element's text.
std::optional<std::string_view> property(const std::vector<Element> &elements,
                                         std::string_view name);

// The fields of a structure held by the element at `index`: its attributes and the texts of its
// child elements (the two forms RDF allows), white space trimmed.
using Fields = std::map<std::string, std::string_view, std::less<>>;
Fields fields(const std::vector<Element> &elements, std::size_t index);

} // namespace flenn::XMP
