/*
 * Checks that Compressor::plan carries a JPEG's container structure through a recompression.
 * Broken content credentials are removed while the declared digital source type survives, and
 * multi-picture files keep the pictures listed after the primary. A video appended after those
 * pictures stays intact. Inputs are first rewritten through the C session API so that a repack
 * saves bytes and the plan yields an output. Checks that read the output with exiftool run only
 * when it is installed.
 */
#include <gtest/gtest.h>

#include "FlennC/flenn.h"

#include "ContainerSupport.h"
#include "FlennCore/Codec/JPEGSession.h"
#include "FlennCore/Compression/Pipeline.h"
#include "FlennCore/Container/MotionPhoto.h"
#include "FlennCore/Container/MultiPicture.h"
#include "FlennCore/Container/XMP.h"
#include "FlennCore/Container/XMPLabel.h"
#include "FlennCore/Sentences.h"
#include "MotionPhotos.h"

namespace flenn {
namespace {

using container::MultiPictureLayout;
using container::Picture;

// A copy with the standard Huffman tables and every segment kept, as a camera would write it, so
// that a repack pays and the credential repair runs.
Bytes unoptimized(const Bytes &jpeg) {
    // A nonzero return fails the test without stopping it; the write and close below still run on
    // whatever session was produced.
    flenn_session *session = nullptr;
    EXPECT_EQ(flenn_session_open(jpeg.data(), jpeg.size(), &session, nullptr, 0), 0);
    flenn_settings settings{};
    settings.luma = settings.chroma = 100;
    settings.scan = FLENN_SCAN_STANDARD;
    std::uint8_t *data = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(flenn_session_write(session, &settings, &data, &size, nullptr, 0), 0);
    // The session is closed before the written buffer is wrapped, so `data` must remain usable
    // after flenn_session_close.
    flenn_session_close(session);
    // The malloc'd buffer from flenn_session_write is handed to Bytes::adoptingMalloced rather
    // than freed here.
    return Bytes::adoptingMalloced(data, size);
}

// One credential fixture under c2pa/, with the note the plan must report and the source type
// exiftool must print (with its trailing newline, or empty when the output declares none).
struct CredentialCase {
    const char *name;
    std::string fixture;
    std::string_view note;
    std::string sourceType; // as the output's XMP declares it
};

// Lets googletest print a failing case by its name alone.
void PrintTo(const CredentialCase &c, std::ostream *out) {
    *out << c.name;
}

class PipelineCredentials : public testing::TestWithParam<CredentialCase> {};

TEST_P(PipelineCredentials, RemovesTheBrokenCredentialAndKeepsItsSourceType) {
    // Both defining checks read the output through exiftool, so without it the whole test has
    // nothing to check.
    if (!container::exiftoolAvailable())
        GTEST_SKIP() << "exiftool is not installed";
    const CredentialCase &c = GetParam();
    Bytes source = unoptimized(container::fixture("c2pa/" + c.fixture));
    Compressor::Plan plan = Compressor::plan(source, Preset::lossless());
    ASSERT_TRUE(plan.output);
    EXPECT_EQ(plan.result.outcome, Outcome::lossless);
    EXPECT_EQ(plan.result.note.value_or(""), c.note);
    // An empty answer for every JUMBF tag means no credential box is left in the output.
    EXPECT_EQ(container::exiftool("-JUMBF:all", *plan.output), "");
    EXPECT_EQ(container::exiftool("-s3 -XMP-iptcExt:DigitalSourceType", *plan.output),
              c.sourceType);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, PipelineCredentials,
    testing::Values(
        CredentialCase{"AlgorithmicMedia", "C.jpg", Sentences::credentialRemoved,
                       "http://cv.iptc.org/newscodes/digitalsourcetype/algorithmicMedia\n"},
        CredentialCase{"TrainedAlgorithmicMedia", "ocsp.jpg", Sentences::credentialRelabelled,
                       "http://cv.iptc.org/newscodes/digitalsourcetype/trainedAlgorithmicMedia\n"},
        CredentialCase{"NoSourceType", "CA.jpg", Sentences::credentialRemoved, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// A primary with the standard Huffman tables, large enough for a repack to pay.
const fixtures::JPEGOptions cameraPrimary = {.width = 320, .height = 240, .quality = 92};

TEST(PipelineMultiPicture, RepacksThePrimaryAndKeepsEveryPictureAfterIt) {
    Bytes second = container::preview(1), third = container::preview(2);
    // The index is built in both byte orders, so reading and rewriting its offsets is exercised
    // for each.
    for (bool littleEndian : {true, false}) {
        container::BuiltFile built = container::multiPictureFile(
            {.littleEndian = littleEndian,
             .following = {{container::thumbnailVGA, second}, {container::disparityImage, third}},
             .primary = cameraPrimary});
        Compressor::Plan plan = Compressor::plan(built.file, Preset::lossless());
        ASSERT_TRUE(plan.output);
        EXPECT_EQ(plan.result.outcome, Outcome::lossless);
        std::optional<MultiPicture> split = MultiPicture::file(*plan.output);
        ASSERT_TRUE(split) << "the output's index describes the output";
        // The following pictures must come through byte for byte and in their original order, not
        // re-encoded.
        EXPECT_EQ(split->trailing, fixtures::concatenated({second, third}));
        // The repack changes the primary's bytes, so it is compared by decoded pixels.
        EXPECT_EQ(fixtures::decode(split->primary), fixtures::decode(built.primary));
        if (container::exiftoolAvailable()) {
            // exiftool finds the second image only by following the output's index, so this
            // confirms the offsets were rewritten for the repacked primary.
            EXPECT_EQ(container::exiftool("-b -MPImage2:PreviewImage", *plan.output),
                      std::string(second.begin(), second.end()));
        }
    }
}

TEST(PipelineMultiPicture, CompactDropsPreviewsButNeverOtherPictures) {
    container::BuiltFile previews = container::multiPictureFile(
        {.following = {{container::thumbnailVGA, container::preview(1)},
                       {container::thumbnailFullHD, container::preview(2)}},
         .primary = cameraPrimary});
    // "compact" held to repacks, so the primary's pixels can be compared.
    Preset compactRepack = Preset::compact();
    compactRepack.floor = 100;
    Compressor::Plan dropped = Compressor::plan(previews.file, compactRepack);
    ASSERT_TRUE(dropped.output);
    // With both listed pictures being previews, nothing is left to index and the output is a plain
    // JPEG.
    EXPECT_FALSE(JPEGSession(*dropped.output).info().isMultiPicture);
    EXPECT_EQ(fixtures::decode(*dropped.output), fixtures::decode(previews.primary));
    // The size the plan reports must be the size of the bytes it returns.
    EXPECT_EQ(dropped.output->size(), std::size_t(dropped.result.after));

    // The same file under the lossless preset keeps its index.
    Compressor::Plan kept = Compressor::plan(previews.file, Preset::lossless());
    ASSERT_TRUE(kept.output);
    EXPECT_TRUE(MultiPicture::file(*kept.output))
        << "only the reference-table preset drops previews";
}

TEST(PipelineMultiPicture, CopiesWhatTheRebuildCouldNotCarry) {
    container::BuiltFile built = container::multiPictureFile(
        {.following = {{container::thumbnailVGA, container::preview(1)}}});
    // Unlisted bytes between the primary and the preview, with the index moved past them.
    const std::string gap = "maker data";
    // The gap is inserted at the start of the first following picture, so that picture moves 10
    // bytes, the length of "maker data".
    Bytes shifted = container::inserted(built.file, built.starts[0], Bytes::copying(gap));
    // The 32-bit little-endian field at record + 8 is read, grown by the gap length and written
    // back, so the index still points at the moved picture and only the unlisted gap stands out.
    std::size_t record = built.header + container::entryTableAt + 16;
    shifted = container::with32(
        shifted, record + 8,
        container::get32(shifted, record + 8, true) + std::uint32_t(gap.size()), true);

    struct Case {
        const char *name;
        Bytes file;
        std::string_view note;
    };
    for (const Case &c : {Case{"gap", shifted, Sentences::extraDataAfterPicture},
                          Case{"truncated index", container::fixture("mpf/truncated-index.jpg"),
                               Sentences::unreadableMultiPictureIndex}}) {
        // Even compact, which could drop previews, must give up and copy the file unchanged with a
        // note.
        Compressor::Plan plan = Compressor::plan(c.file, Preset::compact());
        EXPECT_FALSE(plan.output) << c.name;
        EXPECT_EQ(plan.result.outcome, Outcome::copied) << c.name;
        EXPECT_EQ(plan.result.note.value_or(""), c.note) << c.name;
    }
}

// A phone's motion photo with a multi-picture index (a gain map or a preview listed in it) keeps
// its video, appended after the listed pictures, through the split: compact never takes it for
// a preview to drop.
TEST(PipelineMultiPicture, KeepsAVideoAfterTheListedPictures) {
    const Bytes video = fixtures::clip(), listed = container::preview(1);
    // The description lists the gain map with the listed picture's length and the video with its
    // own length, as the items following the primary.
    const std::string packet = fixtures::xmpPacket(fixtures::motionPhotoDescription(
        {{"Primary", "image/jpeg", "0", "0"},
         {"GainMap", "image/jpeg", std::to_string(listed.size()), {}},
         {"MotionPhoto", "video/mp4", std::to_string(video.size()), {}}}));
    // Compact drops a VGA thumbnail as a preview, and a disparity image is not one; the video must
    // survive either way.
    for (std::uint32_t attribute : {container::thumbnailVGA, container::disparityImage}) {
        container::BuiltFile built = container::multiPictureFile(
            {.before = {{0xE1, std::string(ContentCredentials::xmpSignature) + packet}},
             .following = {{attribute, listed}},
             .primary = cameraPrimary});
        // The video is appended after the whole multi-picture file, so the index does not list it.
        const Bytes file = fixtures::concatenated({built.file, video});
        for (const Preset &preset : {Preset::compact(), Preset::lossless()}) {
            SCOPED_TRACE(preset.id + " " + std::to_string(attribute));
            Compressor::Plan plan = Compressor::plan(file, preset);
            ASSERT_TRUE(plan.output);
            std::optional<MultiPicture> split = MultiPicture::file(*plan.output);
            ASSERT_TRUE(split);
            // The split's trailing bytes must be the listed picture followed by the video, proving
            // the video was neither dropped nor reordered.
            EXPECT_EQ(split->trailing, fixtures::concatenated({listed, video}));
            EXPECT_EQ(
                MotionPhoto::recognise(XMP::packet(split->primary.span()), split->trailing.span()),
                MotionPhoto::Layout::containerDirectory);
        }
    }
}

// The credential repair labels the XMP that describes the video; the description still holds.
TEST(PipelineMotionPhoto, KeepsItsLayoutWhenTheCredentialBecomesALabel) {
    const Bytes video = fixtures::clip();
    const std::string packet = fixtures::xmpPacket(fixtures::motionPhotoDescription(
        {{"Primary", "image/jpeg", "0", "0"},
         {"MotionPhoto", "video/mp4", std::to_string(video.size()), {}}}));
    // The motion-photo XMP is added to the credential fixture, which is then made unoptimized so
    // the repair and the repack both run.
    const Bytes picture =
        unoptimized(fixtures::withXMP(container::fixture("c2pa/ocsp.jpg"), packet));
    Compressor::Plan plan =
        Compressor::plan(fixtures::concatenated({picture, video}), Preset::lossless());
    ASSERT_TRUE(plan.output);
    EXPECT_EQ(plan.result.note.value_or(""), Sentences::credentialRelabelled);
    // The video is expected unchanged at the very end, so the picture ends exactly video.size()
    // bytes before the output's end.
    const std::size_t pictureEnd = plan.output->size() - video.size();
    EXPECT_EQ(plan.output->suffix(pictureEnd), video);
    const Bytes rewritten = plan.output->prefix(pictureEnd);
    std::optional<std::string_view> labelled = XMP::packet(rewritten.span());
    ASSERT_TRUE(labelled);
    // The relabelled packet must now carry the trained-algorithmic-media type alongside the
    // motion-photo description.
    EXPECT_NE(labelled->find("trainedAlgorithmicMedia"), std::string_view::npos);
    EXPECT_EQ(MotionPhoto::recognise(labelled, video.span()),
              MotionPhoto::Layout::containerDirectory);
    if (container::exiftoolAvailable()) {
        // -ee makes exiftool extract embedded streams, so it locates the video through the
        // rewritten XMP.
        EXPECT_EQ(container::exiftool("-b -ee -EmbeddedVideo", *plan.output),
                  std::string(video.begin(), video.end()));
    }
}

} // namespace
} // namespace flenn
