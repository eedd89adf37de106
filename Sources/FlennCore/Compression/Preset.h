#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FlennCore/Codec/RequantSettings.h"

namespace flenn {

// How far a photo may go: the lowest quality score a lossy result may have, and what it must save.
struct Preset {
    std::string id;       // stable identifier, as the command line names it
    std::string name;     // display name
    std::string detail;   // one line for the user
    double floor;         // lowest checker score of a lossy result; 100 or more: lossless only
    double minimumSaving; // fraction of the source a lossy result must save
    // Scale, and the photo's standard fit (JPEGSession::standardFit) → writer settings for the
    // lossy search.
    std::function<RequantSettings(int scale, double standardFit)> shape;
    bool matchesOstrel = false; // the reference-table mode replaces the lossy search
    // A sequential photo's lossy result may be written progressive when that is smaller (some
    // decoders and viewers treat progressive files worse, so only when the user allows it).
    bool allowsProgressive = false;

    Preset(std::string id, std::string name, std::string detail, double floor, double minimumSaving,
           std::function<RequantSettings(int, double)> shape = standardShape);

    // Scale s on the source's tables with the presets' dead zone.
    static RequantSettings standardShape(int scale, double standardFit = 1);
    // The standard tables at s percent of the photo's fit to them, or of quality 98's where the
    // photo's tables are finer (never finer than the source's own steps), each block's values
    // chosen for bits against error.
    static RequantSettings fittedStandardShape(int scale, double standardFit);

    // A shape's settings with the chroma written at 4:2:0 where it is finer, on steps finer than
    // the luma's: halving already removes much of the chroma's detail, and what is left shows.
    static RequantSettings halvedChroma(RequantSettings settings);

    static const Preset &compact();
    static const Preset &balanced();
    static const Preset &highFidelity();
    static const Preset &lossless();
    static const std::vector<Preset> &all();
    static std::optional<Preset> named(std::string_view id);

    bool isLossless() const { return floor >= 100; }

    // The fewest bytes a lossy result must save on a photo of this size: the preset's fraction,
    // and at least 1,024.
    double requiredSaving(std::int64_t bytes) const;

    // The lowest score a result of this preset can carry: its floor, or the guard floor when the
    // reference-table mode stands in for the checker-scored search.
    double lowestFloor() const;

    friend bool operator==(const Preset &a, const Preset &b) { return a.id == b.id; }
};

} // namespace flenn

template <> struct std::hash<flenn::Preset> {
    std::size_t operator()(const flenn::Preset &preset) const noexcept {
        return std::hash<std::string>{}(preset.id);
    }
};
