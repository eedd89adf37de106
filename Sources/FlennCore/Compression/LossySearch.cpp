#include "FlennCore/Compression/LossySearch.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "FlennCore/Compression/BracketSearch.h"
#include "FlennCore/Compression/Debug.h"
#include "FlennCore/Compression/Metric.h"
#include "FlennCore/Compression/SampledVerification.h"

namespace flenn::Compressor {

namespace {

using Markers = JPEGSession::Markers;

constexpr std::int64_t largestFullSizeSearch = 7999999; // pixels
constexpr int fullSizeRunBudget = 8;                    // checker runs of the full-size search
constexpr int sampledRateRuns = 2;     // full-size writes after a sampled search, to near the floor
constexpr double closeBracket = 0.015; // the bracket search's end: what a narrower one can save
constexpr double nearBracket = 0.10;   // the same before a choice of chroma
constexpr double halvingGain = 0.01;   // what halved chroma must save to take over the search

// Keeps the smallest full-size write that reached the floor; an equal size keeps the earlier.
class BestWrite {
  public:
    explicit BestWrite(double floor) : floor_(floor) {}

    void offer(const Bytes &data, double score, const RequantSettings &settings) {
        if (score < floor_ || (best_ && best_->data.size() <= data.size()))
            return;
        best_ = Candidate{data, score, settings, true};
    }
    // Whether the best write halves the chroma and is smaller than `bytes` by at least `fraction`.
    bool halvedChromaSaves(std::int64_t bytes, double fraction) const {
        return best_ && best_->settings.halveChroma &&
               double(best_->data.size()) <= (1 - fraction) * double(bytes);
    }
    std::optional<Candidate> take() { return std::move(best_); }

  private:
    double floor_;
    std::optional<Candidate> best_;
};

// Scores by the bytes scored: nearby scales often give the same tables, and a write already
// scored is not scored again.
class ScoredWrites {
  public:
    std::optional<double> find(const Bytes &written) const {
        auto known = scores_.find(key(written));
        return known == scores_.end() ? std::nullopt : std::optional(known->second);
    }
    void remember(const Bytes &written, double score) { scores_.emplace(key(written), score); }
    int count() const { return int(scores_.size()); }

  private:
    static std::pair<std::size_t, std::size_t> key(const Bytes &written) {
        std::string_view text(reinterpret_cast<const char *>(written.data()), written.size());
        return {written.size(), std::hash<std::string_view>{}(text)};
    }
    std::map<std::pair<std::size_t, std::size_t>, double> scores_;
};

class Search {
  public:
    Search(JPEGSession &session, const Bytes &reference, const Preset &preset, std::stop_token stop)
        : session_(session), reference_(reference), preset_(preset), stop_(std::move(stop)),
          standardFit_(session.standardFit()), best_(preset.floor) {}

    std::optional<Candidate> run() {
        const JPEGInfo &info = session_.info();
        if (info.width * info.height > largestFullSizeSearch && prepareSample(info))
            sampled();
        else
            fullSizeSearch();
        return best_.take();
    }

  private:
    void fullSizeSearch() {
        // Where halving the chroma is tried, the bracket needs only to be near: the refinements
        // go on in whichever chroma wins.
        bool halvable = mayHalveChroma();
        bracketSearch(
            preset_.floor, [this](int step) { return full(5 * step); },
            std::int64_t(reference_.size()), startStep(preset_.floor),
            halvable ? nearBracket : closeBracket);
        if (halvable)
            chooseChroma();
        refineRate(budget_);
        refineScale();
    }

    int runs() const { return fullScores_.count(); }

    // The probe of the highest passing scale, or probes_.rend().
    std::map<int, Measurement>::const_reverse_iterator highestPass() const {
        return std::find_if(probes_.rbegin(), probes_.rend(), [this](const auto &probe) {
            return probe.second.score >= preset_.floor;
        });
    }

    RequantSettings shape(int scale) const {
        RequantSettings settings = preset_.shape(scale, standardFit_);
        return halvingChroma_ ? Preset::halvedChroma(settings) : settings;
    }

    bool mayHalveChroma() const {
        return session_.info().canHalveChroma && preset_.shape(100, standardFit_).standard;
    }

    // Chroma halved to 4:2:0 on finer steps often keeps the score at the same luma scale in
    // fewer bytes, and on photos whose colour detail shows it costs more than it saves: tried at
    // the highest passing scale, and once a little below it when it falls short there. When it
    // writes the smaller pass, the refinements go on with it, bounded by the kept failures above.
    void chooseChroma() {
        auto pass = highestPass();
        if (pass == probes_.rend())
            return;
        Probe kept{pass->first, pass->second};
        std::map<int, Measurement> failuresAbove(probes_.upper_bound(kept.scale), probes_.end());
        std::optional<Probe> keptFail;
        if (!failuresAbove.empty())
            keptFail = Probe{failuresAbove.begin()->first, failuresAbove.begin()->second};
        std::map<int, Measurement> keptProbes = std::exchange(probes_, failuresAbove);
        int runsBefore = runs();
        halvingChroma_ = true;
        Probe halved{kept.scale, full(kept.scale)};
        if (halved.measured.score < preset_.floor)
            if (std::optional<int> lower = variantScaleBelow(preset_.floor, kept, keptFail, halved))
                full(*lower);
        if (!best_.halvedChromaSaves(kept.measured.bytes, halvingGain)) {
            halvingChroma_ = false;
            probes_ = std::move(keptProbes);
            budget_ += runs() - runsBefore; // a losing try leaves the kept refinements their runs
            return;
        }
        // Its bracket is the kept chroma's, often wide: the scale moves the score further than λ.
        refineScale();
    }

    void refineScale() {
        while (runs() < budget_) {
            std::optional<int> scale = nextRefinement();
            if (!scale)
                return;
            full(*scale);
        }
    }

    // At the highest passing scale, a larger λ lowers the score in small steps where the next
    // scale often drops it in one jump (the source's small steps all grow together there).
    void refineRate(int budget) {
        auto pass = highestPass();
        if (pass == probes_.rend())
            return;
        RequantSettings settings = shape(pass->first);
        if (settings.rdoLambda == 0)
            return;
        Probe low{settings.rdoLambda, pass->second};
        std::optional<Probe> lower, high;
        while (runs() < budget) {
            std::optional<int> lambda = refinedLambda(preset_.floor, low, high, lower);
            if (!lambda)
                break;
            settings.rdoLambda = *lambda;
            Probe probe{*lambda, measureFull(settings, true)};
            if (probe.measured.score >= preset_.floor) {
                lower = low;
                low = probe;
            } else {
                high = probe;
            }
        }
    }

    // Between the highest passing scale and the failing one above it, while that can still
    // land the result closer to the floor by enough bytes.
    std::optional<int> nextRefinement() const {
        auto pass = highestPass();
        if (pass == probes_.rend())
            return std::nullopt;
        auto fail = probes_.upper_bound(pass->first);
        if (fail == probes_.end())
            return std::nullopt;
        return refinedScale(preset_.floor, Probe{pass->first, pass->second},
                            Probe{fail->first, fail->second});
    }

    // A full-size write at a scale, remembered by its scale for the refinements.
    Measurement full(int scale) {
        Measurement measured = measureFull(shape(scale));
        probes_[scale] = measured;
        return measured;
    }

    // A full-size write scored against the photo as received, offered when it passes.
    Measurement measureFull(const RequantSettings &settings, bool refiningRate = false) {
        Bytes written = session_.write(settings, Markers::all);
        Measurement measured{0, std::int64_t(written.size())};
        if (std::optional<double> known = fullScores_.find(written)) {
            if (debug())
                printDebugLine({"  scored before", std::to_string(settings.luma)});
            measured.score = *known;
            return measured;
        }
        measured.score = Metric::score(reference_, written, stop_);
        fullScores_.remember(written, measured.score);
        if (debug()) {
            std::string luma = std::to_string(settings.luma),
                        score = debugNumber(measured.score, 2),
                        bytes = std::to_string(written.size());
            std::string kind = refiningRate ? "  rate" : "  try";
            if (settings.halveChroma)
                kind += " 4:2:0";
            if (refiningRate)
                printDebugLine({kind, luma, std::to_string(settings.rdoLambda), score, bytes});
            else
                printDebugLine({kind, luma, score, bytes});
        }
        best_.offer(written, measured.score, settings);
        return measured;
    }

    bool prepareSample(const JPEGInfo &info) {
        layout_ = searchSampleLayout(info.width, info.height);
        try {
            sampleReference_ =
                session_.write(RequantSettings::lossless, Markers::colorProfileOnly, layout_);
            return true;
        } catch (const JPEGSession::SampleTooSmall &) {
            // A picture the tile layout does not fit is searched at full size instead.
            return false;
        }
    }

    Measurement sample(int step) {
        // Tiles are cut on the source's layout: a sample keeps its chroma.
        Bytes written = session_.write(preset_.shape(5 * step, standardFit_),
                                       Markers::colorProfileOnly, layout_);
        Measurement measured{0, std::int64_t(written.size())};
        if (std::optional<double> known = sampleScores_.find(written)) {
            if (debug())
                printDebugLine({"  sample scored before", std::to_string(5 * step)});
            measured.score = *known;
            return measured;
        }
        measured.score = Metric::score(sampleReference_, written, stop_);
        sampleScores_.remember(written, measured.score);
        if (debug())
            printDebugLine({"  sample", std::to_string(5 * step), debugNumber(measured.score, 2),
                            std::to_string(written.size())});
        return measured;
    }

    int sampleSearch(double target) {
        return bracketSearch(
            target, [this](int step) { return sample(step); },
            std::int64_t(sampleReference_.size()), startStep(preset_.floor));
    }

    // The step found on the sample, verified and corrected at full size.
    void sampled() {
        int step = sampleSearch(preset_.floor + 1);
        if (step <= 20)
            return;
        verifySampledStep(preset_.floor, step,
                          {[this](int s) { return full(5 * s); },
                           [this](int s) { return sample(s); },
                           [this](double target) { return sampleSearch(target); },
                           [this](std::int64_t bytes) { return pays(bytes); }});
        // The chroma is chosen on full-size writes: a sample keeps it.
        if (mayHalveChroma())
            chooseChroma();
        refineRate(runs() + sampledRateRuns);
    }

    // Whether the pipeline would keep a write of this size: it saves the preset's minimum
    // against the photo and against a lossless repack.
    bool pays(std::int64_t bytes) {
        if (!repackBytes_)
            repackBytes_ = std::int64_t(session_.write(RequantSettings::lossless).size());
        auto photo = std::int64_t(reference_.size());
        return double(std::min(photo, *repackBytes_) - bytes) >= preset_.requiredSaving(photo);
    }

    JPEGSession &session_;
    const Bytes &reference_;
    const Preset &preset_;
    std::stop_token stop_;
    double standardFit_;
    bool halvingChroma_ = false;
    int budget_ = fullSizeRunBudget; // checker runs of the full-size search
    BestWrite best_;
    TileSample layout_;
    Bytes sampleReference_;
    ScoredWrites sampleScores_;
    std::map<int, Measurement> probes_; // full-size writes by scale
    ScoredWrites fullScores_;
    std::optional<std::int64_t> repackBytes_;
};

} // namespace

TileSample searchSampleLayout(std::int64_t width, std::int64_t height) {
    std::int64_t tiles = std::min<std::int64_t>(width * height / 1048576, 24);
    int columns =
        std::max(1, int(std::round(std::sqrt(double(width) * double(tiles) / double(height)))));
    int rows = tiles < columns ? 1 : int(tiles / columns);
    return TileSample{columns, rows, 512};
}

std::optional<Candidate> search(JPEGSession &session, const Bytes &reference, const Preset &preset,
                                std::stop_token stop) {
    return Search(session, reference, preset, std::move(stop)).run();
}

} // namespace flenn::Compressor
