#include "FlennCore/Compression/Preset.h"

#include <algorithm>
#include <cmath>

#include "FlennCore/Compression/ReferenceTableMode.h"

namespace flenn {

Preset::Preset(std::string id, std::string name, std::string detail, double floor,
               double minimumSaving, std::function<RequantSettings(int, double)> shape)
    : id(std::move(id)), name(std::move(name)), detail(std::move(detail)), floor(floor),
      minimumSaving(minimumSaving), shape(std::move(shape)) {}

RequantSettings Preset::standardShape(int scale, double) {
    return RequantSettings(scale, scale, 0, 15, false);
}

// A source's own tables are often the standard ones rounded to small whole steps (a step of 1
// stands for anything below 1.5), so scaling them keeps that distortion of their shape, while
// the standard shape at a coarser step spends the bits where they show.
RequantSettings Preset::fittedStandardShape(int scale, double standardFit) {
    // Tables finer than the library's quality 98 are mostly steps of 1, which fit far below what
    // the photo holds; from there the search's scales (up to 9 ×) reach the coarsest it needs.
    constexpr double finestFit = 0.04;
    double fit = std::max(standardFit, finestFit);
    int perMille = std::clamp(int(std::lround(scale * fit * 10)), 10, 9000);
    RequantSettings settings(perMille, perMille, 0, 0, true);
    settings.rdoLambda = 8;
    return settings;
}

RequantSettings Preset::halvedChroma(RequantSettings settings) {
    // Of 0.4 to 1.3, 0.6 saved the most on the developer photos (at 87 a median of 3.7 % against
    // 1.6 % on the luma's steps).
    constexpr double chromaFineness = 0.6;
    settings.halveChroma = true;
    if (settings.standard)
        settings.chroma = std::max(10, int(std::lround(settings.chroma * chromaFineness)));
    return settings;
}

const Preset &Preset::compact() {
    return all()[0];
}
const Preset &Preset::balanced() {
    return all()[1];
}
const Preset &Preset::highFidelity() {
    return all()[2];
}
const Preset &Preset::lossless() {
    return all()[3];
}

const std::vector<Preset> &Preset::all() {
    static const std::vector<Preset> presets = [] {
        Preset compact("compact", "Compact", "About half the size, with no visible change", 81,
                       0.03);
        compact.matchesOstrel = true;
        return std::vector<Preset>{
            compact,
            Preset("balanced", "Balanced", "About a quarter smaller, with a wider safety margin",
                   87, 0.03, fittedStandardShape),
            Preset("high", "High Fidelity",
                   "Very close to the original, usually a few percent smaller", 90, 0.03,
                   fittedStandardShape),
            Preset("lossless", "Lossless", "No pixels changed, a few percent smaller at most", 100,
                   0.03),
        };
    }();
    return presets;
}

std::optional<Preset> Preset::named(std::string_view id) {
    for (const Preset &preset : all())
        if (preset.id == id)
            return preset;
    return std::nullopt;
}

double Preset::requiredSaving(std::int64_t bytes) const {
    return std::max(minimumSaving * double(bytes), 1024.0);
}

double Preset::lowestFloor() const {
    return matchesOstrel ? Compressor::guardFloor() : floor;
}

} // namespace flenn
