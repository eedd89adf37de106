#include "flenn/Signals.h"

#include <pthread.h>
#include <signal.h>

#include "FlennCore/Platform/OwnFiles.h"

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
        // Asked twice: no more waiting, but the scratch folders and temporary files of the
        // fallbacks are still removed. The checkers die with their parent.
        OwnFiles::removeAllAndExit(128 + first_);
    }
}

} // namespace flenn::cli
