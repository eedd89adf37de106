#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ranges>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The rules of a long-lived batch whose photos keep arriving while others are compressed: which
// entry a free worker takes next, how photos handed over again relate to the list, the phase
// after a run and how many photos to compress at once. Pure functions over the caller's list, so
// the core knows nothing of the app's rows.
namespace flenn::Batch {

enum class Phase {
    empty,    // nothing has been planned or run
    ready,    // photos wait for a run that is about to start
    running,  // a run is in progress
    finished, // the last run has ended; what is left in the list is a result
};

// What to do with one photo handed over to the batch.
struct Arrival {
    enum class Kind {
        requeue, // already in the list, waiting at `index`: queue it again
        add,     // new: append an entry for it
        ignore,  // already queued, or earlier in the same hand-over
    };
    Kind kind = Kind::add;
    std::size_t index = 0; // only for requeue

    static Arrival requeue(std::size_t index) { return {Kind::requeue, index}; }
    static Arrival add() { return {Kind::add, 0}; }
    static Arrival ignore() { return {Kind::ignore, 0}; }
    friend bool operator==(const Arrival &, const Arrival &) = default;
};

// What the rules need to know of one element of the caller's list.
template <typename E>
concept Entry = requires(const E &entry) {
    { entry.file() } -> std::convertible_to<std::filesystem::path>;
    { entry.replacesOriginal() } -> std::convertible_to<bool>;
    { entry.isQueued() } -> std::convertible_to<bool>;
    { entry.isWaiting() } -> std::convertible_to<bool>;
    { entry.isWorking() } -> std::convertible_to<bool>;
};

template <typename R>
concept Entries = std::ranges::random_access_range<R> && Entry<std::ranges::range_value_t<R>>;

// The first queued, waiting entry whose file is not being compressed by another entry: the same
// photo may stand in the list twice (exported and in place), and the two must not write at once.
template <Entries R> std::optional<std::size_t> nextToStart(const R &entries) {
    std::unordered_set<std::filesystem::path> working;
    for (const auto &entry : entries)
        if (entry.isWorking())
            working.insert(entry.file());
    std::size_t index = 0;
    for (const auto &entry : entries) {
        if (entry.isQueued() && entry.isWaiting() && !working.contains(entry.file()))
            return index;
        index++;
    }
    return std::nullopt;
}

// One answer per arriving file, in order. Only waiting in-place entries match (the first one for
// a file); exported, finished, failed or working entries never do, so such a photo is added anew.
template <Entries R>
std::vector<Arrival> arrivals(const std::vector<std::filesystem::path> &of, const R &among) {
    std::unordered_map<std::filesystem::path, std::size_t> waiting;
    std::size_t index = 0;
    for (const auto &entry : among) {
        if (entry.replacesOriginal() && entry.isWaiting())
            waiting.emplace(entry.file(), index); // keeps the first
        index++;
    }
    std::unordered_set<std::filesystem::path> seen;
    std::vector<Arrival> answers;
    answers.reserve(of.size());
    for (const std::filesystem::path &file : of) {
        if (auto found = waiting.find(file); found != waiting.end())
            answers.push_back(std::ranges::begin(among)[std::ptrdiff_t(found->second)].isQueued()
                                  ? Arrival::ignore()
                                  : Arrival::requeue(found->second));
        else
            answers.push_back(seen.insert(file).second ? Arrival::add() : Arrival::ignore());
    }
    return answers;
}

// Ready when exported photos are left waiting and the run was not a stopped export: they are
// queued and run at once. Finished otherwise.
Phase phase(bool afterRun, bool stopped);

// Photos to compress at once: one per 2 GiB of memory, one processor left free, at least 2.
int workerCount(int processors, std::uint64_t memoryBytes);

// The same for this machine, read afresh on each call.
int workerCount();

} // namespace flenn::Batch
