// The header-segment scan and the multi-picture index over arbitrary bytes: every segment lies
// inside the input and in order, a split puts the file back together byte for byte, and a
// rebuild over the unchanged primary either reproduces the file's length or fails cleanly.
#include <cstdint>

#include "FlennCore/CodecError.h"
#include "FlennCore/Container/JPEGHeader.h"
#include "FlennCore/Container/MPFIndex.h"
#include "FlennCore/Container/MultiPicture.h"
#include "Require.h"

using namespace flenn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const Bytes input = Bytes::copying(data, size);
    std::size_t previous = 2;
    for (const JPEGHeader::Segment &segment : JPEGHeader::segments(input.span())) {
        require(segment.range.start >= previous && segment.range.size() >= 4 &&
                segment.range.end <= size);
        previous = segment.range.end;
    }
    if (auto index = MPFIndex::read(input.span()))
        require(!index->entries.empty() && index->entries.size() <= 63 &&
                index->entryTable + 16 * index->entries.size() <= size);
    if (auto split = MultiPicture::file(input)) {
        require(split->primary.size() + split->trailing.size() == size &&
                split->primary == input.prefix(split->primary.size()));
        try {
            require(split->rebuild(split->primary).size() == size);
        } catch (const CodecError &) {
            // an index that cannot be carried over fails the photo with a sentence
        }
    }
    require(MultiPicture::withoutIndex(input).size() <= size);
    return 0;
}
