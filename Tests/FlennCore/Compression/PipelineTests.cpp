/*
 * Checks Compressor::plan, which takes a JPEG's bytes and a Preset and returns a Plan: an optional
 * output plus a result with the outcome, the sizes before and after, a score, the settings and an
 * optional note. Sources come from the fixtures' JPEG writer. Each test expects one of two things:
 * a lossless repack whose decoded pixels match the source, or a copy with no output and a note
 * saying why. Padding after the picture is dropped from the output but counted in the size before,
 * and the threshold tests use this to set the saving to the exact byte. Text that is not a JPEG is
 * expected to throw a CodecError.
 */
#include <gtest/gtest.h>

#include <jpeglib.h>

#include "Fixtures.h"
#include "FlennCore/CodecError.h"
#include "FlennCore/Compression/Pipeline.h"
#include "FlennCore/Sentences.h"

namespace flenn {
namespace {

using fixtures::Color;

// A camera-like file: standard Huffman tables leave room for a repack.
Bytes cameraLike(int width = 320, int height = 240) {
    // Unlike the fixtures below that must already be optimal, this one passes no optimized flag,
    // and the repack test expects it to shrink.
    return fixtures::jpeg({.width = width, .height = height, .quality = 92});
}

// Appends count copies of byte after the JPEG. A plan is expected to drop such padding from its
// output while still counting it in result.before.
Bytes padded(const Bytes &jpeg, std::size_t count, std::uint8_t byte = 0x00) {
    return fixtures::concatenated({jpeg, Bytes(std::vector<std::uint8_t>(count, byte))});
}

TEST(Plan, RepacksACameraLikeFileLosslessly) {
    Bytes source = cameraLike();
    Compressor::Plan plan = Compressor::plan(source, Preset::lossless());
    // ASSERT rather than EXPECT, because the lines below dereference the output.
    ASSERT_TRUE(plan.output);
    EXPECT_EQ(plan.result.outcome, Outcome::lossless);
    EXPECT_EQ(plan.result.before, std::int64_t(source.size()));
    EXPECT_EQ(plan.result.after, std::int64_t(plan.output->size()));
    EXPECT_LT(plan.result.after, plan.result.before);
    // A lossless repack keeps the score at 100 and reports the lossless settings with no note.
    EXPECT_EQ(plan.result.score, 100);
    EXPECT_EQ(plan.result.settings, RequantSettings::lossless);
    EXPECT_FALSE(plan.result.note);
    // Pixels are compared, not bytes: the output bytes must differ because they are fewer, so
    // equal decodes are what show the repack lost nothing.
    EXPECT_EQ(fixtures::decode(*plan.output), fixtures::decode(source));
}

// One source the plan must leave untouched, with the note its result should carry. An empty note
// means the result carries none, because the test compares value_or("").
struct CopyCase {
    const char *name;
    Bytes source;
    std::string_view note;
    bool beforeTheLossyStep = true; // copied whatever the preset; else under "lossless"
};

// Lets gtest name a failing case by its name instead of printing the source bytes.
void PrintTo(const CopyCase &c, std::ostream *out) {
    *out << c.name;
}

class PlanCopies : public testing::TestWithParam<CopyCase> {};

TEST_P(PlanCopies, LeavesTheBytesWithItsNote) {
    const CopyCase &c = GetParam();
    for (const Preset &preset : Preset::all()) {
        // A case marked false is checked only under the lossless preset. The other presets are not
        // tested for it.
        if (!c.beforeTheLossyStep && !preset.isLossless())
            continue;
        Compressor::Plan plan = Compressor::plan(c.source, preset);
        EXPECT_FALSE(plan.output) << preset.id;
        EXPECT_EQ(plan.result.outcome, Outcome::copied);
        EXPECT_EQ(plan.result.before, std::int64_t(c.source.size()));
        EXPECT_EQ(plan.result.after, plan.result.before);
        EXPECT_EQ(plan.result.score, 100);
        // A copy reports no settings, and its after equals its before, so the saving is zero.
        EXPECT_FALSE(plan.result.settings);
        EXPECT_EQ(plan.result.note.value_or(""), c.note) << preset.id;
    }
}

// The last argument names each instantiated test after its case, so failures read as
// Sources/PlanCopies.../CMYK and so on.
INSTANTIATE_TEST_SUITE_P(
    Sources, PlanCopies,
    testing::Values(
        CopyCase{"CMYK", fixtures::jpeg({.color = Color::cmyk, .optimized = false}),
                 Sentences::otherColorFormat},
        CopyCase{"AdobeRGB", fixtures::jpeg({.color = Color::rgb}), Sentences::otherColorFormat},
        CopyCase{"ExtraData",
                 fixtures::concatenated({cameraLike(), Bytes::copying("\0\xFFtrailer", 9)}),
                 Sentences::extraDataAfterPicture},
        // Already optimal: a repack gains nothing, so the photo stays.
        CopyCase{"AlreadyOptimal", fixtures::jpeg({.width = 64, .height = 64, .optimized = true}),
                 "", false},
        CopyCase{"OwnOutput",
                 fixtures::jpeg({.width = 64,
                                 .height = 64,
                                 .optimized = true,
                                 .segments = {{JPEG_COM, "Flenned"}}}),
                 Sentences::alreadyOptimized}),
    [](const auto &info) { return std::string(info.param.name); });

// Both padding bytes are tried: a run of zeros and a run of 0xFF after the picture's end.
TEST(Plan, DropsZeroAndFFPaddingAfterThePicture) {
    Bytes photo = cameraLike();
    for (std::uint8_t byte : {0x00, 0xFF}) {
        Bytes source = padded(photo, 5000, byte);
        Compressor::Plan plan = Compressor::plan(source, Preset::lossless());
        ASSERT_TRUE(plan.output);
        // The size before includes the 5000 padding bytes, so the padding counts as saved.
        EXPECT_EQ(plan.result.before, std::int64_t(source.size()));
        // Planning the bare photo must give byte-identical output, which shows nothing of the
        // padding reaches the written file.
        EXPECT_EQ(Compressor::plan(photo, Preset::lossless()).output, plan.output)
            << "padding dropped";
    }
}

// Unlike OwnOutput above, this file with the same comment segment is not optimized, so it still
// shrinks. Every preset is expected to repack it losslessly, and the note still says it was
// already optimized.
TEST(Plan, RepacksAnOwnOutputWithItsNote) {
    Bytes source =
        fixtures::jpeg({.width = 320, .height = 240, .segments = {{JPEG_COM, "Flenned"}}});
    for (const Preset &preset : Preset::all()) {
        Compressor::Plan plan = Compressor::plan(source, preset);
        ASSERT_TRUE(plan.output) << preset.id;
        EXPECT_EQ(plan.result.outcome, Outcome::lossless);
        EXPECT_EQ(plan.result.note, std::string(Sentences::alreadyOptimized));
    }
}

// Padding is dropped from the output, so it counts as saved bytes: it tunes the saving exactly.
std::int64_t repackSize(const Bytes &photo) {
    // Returns -1 when the plan copies. The callers pad generously, so a repack is expected there.
    Compressor::Plan plan = Compressor::plan(photo, Preset::lossless());
    return plan.output ? std::int64_t(plan.output->size()) : -1;
}

TEST(Plan, RepackMustSaveAtLeast1024BytesOfASmallFile) {
    Bytes photo = fixtures::jpeg({.width = 48, .height = 48, .quality = 80, .optimized = true});
    // gain is what re-encoding alone saves, and it may be negative. The 4096 padding bytes only
    // make the repack pass the threshold so that its output size can be read.
    std::int64_t gain = std::int64_t(photo.size()) - repackSize(padded(photo, 4096));
    // This also keeps the padding counts below positive: 1023 - gain must exceed zero.
    ASSERT_LT(gain, 1023) << "the fixture must need padding to pay";
    Compressor::Plan short1 =
        Compressor::plan(padded(photo, std::size_t(1023 - gain)), Preset::lossless());
    EXPECT_EQ(short1.result.outcome, Outcome::copied);
    Compressor::Plan enough =
        Compressor::plan(padded(photo, std::size_t(1024 - gain)), Preset::lossless());
    EXPECT_EQ(enough.result.outcome, Outcome::lossless);
    // The boundary is inclusive: a saving of exactly 1024 bytes is enough.
    EXPECT_EQ(enough.result.before - enough.result.after, 1024);
}

TEST(Plan, RepackOfALargeFileMustSaveOnePercent) {
    Bytes photo = fixtures::jpeg({.width = 640, .height = 480, .quality = 97, .optimized = true});
    const auto n = std::int64_t(photo.size());
    // One percent of 110000 is 1100, so at this size the percent rule, not the 1024-byte rule,
    // sets the boundary.
    ASSERT_GT(n, 110000) << "the fixture must be large enough for the one-percent rule";
    std::int64_t gain = n - repackSize(padded(photo, 200000));
    // The least padding p with 100 × (gain + p) >= n + p, that is a saving of one percent.
    std::int64_t p = 0;
    // Each padding byte adds one to both the saving and the size. For example, with n = 120000 and
    // gain = 500, p = 707 gives 120700 < 120707, and p = 708 gives 120800 >= 120708, so p = 708.
    while (100 * (gain + p) < n + p)
        p++;
    // This makes sure the copy at p - 1 is caused by the percent rule alone. In the example, gain
    // + p - 1 = 1207.
    ASSERT_GE(gain + p - 1, 1024) << "one byte less must still pass the 1,024-byte rule";
    EXPECT_EQ(
        Compressor::plan(padded(photo, std::size_t(p - 1)), Preset::lossless()).result.outcome,
        Outcome::copied);
    EXPECT_EQ(Compressor::plan(padded(photo, std::size_t(p)), Preset::lossless()).result.outcome,
              Outcome::lossless);
}

TEST(Plan, UnreadableFilesFailWithTheSessionsSentence) {
    try {
        // Compact is a lossy preset, so the file's bytes are read before any choice about
        // repacking.
        Compressor::plan(Bytes::copying("not a jpeg at all"), Preset::compact());
        // Reached only if plan returned instead of throwing.
        FAIL() << "a text file was planned";
    } catch (const CodecError &error) {
        // rfind at position 0 checks only that the message starts with the sentence, so any detail
        // after it is allowed.
        EXPECT_EQ(error.message().rfind("Not a JPEG file", 0), 0u) << error.message();
    }
}

} // namespace
} // namespace flenn
