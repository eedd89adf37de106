/*
 * Tests two stages of requantization: flenn_derive_table turns settings and a source quantization
 * table into a target table, and flenn_map_build followed by flenn_map_apply moves coefficients
 * from the source steps to the target steps. Each table case fills all 64 source entries with one
 * value and reads one position, so a case needs only the settings, the source step, the position
 * and the result. Each rounding case builds a map from two uniform tables, applies it to a block
 * with one nonzero coefficient, and checks that value and its negation.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "requant.h"

namespace flenn {
namespace {

// Uniform tables make a result depend only on the position and the settings, not on which entry
// was read.
std::array<std::uint16_t, 64> filled(std::uint16_t value) {
    std::array<std::uint16_t, 64> table;
    table.fill(value);
    return table;
}

// Luma and chroma get the same scale, and every other field stays zero from value-initialization;
// in the cases below 200 doubles a step (3 becomes 6) and 100 leaves it unchanged, even under
// tilt.
flenn_settings scaled(int luma, int tilt) {
    flenn_settings settings{};
    settings.luma = settings.chroma = luma;
    settings.tilt = tilt;
    return settings;
}

// One derivation case: whether the luma or chroma table is derived, the uniform source step, the
// position read and the step expected there.
struct TableCase {
    const char *name;
    flenn_settings settings;
    bool luma;
    std::uint16_t source;
    int position;
    std::uint16_t expected;
};

// Lets gtest name a failing case by its name field.
void PrintTo(const TableCase &c, std::ostream *out) {
    *out << c.name;
}

class DerivedTable : public testing::TestWithParam<TableCase> {};

TEST_P(DerivedTable, ScalesWithinOneTo255AndNeverFiner) {
    const TableCase &c = GetParam();
    auto source = filled(c.source);
    std::array<std::uint16_t, 64> table{};
    // settings.luma is passed as the scale for chroma cases too; both helpers set luma and chroma
    // equal, so the choice does not change a result.
    flenn_derive_table(&c.settings, c.luma, c.settings.luma, source.data(), table.data());
    EXPECT_EQ(table[c.position], c.expected);
}

// Asks for the standard tables scaled per mille, 500 halving them and 1000 keeping them, with the
// result never finer than the source.
flenn_settings standardPerMille(int perMille) {
    flenn_settings settings{};
    settings.luma = settings.chroma = perMille;
    settings.standard = 1;
    return settings;
}

// Without tilt, 3 × 2 = 6; 200 × 2 = 400 is held to 255; a source of 300, already above 255, is
// kept because the result is never finer than the source.
INSTANTIATE_TEST_SUITE_P(
    Rules, DerivedTable,
    testing::Values(
        TableCase{"DoubleSmallStep", scaled(200, 0), true, 3, 10, 6},
        TableCase{"DoubleCappedAt255", scaled(200, 0), true, 200, 10, 255},
        TableCase{"SourceAbove255Kept", scaled(200, 0), true, 300, 10, 300},
        // Tilt 100: DC factor 1 + 1 × 0.75, highest frequency 1 + 1 × 1.75.
        TableCase{"TiltAtDC", scaled(200, 100), true, 20, 0, 35},
        TableCase{"TiltAtHighest", scaled(200, 100), true, 20, 63, 55},
        // Tilt 200 at scale 120: q = 0.5, factor 1.1; 1.1 × 25 = 27.5 rounds to even 28.
        TableCase{"StrongTiltAtDC", scaled(120, 200), true, 25, 0, 28},
        TableCase{"TiltWithoutScaling", scaled(100, 200), true, 7, 63, 7},
        // Standard tables at 500 per mille: the luma DC entry 16 gives 8, never below the source.
        TableCase{"StandardHalf", standardPerMille(500), true, 2, 0, 8},
        TableCase{"StandardNeverFiner", standardPerMille(500), true, 12, 0, 12},
        TableCase{"StandardChroma", standardPerMille(1000), false, 1, 0, 17}),
    [](const auto &info) { return std::string(info.param.name); });

// Explicit tables replace scaling, but each entry is compared with the source on its own: entry
// 0's 4 is finer than 10 so 10 stays, entry 5's 20 is taken, and entry 6's 400 is held to 255; a
// luma flag of 0 selects the chroma table, whose 30 is taken.
TEST(DerivedTable, ExplicitTablesFinerThanTheSourceAreIgnoredPositionByPosition) {
    auto source = filled(10);
    std::array<std::uint16_t, 64> luma = filled(4), chroma = filled(30);
    luma[5] = 20;
    luma[6] = 400;
    flenn_settings settings{};
    settings.luma_table = luma.data();
    settings.chroma_table = chroma.data();
    std::array<std::uint16_t, 64> table{};
    flenn_derive_table(&settings, 1, 100, source.data(), table.data());
    EXPECT_EQ(table[0], 10);
    EXPECT_EQ(table[5], 20);
    EXPECT_EQ(table[6], 255);
    flenn_derive_table(&settings, 0, 100, source.data(), table.data());
    EXPECT_EQ(table[0], 30);
}

// Cut is −1 in the plain cases, 0 in the integer-mode cases and 1 in the cut cases; value is
// placed alone at position.
struct RoundingCase {
    const char *name;
    std::uint16_t oldStep, newStep;
    double offset, cut;
    int position;
    int value;
    int expected;
};

void PrintTo(const RoundingCase &c, std::ostream *out) {
    *out << c.name;
}

class Requantize : public testing::TestWithParam<RoundingCase> {};

// Every other input entry is zero, so only the one coefficient can affect out[position]; the
// negated run checks that rounding is symmetric.
TEST_P(Requantize, RoundsAsItsModeSays) {
    const RoundingCase &c = GetParam();
    auto source = filled(c.oldStep), target = filled(c.newStep);
    flenn_map map;
    flenn_map_build(&map, source.data(), target.data(), c.offset, c.cut);
    JCOEF in[64] = {0}, out[64];
    in[c.position] = JCOEF(c.value);
    flenn_map_apply(&map, in, out);
    EXPECT_EQ(out[c.position], c.expected);
    in[c.position] = JCOEF(-c.value);
    flenn_map_apply(&map, in, out);
    EXPECT_EQ(out[c.position], -c.expected) << "the sign is kept";
}

// Traced: 201 × 10 / 20 = 100.5 goes to 100 both under the dead zone and by ties to even; 203
// gives 101.5, which ties to even 102; in integer mode 301 gives 150.5, rounded half up to 151.
INSTANTIATE_TEST_SUITE_P(
    Rules, Requantize,
    testing::Values(
        // Ratio 0.5: a dead zone of 15 rounds 1.5 down, plain rounding gives 2 (ties to even).
        RoundingCase{"DeadZoneRoundsDown", 10, 20, 0.15, -1, 5, 3, 1},
        RoundingCase{"NoDeadZoneTiesToEven", 10, 20, 0.0, -1, 5, 3, 2},
        RoundingCase{"NoDeadZoneTieDown", 10, 20, 0.0, -1, 5, 5, 2},
        RoundingCase{"DCIgnoresDeadZone", 10, 20, 0.15, -1, 0, 3, 2},
        RoundingCase{"DCTieToEven", 10, 20, 0.15, -1, 0, 5, 2},
        // Beyond the lookup the same rules apply.
        RoundingCase{"LargeWithDeadZone", 10, 20, 0.15, -1, 9, 201, 100},
        RoundingCase{"LargeDC", 10, 20, 0.15, -1, 0, 201, 100},
        RoundingCase{"LargeNoDeadZone", 10, 20, 0.0, -1, 9, 201, 100},
        RoundingCase{"LargeTieUpToEven", 10, 20, 0.0, -1, 9, 203, 102},
        // Integer mode rounds half up: 3 × 10 / 20 = 1.5 → 2.
        RoundingCase{"IntegerHalfUp", 10, 20, 0.0, 0.0, 5, 3, 2},
        RoundingCase{"IntegerLarge", 10, 20, 0.0, 0.0, 5, 301, 151},
        // A cut zeroes AC values below (cut × L + 0.25 × (s − 1)) / s; L[1] = 11, s = 1.
        RoundingCase{"CutZeroesSmall", 1, 1, 0.0, 1.0, 1, 10, 0},
        RoundingCase{"CutKeepsLarger", 1, 1, 0.0, 1.0, 1, 11, 11},
        RoundingCase{"CutSparesDC", 1, 1, 0.0, 1.0, 0, 10, 10},
        // The widest dead zone still maps a ratio of 1 onto itself.
        RoundingCase{"MaxDeadZoneRatioOne", 7, 7, 0.45, -1, 20, 1, 1}),
    [](const auto &info) { return std::string(info.param.name); });

// identity is set only if applying the map changes no coefficient: equal tables qualify even with
// the widest dead zone, one coarser entry at position 40 does not, and a cut of 2.0 zeroes small
// AC values, so equal tables then fail too.
TEST(Requantize, MapIsIdentityOnlyWhenEveryValueStays) {
    auto source = filled(8);
    flenn_map map;
    flenn_map_build(&map, source.data(), source.data(), 0.45, -1);
    EXPECT_EQ(map.identity, 1);
    auto coarser = source;
    coarser[40] = 9;
    flenn_map_build(&map, source.data(), coarser.data(), 0.0, -1);
    EXPECT_EQ(map.identity, 0);
    flenn_map_build(&map, source.data(), source.data(), 0.0, 2.0); // thresholds above one step
    EXPECT_EQ(map.identity, 0);
}

} // namespace
} // namespace flenn
