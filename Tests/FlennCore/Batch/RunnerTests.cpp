/*
 * Exercises the batch layer end to end. forEachConcurrently must run every index exactly once and
 * never exceed its limit of concurrent calls. Runner reports each job once through its callback,
 * carrying either a result or a user-facing failure sentence. A stop called from inside the
 * callback lets the jobs already in flight finish but starts no other. Runner can take a fixed job
 * list or pull Orders from a generator until it returns nullopt. The tests with several workers
 * guard their shared lists with a mutex because reports can arrive from more than one worker.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "Fixtures.h"
#include "FlennCore/Batch/Runner.h"
#include "FlennCore/Batch/Workers.h"

namespace flenn::Batch {
namespace {

namespace fs = std::filesystem;

TEST(Workers, RunEveryIndexOnceWithAtMostTheLimitInFlight) {
    // The pairs cover more items than slots, fewer items than slots, no items at all, and a single
    // slot that runs serially.
    for (auto [count, limit] : {std::pair{10, 3}, {1, 4}, {0, 2}, {5, 1}}) {
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
        std::atomic<int> inFlight = 0, most = 0;
        std::set<std::thread::id> threads;
        std::mutex threadsLock;
        forEachConcurrently(std::size_t(count), limit, [&](std::size_t i) {
            int now = ++inFlight;
            // This is a lock-free maximum. On failure compare_exchange_weak reloads seen with the
            // current value of most, and the loop ends once most already holds now or more.
            for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);)
                ;
            {
                std::lock_guard<std::mutex> lock(threadsLock);
                threads.insert(std::this_thread::get_id());
            }
            // The sleep keeps calls overlapping, so with 10 items and a limit of 3 the count in
            // flight really reaches 3.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            runs[i]++;
            --inFlight;
        });
        for (auto &r : runs)
            EXPECT_EQ(r, 1);
        EXPECT_LE(most, limit);
        // The distinct threads can number at most min(count, limit), with a floor of 1. For 1 item
        // and limit 4 that is one thread, and for 0 items the empty set still passes.
        EXPECT_LE(int(threads.size()), std::max(std::min(count, limit), 1));
        // Only when there are at least as many items as slots can every slot be busy at once, so
        // the pair (1, 4) skips this check.
        if (count >= limit) {
            EXPECT_EQ(most, limit) << "the pool is used";
        }
    }
}

// The app's stop: the photos in flight finish and are published, the others are never started.
TEST(Runner, StopLetsThePhotosInFlightFinishAndStartsNoOther) {
    fixtures::TemporaryFolder folder;
    std::vector<Job> jobs;
    for (int i = 0; i < 8; i++) {
        auto source = folder / ("p" + std::to_string(i) + ".jpg");
        fixtures::writeFile(source, fixtures::jpeg({.width = 640, .height = 480, .quality = 95}));
        jobs.push_back({source, folder / "out" / source.filename()});
    }
    std::mutex lock;
    std::vector<Finished> reported;
    // The second field is the worker count. Because every report calls stop, only the two jobs
    // already running can finish after the first report.
    Runner runner({Preset::lossless(), 2}, [&](const Finished &finished) {
        std::lock_guard guard(lock);
        reported.push_back(finished);
        runner.stop();
    });
    runner.run(jobs);

    ASSERT_GE(reported.size(), 1u);
    EXPECT_LE(reported.size(), 2u) << "only the photos in flight when it stopped";
    std::set<std::size_t> done;
    for (const Finished &finished : reported) {
        ASSERT_TRUE(finished.result) << finished.failure;
        EXPECT_FALSE(finished.interrupted);
        // The lossless preset must leave the decoded pixels unchanged.
        EXPECT_EQ(fixtures::decode(fixtures::readFile(finished.job.destination)),
                  fixtures::decode(fixtures::readFile(finished.job.source)));
        done.insert(finished.index);
    }
    // A job that was never started leaves no destination file, so a file exists exactly where an
    // index was reported.
    for (std::size_t i = 0; i < jobs.size(); i++)
        EXPECT_EQ(fs::exists(jobs[i].destination), done.count(i) == 1) << i;
}

TEST(Runner, ReportsEachPhotoOnceWithItsResultOrSentence) {
    fixtures::TemporaryFolder folder;
    fixtures::writeFile(folder / "good.jpg", fixtures::jpeg({.width = 320, .height = 240}));
    Bytes photo = fixtures::jpeg({.width = 200, .height = 100});
    // Half of a valid JPEG is written, which must yield the damaged-photo sentence instead of an
    // error code.
    fixtures::writeFile(folder / "text.jpg", photo.prefix(photo.size() / 2));
    // gone.jpg is never written, so its failure is the system text for ENOENT.
    std::vector<Job> jobs{{folder / "good.jpg", folder / "out/good.jpg"},
                          {folder / "text.jpg", folder / "out/text.jpg"},
                          {folder / "gone.jpg", folder / "out/gone.jpg"}};
    std::mutex lock;
    // The vector is pre-sized and indexed by finished.index, so the order of reports does not
    // matter. at() throws if a report carries an index outside the job list.
    std::vector<Finished> reported(jobs.size());
    Runner runner({Preset::lossless(), 3}, [&](const Finished &finished) {
        std::lock_guard guard(lock);
        reported.at(finished.index) = finished;
    });
    runner.run(jobs);
    EXPECT_TRUE(reported[0].result);
    EXPECT_EQ(reported[1].failure,
              "This JPEG is damaged. Export it again from your editor or camera.");
    EXPECT_EQ(reported[2].failure, std::strerror(ENOENT));
    for (std::size_t i = 0; i < jobs.size(); i++)
        EXPECT_EQ(reported[i].job, jobs[i]);
}

// Jobs asked for one by one carry their own way: a copy whose planned destination is its source
// fails as an existing file, while the same photo asked for in place is replaced.
TEST(Runner, JobsAskedForOneByOneAreExportedOrReplacedEachAsOrdered) {
    fixtures::TemporaryFolder folder;
    const fs::path photo = folder / "photo.jpg";
    const Bytes original = fixtures::jpeg({.width = 320, .height = 240, .optimized = false});
    fixtures::writeFile(photo, original);
    // Each Order is a job plus an in-place flag. The same source-to-source job fails as an export
    // but succeeds when marked in place.
    std::vector<Order> orders{
        {{photo, photo}, false}, {{photo, folder / "copy.jpg"}, false}, {{photo, photo}, true}};
    std::vector<Finished> reported;
    std::size_t next = 0;
    // With one worker the callback takes no lock.
    Runner runner({Preset::lossless(), 1}, [&](const Finished &f) { reported.push_back(f); });
    // The generator is called for each next order, and nullopt ends the run.
    runner.run([&]() -> std::optional<Order> {
        if (next == orders.size())
            return std::nullopt;
        return orders[next++];
    });
    ASSERT_EQ(reported.size(), 3u);
    EXPECT_EQ(reported[0].failure,
              "A file with this name is already in the export folder, so nothing was replaced.");
    ASSERT_TRUE(reported[1].result) << reported[1].failure;
    EXPECT_EQ(fixtures::readFile(folder / "copy.jpg").size(),
              std::size_t(reported[1].result->after));
    ASSERT_TRUE(reported[2].result) << reported[2].failure;
    // The source is written unoptimized, so the lossless repack of it is smaller than the
    // original.
    EXPECT_LT(fixtures::readFile(photo).size(), original.size()) << "replaced by its repack";
}

} // namespace
} // namespace flenn::Batch
