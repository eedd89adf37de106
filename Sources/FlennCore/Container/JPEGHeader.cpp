/*
 * Walks a JPEG's marker segments from just after the start-of-image marker, using their length
 * fields alone. Fill bytes are skipped. The walk stops at the first byte that is not 0xFF, at a
 * truncated segment, or at a marker the caller names. declaredPixels and isPadding are built on
 * this walk.
 */
#include "FlennCore/Container/JPEGHeader.h"

#include <algorithm>

namespace flenn::JPEGHeader {

std::vector<Segment> segments(std::span<const std::uint8_t> in) {
    // By default the walk stops at end of image or start of scan.
    return segments(in, [](std::uint8_t marker) { return marker == 0xD9 || marker == 0xDA; });
}

std::vector<Segment> segments(std::span<const std::uint8_t> in,
                              bool (*endsHeader)(std::uint8_t marker)) {
    std::vector<Segment> found;
    if (in.size() < 4 || in[0] != 0xFF || in[1] != 0xD8)
        return found;
    std::size_t i = 2;
    // Four bytes are needed for a marker and its length, so a header cut short simply ends the
    // list.
    while (i + 4 <= in.size() && in[i] == 0xFF) {
        if (in[i + 1] == 0xFF) { // fill byte
            i += 1;
            continue;
        }
        std::uint8_t marker = in[i + 1];
        if (endsHeader(marker))
            break;
        std::size_t length = std::size_t(in[i + 2]) << 8 | in[i + 3];
        // The length counts its own two bytes, so a value under 2 is malformed. A length of 16 at
        // offset 2 gives the range [2, 20).
        if (length < 2 || i + 2 + length > in.size())
            break;
        found.push_back({marker, {i, i + 2 + length}});
        i += 2 + length;
    }
    return found;
}

std::optional<std::uint64_t> declaredPixels(std::span<const std::uint8_t> in) {
    // Every start-of-frame marker; the three others of that range define tables.
    auto isFrame = [](std::uint8_t marker) {
        return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
               marker != 0xCC;
    };
    for (const Segment &segment : segments(in)) {
        // The payload must hold the precision byte, the two-byte height and the two-byte width.
        if (!isFrame(segment.marker) || segment.range.size() < 4 + 5)
            continue;
        std::size_t at = segment.payloadStart() + 1; // after the sample precision
        std::uint64_t height = std::uint64_t(in[at]) << 8 | in[at + 1];
        std::uint64_t width = std::uint64_t(in[at + 2]) << 8 | in[at + 3];
        // Each dimension is at most 65535, so the product fits in 64 bits; a zero height gives
        // zero.
        return width * height;
    }
    return std::nullopt;
}

bool isPadding(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](std::uint8_t byte) { return byte == 0x00 || byte == 0xFF; });
}

} // namespace flenn::JPEGHeader
