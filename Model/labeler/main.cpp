// flenn-label PHOTO: one JSON line with the photo's measurements and its training label, the
// largest matched scale whose full-picture rewrite still scores at least the compact floor
// against the photo, found by bisection in ln(scale) with the product's own writer and checker.
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "FlennCore/Codec/Bytes.h"
#include "FlennCore/Codec/JPEGSession.h"
#include "FlennCore/Compression/Metric.h"
#include "FlennCore/Compression/Preset.h"
#include "FlennCore/Compression/ReferenceTableMode.h"
#include "FlennCore/Platform/Files.h"

namespace {

using flenn::Bytes;
using flenn::JPEGSession;
using flenn::RequantSettings;
using nlohmann::json;

constexpr double lowestScale = 0.02, highestScale = 3;
constexpr int bisections = 8;

struct Probe {
    double scale;
    Bytes data;
    double score;
};

json labelled(const std::filesystem::path &photo) {
    const double floor = flenn::Preset::compact().floor;
    Bytes source = flenn::Files::readWholeFile(photo);
    JPEGSession session(source);
    const auto &info = session.info();
    flenn::Measurements measured = session.measure();

    json record;
    record["file"] = photo.filename().string();
    record["bytes"] = source.size();
    record["width"] = info.width;
    record["height"] = info.height;
    record["components"] = info.components;
    record["progressive"] = info.isProgressive;
    record["simple"] = info.isSimple;
    record["marker_bytes"] = info.markerBytes;
    record["primary_bytes"] = info.bytesConsumed;
    record["features"] = measured.features;
    record["estimated_bits"] = measured.estimatedBits;
    record["source_bits"] = measured.sourceBits;
    record["floor"] = floor;

    std::vector<Probe> probes;
    auto probe = [&](double scale) -> const Probe & {
        Bytes written = session.write(RequantSettings::matched(scale), JPEGSession::Markers::all);
        probes.push_back({scale, written, flenn::Metric::score(source, written)});
        return probes.back();
    };

    // Scores fall as the scale grows; the bracket [low, high] keeps a passing low end.
    double low = std::log(lowestScale), high = std::log(highestScale);
    std::optional<Probe> best;
    for (int i = 0; i < bisections; i++) {
        double middle = 0.5 * (low + high);
        const Probe &p = probe(std::exp(middle));
        if (p.score >= floor) {
            low = middle;
            best = p;
        } else {
            high = middle;
        }
    }
    std::string regime = "floor";
    if (!best) {
        const Probe &p = probe(lowestScale);
        best = p;
        if (p.score < floor)
            regime = "below"; // not even the finest matched tables reach the floor
    } else if (high == std::log(highestScale)) {
        const Probe &p = probe(highestScale);
        if (p.score >= floor) {
            best = p;
            regime = "beyond";
        }
    }

    json list = json::array();
    for (const Probe &p : probes)
        list.push_back({p.scale, p.data.size(), p.score});
    record["probes"] = list;
    record["regime"] = regime;
    record["scale"] = best->scale;
    record["label_bytes"] = best->data.size();
    record["label_bits"] = double(std::int64_t(best->data.size()) - info.markerBytes) * 8;
    record["label_score"] = best->score;

    // What the guard would see at that scale: the tile sample against its lossless twin.
    flenn::Compressor::GuardSample guard = flenn::Compressor::guardSample(session);
    Bytes sample = session.write(RequantSettings::matched(best->scale),
                                 JPEGSession::Markers::colorProfileOnly, guard.layout);
    record["sample_score"] = flenn::Metric::score(guard.reference, sample);
    record["sample_whole"] = !guard.layout.has_value();
    return record;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: flenn-label PHOTO\n");
        return 2;
    }
    std::filesystem::path photo = argv[1];
    json record;
    try {
        record = labelled(photo);
    } catch (const std::exception &error) {
        record = json{{"file", photo.filename().string()}, {"error", error.what()}};
    }
    std::printf("%s\n", record.dump().c_str());
    return record.contains("error") ? 1 : 0;
}
