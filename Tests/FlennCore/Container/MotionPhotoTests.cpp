/*
 * Checks which trailers after a JPEG are recognised as motion photos, and of which layout, and
 * that compression keeps a recognised trailer right after the rewritten picture. trailerCases
 * builds, from one video clip, a well-formed example of each layout: a container directory,
 * MicroVideo and a Samsung trailer. It adds variants that are each broken in one way. Every case
 * goes through MotionPhoto::recognise with its XMP packet. It also goes through a lossless plan of
 * a generated picture followed by the trailer, where unrecognised trailers must leave no output
 * and a note about extra data.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ContainerSupport.h"
#include "FlennCore/Codec/JPEGSession.h"
#include "FlennCore/Compression/Pipeline.h"
#include "FlennCore/Container/MotionPhoto.h"
#include "FlennCore/Sentences.h"
#include "MotionPhotos.h"

namespace flenn {
namespace {

using Layout = MotionPhoto::Layout;
using fixtures::DirectoryItem;

// The bytes after a picture, with the XMP packet of the picture before them.
struct TrailerCase {
    // Also used as the test's name, so it must be a valid gtest identifier.
    std::string name;
    // The description is only the inside of the rdf:Description; packetOf wraps it into a full XMP
    // packet.
    std::optional<std::string> description; // of the picture's XMP; none: no XMP
    Bytes trailer;
    std::optional<Layout> layout; // none: not a motion photo
};

void PrintTo(const TrailerCase &c, std::ostream *out) {
    *out << c.name;
}

// Maps a missing description to a missing packet, so recognise is also tried with no XMP at all.
std::optional<std::string> packetOf(const TrailerCase &c) {
    if (!c.description)
        return std::nullopt;
    return fixtures::xmpPacket(*c.description);
}

std::string decimal(std::size_t value) {
    return std::to_string(value);
}

// The layouts as phones write them, and variants broken in one way each.
std::vector<TrailerCase> trailerCases() {
    const Bytes video = fixtures::clip();
    // The clip's length as decimal text, which is how the XMP length and offset fields carry it.
    const std::string V = decimal(video.size());
    // A preview JPEG that stands in a directory between the primary and the video, so its length
    // must be counted before the video's.
    const Bytes gainMap = container::preview(3);
    // Sixteen zero bytes that match the "16" the padded-primary case declares for the primary
    // item.
    const Bytes padding = Bytes::copying(std::string(16, '\0'));
    // Exactly sixteen bytes that no length in the XMP accounts for, so the "AfterAGap" cases must
    // be refused.
    const Bytes junk = Bytes::copying(std::string_view("sixteen bytes!!!"));
    // The second argument fills the MotionPhoto flag; "0" gives the switched-off variants.
    auto directory = [](std::vector<DirectoryItem> items, const std::string &motionPhoto = "1") {
        return fixtures::motionPhotoDescription(items, motionPhoto);
    };
    // The primary item of an unpadded file, listed first as the directory requires.
    const DirectoryItem primary{"Primary", "image/jpeg", "0", "0"};
    auto videoItem = [](const std::string &length) {
        return DirectoryItem{"MotionPhoto", "video/mp4", length, {}};
    };

    // Structure fields as child elements, and prefixes other than the usual ones.
    const std::string elementForm =
        " rdf:about=\"\" xmlns:Cam=\"http://ns.google.com/photos/1.0/camera/\""
        " xmlns:Dir=\"http://ns.google.com/photos/1.0/container/\">"
        "<Cam:MotionPhoto>1</Cam:MotionPhoto><Dir:Directory><rdf:Seq>"
        "<rdf:li rdf:parseType=\"Resource\"><Dir:Item rdf:parseType=\"Resource\""
        " xmlns:It=\"http://ns.google.com/photos/1.0/container/item/\">"
        "<It:Semantic>Primary</It:Semantic><It:Mime>image/jpeg</It:Mime></Dir:Item></rdf:li>"
        "<rdf:li rdf:parseType=\"Resource\"><Dir:Item rdf:parseType=\"Resource\""
        " xmlns:It=\"http://ns.google.com/photos/1.0/container/item/\">"
        "<It:Semantic>MotionPhoto</It:Semantic><It:Mime>video/mp4</It:Mime>"
        "<It:Length> " +
        V + " </It:Length></Dir:Item></rdf:li></rdf:Seq></Dir:Directory>";
    // Swaps exactly the 21 characters "photos/1.0/container/" for the 2.0 URI and leaves the
    // closing quote, so only the namespace version differs from the valid directory.
    std::string foreignNamespace = directory({primary, videoItem(V)});
    foreignNamespace.replace(foreignNamespace.find("photos/1.0/container/\""), 21,
                             "photos/2.0/container/");

    // A Samsung trailer with two blocks, the video and a short timestamp, used as the base for the
    // broken Samsung variants.
    const Bytes samsung = fixtures::samsungTrailer(
        {{fixtures::motionPhotoData, "MotionPhoto_Data", video},
         {fixtures::imageTimeData, "Image_UTC_Data", Bytes::copying(std::string_view("17"))}});
    const std::size_t end = samsung.size();
    // The little-endian 32-bit value eight bytes before the end is the directory's length, counted
    // back from that footer; this gives where the directory starts.
    const std::size_t directoryAt = end - 8 - container::get32(samsung, end - 8, true);
    // The first entry sits twelve bytes into the directory; the entry-count field is at eight, and
    // an entry's offset and length fields are at four and eight.
    const std::size_t firstEntry = directoryAt + 12;

    // Lengths must add up exactly, so one byte short or long is refused. Sums that only work out
    // through odd arithmetic are refused too: -16 plus video+16 gives the video length, and two
    // lengths of 2^63-1 plus video+2 wrap past 2^64 to the video length. A Samsung trailer is
    // still recognised under a directory whose lengths do not match it.
    return {
        {"MotionPhoto", directory({primary, videoItem(V)}), video, Layout::containerDirectory},
        {"MotionPhotoWithPadding", directory({{"Primary", "image/jpeg", "0", "16"}, videoItem(V)}),
         fixtures::concatenated({padding, video}), Layout::containerDirectory},
        {"MotionPhotoWithGainMap",
         directory({primary, {"GainMap", "image/jpeg", decimal(gainMap.size()), {}}, videoItem(V)}),
         fixtures::concatenated({gainMap, video}), Layout::containerDirectory},
        {"MotionPhotoInElementFormAndOtherPrefixes", elementForm, video,
         Layout::containerDirectory},
        {"MotionPhotoLengthOneShort", directory({primary, videoItem(decimal(video.size() - 1))}),
         video, std::nullopt},
        {"MotionPhotoLengthOneLong", directory({primary, videoItem(decimal(video.size() + 1))}),
         video, std::nullopt},
        {"MotionPhotoSwitchedOff", directory({primary, videoItem(V)}, "0"), video, std::nullopt},
        {"MotionPhotoItemWithoutLength",
         directory({primary, {"MotionPhoto", "video/mp4", std::nullopt, std::nullopt}}), video,
         std::nullopt},
        {"MotionPhotoPrimaryNotFirst", directory({videoItem(V), primary}), video, std::nullopt},
        {"MotionPhotoNegativeLength",
         directory({primary,
                    {"GainMap", "image/jpeg", "-16", {}},
                    videoItem(decimal(video.size() + 16))}),
         video, std::nullopt},
        {"MotionPhotoLengthsThatWrapAround",
         directory({primary,
                    {"GainMap", "image/jpeg", "9223372036854775807", {}},
                    {"Depth", "image/jpeg", "9223372036854775807", {}},
                    videoItem(decimal(video.size() + 2))}),
         video, std::nullopt},
        {"MotionPhotoInAForeignNamespace", foreignNamespace, video, std::nullopt},
        {"MicroVideo", fixtures::microVideoDescription(V), video, Layout::microVideo},
        {"MicroVideoAfterAGap", fixtures::microVideoDescription(V),
         fixtures::concatenated({junk, video}), std::nullopt},
        {"MicroVideoOffsetBeyondTheFile",
         fixtures::microVideoDescription(decimal(video.size() + 16)), video, std::nullopt},
        {"MicroVideoSwitchedOff", fixtures::microVideoDescription(V, "0"), video, std::nullopt},
        {"SamsungTrailer", std::nullopt, samsung, Layout::samsungTrailer},
        {"SamsungTrailerUnderADirectoryThatDoesNotAddUp", directory({primary, videoItem(V)}),
         samsung, Layout::samsungTrailer},
        {"SamsungTrailerAfterAGap", std::nullopt, fixtures::concatenated({junk, samsung}),
         std::nullopt},
        {"SamsungTrailerWithoutVideo", std::nullopt,
         fixtures::samsungTrailer({{fixtures::imageTimeData, "Image_UTC_Data", video}}),
         std::nullopt},
        {"SamsungTrailerTruncated", std::nullopt, samsung.prefix(end - 1), std::nullopt},
        {"SamsungDirectoryLengthOneLong", std::nullopt,
         container::with32(samsung, end - 8, std::uint32_t(end - 8 - directoryAt + 1), true),
         std::nullopt},
        {"SamsungEntryCountBeyondTheDirectory", std::nullopt,
         container::with32(samsung, directoryAt + 8, 3, true), std::nullopt},
        {"SamsungBlockBeforeTheTrailer", std::nullopt,
         container::with32(samsung, firstEntry + 4, std::uint32_t(directoryAt + 1), true),
         std::nullopt},
        {"SamsungBlockLongerThanItsRoom", std::nullopt,
         container::with32(samsung, firstEntry + 8, std::uint32_t(directoryAt + 1), true),
         std::nullopt},
        {"SamsungBlockOfAnotherKind", std::nullopt, container::with16(samsung, 2, 0x0A31, true),
         std::nullopt},
    };
}

class MotionPhotoLayouts : public testing::TestWithParam<TrailerCase> {};

// recognise takes the optional packet and the bytes after the picture and yields the layout, or
// nullopt when the trailer is not a motion photo.
TEST_P(MotionPhotoLayouts, AreRecognisedOnlyWhenTheirLengthsAddUp) {
    const TrailerCase &c = GetParam();
    std::optional<std::string> packet = packetOf(c);
    EXPECT_EQ(MotionPhoto::recognise(packet, c.trailer.span()), c.layout);
}

// A picture with standard Huffman tables, so that a lossless repack pays.
Bytes cameraPicture(const TrailerCase &c) {
    // A small generated picture at quality 92; only its header gains XMP, so the trailer follows
    // the picture directly.
    Bytes photo = fixtures::jpeg({.width = 320, .height = 240, .quality = 92});
    return c.description ? fixtures::withXMP(photo, *packetOf(c)) : photo;
}

TEST_P(MotionPhotoLayouts, KeepTheirTrailerAfterTheRewrittenPictureOrStayAsTheyAre) {
    const TrailerCase &c = GetParam();
    const Bytes picture = cameraPicture(c);
    const Bytes file = fixtures::concatenated({picture, c.trailer});
    // The lossless preset makes the rewritten picture decode to the same pixels, which the last
    // check relies on.
    Compressor::Plan plan = Compressor::plan(file, Preset::lossless());
    // A trailer that is not recognised blocks the rewrite, and the note explains why the file was
    // left as it was.
    if (!c.layout) {
        EXPECT_FALSE(plan.output);
        EXPECT_EQ(plan.result.note.value_or(""), Sentences::extraDataAfterPicture);
        return;
    }
    ASSERT_TRUE(plan.output);
    EXPECT_EQ(plan.result.outcome, Outcome::lossless);
    ASSERT_GT(plan.output->size(), c.trailer.size());
    // The trailer's length is known, so the rewritten picture must be everything before it.
    const std::size_t pictureEnd = plan.output->size() - c.trailer.size();
    // The trailer comes out unchanged and at the very end of the output.
    EXPECT_EQ(plan.output->suffix(pictureEnd), c.trailer);
    // The decoder must stop exactly where the trailer begins, with no stray bytes left between
    // picture and trailer.
    EXPECT_EQ(JPEGSession(*plan.output).info().bytesConsumed, std::int64_t(pictureEnd));
    // The pixels match because the preset is lossless.
    EXPECT_EQ(fixtures::decode(plan.output->prefix(pictureEnd)), fixtures::decode(picture));
}

INSTANTIATE_TEST_SUITE_P(Cases, MotionPhotoLayouts, testing::ValuesIn(trailerCases()),
                         [](const auto &info) { return info.param.name; });

} // namespace
} // namespace flenn
