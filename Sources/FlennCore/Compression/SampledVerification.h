#pragma once

#include <cstdint>
#include <functional>

#include "FlennCore/Compression/BracketSearch.h"

namespace flenn::Compressor {

// What verifying a step found on a large photo's tile sample needs from the search.
struct SampledSteps {
    std::function<Measurement(int step)> full;      // a full-size write, scored; passing ones kept
    std::function<Measurement(int step)> sample;    // the sample's score and bytes at a step
    std::function<int(double target)> sampleSearch; // the highest sample step reaching a target
    std::function<bool(std::int64_t bytes)> pays;   // a full write of this size saves enough
};

// Full-size writes that verify and correct the step found on the sample, at most six. The
// sample's scores can sit some points above the whole picture's, differently at each strength,
// so every full write recalibrates the next aim from its own score; once full writes bracket
// the floor, the aim is interpolated between them. It ends at a pass within a point of the floor
// that pays, or when no step is left to try, never at a pass that cannot pay while a stronger
// step is left.
void verifySampledStep(double floor, int step, const SampledSteps &steps);

} // namespace flenn::Compressor
