/*
 * Runs up to six full-size writes around a step that was chosen on a tile sample. Each write is
 * added to `tried`, and a Bracket is rebuilt from `tried` after every write. Until the writes both
 * pass and fail, the next aim comes from the sample search, shifted by that write's gap between
 * the sample score and the full score. Once both exist, refinedScale interpolates the aim between
 * them.
 */
#include "FlennCore/Compression/SampledVerification.h"

#include <iterator>
#include <map>
#include <optional>

namespace flenn::Compressor {

namespace {

constexpr int fullWriteBudget = 6;
constexpr int highestStep = 180;

// Steps move by one below 25 and by a twenty-fifth above it, so 100 becomes 96 and 24 becomes 23.
int lowered(int step) {
    return step - (step < 25 ? 1 : step / 25);
}

int raised(int step) {
    return step + (step < 25 ? 1 : step / 25);
}

// The full writes so far: the strongest that passed and the weakest failure above it.
struct Bracket {
    std::optional<Probe> pass, fail;

    Bracket(const std::map<int, Measurement> &tried, double floor) {
        for (auto [step, measured] : tried)
            if (measured.score >= floor)
                pass = Probe{step, measured};
        auto above = pass ? tried.upper_bound(pass->scale) : tried.begin();
        for (auto it = above; it != tried.end(); ++it)
            if (it->second.score < floor) {
                fail = Probe{it->first, it->second};
                break;
            }
    }

    bool holds(int step) const {
        // The bounds are open, and no tried step lies strictly between the pass and the failure,
        // so a step that holds has never been written.
        return step > (pass ? pass->scale : 20) && step < (fail ? fail->scale : highestStep + 1);
    }
};

} // namespace

void verifySampledStep(double floor, int step, const SampledSteps &steps) {
    std::map<int, Measurement> tried;
    for (int writes = 0; writes < fullWriteBudget; writes++) {
        Measurement measured = steps.full(step);
        tried[step] = measured;
        Bracket bracket(tried, floor);
        if (bracket.pass && bracket.pass->measured.score < floor + 1 &&
            steps.pays(bracket.pass->measured.bytes))
            return;

        std::optional<int> next;
        if (bracket.pass && bracket.fail) {
            next = refinedScale(floor, *bracket.pass, *bracket.fail);
        } else {
            // Aim the sample where this write says the whole picture reaches the floor.
            double offset = steps.sample(step).score - measured.score;
            next = steps.sampleSearch(floor + offset);
            if (!bracket.holds(*next))
                next = measured.score >= floor ? raised(step) : lowered(step);
        }
        if (!next || !bracket.holds(*next))
            return;
        step = *next;
    }
}

} // namespace flenn::Compressor
