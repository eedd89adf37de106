/*
 * Removes C2PA manifest stores from a JPEG's header and keeps their declared source type. segments
 * lists the header's marker segments. credentialSegments picks out the APP11 packets that belong
 * to stores. manifest joins those packets' box bytes into one buffer, and sourceType searches that
 * buffer for an IPTC digital source type. replaceBroken chains these steps, cuts each credential
 * packet out of the header together with the fill bytes before it, and writes the type into the
 * XMP.
 */
#include "FlennCore/Container/ContentCredentials.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "FlennCore/Container/XMPLabel.h"

namespace flenn::ContentCredentials {

namespace {

using Key = std::array<std::uint8_t, 6>; // box instance number and box type

// Searched for in the 20 bytes after a packet's fixed header; a packet carrying it opens a
// manifest store.
constexpr std::string_view storeHeadMark = "jumdc2pa";
constexpr std::string_view sourceTypePrefix = "http://cv.iptc.org/newscodes/digitalsourcetype/";
// Without the scheme, so that addresses written with https match as well.
constexpr std::string_view sourceTypeAddress = sourceTypePrefix.substr(7);
// When a manifest records several terms, the first of these that it records wins; otherwise the
// first term recorded in file order is used.
constexpr std::array<std::string_view, 5> preferredTerms = {
    "trainedAlgorithmicMedia", "compositeWithTrainedAlgorithmicMedia", "algorithmicMedia",
    "compositeSynthetic", "composite"};

// The first index where the whole pattern lies inside [from, to) of `in`.
std::optional<std::size_t> firstIndex(std::string_view pattern, std::span<const std::uint8_t> in,
                                      std::size_t from, std::size_t to) {
    // Clamping `to` lets callers pass an end past the buffer; an empty or inverted window finds
    // nothing.
    to = std::min(to, in.size());
    if (from >= to)
        return std::nullopt;
    auto first = in.begin() + std::ptrdiff_t(from), last = in.begin() + std::ptrdiff_t(to);
    auto found = std::search(first, last, pattern.begin(), pattern.end(),
                             [](std::uint8_t a, char b) { return a == std::uint8_t(b); });
    if (found == last)
        return std::nullopt;
    return std::size_t(found - in.begin());
}

// Callers must keep at + 3 inside the buffer; packet's 20-byte minimum covers the reads at offsets
// 8 and 12.
std::uint32_t bigEndian32(std::span<const std::uint8_t> in, std::size_t at) {
    return std::uint32_t(in[at]) << 24 | std::uint32_t(in[at + 1]) << 16 |
           std::uint32_t(in[at + 2]) << 8 | in[at + 3];
}

bool startsWith(std::span<const std::uint8_t> in, std::size_t at, std::string_view text) {
    // `at` is tested first so that the subtraction cannot wrap.
    return at <= in.size() && in.size() - at >= text.size() &&
           std::equal(text.begin(), text.end(), in.begin() + std::ptrdiff_t(at),
                      [](char a, std::uint8_t b) { return std::uint8_t(a) == b; });
}

// Ends the scan at the standalone markers that carry no length field, and at start of scan.
bool endsHeader(std::uint8_t marker) {
    return marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xDA);
}

// `key` pairs segment bytes 6–7 with bytes 16–19, and `sequence` is read from bytes 8–11. A
// store-head packet is one that carries the store mark.
struct Packet {
    const Segment *segment;
    Key key;
    std::uint32_t sequence;
    bool storeHead;
};

// A JPEG XT packet: at least 16 payload bytes after the length, starting with "JP".
std::optional<Packet> packet(const Segment &segment, std::span<const std::uint8_t> bytes) {
    const std::size_t at = segment.range.start;
    if (segment.marker != 0xEB || segment.range.size() < 20 || segment.range.end > bytes.size() ||
        !startsWith(bytes, at + 4, "JP"))
        return std::nullopt;
    Key key{bytes[at + 6],  bytes[at + 7],  bytes[at + 16],
            bytes[at + 17], bytes[at + 18], bytes[at + 19]};
    bool head =
        firstIndex(storeHeadMark, bytes, at + 20, std::min(at + 40, segment.range.end)).has_value();
    return Packet{&segment, key, bigEndian32(bytes, at + 8), head};
}

// Where the fill bytes before a segment begin: they go with it, or once it is removed they could
// join whatever byte follows it into a marker that was never there.
std::size_t fillStart(const std::vector<Segment> &all, const Segment &segment) {
    // The end of the last segment that ends at or before this one, so the erase also takes the
    // fill bytes in between. If a segment ends at 100 and this one starts at 102, the erase begins
    // at 100.
    std::size_t start = 2; // after the start-of-image marker
    for (const Segment &other : all)
        if (other.range.end <= segment.range.start)
            start = std::max(start, other.range.end);
    return start;
}

} // namespace

std::vector<Segment> segments(std::span<const std::uint8_t> bytes) {
    return JPEGHeader::segments(bytes, endsHeader);
}

std::vector<Segment> credentialSegments(const std::vector<Segment> &segments,
                                        std::span<const std::uint8_t> bytes) {
    // First pass: collect every packet. Note which keys ever open a store, and which open it with
    // sequence number 1.
    std::vector<Packet> packets;
    std::set<Key> storeKeys, firstKeys;
    for (const Segment &segment : segments)
        if (std::optional<Packet> p = packet(segment, bytes)) {
            packets.push_back(*p);
            if (p->storeHead) {
                storeKeys.insert(p->key);
                if (p->sequence == 1)
                    firstKeys.insert(p->key);
            }
        }

    // A box instance number can be reused by a later box of another kind, so each packet
    // belongs to the box whose first packet came last before it.
    std::map<Key, bool> current;
    // Second pass: a store head marks its key as kept, and any other packet numbered 1 marks it as
    // dropped. Each later packet follows the latest mark for its key.
    std::vector<Segment> kept;
    for (const Packet &p : packets) {
        if (p.storeHead)
            current[p.key] = true;
        else if (p.sequence == 1)
            current[p.key] = false;
        auto known = current.find(p.key);
        // A packet seen before any mark for its key is kept only when that key opens a store
        // somewhere, and never with sequence 1.
        bool keep = known != current.end()
                        ? known->second
                        : storeKeys.contains(p.key) && !firstKeys.contains(p.key);
        if (keep)
            kept.push_back(*p.segment);
    }
    return kept;
}

std::vector<std::uint8_t> manifest(const std::vector<Segment> &credentials,
                                   std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> store;
    for (const Segment &segment : credentials) {
        std::optional<Packet> p = packet(segment, bytes);
        if (!p)
            continue;
        const std::size_t at = segment.range.start;
        std::size_t from = at + 20;
        // A store head keeps its box header, from byte 12. Other packets skip the repeated 8-byte
        // box header and start at byte 20, or at byte 28 when the box length field is 1.
        if (p->storeHead)
            from = at + 12;
        else if (bigEndian32(bytes, at + 12) == 1) // an 8-byte extended box length follows
            from = at + 28;
        // A packet too short for its header adds nothing, and the copy range never starts past its
        // end.
        from = std::min(from, segment.range.end);
        store.insert(store.end(), bytes.begin() + std::ptrdiff_t(from),
                     bytes.begin() + std::ptrdiff_t(segment.range.end));
    }
    return store;
}

std::optional<std::string> sourceType(std::span<const std::uint8_t> in) {
    std::vector<std::string_view> recorded;
    std::size_t from = 0;
    // Every occurrence of the address is examined. Because the terms run longest first, each
    // occurrence matches its longest term. An occurrence followed by no known term is skipped.
    while (std::optional<std::size_t> match = firstIndex(sourceTypeAddress, in, from, in.size())) {
        // Moving past the match keeps the search advancing, and the loop ends when no further
        // occurrence exists.
        from = *match + sourceTypeAddress.size();
        for (std::string_view term : sourceTypeTerms)
            if (startsWith(in, from, term)) {
                recorded.push_back(term);
                break;
            }
    }
    if (recorded.empty())
        return std::nullopt;
    std::string_view chosen = recorded.front();
    for (std::string_view term : preferredTerms)
        if (std::find(recorded.begin(), recorded.end(), term) != recorded.end()) {
            chosen = term;
            break;
        }
    // The plain http prefix is returned whichever scheme the manifest used.
    return std::string(sourceTypePrefix) + std::string(chosen);
}

std::optional<Replacement> replaceBroken(const Bytes &in) {
    const std::vector<Segment> all = segments(in.span());
    const std::vector<Segment> credentials = credentialSegments(all, in.span());
    if (credentials.empty())
        return std::nullopt;
    Replacement replacement;
    replacement.declaredSourceType = sourceType(manifest(credentials, in.span()));

    // `all` cannot be empty here, because every credential segment came from it. Everything past
    // its last segment, from the first scan onward, is left untouched.
    const std::size_t headEnd = all.back().range.end;
    std::vector<std::uint8_t> head(in.begin(), in.begin() + headEnd);
    // Erasing from the last credential backward keeps the offsets of earlier segments valid in
    // `head`.
    for (auto segment = credentials.rbegin(); segment != credentials.rend(); ++segment)
        head.erase(head.begin() + std::ptrdiff_t(fillStart(all, *segment)),
                   head.begin() + std::ptrdiff_t(segment->range.end));
    // The label goes into the header before the scan data is appended back.
    if (replacement.declaredSourceType)
        replacement.labelWritten = writeLabel(*replacement.declaredSourceType, head);
    head.insert(head.end(), in.begin() + headEnd, in.end());
    replacement.data = Bytes(std::move(head));
    return replacement;
}

} // namespace flenn::ContentCredentials
