#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "FlennCore/Batch/Job.h"
#include "FlennCore/Compression/Preset.h"
#include "FlennCore/Compression/Result.h"

namespace flenn::Batch {

// What became of one photo of a run.
struct Finished {
    std::size_t index = 0; // the order in which the photo was started, from 0
    Job job;
    std::optional<Result> result; // present when the photo was compressed, repacked or copied
    std::string failure;          // the sentence for the user when it failed
    bool interrupted = false;     // an interrupt ended it: nothing of it was published
    double seconds = 0;           // wall-clock time from its start to its end
};

// One photo compressed by `compress`, timed: its result, the sentence of its failure, or its
// interrupt (a Stopped thrown).
Finished attempt(std::size_t index, const Job &job, const std::function<Result()> &compress);

// One photo for a worker of a run that asks for its jobs one by one: its job, and whether it
// replaces its source. The flag is explicit because an export whose planned destination happens
// to be its own source must fail as an existing file, never replace the photo.
struct Order {
    Job job;
    bool inPlace = false;
};

// Runs a batch of photos with one preset on at most `workers` threads: the one place where both
// front ends compress. Jobs start in order and finish in any order. A list of jobs is exported,
// or compressed in place, as a whole (`Settings::inPlace`); jobs asked for one by one say so each
// (the desktop app's batch mixes copies and photos replaced where they are).
//
// Each finished photo is handed to `report` on the worker thread that compressed it, so the
// callback must be thread-safe and quick: the command line prints a line under its lock, the
// desktop app posts the value to its main thread (a queued signal) and returns.
//
// Two ways to stop, callable from any thread while `run` is going on (also before it starts):
//   - stop(): no new photo starts; the photos in flight finish and are published and reported
//     as usual (the app's Stop button, or quitting with photos in flight).
//   - interrupt(): no new photo starts, and the quality checks of the photos in flight end at
//     once (their checkers terminated, then killed after a grace period); those photos are
//     reported with `interrupted` set and nothing of them is published or left behind. Photos
//     that need no check finish as usual. (The command line on Ctrl-C.)
// Either way `run` returns once every started photo has been reported; photos not started are
// never touched nor reported.
class Runner {
  public:
    // The next job to start, or none when there is nothing more to start. Called by a free worker
    // thread, one call at a time; the desktop app answers from its list of entries.
    using Source = std::function<std::optional<Order>()>;
    using Report = std::function<void(const Finished &)>;

    struct Settings {
        Preset preset;
        int workers = 2;        // photos compressed at the same time, at least 1
        bool inPlace = false;   // run(jobs): replace each job's source instead of exporting
        bool keepDates = false; // outputs keep their source's modification time
    };

    Runner(Settings settings, Report report);
    Runner(const Runner &) = delete;
    Runner &operator=(const Runner &) = delete;

    // Runs the jobs in their order; returns when all are done or the run was stopped.
    void run(const std::vector<Job> &jobs);
    void run(const Source &next);

    void stop();
    void interrupt();
    bool stopped() const { return stopped_; }

    // The command line's worker count: one processor left free, at least 2.
    static int defaultWorkers();

  private:
    Finished compressed(std::size_t index, const Job &job, bool inPlace) const;

    Settings settings_;
    Report report_;
    std::atomic<bool> stopped_ = false;
    std::stop_source interrupt_;
};

} // namespace flenn::Batch
