/*
 * Checks the Preset catalogue: lookup by identifier, the four presets in order with their floors
 * and flags, and equality by identifier alone. It also checks the RequantSettings a preset shapes
 * from a scale and a photo's fit, and how halvedChroma changes them. Along the way it expects that
 * setting only rdoLambda or only halveChroma makes settings lossy, unequal to
 * RequantSettings::lossless and hashed differently. Outcome's stored names and Result::saved are
 * checked last.
 */
#include <gtest/gtest.h>

#include "FlennCore/Compression/Preset.h"
#include "FlennCore/Compression/Result.h"

namespace flenn {
namespace {

TEST(Preset, NamedFindsExactIdentifiersOnly) {
    ASSERT_TRUE(Preset::named("high"));
    EXPECT_EQ(Preset::named("high")->name, "High Fidelity");
    // Lookup is case-sensitive, and an empty identifier finds nothing.
    EXPECT_FALSE(Preset::named("High"));
    EXPECT_FALSE(Preset::named(""));
    std::vector<std::string> ids;
    for (const Preset &preset : Preset::all())
        ids.push_back(preset.id);
    // all() lists the presets in this order, from most compact to lossless.
    EXPECT_EQ(ids, (std::vector<std::string>{"compact", "balanced", "high", "lossless"}));
}

TEST(Preset, FloorsAndModes) {
    EXPECT_EQ(Preset::compact().floor, 81);
    EXPECT_TRUE(Preset::compact().matchesOstrel);
    EXPECT_EQ(Preset::balanced().floor, 87);
    EXPECT_EQ(Preset::highFidelity().floor, 90);
    EXPECT_FALSE(Preset::highFidelity().matchesOstrel);
    EXPECT_TRUE(Preset::lossless().isLossless());
    EXPECT_FALSE(Preset::highFidelity().isLossless());
    for (const Preset &preset : Preset::all())
        EXPECT_EQ(preset.minimumSaving, 0.03);
}

TEST(Preset, EqualityIsByIdentifier) {
    Preset changed = Preset::balanced();
    changed.floor = 50;
    // Only the identifier counts: a preset with a changed floor still equals the original.
    EXPECT_EQ(changed, Preset::balanced());
    EXPECT_NE(Preset::compact(), Preset::balanced());
}

TEST(Preset, StandardShapeScalesTheSourceWithTheDeadZone) {
    RequantSettings settings = Preset::standardShape(250);
    // The same scale of 250 is used for both luma and chroma, and standard is false, unlike the
    // settings that shape gives below.
    EXPECT_EQ(settings, RequantSettings(250, 250, 0, 15, false));
    EXPECT_FALSE(settings.isLossless());
}

TEST(Preset, SearchedPresetsWriteStandardTablesAtAScaleOfThePhotosFit) {
    struct Case {
        int scale;
        double fit;
        int perMille;
    };
    for (const Preset &preset : {Preset::balanced(), Preset::highFidelity()})
        for (Case c :
             {Case{100, 0.1, 100}, Case{250, 0.1, 250}, Case{135, 0.2, 270}, Case{900, 2.0, 9000},
              // Steps of 1 fit about 0.013: taken as 0.04.
              Case{200, 0.0128, 80}, Case{20, 0.0128, 10}}) {
            RequantSettings settings = preset.shape(c.scale, c.fit);
            EXPECT_TRUE(settings.standard);
            EXPECT_EQ(settings.luma, c.perMille) << c.scale << " " << c.fit;
            EXPECT_EQ(settings.chroma, c.perMille);
            EXPECT_EQ(settings.deadzone, 0);
            // A shaped setting always carries a positive rdoLambda.
            EXPECT_GT(settings.rdoLambda, 0);
        }
    // The choice alone is a lossy write, and it tells settings apart.
    RequantSettings chosen = RequantSettings::lossless;
    chosen.rdoLambda = 8;
    EXPECT_FALSE(chosen.isLossless());
    EXPECT_NE(chosen, RequantSettings::lossless);
    EXPECT_NE(std::hash<RequantSettings>{}(chosen),
              std::hash<RequantSettings>{}(RequantSettings::lossless));
}

TEST(Preset, HalvedChromaTakesFinerStandardChromaSteps) {
    // Halving leaves luma at 200 and sets the halveChroma flag, while the standard chroma scale
    // drops from 200 to 120.
    RequantSettings halved = Preset::halvedChroma(Preset::balanced().shape(200, 0.1));
    EXPECT_TRUE(halved.halveChroma);
    EXPECT_EQ(halved.luma, 200);
    EXPECT_EQ(halved.chroma, 120);
    EXPECT_EQ(Preset::halvedChroma(RequantSettings::standardTables(12)).chroma, 10);
    // A scale of the source's own tables cannot go finer than the source.
    EXPECT_EQ(Preset::halvedChroma(Preset::standardShape(150)).chroma, 150);
    // Halving alone is a lossy write, and it tells settings apart.
    RequantSettings halvedOnly = RequantSettings::lossless;
    halvedOnly.halveChroma = true;
    EXPECT_FALSE(halvedOnly.isLossless());
    EXPECT_NE(std::hash<RequantSettings>{}(halvedOnly),
              std::hash<RequantSettings>{}(RequantSettings::lossless));
}

TEST(Outcome, RawValuesRoundTrip) {
    // Raw values are the stored names. The lossless outcome is stored as "Repacked".
    EXPECT_EQ(rawValue(Outcome::copied), "Copied");
    EXPECT_EQ(rawValue(Outcome::lossless), "Repacked");
    EXPECT_EQ(rawValue(Outcome::flenned), "Flenned");
    for (Outcome outcome : {Outcome::copied, Outcome::lossless, Outcome::flenned})
        EXPECT_EQ(outcomeNamed(rawValue(outcome)), outcome);
    // outcomeNamed is case-sensitive and gives nothing for a name it does not know.
    EXPECT_FALSE(outcomeNamed("copied"));
}

TEST(Result, SavedIsTheFractionNotWritten) {
    // saved is (before - after) / before: (200 - 150) / 200 = 0.25.
    EXPECT_DOUBLE_EQ((Result{.before = 200, .after = 150}).saved(), 0.25);
    // A before of 0 gives 0 instead of a division by zero, even though after is larger.
    EXPECT_EQ((Result{.before = 0, .after = 10}).saved(), 0);
}

} // namespace
} // namespace flenn
