/*
 * Holds an engine measurement record, answers size estimates from it, and frees it on destruction.
 */
#include "FlennCore/Codec/MatchedEstimator.h"

#include <cmath>

#include "FlennC/flenn.h"

namespace flenn {

MatchedEstimator::MatchedEstimator(flenn_measurements *adopted) : record_(adopted) {}

MatchedEstimator::~MatchedEstimator() {
    flenn_measurements_free(record_);
}

double MatchedEstimator::bits(double scale, std::optional<double> chroma) const {
    // An absent chroma scale is passed to the engine as 0.
    return flenn_measurements_matched_bits_at(record_, scale, chroma.value_or(0));
}

std::vector<double> MatchedEstimator::parts(double scale, std::optional<double> chroma) const {
    std::vector<double> parts(5);
    flenn_measurements_matched_parts_at(record_, parts.data(), scale, chroma.value_or(0));
    return parts;
}

double MatchedEstimator::scale(double forBits, double low, double high) const {
    // The estimate falls as the scale grows; bisect in log space.
    if (bits(low) <= forBits)
        return low;
    if (bits(high) >= forBits)
        return high;
    double lo = std::log(low), hi = std::log(high);
    // Eighteen halvings shrink the log range by a factor of 2^18. For a range of 0.1 to 10, the
    // result is within about 0.002% of the bracketed scale.
    for (int i = 0; i < 18; i++) {
        double mid = (lo + hi) / 2;
        // The estimate falls as the scale grows, so a target below the estimate at mid means a
        // larger scale, and the lower bound moves up.
        if (forBits < bits(std::exp(mid)))
            lo = mid;
        else
            hi = mid;
    }
    return std::exp((lo + hi) / 2);
}

} // namespace flenn
