/*
 * Copies what the engine recorded for one photo into a Measurements value: the named features and,
 * for each of 16 grid steps, the strength, the estimated size, the matched scale, the matched size
 * and its five parts. The estimator is stored last, so the record stays alive together with the
 * result.
 */
#include "FlennCore/Codec/Measurements.h"

#include "FlennC/flenn.h"

namespace flenn {

namespace {

constexpr int gridSteps = 16;
constexpr int partCount = 5;

} // namespace

Measurements Measurements::reading(std::shared_ptr<const MatchedEstimator> estimator) {
    const flenn_measurements *record = estimator->record();
    Measurements m;
    int count = flenn_measurements_count(record);
    for (int i = 0; i < count; i++)
        m.features.insert_or_assign(flenn_measurements_name(record, i),
                                    flenn_measurements_value(record, i));
    for (int i = 0; i < gridSteps; i++) {
        // Grid strengths and matched scales depend only on the step, not on the record; only the
        // bits and parts are read from it.
        m.grid.push_back(flenn_grid_strength(i));
        m.estimatedBits.push_back(flenn_measurements_estimated_bits(record, i));
        m.matchedGrid.push_back(flenn_matched_grid_scale(i));
        m.matchedBits.push_back(flenn_measurements_matched_bits(record, i));
        std::vector<double> parts;
        for (int p = 0; p < partCount; p++)
            parts.push_back(flenn_measurements_matched_part(record, i, p));
        m.matchedParts.push_back(std::move(parts));
    }
    m.lumaPixels = flenn_measurements_luma_pixels(record);
    m.sourceBits = flenn_measurements_source_bits(record);
    // The estimator moves in last, because the record pointer was read from it above.
    m.matched = std::move(estimator);
    return m;
}

} // namespace flenn
