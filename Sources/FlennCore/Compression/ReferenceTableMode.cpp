/*
 * Builds a candidate rewrite on matched tables: the photo is measured, the model predicts its
 * entropy-coded bits, refineToTarget brings a full write near that byte count, and guardScale
 * checks a lossless tile sample against the guard floor, lowering the scale if it falls short. The
 * session serves both the full writes and the sample writes, so the sample layout chosen by
 * guardSample must be reused for every guard write.
 */
#include "FlennCore/Compression/ReferenceTableMode.h"

#include <cstdlib>

#include "FlennCore/Codec/Measurements.h"
#include "FlennCore/Compression/Debug.h"
#include "FlennCore/Compression/Metric.h"
#include "FlennCore/Compression/ReferenceTableSteps.h"
#include "FlennCore/Platform/Text.h"

namespace flenn::Compressor {

namespace {

using Markers = JPEGSession::Markers;

constexpr double lowestScale = 0.02, highestScale = 3;

std::optional<Candidate> referenceTables(JPEGSession &session, std::int64_t primarySize,
                                         const MatchedEstimator &estimator, double predictedBits,
                                         double floor, std::stop_token stop) {
    const auto markerBytes = double(session.info().markerBytes);
    auto full = [&](double scale) {
        return session.write(RequantSettings::matched(scale), Markers::all);
    };
    // The prediction excludes markers, so they are added to the target: 800,000 predicted bits and
    // 2,000 marker bytes give a target of 102,000 bytes.
    RefinedWrite best = refineToTarget(
        predictedBits * 0.125 + markerBytes, primarySize,
        estimator.scale(predictedBits, lowestScale, highestScale), full,
        [&](double bits) { return estimator.scale(bits, lowestScale, highestScale); },
        [&](double scale) { return estimator.bits(scale); });

    GuardSample guard = guardSample(session);
    std::optional<GuardedScale> guarded = guardScale(
        best.scale, floor,
        [&](double scale) {
            // Written with the same layout as the reference sample, so that the checker compares
            // like tiles.
            return session.write(RequantSettings::matched(scale), Markers::colorProfileOnly,
                                 guard.layout);
        },
        [&](const Bytes &sample, double scale) {
            double score = Metric::score(guard.reference, sample, stop);
            if (debug())
                printDebugLine(
                    {"  scale", debugNumber(scale, 4), "sample score", debugNumber(score, 2)});
            return score;
        });
    if (!guarded)
        return std::nullopt;
    // A lowered scale needs a fresh full write; otherwise the refined write is reused.
    Bytes data = guarded->lowered ? full(guarded->scale) : best.data;
    // Not clearly below an estimated near-lossless rewrite: the pipeline compares with a repack.
    bool nearRepack = 0.9 * (estimator.bits(lowestScale) / 8 + markerBytes) < double(data.size());
    return Candidate{data, guarded->score, RequantSettings::matched(guarded->scale), nearRepack};
}

} // namespace

double guardFloor(const std::optional<Predictor::Model> &model) {
    // A value that does not read as a number is ignored rather than failing.
    if (const char *text = std::getenv("FLENN_GUARD"))
        if (std::optional<double> value = Text::number(text))
            return *value;
    return model ? model->guardFloor : 72.0;
}

double guardFloor() {
    return guardFloor(Predictor::model());
}

GuardSample guardSample(JPEGSession &session) {
    TileSample layout{2, 2, 512};
    try {
        return {layout,
                session.write(RequantSettings::lossless, Markers::colorProfileOnly, layout)};
    } catch (const JPEGSession::SampleTooSmall &) {
        // Here the layout is absent, so the guard writes whole pictures as well.
        return {std::nullopt, session.write(RequantSettings::lossless, Markers::colorProfileOnly)};
    }
}

std::optional<Candidate> matchOstrel(JPEGSession &session, std::int64_t primarySize,
                                     const std::optional<Predictor::Model> &model,
                                     std::stop_token stop) {
    if (!model)
        return std::nullopt;
    Measurements measured = session.measure();
    std::optional<Predictor::Prediction> predicted = model->prediction(measured);
    // Both a prediction and a matched estimator are needed; either one missing gives no candidate.
    if (!predicted || !measured.matched)
        return std::nullopt;
    return referenceTables(session, primarySize, *measured.matched, predicted->bits,
                           guardFloor(model), std::move(stop));
}

std::optional<Candidate> matchOstrel(JPEGSession &session, std::int64_t primarySize,
                                     std::stop_token stop) {
    return matchOstrel(session, primarySize, Predictor::model(), std::move(stop));
}

} // namespace flenn::Compressor
