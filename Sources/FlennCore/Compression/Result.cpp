/*
 * Converts each outcome to its stored name and back; the reverse lookup tries every outcome
 * through the same mapping, so the two directions always agree.
 */
#include "FlennCore/Compression/Result.h"

namespace flenn {

std::string_view rawValue(Outcome outcome) {
    switch (outcome) {
    case Outcome::copied:
        return "Copied";
    case Outcome::lossless:
        return "Repacked";
    case Outcome::flenned:
        return "Flenned";
    }
    // Reached only by a value outside the three enumerators.
    return "Copied";
}

std::optional<Outcome> outcomeNamed(std::string_view raw) {
    for (Outcome outcome : {Outcome::copied, Outcome::lossless, Outcome::flenned})
        if (rawValue(outcome) == raw)
            return outcome;
    return std::nullopt;
}

} // namespace flenn
