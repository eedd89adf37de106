/*
 * Uses a socket pair as a self-pipe. The handler writes one byte into one end, and a
 * QSocketNotifier on the other end wakes the main thread, which reads the byte and calls quit_.
 * The ends live at namespace scope because the handler is given no object.
 */
#include "Flenned/Shell/QuitSignals.h"

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace flenn {

namespace {

int pipeEnds[2] = {-1, -1};

// Only an async-signal-safe write: the main thread reads it.
void onSignal(int number) {
    const char byte = char(number);
    [[maybe_unused]] const ssize_t written = write(pipeEnds[0], &byte, 1);
}

} // namespace

QuitSignals::QuitSignals(std::function<void()> quit, QObject *parent)
    : QObject(parent), quit_(std::move(quit)) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipeEnds) != 0)
        return; // without it, signals end the app the default way
    notifier_ = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char byte;
        if (read(pipeEnds[1], &byte, 1) == 1)
            quit_();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls the signal interrupted, instead of making them fail.
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        sigaction(number, &action, nullptr);
}

QuitSignals::~QuitSignals() {
    if (!notifier_)
        return;
    // The default handlers are restored before the ends are closed, so a later signal writes to no
    // closed descriptor.
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        std::signal(number, SIG_DFL);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

} // namespace flenn
