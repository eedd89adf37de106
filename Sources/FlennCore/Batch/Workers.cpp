/*
 * Runs one piece of work on a fixed set of threads, the caller included, and builds a
 * shared-counter loop on top so that indices are claimed in ascending order.
 */
#include "FlennCore/Batch/Workers.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace flenn::Batch {

void onThreads(int threads, const std::function<void()> &work) {
    std::vector<std::thread> others;
    for (int t = 1; t < threads; t++)
        others.emplace_back(work);
    // The calling thread does a share of the work, so a thread count of 1 or less starts no new
    // thread and still runs work once.
    work();
    for (std::thread &thread : others)
        thread.join();
}

void forEachConcurrently(std::size_t count, int workers,
                         const std::function<void(std::size_t)> &body) {
    std::mutex counterLock;
    std::size_t next = 0;
    auto work = [&] {
        for (;;) {
            std::size_t index;
            {
                std::lock_guard<std::mutex> lock(counterLock);
                index = next++;
            }
            if (index >= count)
                return;
            body(index);
        }
    };
    // The thread count is count clamped to between 1 and workers. With 3 jobs and 8 workers, 3
    // threads run; with 0 jobs, one thread starts and returns at once.
    onThreads(int(std::min<std::size_t>(std::max<std::size_t>(count, 1),
                                        std::size_t(std::max(workers, 1)))),
              work);
}

} // namespace flenn::Batch
