/*
 * Builds the requantisation settings values and hashes them. The integer constructor sets scaled
 * tables, the table constructor sets explicit ones, and two factories set the standard-table and
 * matched modes. The hash mixes every field, tables included, so equal settings by the defaulted
 * == hash alike.
 */
#include "FlennCore/Codec/RequantSettings.h"

#include <algorithm>
#include <functional>

#include "FlennCore/Hashing.h"

namespace flenn {

RequantSettings::RequantSettings(int luma, std::optional<int> chroma, int tilt, int deadzone,
                                 bool standard)
    : luma(luma), chroma(chroma.value_or(luma)), tilt(tilt), deadzone(deadzone),
      standard(standard) {}

RequantSettings::RequantSettings(const QuantTable &luma, const std::optional<QuantTable> &chroma,
                                 int deadzone)
    : deadzone(deadzone), tables(std::vector<QuantTable>{luma, chroma.value_or(luma)}) {}

RequantSettings RequantSettings::standardTables(int perMille) {
    // Out-of-range per mille is pulled into 10 to 9000, so 5 becomes 10 and 12000 becomes 9000.
    int scale = std::clamp(perMille, 10, 9000);
    // Standard tables always get tilt 0 and deadzone 15.
    return RequantSettings(scale, scale, 0, 15, true);
}

// std::clamp would turn a NaN into a bound; NaN must reach the engine, which refuses it.
static double clampKeepingNaN(double value, double low, double high) {
    if (value < low)
        return low;
    if (value > high)
        return high;
    return value;
}

RequantSettings RequantSettings::matched(double scale, std::optional<double> chroma) {
    RequantSettings settings;
    // A NaN scale passes through unchanged, because both comparisons in clampKeepingNaN are false
    // for it.
    settings.matchedLuma = clampKeepingNaN(scale, 0.002, 8);
    // An absent chroma scale becomes 0.
    settings.matchedChroma = clampKeepingNaN(chroma.value_or(0), 0, 8);
    return settings;
}

const RequantSettings RequantSettings::lossless{};

bool RequantSettings::isLossless() const {
    // True only while every lossy setting keeps its default value.
    return matchedLuma <= 0 && !tables && !standard && luma == 100 && chroma == 100 &&
           deadzone == 0 && rdoLambda == 0 && !halveChroma;
}

} // namespace flenn

std::size_t
std::hash<flenn::RequantSettings>::operator()(const flenn::RequantSettings &s) const noexcept {
    std::size_t seed = 0;
    auto mix = [&seed](std::size_t value) { seed = flenn::hashCombined(seed, value); };
    for (int field : {s.luma, s.chroma, s.tilt, s.deadzone, s.rdoLambda, int(s.standard),
                      int(s.matchedUniform), int(s.halveChroma)})
        mix(std::hash<int>{}(field));
    for (double field : {s.matchedLuma, s.matchedChroma, s.matchedCut})
        mix(std::hash<double>{}(field));
    // Each table entry is mixed in order, luma table first.
    if (s.tables)
        for (const auto &table : *s.tables)
            for (std::uint16_t value : table)
                mix(value);
    return seed;
}
