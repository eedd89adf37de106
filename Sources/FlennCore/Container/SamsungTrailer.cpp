/*
 * Checks a trailer by reading it backwards from its end. The end record gives the directory's
 * length, the directory gives each block's distance back and size, and each block must repeat its
 * entry's kind and fit its name. Each step bounds the offsets the next step reads, so every
 * little32 call stays inside the span.
 */
#include "FlennCore/Container/SamsungTrailer.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace flenn::SamsungTrailer {

namespace {

constexpr std::string_view directoryMark = "SEFH";
constexpr std::string_view endMark = "SEFT";
constexpr std::string_view videoName = "MotionPhoto_Data";
constexpr std::size_t directoryHead = 12; // mark, version, entry count
constexpr std::size_t entrySize = 12;     // kind (4), distance back (4), block size (4)
constexpr std::size_t blockHead = 8;      // the entry's kind again, the name's length
constexpr std::size_t endRecord = 8;      // the directory's length, "SEFT"

// Callers check the bounds first.
std::size_t little32(std::span<const std::uint8_t> in, std::size_t at) {
    return std::size_t(in[at]) | std::size_t(in[at + 1]) << 8 | std::size_t(in[at + 2]) << 16 |
           std::size_t(in[at + 3]) << 24;
}

bool holds(std::span<const std::uint8_t> in, std::size_t at, std::string_view text) {
    return at + text.size() <= in.size() &&
           std::equal(text.begin(), text.end(), in.begin() + std::ptrdiff_t(at),
                      [](char a, std::uint8_t b) { return std::uint8_t(a) == b; });
}

} // namespace

bool holdsMotionPhoto(std::span<const std::uint8_t> trailer) {
    const std::size_t end = trailer.size();
    if (end < endRecord || !holds(trailer, end - endMark.size(), endMark))
        return false;
    // The directory must fit between the trailer's start and the end record. With 100 bytes and a
    // length of 24, the directory starts at 100 − 8 − 24 = 68.
    const std::size_t length = little32(trailer, end - endRecord);
    if (length < directoryHead || length > end - endRecord)
        return false;
    const std::size_t directory = end - endRecord - length;
    if (!holds(trailer, directory, directoryMark))
        return false;
    const std::size_t count = little32(trailer, directory + 8);
    // Keeps every entry inside the directory. A length of 24 allows (24 − 12) / 12 = 1 entry.
    if (count > (length - directoryHead) / entrySize)
        return false;

    std::size_t first = directory;
    bool video = false;
    for (std::size_t i = 0; i < count; i++) {
        const std::size_t entry = directory + directoryHead + entrySize * i;
        const std::size_t back = little32(trailer, entry + 4), size = little32(trailer, entry + 8);
        // A block must lie wholly before the directory and hold at least its head. In the example
        // above, back 68 puts the block at offset 0, and a size of at most 68 keeps it short of
        // the directory.
        if (back > directory || size < blockHead || size > back)
            return false;
        const std::size_t block = directory - back;
        // The block's first four bytes must repeat the entry's kind.
        if (!std::equal(trailer.begin() + std::ptrdiff_t(entry),
                        trailer.begin() + std::ptrdiff_t(entry + 4),
                        trailer.begin() + std::ptrdiff_t(block)))
            return false;
        const std::size_t nameLength = little32(trailer, block + 4);
        // The name must fit inside the block after its eight-byte head, so reading it at block + 8
        // stays in bounds.
        if (nameLength > size - blockHead)
            return false;
        video = video || (nameLength == videoName.size() && holds(trailer, block + 8, videoName));
        first = std::min(first, block);
    }
    // The lowest block must sit at offset 0, so nothing lies between the picture and the first
    // block.
    return video && first == 0;
}

} // namespace flenn::SamsungTrailer
