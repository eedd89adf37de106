#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace flenn::Compressor {

// The checker's score and the byte count of one measured step.
struct Measurement {
    double score = 0;
    std::int64_t bytes = 0;
};

// Finds the highest step whose score reaches the target: expands by half while steps pass,
// then narrows the bracket, aiming by interpolation, until the bracket is closed or cannot
// change the size by more than `closeBytes` (a fraction; at most 1.5 % while no step passed).
// Step 20 passes unmeasured with score 100 and `passBytes`.
int bracketSearch(double target, const std::function<Measurement(int step)> &measure,
                  std::int64_t passBytes, int startStep, double closeBytes = 0.015);

// The first step tried for a floor.
int startStep(double floor);

// A scale measured on the way, with its score and byte count.
struct Probe {
    int scale = 0;
    Measurement measured;
};

// The scale to measure next between a passing scale and the failing one above it, aimed just
// above the floor by interpolation; none when the pass is within 0.3 of the floor, no scale lies
// between, or the aimed scale would save less than 0.5 % of the pass's bytes.
std::optional<int> refinedScale(double floor, const Probe &pass, const Probe &fail);

// The λ to try next at a passing scale (Probe::scale holding λ): between a passing λ and a larger
// failing one as `refinedScale` aims, or while none failed the passing one grown by a factor of
// 1.25 to 3 aimed at its margin above the floor (at most 1000), with the score's response to λ
// seen from the smaller passing λ before it when there is one; none when the pass is within 0.3
// of the floor.
std::optional<int> refinedLambda(double floor, const Probe &pass, const std::optional<Probe> &fail,
                                 const std::optional<Probe> &lowerPass);

// The scale at which to try a variant once more after it fell short of the floor at `variant`,
// the scale where `pass` (the kept writes' highest pass) passed: lower by the points it lacks, at
// the kept writes' slope between `pass` and `fail`, the failure above it. None without a failure,
// when that lies more than a tenth below (where the variant costs more than it saves), or when
// the kept writes' bytes per scale say it would not be smaller than `pass` there.
std::optional<int> variantScaleBelow(double floor, const Probe &pass,
                                     const std::optional<Probe> &fail, const Probe &variant);

} // namespace flenn::Compressor
