#include "flenn/Signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace flenn::cli {

namespace {

// SIGUSR1 only wakes the watcher when the run is over.
sigset_t watched() {
    sigset_t set;
    sigemptyset(&set);
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGUSR1})
        sigaddset(&set, number);
    return set;
}

} // namespace

SignalWatch::SignalWatch(std::function<void()> onFirst) : onFirst_(std::move(onFirst)) {
    sigset_t set = watched();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    watcher_ = std::thread([this] { watch(); });
}

SignalWatch::~SignalWatch() {
    pthread_kill(watcher_.native_handle(), SIGUSR1);
    watcher_.join();
}

void SignalWatch::watch() {
    const sigset_t set = watched();
    for (;;) {
        int number = 0;
        if (sigwait(&set, &number) != 0 || number == SIGUSR1)
            return;
        int none = 0;
        if (first_.compare_exchange_strong(none, number)) {
            onFirst_();
            continue;
        }
        // Asked twice: no more waiting. Memory files and unnamed files leave nothing behind, and
        // the checkers die with their parent.
        _exit(128 + first_);
    }
}

} // namespace flenn::cli
