#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace flenn::cli {

// Turns SIGINT, SIGTERM and SIGHUP into an orderly end of the run. The signals are taken by a
// thread of their own (never by a handler), so the reaction may lock and allocate: the first one
// calls `onFirst`, and a second one ends the process at once with status 128 + the first signal,
// after removing the scratch folders and temporary files.
// Construct it before any other thread starts, so that every thread inherits the blocked signals.
class SignalWatch {
  public:
    explicit SignalWatch(std::function<void()> onFirst);
    ~SignalWatch();
    SignalWatch(const SignalWatch &) = delete;
    SignalWatch &operator=(const SignalWatch &) = delete;

    // The first signal received, 0 while none came.
    int received() const { return first_; }

  private:
    void watch();

    std::function<void()> onFirst_;
    std::atomic<int> first_ = 0;
    std::thread watcher_;
};

} // namespace flenn::cli
