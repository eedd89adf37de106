#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "FlennCore/Compression/SampledVerification.h"

namespace flenn::Compressor {
namespace {

// A large photo: the whole picture's score falls 1/8 a step from 100 at step 20 (every value
// exact in binary), so it reaches 87 up to step 124 and lies within a point of it from 117 on;
// bytes fall steadily. The sample scores `offset` above the whole picture, plus `drift` per step
// beyond 20 (the gap is not the same at every strength).
struct LargePhoto {
    double offset = 0, drift = 0;
    std::int64_t paysBelow = 1 << 30; // bytes a full write must stay under to pay
    std::vector<int> written;         // full-size steps in order

    static Measurement whole(int step) {
        return {100 - (step - 20) / 8.0, 12000000 - 40000 * std::int64_t(step)};
    }
    double sampleScore(int step) const { return whole(step).score + offset + drift * (step - 20); }

    SampledSteps steps() {
        return {[this](int step) {
                    written.push_back(step);
                    return whole(step);
                },
                [this](int step) {
                    return Measurement{sampleScore(step), 0};
                },
                [this](double target) { // the highest step whose sample reaches the target
                    int found = 20;
                    for (int step = 21; step <= 180; step++)
                        if (sampleScore(step) >= target)
                            found = step;
                    return found;
                },
                [this](std::int64_t bytes) { return bytes < paysBelow; }};
    }

    // The smallest full write that reached the floor, as the search keeps it.
    std::optional<int> kept(double floor) const {
        std::optional<int> best;
        for (int step : written)
            if (whole(step).score >= floor && (!best || step > *best))
                best = step;
        return best;
    }
};

struct VerificationCase {
    const char *name;
    double offset, drift;
    int start;
    std::int64_t paysBelow;
    std::vector<int> written;
};

void PrintTo(const VerificationCase &c, std::ostream *out) {
    *out << c.name;
}

class Verification : public testing::TestWithParam<VerificationCase> {};

TEST_P(Verification, EndsAtAPayingPassNearTheFloorWithinSixFullWrites) {
    const VerificationCase &c = GetParam();
    LargePhoto photo{c.offset, c.drift, c.paysBelow};
    verifySampledStep(87, c.start, photo.steps());
    EXPECT_EQ(photo.written, c.written);
    ASSERT_TRUE(photo.kept(87));
    Measurement kept = LargePhoto::whole(*photo.kept(87));
    EXPECT_LT(kept.bytes, c.paysBelow);
    EXPECT_LT(kept.score, 88);
}

INSTANTIATE_TEST_SUITE_P(
    LargePhotos, Verification,
    testing::Values(
        // The sample is right: the first full write lands within a point of the floor.
        VerificationCase{"SampleRight", 0, 0, 120, 1 << 30, {120}},
        // The sample scores 2.5 above the whole picture: its step (136, found for 88 on the
        // sample) fails at full size; aimed again with that gap, the next write lands on 87.
        VerificationCase{"SampleOptimistic", 2.5, 0, 136, 1 << 30, {136, 124}},
        // The gap grows with the strength (4 points at 148, 3 at 116), so the correction from the
        // first write's gap overshoots to a pass a point above the floor; the next write is
        // interpolated between that pass and the failure.
        VerificationCase{"CorrectionOvershoots", 0, 1 / 32.0, 148, 1 << 30, {148, 116, 123}},
        // Within a point of the floor but too big to pay (bytes pay from step 123 on): a stronger
        // step that still passes is tried.
        VerificationCase{"PassThatDoesNotPay", 0, 0, 118, 7100000, {118, 124}},
        // The sample scores 2.5 below: the first write passes far above the floor.
        VerificationCase{"SamplePessimistic", -2.5, 0, 96, 1 << 30, {96, 124}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Verification, StopsAfterSixFullWritesWhenNothingPasses) {
    // The whole picture fails at every step above 20.
    int writes = 0;
    SampledSteps steps{[&](int step) {
                           writes++;
                           return Measurement{80, 1000000 - std::int64_t(step)};
                       },
                       [](int) {
                           return Measurement{90, 0};
                       },
                       [](double) { return 60; }, [](std::int64_t) { return true; }};
    verifySampledStep(87, 60, steps);
    EXPECT_EQ(writes, 6);
}

} // namespace
} // namespace flenn::Compressor
