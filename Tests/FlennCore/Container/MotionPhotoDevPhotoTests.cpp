/*
 * Checks that compressing a motion photo built around a real developer photo makes the file
 * smaller while the video after the picture comes through unchanged. Each case pairs one of the
 * three layouts with a named preset. The test plans the compression and checks the outcome. It
 * then reads the output back as a motion photo that starts where its JPEG ends, and compares the
 * trailer, the XMP packet and the decoded width with the input. When exiftool and ffprobe are
 * installed, the video is also extracted under its layout's tag and probed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ContainerSupport.h"
#include "FlennCore/Codec/JPEGSession.h"
#include "FlennCore/Compression/Pipeline.h"
#include "FlennCore/Container/MotionPhoto.h"
#include "FlennCore/Container/XMP.h"
#include "MotionPhotos.h"

namespace flenn {
namespace {

using Layout = MotionPhoto::Layout;

struct DevPhotoCase {
    const char *name;
    Layout layout;
    std::string preset;
    std::optional<Outcome> outcome; // none: rewritten either way, as the predictor decides
    std::string videoTag;           // the tag under which exiftool extracts the video
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const DevPhotoCase &c, std::ostream *out) {
    *out << c.name;
}

// A developer photo that a repack shrinks and the checker-scored search rewrites lossily.
Bytes devPhoto() {
    // Looks for one fixed file in the fetched corpus; the developer photos are not part of the
    // source tree.
    for (const auto &photo : fixtures::devPhotos())
        if (photo.filename() == "opencv-doc--plant.jpg")
            return fixtures::readFile(photo);
    // Records a non-fatal failure and returns empty bytes, so the test that called it goes on with
    // an empty picture and fails its own checks.
    ADD_FAILURE() << "the developer photos are fetched by Tools/fetch-corpus dev";
    return {};
}

class MotionPhotoOfADevPhoto : public testing::TestWithParam<DevPhotoCase> {};

TEST_P(MotionPhotoOfADevPhoto, ShrinksThePictureAndKeepsTheVideoByteForByte) {
    const DevPhotoCase &c = GetParam();
    const Bytes video = fixtures::clip();
    const Bytes file = fixtures::motionPhoto(devPhoto(), c.layout, video);
    ASSERT_FALSE(file.empty());
    // The plan holds output only when the file was rewritten; a copied file has none, so the
    // outcome check below also guards the size comparison.
    Compressor::Plan plan = Compressor::plan(file, *Preset::named(c.preset));
    ASSERT_TRUE(plan.output);
    EXPECT_NE(plan.result.outcome, Outcome::copied);
    if (c.outcome) {
        EXPECT_EQ(plan.result.outcome, *c.outcome);
    }
    // The lossless case must shrink too, so the repack alone has to pay for the unchanged video.
    EXPECT_LT(plan.output->size(), file.size());

    // The picture ends where the JPEG decoder stopped consuming bytes; everything after that is
    // handed to the motion-photo reader as the trailer.
    const auto pictureEnd = std::size_t(JPEGSession(*plan.output).info().bytesConsumed);
    std::optional<MotionPhoto> kept = MotionPhoto::file(*plan.output, pictureEnd);
    ASSERT_TRUE(kept) << "the output is a motion photo of a layout we recognise";
    // The kept trailer must equal the input's bytes after its own picture, so the video is carried
    // over byte for byte and not re-muxed.
    EXPECT_EQ(kept->trailer, file.suffix(std::size_t(JPEGSession(file).info().bytesConsumed)));
    EXPECT_EQ(XMP::packet(kept->picture.span()), XMP::packet(file.span()))
        << "the XMP that describes the video stays as it was";
    // Only the width is compared, because the lossy presets change pixels but must not change the
    // picture's size.
    EXPECT_EQ(fixtures::decode(kept->picture).width, fixtures::decode(file).width);

    // The skip comes after the structural checks, so those still run on machines without the
    // tools.
    if (!container::exiftoolAvailable() || !container::ffprobeAvailable())
        GTEST_SKIP() << "exiftool or ffprobe is not installed";
    // -ee makes exiftool look into embedded data, and -b writes the tag's value as raw bytes.
    const std::string extracted = container::exiftool("-b -ee -" + c.videoTag, *plan.output);
    EXPECT_EQ(extracted, std::string(video.begin(), video.end()));
    // ffprobe prints one codec_type per stream, so the extracted clip must hold exactly a video
    // stream followed by an audio stream.
    EXPECT_EQ(container::ffprobe("-v error -show_entries stream=codec_type -of csv=p=0",
                                 Bytes::copying(extracted)),
              "video\naudio\n");
}

// Three layouts crossed with three presets gives nine cases; only "compact" leaves the outcome
// open.
std::vector<DevPhotoCase> devPhotoCases() {
    struct LayoutName {
        Layout layout;
        const char *name;
        const char *videoTag;
    };
    std::vector<DevPhotoCase> cases;
    for (auto [layout, name, tag] :
         {LayoutName{Layout::containerDirectory, "MotionPhoto", "EmbeddedVideo"},
          LayoutName{Layout::microVideo, "MicroVideo", "EmbeddedVideo"},
          LayoutName{Layout::samsungTrailer, "SamsungTrailer", "EmbeddedVideoFile"}})
        for (auto [preset, outcome] :
             {std::pair<const char *, std::optional<Outcome>>{"compact", std::nullopt},
              {"balanced", Outcome::flenned},
              {"lossless", Outcome::lossless}})
            cases.push_back({name, layout, preset, outcome, tag});
    return cases;
}

// Test names join the layout name and the preset, for example MicroVideo_balanced.
INSTANTIATE_TEST_SUITE_P(Layouts, MotionPhotoOfADevPhoto, testing::ValuesIn(devPhotoCases()),
                         [](const auto &info) {
                             return std::string(info.param.name) + "_" + info.param.preset;
                         });

} // namespace
} // namespace flenn
