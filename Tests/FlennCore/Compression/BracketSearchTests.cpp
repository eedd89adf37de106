#include <gtest/gtest.h>

#include <map>

#include "FlennCore/Compression/BracketSearch.h"
#include "FlennCore/Compression/LossySearch.h"

namespace flenn::Compressor {
namespace {

// A fake checker: scores and byte counts per step, and the steps in the order they were asked.
struct FakeChecker {
    std::function<Measurement(int)> curve;
    std::vector<int> asked;

    std::function<Measurement(int)> measure() {
        return [this](int step) {
            asked.push_back(step);
            return curve(step);
        };
    }
};

// Quality falls and size shrinks steadily with the step.
Measurement smooth(int step) {
    return {100 - 0.2 * step, 1000000 - 4000 * std::int64_t(step)};
}

TEST(BracketSearch, ExpandsByHalfWhileEveryStepPasses) {
    FakeChecker checker{[](int step) {
                            return Measurement{99, 1000000 - 1000 * std::int64_t(step)};
                        },
                        {}};
    EXPECT_EQ(bracketSearch(90, checker.measure(), 1000000, startStep(90)), 180);
    EXPECT_EQ(checker.asked, (std::vector<int>{30, 45, 67, 100, 150, 180}));
}

TEST(BracketSearch, InterpolatesAfterAFailingStartStep) {
    std::map<int, Measurement> table = {{40, {80, 500000}}, {33, {88, 600000}}, {34, {86, 590000}}};
    FakeChecker checker{[&](int step) { return table.at(step); }, {}};
    // Between step 20 (score 100) and 40 (80): 20 + round(13 / 20 × 20) = 33; then
    // 33 + round(1 / 8 × 7) = 34, which fails and closes the bracket.
    EXPECT_EQ(bracketSearch(87, checker.measure(), 1000000, startStep(87)), 33);
    EXPECT_EQ(checker.asked, (std::vector<int>{40, 33, 34}));
}

TEST(BracketSearch, StopsWhenTheBracketCannotChangeTheSizeByMuch) {
    // The failing start step is within 1.5 % of the reference: nothing to gain, nothing passes.
    FakeChecker checker{[](int) { return Measurement{50, 990000}; }, {}};
    EXPECT_EQ(bracketSearch(87, checker.measure(), 1000000, 40), 20);
    EXPECT_EQ(checker.asked, (std::vector<int>{40}));

    // Later in the search: 60 passes at 500,000 bytes, 90 fails at 495,000 bytes.
    std::map<int, Measurement> table = {{40, {95, 600000}}, {60, {92, 500000}}, {90, {80, 495000}}};
    FakeChecker narrowing{[&](int step) { return table.at(step); }, {}};
    EXPECT_EQ(bracketSearch(90, narrowing.measure(), 1000000, 40), 60);
    EXPECT_EQ(narrowing.asked, (std::vector<int>{40, 60, 90}));
}

TEST(BracketSearch, ANearBracketEndsSoonerOnceAStepPassed) {
    // 60 passes at 500,000 bytes, 90 fails at 460,000: 8 % apart, near enough at 10 %.
    std::map<int, Measurement> table = {{40, {95, 600000}}, {60, {92, 500000}}, {90, {80, 460000}}};
    FakeChecker near{[&](int step) { return table.at(step); }, {}};
    EXPECT_EQ(bracketSearch(90, near.measure(), 1000000, 40, 0.10), 60);
    EXPECT_EQ(near.asked, (std::vector<int>{40, 60, 90}));

    // Before any step passed, only what a close bracket would end on ends it: the start step
    // fails 8 % below the photo's bytes, and the steps between are still tried.
    FakeChecker none{[](int step) { return Measurement{step < 30 ? 91.0 : 85.0, 920000}; }, {}};
    EXPECT_GT(bracketSearch(90, none.measure(), 1000000, 40, 0.10), 20);
}

TEST(BracketSearch, AimsAfterAChangeOfOutcomeAndBisectsAfterARepeat) {
    std::map<int, Measurement> table = {{40, {80, 500000}},
                                        {33, {95, 700000}},
                                        {37, {99, 650000}},
                                        {38, {88, 640000}},
                                        {39, {86, 630000}}};
    FakeChecker checker{[&](int step) { return table.at(step); }, {}};
    // 33 passes after a failure: aim at 33 + round(8 / 15 × 7) = 37. 37 passes again: the
    // midpoint 38 follows, not the interpolated 39.
    EXPECT_EQ(bracketSearch(87, checker.measure(), 1000000, 40), 38);
    EXPECT_EQ(checker.asked, (std::vector<int>{40, 33, 37, 38, 39}));
}

TEST(BracketSearch, ClosesOnTheLastPassingStepOfASmoothCurve) {
    FakeChecker checker{smooth, {}};
    // 60 passes, 90 fails, then 60 + round(3 / 6 × 30) = 75 passes and 76 fails.
    EXPECT_EQ(bracketSearch(85, checker.measure(), 1000000, 60), 75);
    EXPECT_EQ(checker.asked, (std::vector<int>{60, 90, 75, 76}));
}

TEST(BracketSearch, StartStepsFollowTheFloor) {
    EXPECT_EQ(startStep(80), 60);
    EXPECT_EQ(startStep(81), 40);
    EXPECT_EQ(startStep(87), 40);
    EXPECT_EQ(startStep(88), 40);
    EXPECT_EQ(startStep(88.5), 30);
    EXPECT_EQ(startStep(90), 30);
}

struct RefinementCase {
    const char *name;
    Probe pass, fail;
    std::optional<int> expected;
};

void PrintTo(const RefinementCase &c, std::ostream *out) {
    *out << c.name;
}

class Refinement : public testing::TestWithParam<RefinementCase> {};

TEST_P(Refinement, AimsJustAboveTheFloorWhileThatSavesEnough) {
    const RefinementCase &c = GetParam();
    EXPECT_EQ(refinedScale(87, c.pass, c.fail), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Brackets, Refinement,
    testing::Values(
        // 200 + (88.5 − 87.15) / 3 × 50 = 222.5, rounded away from zero; saves 4,600 bytes.
        RefinementCase{"Aimed", {200, {88.5, 100000}}, {250, {85.5, 90000}}, 223},
        RefinementCase{"PassCloseToTheFloor", {200, {87.3, 100000}}, {250, {85.5, 90000}}, {}},
        RefinementCase{"NoScaleBetween", {200, {89, 100000}}, {201, {85.5, 90000}}, {}},
        // The aimed scale would save 230 bytes, less than 0.5 % of 100,000.
        RefinementCase{"TooLittleToGain", {200, {88.5, 100000}}, {250, {85.5, 99500}}, {}},
        RefinementCase{"KeptInsideTheBracket", {200, {95, 100000}}, {202, {86.9, 90000}}, 201}),
    [](const auto &info) { return std::string(info.param.name); });

struct VariantCase {
    const char *name;
    Probe variant;
    std::optional<Probe> fail;
    std::optional<int> expected;
};

void PrintTo(const VariantCase &c, std::ostream *out) {
    *out << c.name;
}

class VariantBelow : public testing::TestWithParam<VariantCase> {};

// The kept writes passed at scale 300 with 88 and failed at 350 with 86: 0.04 points and 200
// bytes a scale.
TEST_P(VariantBelow, LowersByThePointsItLacksAtTheKeptSlope) {
    const VariantCase &c = GetParam();
    EXPECT_EQ(variantScaleBelow(87, Probe{300, {88, 100000}}, c.fail, c.variant), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Scales, VariantBelow,
    testing::Values(
        // Lacks 87.15 − 86.5 = 0.65 points: 16.25 scales, 17 below, where 95,000 grows to about
        // 98,400.
        VariantCase{"Aimed", {300, {86.5, 95000}}, Probe{350, {86, 90000}}, 283},
        // 17 scales below, 97,000 grows to about 100,400: no smaller than the pass.
        VariantCase{"NotSmallerThanThePass", {300, {86.5, 97000}}, Probe{350, {86, 90000}}, {}},
        // Lacks 1.65 points: 42 below, past a tenth of 300.
        VariantCase{"TooFarBelow", {300, {85.5, 95000}}, Probe{350, {86, 90000}}, {}},
        VariantCase{"NoFailureAbove", {300, {86.5, 95000}}, {}, {}},
        VariantCase{"FlatKeptScores", {300, {86.5, 95000}}, Probe{350, {88, 90000}}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// λ at a passing scale (in Probe::scale): grown with the margin until a λ fails, then aimed like
// a scale.
TEST(RateRefinement, GrowsWithTheMarginUntilAFailureThenAimsBetween) {
    struct Case {
        const char *name;
        Probe pass;
        std::optional<Probe> fail;
        std::optional<int> expected;
        std::optional<Probe> lowerPass = std::nullopt;
    };
    const Case cases[] = {
        {"far above the floor: at most threefold", {8, {94.76, 894465}}, {}, 24},
        // The score fell 1.5 points as λ doubled: 2.16 points per e-fold, so
        // 20 × e^((1.5 − 0.15) / 2.16) = 37.3.
        {"the response seen", {20, {91.5, 700000}}, {}, 37, Probe{10, {93.0, 800000}}},
        {"no response: threefold", {10, {90.78, 437076}}, {}, 30, Probe{8, {90.78, 437027}}},
        // 24 × e^((1.5 − 0.15) / 3) = 37.6.
        {"passed again", {24, {91.5, 700000}}, {}, 38},
        // 8 × e^((0.96 − 0.15) / 3) = 10.5; at least a quarter more.
        {"a little above the floor", {8, {90.96, 650987}}, {}, 10},
        {"a quarter more is at least one more", {3, {90.5, 650987}}, {}, 4},
        {"growth stops at the largest", {400, {93.5, 500000}}, {}, 1000},
        {"largest already", {1000, {91, 500000}}, {}, {}},
        {"close to the floor", {8, {90.25, 894465}}, {}, {}},
        // 8 + (94.76 − 90.15) / (94.76 − 89.11) × 22 = 25.95.
        {"aimed", {8, {94.76, 894465}}, Probe{30, {89.11, 584683}}, 26},
        {"nothing between", {8, {94.76, 894465}}, Probe{9, {89.11, 584683}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refinedLambda(90, c.pass, c.fail, c.lowerPass), c.expected);
    }
}

TEST(SearchSampleLayout, SpreadsAboutOneTilePerMegapixelOverThePhotosShape) {
    struct Case {
        std::int64_t width, height;
        int columns, rows;
    };
    for (Case c : {Case{6000, 4000, 6, 3},    // 22 tiles wanted, 18 taken
                   Case{4000, 2000, 4, 1},    // exactly 8 megapixels: 7 tiles wanted
                   Case{3000, 4000, 3, 3},    // portrait
                   Case{20000, 1000, 19, 1},  // panorama: one row
                   Case{40000, 400, 39, 1},   // more columns than tiles wanted stay one row
                   Case{8000, 8000, 5, 4}}) { // at most 24 tiles
        TileSample layout = searchSampleLayout(c.width, c.height);
        EXPECT_EQ(layout, (TileSample{c.columns, c.rows, 512})) << c.width << " x " << c.height;
    }
}

} // namespace
} // namespace flenn::Compressor
