/*
 * Searches over quantisation steps, scales and λ for the coarsest setting whose checker score
 * still reaches a floor. bracketSearch drives a caller-supplied measure function, expanding and
 * then narrowing a pass/fail bracket. refinedScale, refinedLambda and variantScaleBelow each turn
 * probes already measured into the next one to try, interpolating the score linearly between a
 * pass and a fail. They share closeEnough and aimAbove.
 */
#include "FlennCore/Compression/BracketSearch.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace flenn::Compressor {

namespace {

constexpr double closeEnough = 0.3; // above the floor: a pass there ends the refinement
constexpr double aimAbove = 0.15;   // where a refinement aims, above the floor

} // namespace

// For example, floor 85 starts at step 40.
int startStep(double floor) {
    if (floor <= 80)
        return 60;
    if (floor <= 88)
        return 40;
    return 30;
}

int bracketSearch(double target, const std::function<Measurement(int)> &measure,
                  std::int64_t passBytes, int startStep, double closeBytes) {
    // Step 20 stands as the initial pass with score 100; failStep 0 means no step has failed yet.
    int passStep = 20, failStep = 0;
    double passScore = 100, failScore = 0;
    std::int64_t failBytes = 0;
    bool expanding = true;
    std::optional<bool> previousPassed;
    int step = startStep;
    for (;;) {
        Measurement measured = measure(step);
        bool passed = measured.score >= target;
        if (passed) {
            passStep = step;
            passScore = measured.score;
            passBytes = measured.bytes;
        } else {
            failStep = step;
            failScore = measured.score;
            failBytes = measured.bytes;
            expanding = false;
        }
        // While expanding, the upper bound 181 ends the search once step 180 passes.
        int upper = expanding ? 181 : failStep;
        if (upper - passStep < 2)
            return passStep;
        if (expanding) {
            // Each pass grows the step by half, at least by one: 40, 60, 90, 135, 180.
            step = std::min(std::max(passStep + 1, passStep * 3 / 2), 180);
            previousPassed = true;
            continue;
        }
        // Without a measured pass the bracket ends only when it cannot save what a close one would.
        double close = passStep > 20 ? closeBytes : std::min(closeBytes, 0.015);
        // failBytes is set here, since narrowing begins only after a failure. Example: passBytes
        // 1000 and failBytes 990 save 10, under 1.5 % of 15, so the search ends.
        if (double(passBytes - failBytes) < close * double(passBytes))
            return passStep;
        int mid = (passStep + failStep) / 2;
        int diff = failStep - passStep;
        int margin = 1;
        // Interpolation is used only on the first narrowing or when the outcome flips; repeated
        // outcomes fall back to halving with margin 1.
        if (!previousPassed || *previousPassed != passed) {
            margin = diff < 8 ? 1 : diff / 8;
            // For example, pass 40 at score 90, fail 60 at 80, target 85 gives mid 40 + round(0.5
            // × 20) = 50, with margin 20 / 8 = 2.
            if (failScore < target && failScore < passScore)
                mid = passStep +
                      int(std::round((passScore - target) / (passScore - failScore) * diff));
        }
        // The margin keeps the next step strictly inside the bracket, so an end is never measured
        // again.
        step = std::min(failStep - margin, std::max(passStep + margin, mid));
        previousPassed = passed;
    }
}

std::optional<int> refinedScale(double floor, const Probe &pass, const Probe &fail) {
    constexpr double smallestSaving = 0.005;
    const Measurement &p = pass.measured, &f = fail.measured;
    int width = fail.scale - pass.scale;
    if (p.score - floor <= closeEnough || width < 2)
        return std::nullopt;
    // For example, pass 100 at 86, fail 110 at 84, floor 85: 100 + (0.85 / 2) × 10 = 104.25, which
    // gives 104.
    double aimed = pass.scale + (p.score - floor - aimAbove) / (p.score - f.score) * width;
    int scale = std::clamp(int(std::lround(aimed)), pass.scale + 1, fail.scale - 1);
    // The saving is estimated as a linear share of the bracket's byte difference.
    double saving = double(p.bytes - f.bytes) * (scale - pass.scale) / width;
    if (saving < smallestSaving * double(p.bytes))
        return std::nullopt;
    return scale;
}

std::optional<int> refinedLambda(double floor, const Probe &pass, const std::optional<Probe> &fail,
                                 const std::optional<Probe> &lowerPass) {
    if (fail)
        return refinedScale(floor, pass, *fail);
    constexpr int largest = 1000;
    // The growth is aimed at the margin, from a quarter up to threefold: the score falls by the
    // points per e-fold of λ seen between the two passes, or by about 3 before (2 to 4 on the
    // developer photos). A small λ may hardly move the score at all, where it grows threefold.
    double pointsPerEFold = 3;
    // The slope is taken per e-fold of λ, at least 0.5 points, so a flat response still grows λ.
    if (lowerPass)
        pointsPerEFold = std::max(0.5, (lowerPass->measured.score - pass.measured.score) /
                                           std::log(double(pass.scale) / double(lowerPass->scale)));
    double margin = pass.measured.score - floor;
    if (margin <= closeEnough || pass.scale >= largest)
        return std::nullopt;
    // For example, margin 1.5 at 3 points per e-fold gives exp(0.45) ≈ 1.57, so λ 100 becomes 157.
    double growth = std::clamp(std::exp((margin - aimAbove) / pointsPerEFold), 1.25, 3.0);
    return std::min(largest, std::max(pass.scale + 1, int(std::lround(pass.scale * growth))));
}

std::optional<int> variantScaleBelow(double floor, const Probe &pass,
                                     const std::optional<Probe> &fail, const Probe &variant) {
    constexpr double furthestBelow = 0.9;
    // A fail scoring no lower than the pass gives no usable slope.
    if (!fail || fail->measured.score >= pass.measured.score)
        return std::nullopt;
    double pointsPerScale =
        (pass.measured.score - fail->measured.score) / double(fail->scale - pass.scale);
    double lacking = floor + aimAbove - variant.measured.score;
    // For example, with a slope of 0.2 points per scale and a variant at 100 scoring 84.5 against
    // floor 85, the variant lacks 0.65, so it is tried at 100 − 4 = 96.
    int scale = variant.scale - int(std::ceil(lacking / pointsPerScale));
    if (scale < furthestBelow * variant.scale || scale >= variant.scale)
        return std::nullopt;
    double bytesPerScale =
        double(pass.measured.bytes - fail->measured.bytes) / double(fail->scale - pass.scale);
    // The variant's bytes are projected up at the kept writes' bytes per scale.
    if (double(variant.measured.bytes) + bytesPerScale * (variant.scale - scale) >=
        double(pass.measured.bytes))
        return std::nullopt;
    return scale;
}

} // namespace flenn::Compressor
