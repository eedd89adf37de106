#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "FlennCore/Batch/Runner.h"

namespace flenn {

// Where a free worker of a run asks the main thread which photo to start next, and waits for the
// answer: the list of rows lives on the main thread alone, so it is the only one that can choose.
// Closing the desk answers every question, present and future, with "nothing more".
class StartDesk {
  public:
    // On a worker: `post` hands the question to the main thread, which answers with answer().
    std::optional<Batch::Order> ask(const std::function<void()> &post);

    // On the main thread.
    void answer(std::optional<Batch::Order> order);
    void close();

  private:
    std::mutex lock_;
    std::condition_variable answered_;
    bool closed_ = false;
    bool hasAnswer_ = false;
    std::optional<Batch::Order> answer_;
};

} // namespace flenn
