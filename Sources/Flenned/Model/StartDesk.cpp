#include "Flenned/Model/StartDesk.h"

namespace flenn {

std::optional<Batch::Order> StartDesk::ask(const std::function<void()> &post) {
    std::unique_lock guard(lock_);
    if (closed_)
        return std::nullopt;
    hasAnswer_ = false;
    answer_.reset();
    post();
    answered_.wait(guard, [this] { return hasAnswer_ || closed_; });
    // An answer given before the desk closed stands: its row was already marked as started.
    return hasAnswer_ ? std::move(answer_) : std::nullopt;
}

void StartDesk::answer(std::optional<Batch::Order> order) {
    {
        std::lock_guard guard(lock_);
        answer_ = std::move(order);
        hasAnswer_ = true;
    }
    answered_.notify_all();
}

void StartDesk::close() {
    {
        std::lock_guard guard(lock_);
        closed_ = true;
    }
    answered_.notify_all();
}

} // namespace flenn
