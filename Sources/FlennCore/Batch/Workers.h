#pragma once

#include <cstddef>
#include <functional>

namespace flenn::Batch {

// Runs `work` on `threads` threads at once (at least one), the calling thread among them, and
// returns when every one has returned.
void onThreads(int threads, const std::function<void()> &work);

// Runs body(i) for every i below count on at most `workers` threads at once. The workers share
// one counter, so jobs start in order and finish in any order.
void forEachConcurrently(std::size_t count, int workers,
                         const std::function<void(std::size_t)> &body);

} // namespace flenn::Batch
