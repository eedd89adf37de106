#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "CoefficientJPEG.h"
#include "EngineSupport.h"
#include "Fixtures.h"
#include "internal.h"
#include "trellis.h"

namespace flenn {
namespace {

// Values in zigzag order: zigzag index → coefficient. Steps 2 → 5 unless a case says otherwise
// (ratio 0.4), so a source value of 6 is 2.4 new steps (level 2), 3 is 1.2 (level 1), 2 is 0.8
// (level 1), 1 is 0.4 (level 0).
using ZigzagValues = std::map<int, int>;

struct ChoiceCase {
    const char *name;
    double lambda;
    ZigzagValues in;
    ZigzagValues expected;
    std::uint16_t sourceStep = 2, targetStep = 5;
};

void PrintTo(const ChoiceCase &c, std::ostream *out) {
    *out << c.name;
}

class Choice : public testing::TestWithParam<ChoiceCase> {};

// Every AC symbol costs 3 bits; with the value's own bits, a value of level 1 costs 4 and one of
// level 2 costs 5.
TEST_P(Choice, TakesTheLeastBitsPlusLambdaTimesSquaredError) {
    const ChoiceCase &c = GetParam();
    std::uint16_t source[64], target[64];
    std::fill(std::begin(source), std::end(source), c.sourceStep);
    std::fill(std::begin(target), std::end(target), c.targetStep);
    flenn_map map;
    flenn_map_build(&map, source, target, 0.0, -1.0);
    flenn_trellis trellis;
    flenn_trellis_init(&trellis, c.lambda);
    std::fill(std::begin(trellis.bits[1]), std::end(trellis.bits[1]), 3.0f);

    JCOEF in[64] = {}, out[64];
    in[0] = 40; // DC: plainly rounded whatever λ
    for (auto [z, value] : c.in)
        in[flenn_zigzag[z]] = JCOEF(value);
    flenn_trellis_block(&trellis, 1, &map, in, out);

    EXPECT_EQ(out[0], std::lrint(40.0 * c.sourceStep / c.targetStep));
    ZigzagValues chosen;
    for (int z = 1; z < 64; z++)
        if (out[flenn_zigzag[z]] != 0)
            chosen[z] = out[flenn_zigzag[z]];
    EXPECT_EQ(chosen, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, Choice,
    testing::Values(
        ChoiceCase{"LambdaZeroRoundsPlainly", 0, {{1, 6}, {5, 2}, {9, 1}}, {{1, 2}, {5, 1}}},
        // The 1.2 at the end: keeping it costs 0.04 + 4λ, dropping it 1.44 (the end-of-block
        // is coded either way).
        ChoiceCase{"CheapTrailingOneIsKept", 0.3, {{1, 6}, {10, 3}}, {{1, 2}, {10, 1}}},
        ChoiceCase{"DearTrailingOneEndsTheBlockEarlier", 0.5, {{1, 6}, {10, 3}}, {{1, 2}}},
        // 2.4 at level 1 instead of 2 saves one bit for 1.8 of error; never dropped to 0.
        ChoiceCase{"LevelTwoFallsOneLevelAtMost", 5, {{1, 6}}, {{1, 1}}},
        ChoiceCase{"LevelTwoKeptWhileBitsAreCheap", 0.5, {{1, 6}}, {{1, 2}}},
        ChoiceCase{"SignIsKept", 5, {{1, -6}}, {{1, -1}}},
        // Zeroing the 1.2 between two 2.4s saves its symbol and bit (4 bits) for 1.4 of error.
        ChoiceCase{
            "OneBetweenLargerValuesMergesTheRuns", 0.5, {{1, 6}, {2, 3}, {3, 6}}, {{1, 2}, {3, 2}}},
        // Last at 63 needs no end-of-block, but its run of 62 costs three zero-run symbols.
        ChoiceCase{"ValueAt63KeptWhenBitsAreCheap", 0.1, {{63, 3}}, {{63, 1}}},
        ChoiceCase{"ValueAt63DroppedForTheLongRun", 0.2, {{63, 3}}, {}},
        // 147 × 1 / 98 is a tie, 1.5, which a product in floating point puts just below: rounded
        // half up it is level 2, so however dear the bits it falls to 1, never to 0.
        ChoiceCase{"TieOfOneAndAHalfStepsIsNeverZeroed", 5, {{1, 147}}, {{1, 1}}, 1, 98}),
    [](const auto &info) { return std::string(info.param.name); });

// A write with the choice on: decodes, stays within one level of the plain write with the sign
// kept, keeps every DC, and is smaller. (Scale 250: ties of rounding occur, where the choice
// starts from the level above.)
TEST(ChosenWrite, StaysWithinOneLevelOfPlainRoundingAndIsSmaller) {
    Bytes source = fixtures::jpeg({.width = 96, .height = 64, .quality = 95});
    engine::Session session(source);
    flenn_settings plain = engine::losslessSettings();
    plain.luma = plain.chroma = 250;
    flenn_settings chosen = plain;
    chosen.rdo_lambda = 60;
    Bytes plainBytes = session.write(plain), chosenBytes = session.write(chosen);
    EXPECT_LT(chosenBytes.size(), plainBytes.size());
    engine::Opened reopened = engine::open(chosenBytes); // fails on any warning of the library
    EXPECT_NE(reopened.session, nullptr) << reopened.message;

    int changed = 0;
    for (int component = 0; component < 3; component++) {
        auto a = fixtures::readCoefficients(plainBytes, component);
        auto b = fixtures::readCoefficients(chosenBytes, component);
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t row = 0; row < a.size(); row++)
            for (std::size_t column = 0; column < a[row].size(); column++)
                for (int k = 0; k < 64; k++) {
                    int p = a[row][column][k], c = b[row][column][k];
                    if (k == 0) {
                        EXPECT_EQ(c, p);
                    }
                    EXPECT_LE(std::abs(p - c), 1);
                    EXPECT_GE(c * p, 0);
                    changed += c != p;
                }
    }
    EXPECT_GT(changed, 0);
}

// At unchanged steps the choice alone still makes a lossy write.
TEST(ChosenWrite, ChoosesEvenWhereTheStepsStay) {
    Bytes source = fixtures::jpeg({.width = 64, .height = 48, .quality = 90});
    engine::Session session(source);
    flenn_settings settings = engine::losslessSettings();
    settings.rdo_lambda = 300;
    EXPECT_LT(session.write(settings).size(), session.write(engine::losslessSettings()).size());
}

} // namespace
} // namespace flenn
