/*
 * Handles multi-picture JPEGs. file splits such a file into the primary picture and the pictures
 * listed after it, and records whether every listed picture is a large thumbnail with only padding
 * after them. rebuild puts the trailing bytes back after a rewritten primary. It reads the index
 * in both the old and the new primary, and writes each record into the new one. The primary gets
 * its new size, and each later picture's offset is moved by the change in primary size and in
 * header position.
 */
#include "FlennCore/Container/MultiPicture.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "FlennCore/CodecError.h"
#include "FlennCore/Container/JPEGHeader.h"
#include "FlennCore/Container/MPFIndex.h"
#include "FlennCore/Sentences.h"

namespace flenn {

namespace {

constexpr std::uint32_t typeCodeMask = 0xFFFFFF;
constexpr std::uint32_t largeThumbnailVGA = 0x010001;
constexpr std::uint32_t largeThumbnailFullHD = 0x010002;

// An index field is 32 bits wide; a value beyond that cannot be stored truthfully.
std::uint32_t field(std::int64_t value) {
    // Refuses negative values and values above 2^32 − 1 with a CodecError.
    if (value < 0 || value > std::int64_t(std::numeric_limits<std::uint32_t>::max()))
        throw CodecError(std::string(Sentences::multiPictureIndexInconsistent));
    return std::uint32_t(value);
}

} // namespace

std::optional<MultiPicture> MultiPicture::file(const Bytes &file) {
    std::optional<MPFIndex> index = MPFIndex::read(file.span());
    // The first entry, the primary picture, must have offset zero.
    if (!index || index->entries.empty() || index->entries[0].offset != 0)
        return std::nullopt;
    std::size_t first = file.size();
    std::size_t listedEnd = 0;
    std::size_t following = 0;
    bool previews = true;
    for (std::size_t i = 1; i < index->entries.size(); i++) {
        const MPFIndex::Entry &entry = index->entries[i];
        // An entry with size zero lists no bytes and is ignored, both for the split and for the
        // preview check.
        if (entry.size == 0)
            continue;
        const std::size_t start = index->header + entry.offset;
        // A listed picture at offset zero would start inside the index header, and one running
        // past the file's end is rejected.
        if (entry.offset == 0 || start + entry.size > file.size())
            return std::nullopt;
        first = std::min(first, start);
        listedEnd = std::max(listedEnd, start + entry.size);
        following += 1;
        const std::uint32_t type = entry.attribute & typeCodeMask;
        previews = previews && (type == largeThumbnailVGA || type == largeThumbnailFullHD);
    }
    // The index header must lie before the first listed picture. With no listed pictures, `first`
    // is the file size and the whole file is the primary.
    if (index->header >= first)
        return std::nullopt;
    // Whatever follows the listed pictures (a phone's video, say) is no preview.
    previews = previews && JPEGHeader::isPadding(file.span().subspan(listedEnd));
    // `previews` also needs at least one listed picture.
    return MultiPicture{file.prefix(first), file.suffix(first), following > 0 && previews};
}

Bytes MultiPicture::rebuild(const Bytes &rewrittenPrimary) const {
    std::optional<MPFIndex> before = MPFIndex::read(primary.span());
    std::optional<MPFIndex> after = MPFIndex::read(rewrittenPrimary.span());
    // The rewritten primary must still carry an index with the same number of entries. Its records
    // are overwritten in place.
    if (!before || !after || before->entries.size() != after->entries.size())
        throw CodecError(std::string(Sentences::multiPictureIndexNotUpdated));

    std::vector<std::uint8_t> result;
    result.reserve(rewrittenPrimary.size() + trailing.size());
    result.assign(rewrittenPrimary.begin(), rewrittenPrimary.end());
    const std::int64_t delta = std::int64_t(rewrittenPrimary.size()) - std::int64_t(primary.size());
    for (std::size_t i = 0; i < before->entries.size(); i++) {
        MPFIndex::Entry entry = before->entries[i];
        if (i == 0) {
            entry.size = field(std::int64_t(rewrittenPrimary.size()));
        } else if (entry.size > 0) {
            // A picture's absolute start is the old header plus its offset, moved by delta. It is
            // then stored relative to the new header. With header 30, offset 5000 and a primary
            // that shrank by 1000 bytes, the new offset is 4000.
            const std::int64_t moved =
                std::int64_t(before->header) + entry.offset + delta - std::int64_t(after->header);
            if (moved < 1)
                throw CodecError(std::string(Sentences::multiPictureIndexInconsistent));
            entry.offset = field(moved);
        }
        // The entry table lies inside the rewritten primary, since `after` was read from it.
        // Writing it into `result` therefore touches only bytes copied from that primary.
        after->write(entry, after->entryTable + 16 * i, result);
    }
    result.insert(result.end(), trailing.begin(), trailing.end());
    return Bytes(std::move(result));
}

Bytes MultiPicture::withoutIndex(const Bytes &jpeg) {
    // Only the first MPF segment is removed; fill bytes around it stay, and input without one is
    // returned as it is.
    std::optional<JPEGHeader::Segment> segment = MPFIndex::segment(jpeg.span());
    if (!segment)
        return jpeg;
    std::vector<std::uint8_t> result(jpeg.begin(), jpeg.begin() + segment->range.start);
    result.insert(result.end(), jpeg.begin() + segment->range.end, jpeg.end());
    return Bytes(std::move(result));
}

} // namespace flenn
