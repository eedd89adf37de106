/*
 * Runs a batch of compressions on worker threads and turns each one into a timed Finished record
 * that goes to the report callback. Both run overloads give out indices under a lock, so photos
 * start in order while they may finish in any order. stop sets a shared atomic flag that is
 * checked before each start. interrupt also signals the stop token that every compression gets in
 * its options. attempt turns a thrown Stopped into an interrupted record and any other exception
 * into its message text.
 */
#include "FlennCore/Batch/Runner.h"
#include "FlennCore/Batch/Workers.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "FlennCore/CodecError.h"
#include "FlennCore/Compression/Compressor.h"
#include "FlennCore/Platform/System.h"

namespace flenn::Batch {

Runner::Runner(Settings settings, Report report)
    : settings_(std::move(settings)), report_(std::move(report)) {}

int Runner::defaultWorkers() {
    // With 8 processors this gives 7 workers; with 2 processors it gives 1, which is raised to 2.
    return std::max(System::activeProcessorCount() - 1, 2);
}

void Runner::stop() {
    stopped_ = true;
}

void Runner::interrupt() {
    stopped_ = true;
    // The flag keeps new photos from starting. Photos already in flight see the request only
    // through the token that each compressed call copied into its options.
    interrupt_.request_stop();
}

Finished attempt(std::size_t index, const Job &job, const std::function<Result()> &compress) {
    const auto started = std::chrono::steady_clock::now();
    Finished finished{index, job, std::nullopt, {}, false};
    try {
        finished.result = compress();
    } catch (const Stopped &) {
        finished.interrupted = true;
    } catch (const std::exception &error) {
        // A CodecError carries its sentence; a plain file failure, the system's text.
        finished.failure = error.what();
    }
    // The time is taken after the try block, so failed and interrupted photos also carry their
    // duration.
    finished.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return finished;
}

Finished Runner::compressed(std::size_t index, const Job &job, bool inPlace) const {
    const Compressor::Options options{settings_.keepDates, interrupt_.get_token()};
    return attempt(index, job, [&] {
        return inPlace
                   ? Compressor::compressInPlace(job.source, settings_.preset, options)
                   : Compressor::compress(job.source, job.destination, settings_.preset, options);
    });
}

void Runner::run(const std::vector<Job> &jobs) {
    // The index passed to body is both the position in jobs and the index of the Finished record.
    forEachConcurrently(jobs.size(), settings_.workers, [&](std::size_t index) {
        if (!stopped_)
            report_(compressed(index, jobs[index], settings_.inPlace));
    });
}

void Runner::run(const Source &source) {
    // As forEachConcurrently, with the next job asked for under the workers' one lock.
    std::mutex lock;
    std::size_t started = 0;
    bool exhausted = false;
    onThreads(std::max(settings_.workers, 1), [&] {
        for (;;) {
            std::optional<Order> order;
            std::size_t index = 0;
            {
                std::lock_guard guard(lock);
                // The check happens under the lock, so once the source has returned none or the
                // run is stopped, no worker calls the source again.
                if (exhausted || stopped_)
                    return;
                order = source();
                if (!order) {
                    exhausted = true;
                    return;
                }
                // The index counts only the orders actually handed out: after three orders, the
                // next one gets 3.
                index = started++;
            }
            // Compressing and reporting happen outside the lock, so other workers can take their
            // next order in the meantime.
            report_(compressed(index, order->job, order->inPlace));
        }
    });
}

} // namespace flenn::Batch
