/*
 * Tests the JPEG header segment scanner, the frame-size reader, and reading and writing of the MPF
 * index. It also tests splitting a multi-picture file into its primary and the pictures after it,
 * and rebuilding the file around a rewritten primary. Files come from container::multiPictureFile,
 * which reports where the MPF header, the primary and each following picture start. Broken
 * variants change single fields with with16, with32 or withBytes at offsets worked out from those
 * positions. Rebuild tests compare the index before and after, and check with exiftool that every
 * following picture can still be found.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "ContainerSupport.h"
#include "FlennCore/Codec/JPEGSession.h"
#include "FlennCore/CodecError.h"
#include "FlennCore/Container/JPEGHeader.h"
#include "FlennCore/Container/MPFIndex.h"
#include "FlennCore/Container/MultiPicture.h"
#include "FlennCore/Sentences.h"

namespace flenn {
namespace {

using container::MultiPictureLayout;
using container::Picture;

// Each int is cut to its low byte, so the tables below can be written as plain numbers.
Bytes raw(std::initializer_list<int> values) {
    std::vector<std::uint8_t> bytes;
    for (int v : values)
        bytes.push_back(std::uint8_t(v));
    return Bytes(std::move(bytes));
}

using Found = std::vector<std::pair<int, std::pair<std::size_t, std::size_t>>>;

// Flattens segments to a marker and a half-open byte range, so whole lists compare with one
// EXPECT_EQ.
Found listed(const std::vector<JPEGHeader::Segment> &segments) {
    Found found;
    for (const auto &s : segments)
        found.push_back({s.marker, {s.range.start, s.range.end}});
    return found;
}

// Ranges include the marker: in "two segments" the APP0 runs from 2 to 2+2+4 = 8 and the COM from
// 8 to 12. Fill bytes are skipped, and a segment starts at the 0xFF just before its marker, so
// APP1 starts at 4. The scan stops without listing anything at SOS, at EOI, at a length below two,
// at a missing 0xFF, at fewer than four bytes, or at a length that runs past the data.
TEST(JPEGHeaderSegments, ScanEndsWhereTheHeaderEnds) {
    struct Case {
        const char *name;
        Bytes bytes;
        Found expected;
    };
    const Case cases[] = {
        {"three bytes", raw({0xFF, 0xD8, 0xFF}), {}},
        {"no start of image", raw({0xFF, 0xD9, 0xFF, 0xE0, 0x00, 0x02}), {}},
        {"two segments",
         raw({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 1, 2, 0xFF, 0xFE, 0x00, 0x02}),
         {{0xE0, {2, 8}}, {0xFE, {8, 12}}}},
        {"fill bytes skipped",
         raw({0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xE1, 0x00, 0x03, 9, 0xFF, 0xFF, 0xE2, 0x00, 0x02}),
         {{0xE1, {4, 9}}, {0xE2, {10, 14}}}},
        {"stops at the scan",
         raw({0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x02, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xE0, 0x00, 0x02}),
         {{0xDB, {2, 6}}}},
        {"stops at end of image",
         raw({0xFF, 0xD8, 0xFF, 0xD9, 0x00, 0x02, 0xFF, 0xE0, 0x00, 0x02}),
         {}},
        {"length past the end leaves out the rest",
         raw({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 0xFF, 0xE1, 0x00, 0x09, 1, 2, 0xFF, 0xE2, 0, 2}),
         {{0xE0, {2, 6}}}},
        {"length below two", raw({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0xFF, 0xE1, 0x00, 0x02}), {}},
        {"no marker where one belongs", raw({0xFF, 0xD8, 0x00, 0xE0, 0x00, 0x02}), {}},
        {"fewer than four bytes left",
         raw({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 0xFF, 0xE1, 0}),
         {{0xE0, {2, 6}}}},
    };
    for (const Case &c : cases) {
        // Labels any failure with the case it came from.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(listed(JPEGHeader::segments(c.bytes.span())), c.expected);
    }
}

// The fixture's own marker list ends with SOS, which segments leaves out, so that marker is
// dropped before the lists are compared.
TEST(JPEGHeaderSegments, RealFilesListEverySegmentBeforeTheScan) {
    for (const char *name :
         {"c2pa/C.jpg", "c2pa/ocsp.jpg", "c2pa/no_manifest.jpg", "mpf/truncated-index.jpg"}) {
        SCOPED_TRACE(name);
        Bytes file = container::fixture(name);
        auto markers = fixtures::headerMarkers(file);
        ASSERT_EQ(markers.back().first, 0xDA);
        markers.pop_back();
        auto segments = JPEGHeader::segments(file.span());
        ASSERT_EQ(segments.size(), markers.size());
        for (std::size_t i = 0; i < segments.size(); i++) {
            EXPECT_EQ(segments[i].marker, markers[i].first);
            EXPECT_EQ(segments[i].range.start, markers[i].second);
        }
        // The last segment must end exactly where SOS begins, so no header bytes are lost between
        // segments.
        EXPECT_EQ(segments.back().range.end, fixtures::headerMarkers(file).back().second);
    }
}

// Height comes before width in the frame header: "baseline 3 x 2" has height 0x0002 and width
// 0x0003, giving 6, and 0x2EE0 by 0x1F40 is 12000 by 8000. SOF1 and SOF2 count as frames, a DHT
// before the frame is skipped, and a frame that is too short or cut off gives nullopt.
TEST(JPEGHeaderSegments, DeclaredPixelsComeFromTheFrameHeader) {
    struct Case {
        const char *name;
        Bytes bytes;
        std::optional<std::uint64_t> expected;
    };
    const Case cases[] = {
        {"baseline 3 x 2",
         raw({0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x07, 8, 0x00, 0x02, 0x00, 0x03, 0xFF, 0xDA}), 6},
        {"progressive after a table",
         raw({0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x02, 0xFF, 0xC2, 0x00, 0x07, 8, 0x2E, 0xE0, 0x1F,
              0x40}),
         std::uint64_t(12000) * 8000},
        {"largest declarable", raw({0xFF, 0xD8, 0xFF, 0xC1, 0x00, 0x07, 8, 0xFF, 0xFF, 0xFF, 0xFF}),
         std::uint64_t(65535) * 65535},
        {"no frame", raw({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 0xFF, 0xDA}), std::nullopt},
        {"frame too short to hold a size", raw({0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x04, 8, 0x00}),
         std::nullopt},
        {"truncated frame", raw({0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x07, 8, 0x00, 0x02}), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JPEGHeader::declaredPixels(c.bytes.span()), c.expected);
    }
}

// Fields in order: byte order, segments before the index (here an Exif APP1 header), segments
// after it, and the following pictures.
MultiPictureLayout twoPreviews(bool littleEndian) {
    return {littleEndian,
            {{0xE1, std::string("Exif\0\0", 6) + "II*"}},
            {},
            {{container::thumbnailVGA, container::preview(2)},
             {container::thumbnailFullHD, container::preview(3)}}};
}

// count VGA thumbnails, each a different preview, so the index lists count+1 images with the
// primary.
MultiPictureLayout manyPreviews(std::size_t count) {
    MultiPictureLayout layout;
    for (std::size_t i = 0; i < count; i++)
        layout.following.push_back({container::thumbnailVGA, container::preview(unsigned(i) + 2)});
    return layout;
}

// The primary entry holds the primary's size at offset 0. Following offsets count from the MPF
// header, not from the start of the file, which is why built.starts is taken relative to
// built.header.
TEST(MPFIndexRead, ReadsBothByteOrders) {
    for (bool littleEndian : {true, false}) {
        SCOPED_TRACE(littleEndian ? "II" : "MM");
        container::BuiltFile built = container::multiPictureFile(twoPreviews(littleEndian));
        std::optional<MPFIndex> index = MPFIndex::read(built.file.span());
        ASSERT_TRUE(index);
        EXPECT_EQ(index->littleEndian, littleEndian);
        EXPECT_EQ(index->header, built.header);
        EXPECT_EQ(index->entryTable, built.header + container::entryTableAt);
        const std::vector<MPFIndex::Entry> expected = {
            {container::primaryImage, std::uint32_t(built.primary.size()), 0},
            {container::thumbnailVGA, 0, std::uint32_t(built.starts[0] - built.header)},
            {container::thumbnailFullHD, 0, std::uint32_t(built.starts[1] - built.header)}};
        ASSERT_EQ(index->entries.size(), 3u);
        for (std::size_t i = 0; i < 3; i++) {
            EXPECT_EQ(index->entries[i].attribute, expected[i].attribute);
            EXPECT_EQ(index->entries[i].offset, expected[i].offset);
        }
        EXPECT_EQ(index->entries[1].size, container::preview(2).size());
    }
}

// countValue is the value field of the NumberOfImages entry, eight bytes into its 12-byte IFD
// entry; h+4 is the IFD offset after the two-byte order mark and the magic number. Only the first
// MPF APP2 segment is read, and an APP2 segment of another kind before it is skipped. When
// NumberOfImages appears twice, the later value is the one that counts.
TEST(MPFIndexRead, RefusesIndexesThatDoNotHold) {
    const container::BuiltFile built = container::multiPictureFile(twoPreviews(true));
    const Bytes &file = built.file;
    const std::size_t h = built.header;
    const std::size_t countValue = h + container::countFieldAt + 8;
    struct Case {
        const char *name;
        Bytes bytes;
        bool accepted;
    };
    const Case cases[] = {
        {"as built", file, true},
        {"declares no image", container::with32(file, countValue, 0, true), false},
        {"declares more images than its table holds", container::with32(file, countValue, 4, true),
         false},
        {"unknown byte order", container::withBytes(file, h, "IM"), false},
        {"IFD beyond the segment", container::with32(file, h + 4, 0x10000, true), false},
        {"IFD count runs past the segment",
         container::with16(file, h + container::ifdCountAt, 0xFFFF, true), false},
        {"no entry table field",
         container::with16(file, h + container::entryTableFieldAt, 0xB003, true), false},
        {"entry table at the header",
         container::with32(file, h + container::entryTableFieldAt + 8, 0, true), false},
        {"a later NumberOfImages overrides an earlier one",
         container::with16(file, h + container::versionFieldAt, 0xB001, true), true},
        {"an earlier NumberOfImages is overridden by a later one of 0",
         container::with32(
             container::with32(container::with16(file, h + container::versionFieldAt, 0xB001, true),
                               h + container::versionFieldAt + 8, 3, true),
             countValue, 0, true),
         false},
        {"a later MPF segment does not stand in for a malformed first one",
         container::inserted(container::withBytes(file, h, "XX"), 2,
                             container::segment(0xE2, std::string("MPF\0II", 6))),
         false},
        {"an APP2 segment of another kind comes first",
         container::inserted(file, 2, container::segment(0xE2, std::string("ICC_PROFILE\0", 12))),
         true},
        {"segment too short for the header",
         container::inserted(fixtures::jpeg(), 2,
                             container::segment(0xE2, std::string("MPF\0II*", 8))),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only acceptance is checked here; the field values are covered by the byte-order test.
        EXPECT_EQ(MPFIndex::read(c.bytes.span()).has_value(), c.accepted);
    }
}

TEST(MPFIndexRead, AcceptsSixtyThreeImagesButNotSixtyFour) {
    // manyPreviews gets one fewer than the image count because the primary is the remaining entry;
    // read and the file split must agree on the limit.
    for (std::size_t images : {63u, 64u}) {
        SCOPED_TRACE(images);
        container::BuiltFile built = container::multiPictureFile(manyPreviews(images - 1));
        std::optional<MPFIndex> index = MPFIndex::read(built.file.span());
        EXPECT_EQ(index.has_value(), images == 63);
        EXPECT_EQ(MultiPicture::file(built.file).has_value(), images == 63);
    }
}

TEST(MPFIndexWrite, WritesSizeAndOffsetInTheIndexByteOrder) {
    for (bool littleEndian : {true, false}) {
        SCOPED_TRACE(littleEndian ? "II" : "MM");
        container::BuiltFile built = container::multiPictureFile(twoPreviews(littleEndian));
        MPFIndex index = *MPFIndex::read(built.file.span());
        std::vector<std::uint8_t> bytes(built.file.begin(), built.file.end());
        // Entries are 16 bytes, so this is the second entry, the first following picture.
        const std::size_t record = index.entryTable + 16;
        // Takes an attribute, size and offset, but writes only the size and the offset into the
        // given record of the byte buffer.
        index.write({0xAAAAAAAA, 0x01020304, 0x0A0B0C0D}, record, bytes);
        Bytes written(std::move(bytes));
        EXPECT_EQ(container::get32(written, record + 4, littleEndian), 0x01020304u);
        EXPECT_EQ(container::get32(written, record + 8, littleEndian), 0x0A0B0C0Du);
        // The attribute and the dependent-image fields are not touched.
        EXPECT_EQ(written.prefix(record + 4), built.file.prefix(record + 4));
        EXPECT_EQ(written.suffix(record + 12), built.file.suffix(record + 12));
    }
}

struct SplitCase {
    const char *name;
    MultiPictureLayout layout;
    // The index is into built.starts; onlyPreviews is true when every following picture of
    // non-zero size is a thumbnail.
    std::optional<std::size_t> splitAt; // the following picture the primary ends at; none: whole
    bool onlyPreviews;
};

// The primary ends where the first following picture with a non-zero size starts. A size-0 entry
// is skipped, so its case splits at the second picture. A disparity image clears onlyPreviews, and
// a file listing only the primary stays whole.
TEST(MultiPictureFile, SplitsAtTheEarliestFollowingPicture) {
    const SplitCase cases[] = {
        {"two large thumbnails, little-endian", twoPreviews(true), 0, true},
        {"two large thumbnails, big-endian", twoPreviews(false), 0, true},
        {"a disparity image is not a preview",
         {true,
          {},
          {},
          {{container::thumbnailVGA, container::preview(2)},
           {container::disparityImage, container::preview(3)}}},
         0,
         false},
        {"a second picture of size 0 is ignored",
         {true,
          {},
          {},
          {{container::disparityImage, {}}, {container::thumbnailFullHD, container::preview(3)}}},
         1,
         true},
        {"only the primary is listed", {true, {}, {}, {}}, std::nullopt, false},
    };
    for (const SplitCase &c : cases) {
        SCOPED_TRACE(c.name);
        container::BuiltFile built = container::multiPictureFile(c.layout);
        std::optional<MultiPicture> split = MultiPicture::file(built.file);
        ASSERT_TRUE(split);
        const std::size_t end = c.splitAt ? built.starts[*c.splitAt] : built.file.size();
        EXPECT_EQ(split->primary, built.file.prefix(end));
        EXPECT_EQ(split->trailing, built.file.suffix(end));
        EXPECT_EQ(split->onlyPreviews, c.onlyPreviews);
    }
}

TEST(MultiPictureFile, SplitsAtTheLowestOffsetWhateverTheEntryOrder) {
    container::BuiltFile built = container::multiPictureFile(twoPreviews(true));
    // The first following record, 16 bytes after the primary's.
    const std::size_t record = built.header + container::entryTableAt + 16;
    // List the later picture first: swap the two following records.
    Bytes swapped = container::withBytes(
        container::withBytes(
            built.file, record,
            std::string(reinterpret_cast<const char *>(built.file.data() + record + 16), 16)),
        record + 16, std::string(reinterpret_cast<const char *>(built.file.data() + record), 16));
    // The two records are swapped, so the later picture comes first in the table, but the split
    // must still come at the lowest offset.
    std::optional<MultiPicture> split = MultiPicture::file(swapped);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->primary.size(), built.starts[0]);
}

// table+16 is the first following record and table+32 the second; +4 is a record's size field and
// +8 its offset field. An index that reads but does not fit the bytes must give no split.
TEST(MultiPictureFile, YieldsNothingForAnIndexThatDoesNotFitTheFile) {
    const container::BuiltFile built = container::multiPictureFile(twoPreviews(true));
    const std::size_t table = built.header + container::entryTableAt;
    struct Case {
        const char *name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"last picture cut short", built.file.prefix(built.file.size() - 1)},
        {"offset past the end", container::with32(built.file, table + 16 + 8, 0x00FFFFFF, true)},
        {"size past the end", container::with32(built.file, table + 16 + 4, 0x00FFFFFF, true)},
        {"following picture at offset 0", container::with32(built.file, table + 32 + 8, 0, true)},
        {"primary not at offset 0", container::with32(built.file, table + 8, 16, true)},
        {"no index at all", fixtures::jpeg()},
        {"real file whose preview is gone", container::fixture("mpf/truncated-index.jpg")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(MultiPicture::file(c.bytes));
    }
    // The real file's index itself reads; what it describes is not there.
    std::optional<MPFIndex> index =
        MPFIndex::read(container::fixture("mpf/truncated-index.jpg").span());
    ASSERT_TRUE(index);
    ASSERT_EQ(index->entries.size(), 2u);
    EXPECT_EQ(index->entries[1].size, 1039273u);
}

// The primary's bytes with one of its segments (found by marker) taken out.
Bytes withoutSegment(const Bytes &jpeg, std::uint8_t marker) {
    for (const auto &s : JPEGHeader::segments(jpeg.span()))
        if (s.marker == marker)
            return container::without(jpeg, s.range.start, s.range.end);
    throw std::logic_error("segment not found");
}

Bytes repacked(const Bytes &jpeg) {
    // A lossless rewrite that changes the primary's bytes and usually its size.
    return JPEGSession(jpeg).write(RequantSettings::lossless);
}

struct RebuildCase {
    const char *name;
    std::vector<fixtures::Segment> before, after;
    std::function<Bytes(const Bytes &)> rewrite;
    // Expected shift of every following offset.
    std::optional<std::int64_t> offsetChange; // none: whatever the size change of the primary
};

// The COM segment holds 39996 bytes, so with marker and length it takes 40000, and dropping it
// after the index moves every later picture back by 40000. Changes before the index shift the MPF
// header as much as the pictures, so offsets counted from the header stay the same. For the
// re-encoded primary, the shift is whatever the size change turns out to be.
TEST(MultiPictureRebuild, EveryPictureStaysWhereTheIndexSays) {
    if (!container::exiftoolAvailable())
        GTEST_SKIP() << "exiftool is not installed";
    const RebuildCase cases[] = {
        {"re-encoded primary", {}, {}, repacked, std::nullopt},
        {"primary 40,000 bytes shorter after its index",
         {},
         {{0xFE, std::string(39996, 'c')}},
         [](const Bytes &p) { return withoutSegment(p, 0xFE); },
         -40000},
        {"segment before the index removed",
         {{0xEB, std::string(1996, 'j')}},
         {},
         [](const Bytes &p) { return withoutSegment(p, 0xEB); },
         0},
        {"segment inserted before the index",
         {},
         {},
         [](const Bytes &p) {
             return container::inserted(p, 2, container::segment(0xE1, std::string(5000, 'x')));
         },
         0},
    };
    for (const RebuildCase &c : cases)
        for (bool littleEndian : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (littleEndian ? ", II" : ", MM"));
            MultiPictureLayout layout = twoPreviews(littleEndian);
            // A third following picture that is not a preview, so all three record slots are
            // checked.
            layout.following.push_back({container::disparityImage, container::preview(4)});
            layout.before.insert(layout.before.end(), c.before.begin(), c.before.end());
            layout.after = c.after;
            container::BuiltFile built = container::multiPictureFile(layout);
            std::optional<MultiPicture> split = MultiPicture::file(built.file);
            ASSERT_TRUE(split);
            Bytes primary = c.rewrite(split->primary);
            // The primary must change size, or the offset shift would go unchecked.
            ASSERT_NE(primary.size(), split->primary.size());

            Bytes rebuilt = split->rebuild(primary);
            // The following pictures are appended unchanged after the new primary.
            EXPECT_EQ(rebuilt.suffix(primary.size()), split->trailing);
            std::optional<MPFIndex> before = MPFIndex::read(built.file.span());
            std::optional<MPFIndex> after = MPFIndex::read(rebuilt.span());
            ASSERT_TRUE(after);
            EXPECT_EQ(after->littleEndian, littleEndian);
            // The primary's entry is rewritten to its new size and stays at offset 0.
            EXPECT_EQ(after->entries[0].size, primary.size());
            EXPECT_EQ(after->entries[0].offset, 0u);
            std::int64_t change = c.offsetChange.value_or(std::int64_t(primary.size()) -
                                                          std::int64_t(split->primary.size()));
            // Entries 1 to 3 keep their attribute and size; only their offset moves, by the
            // expected change.
            for (std::size_t i = 1; i < 4; i++) {
                EXPECT_EQ(after->entries[i].attribute, before->entries[i].attribute);
                EXPECT_EQ(after->entries[i].size, before->entries[i].size);
                EXPECT_EQ(std::int64_t(after->entries[i].offset),
                          std::int64_t(before->entries[i].offset) + change);
            }
            // An independent reader finds every following picture byte for byte (exiftool calls
            // the second picture of a file its preview image).
            std::string extracted =
                container::exiftool("-b -MPImage2:PreviewImage -MPImage3 -MPImage4", rebuilt);
            EXPECT_TRUE(Bytes::copying(extracted) == split->trailing);
        }
}

TEST(MultiPictureRebuild, SizeZeroEntriesKeepTheirOffset) {
    // Big-endian, with a size-0 disparity entry before a real thumbnail.
    MultiPictureLayout layout{
        false,
        {},
        {},
        {{container::disparityImage, {}}, {container::thumbnailVGA, container::preview(5)}}};
    container::BuiltFile built = container::multiPictureFile(layout);
    // The offset field of the size-0 record, the first following one.
    const std::size_t sizeZeroOffset = built.header + container::entryTableAt + 16 + 8;
    // 77 is an offset that points nowhere; rebuild must keep it because the entry has no size.
    Bytes file = container::with32(built.file, sizeZeroOffset, 77, false);
    std::optional<MultiPicture> split = MultiPicture::file(file);
    ASSERT_TRUE(split);
    Bytes rewritten = repacked(split->primary);
    Bytes rebuilt = split->rebuild(rewritten);
    std::optional<MPFIndex> index = MPFIndex::read(rebuilt.span());
    ASSERT_TRUE(index);
    EXPECT_EQ(index->entries[1].offset, 77u);
    EXPECT_EQ(index->entries[1].size, 0u);
    // The real picture starts right after the new primary, counted from the MPF header.
    EXPECT_EQ(index->entries[2].offset, rewritten.size() - index->header);
}

TEST(MultiPictureRebuild, FailsWhenTheIndexCannotBeCarriedOver) {
    const container::BuiltFile built = container::multiPictureFile(twoPreviews(true));
    const MultiPicture split = *MultiPicture::file(built.file);
    MultiPictureLayout fewer = twoPreviews(true);
    fewer.following.pop_back();

    // A hand-made split whose second picture lies inside the primary, before a segment that
    // the rewrite then drops: the picture would have to start before the index.
    container::BuiltFile inside =
        container::multiPictureFile({true,
                                     {},
                                     {{0xFE, std::string(996, 'c')}},
                                     {{container::thumbnailVGA, container::preview(2)}}});
    const std::size_t record = inside.header + container::entryTableAt + 16;
    // Points the record at 20 bytes past the header with size 10, inside the primary; moving it
    // back by the 1000 bytes the dropped segment took would put it before the header.
    Bytes pointingInside = container::with32(
        container::with32(inside.primary, record + 4, 10, true), record + 8, 20, true);
    // Built directly with no trailing bytes, because MultiPicture::file would refuse an index like
    // this.
    MultiPicture handMade{pointingInside, Bytes(), false};

    struct Case {
        const char *name;
        const MultiPicture &split;
        Bytes primary;
        std::string_view sentence;
    };
    // A new primary with no index, or with a different entry count, cannot take the old entries. A
    // picture that would land before the index makes the index inconsistent.
    const Case cases[] = {
        {"new primary without an index", split, MultiPicture::withoutIndex(repacked(split.primary)),
         Sentences::multiPictureIndexNotUpdated},
        {"new primary with another entry count", split, container::multiPictureFile(fewer).primary,
         Sentences::multiPictureIndexNotUpdated},
        {"picture would start before the index", handMade, withoutSegment(pointingInside, 0xFE),
         Sentences::multiPictureIndexInconsistent},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // rebuild must throw; reaching the next line means it returned.
        try {
            c.split.rebuild(c.primary);
            ADD_FAILURE() << "no error";
        } catch (const CodecError &error) {
            EXPECT_EQ(error.message(), c.sentence);
        }
    }
}

TEST(MultiPictureWithoutIndex, RemovesOnlyTheFirstIndexSegment) {
    const container::BuiltFile built = container::multiPictureFile(twoPreviews(false));
    // The APP2 segment starts eight bytes before the TIFF header: marker, two length bytes and the
    // "MPF\0" identifier.
    const std::size_t start = built.header - 8;
    // The big-endian segment length, which counts itself but not the marker.
    const std::size_t length = std::size_t(built.file[start + 2]) << 8 | built.file[start + 3];
    EXPECT_EQ(MultiPicture::withoutIndex(built.primary),
              container::without(built.primary, start, start + 2 + length));

    // A copy of the index segment placed right after the original.
    Bytes twice = container::inserted(built.primary, start + 2 + length,
                                      built.primary.slice(start, 2 + length));
    // Only the first segment goes, so what is left is the primary as built.
    EXPECT_EQ(MultiPicture::withoutIndex(twice), built.primary);

    Bytes plain = fixtures::jpeg();
    // With no index segment, the bytes come back unchanged.
    EXPECT_EQ(MultiPicture::withoutIndex(plain), plain);
}

} // namespace
} // namespace flenn
