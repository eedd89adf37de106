#include "FlennCore/Platform/ChildProcess.h"
#include "FlennCore/Platform/Descriptor.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace flenn {

namespace {

[[noreturn]] void throwSystemError(int code, const char *operation) {
    throw std::system_error(code, std::system_category(), operation);
}

// Moves a descriptor above 0, 1 and 2. A host started with a closed standard stream hands out
// those numbers, and the child's redirections onto 0, 1 and 2 would then overwrite each other.
Descriptor aboveStandardStreams(Descriptor fd) {
    if (fd.get() > STDERR_FILENO)
        return fd;
    int moved = fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0)
        throwSystemError(errno, "fcntl");
    return Descriptor(moved);
}

struct Pipe {
    Descriptor read, write;
};

// Both ends close on exec, so a child started by another thread never inherits them.
Pipe makePipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throwSystemError(errno, "pipe2");
    Descriptor read(fds[0]), write(fds[1]);
    return {aboveStandardStreams(std::move(read)), aboveStandardStreams(std::move(write))};
}

// A copy of `fd` numbered at least `lowest`, closed on exec.
Descriptor numberedFrom(int fd, int lowest) {
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, lowest);
    if (moved < 0)
        throwSystemError(errno, "fcntl");
    return Descriptor(moved);
}

// Runs in the forked child, which may make only async-signal-safe calls. Returns only when
// something failed, with its errno.
int becomeChild(const char *program, char *const *argv, pid_t parent, int output, int error,
                const std::vector<Descriptor> &inherited, int status) {
    // A host that ignores or catches signals must not pass that on: terminate has to work. All
    // signals stay blocked until the exec, so no handler of the host runs here.
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    for (int number = 1; number < NSIG; number++)
        sigaction(number, &standard, nullptr); // SIGKILL, SIGSTOP and the C library's refuse
    // Killed with the thread that started it, so a parent killed outright leaves no orphan; a
    // parent already gone before this line is noticed by the new parent id.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        return errno;
    if (getppid() != parent)
        return ESRCH;
    int nothing = open("/dev/null", O_RDONLY);
    if (nothing < 0)
        return errno;
    if (dup2(nothing, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0 ||
        dup2(error, STDERR_FILENO) < 0)
        return errno;
    // The inherited descriptors were numbered above their places, so no move overwrites another.
    const int first = STDERR_FILENO + 1, kept = first + int(inherited.size());
    for (int index = 0; index < int(inherited.size()); index++)
        if (dup2(inherited[std::size_t(index)].get(), first + index) < 0)
            return errno;
    // Nothing else reaches the program, whatever the host has open; the status pipe closes by
    // itself at the exec.
    if (status > kept && close_range(unsigned(kept), unsigned(status - 1), 0) != 0)
        return errno;
    if (close_range(unsigned(status + 1), ~0U, 0) != 0)
        return errno;
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(program, argv);
    return errno;
}

// An ignored SIGCHLD is inherited through exec, so a host can be started that way; the kernel
// then discards every child's status as it exits, and each run would end without one. Only the
// discarding is undone: a handler of the host's own stays.
void keepChildStatuses() {
    struct sigaction current = {};
    if (sigaction(SIGCHLD, nullptr, &current) != 0)
        return;
    const bool ignored = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN;
    if (!ignored && !(current.sa_flags & SA_NOCLDWAIT))
        return;
    if (ignored)
        current.sa_handler = SIG_DFL;
    current.sa_flags &= ~SA_NOCLDWAIT;
    sigaction(SIGCHLD, &current, nullptr);
}

pid_t spawn(const std::filesystem::path &program, const std::vector<std::string> &arguments,
            int output, int error, const std::vector<int> &inheriting) {
    keepChildStatuses();
    std::string name = program.string();
    std::vector<std::string> copies = arguments;
    std::vector<char *> argv{name.data()};
    for (auto &argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    const int above = STDERR_FILENO + 1 + int(inheriting.size());
    std::vector<Descriptor> inherited;
    for (int fd : inheriting)
        inherited.push_back(numberedFrom(fd, above));
    // Closed on exec: a message on it is the errno of a start that failed.
    Pipe status = makePipe();
    status.write = numberedFrom(status.write.get(), above);

    const pid_t parent = getpid();
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pid_t pid = fork();
    if (pid == 0) {
        int code = becomeChild(name.c_str(), argv.data(), parent, output, error, inherited,
                               status.write.get());
        [[maybe_unused]] ssize_t told = ::write(status.write.get(), &code, sizeof code);
        _exit(127);
    }
    int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0)
        throwSystemError(forkError, "fork");
    status.write.reset();
    int code = 0;
    ssize_t got;
    while ((got = ::read(status.read.get(), &code, sizeof code)) < 0 && errno == EINTR) {
    }
    if (got == ssize_t(sizeof code)) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        throwSystemError(code, "exec");
    }
    return pid;
}

// Collects one stream on its own thread until the end of the stream, or until the stop
// descriptor becomes readable (its write end closed): a grandchild may hold a stream open
// long after the child ended, and the owner must be able to stop listening.
class Drain {
  public:
    explicit Drain(ChildProcess::Capture capture) : capture_(capture) {}
    ~Drain() { join(); }

    void start(Descriptor source, int stop) {
        source_ = std::move(source);
        thread_ = std::thread([this, stop] { collect(stop); });
    }
    void join() {
        if (thread_.joinable())
            thread_.join();
    }
    std::optional<std::string> collected(ChildProcess::Deadline deadline) {
        std::unique_lock lock(mutex_);
        if (!finished_.wait_until(lock, deadline, [this] { return ended_; }))
            return std::nullopt;
        return data_;
    }

  private:
    void collect(int stop) {
        char chunk[65536];
        for (;;) {
            pollfd watched[2] = {{source_.get(), POLLIN, 0}, {stop, POLLIN, 0}};
            if (poll(watched, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (watched[1].revents != 0)
                return; // stopped listening: the stream did not end
            ssize_t size = read(source_.get(), chunk, sizeof chunk);
            if (size < 0 && errno == EINTR)
                continue;
            if (size <= 0)
                break; // end of stream; a failing read ends it as well
            append(chunk, std::size_t(size));
        }
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        finished_.notify_all();
    }

    void append(const char *chunk, std::size_t size) {
        std::lock_guard lock(mutex_);
        if (capture_.keepingEnd) {
            data_.append(chunk, size);
            if (data_.size() > capture_.limit)
                data_.erase(0, data_.size() - capture_.limit);
        } else {
            data_.append(chunk, std::min(size, capture_.limit - data_.size()));
        }
    }

    ChildProcess::Capture capture_;
    Descriptor source_;
    std::mutex mutex_;
    std::condition_variable finished_;
    bool ended_ = false;
    std::string data_;
    std::thread thread_;
};

} // namespace

struct ChildProcess::State {
    State(Capture output, Capture error) : output(output), error(error) {}

    // Runs on the waiter thread. The child is left a zombie until it is reaped here under the
    // lock, so a signal sent under the lock never reaches a process that took over its pid.
    void awaitExit() {
        siginfo_t info{};
        while (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        std::lock_guard lock(mutex);
        reap();
        ended.notify_all();
    }

    // Call with the lock held. An unknown end (someone else reaped it) counts as abnormal.
    void reap() {
        int status = 0;
        pid_t reaped;
        while ((reaped = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (reaped == pid && WIFEXITED(status))
            exitStatus = WEXITSTATUS(status);
        if (reaped == pid && WIFSIGNALED(status))
            endSignal = WTERMSIG(status);
        exited = true;
    }

    void signal(int number) {
        std::lock_guard lock(mutex);
        if (pid > 0 && !exited)
            ::kill(pid, number);
    }

    ~State() {
        if (pid > 0) {
            signal(SIGKILL);
            if (waiter.joinable()) {
                waiter.join();
            } else {
                std::lock_guard lock(mutex);
                if (!exited)
                    reap();
            }
        }
        stop.write.reset(); // wakes drains still waiting on a stream that a grandchild holds open
        output.join();
        error.join();
    }

    pid_t pid = -1;
    std::mutex mutex;
    std::condition_variable_any ended;
    bool exited = false;
    std::optional<int> exitStatus;
    std::optional<int> endSignal;
    std::thread waiter;
    Pipe stop; // closing its write end tells the drains to stop listening
    Drain output, error;
};

ChildProcess::ChildProcess(const std::filesystem::path &program,
                           const std::vector<std::string> &arguments, Capture output, Capture error,
                           const std::vector<int> &inherited)
    : state_(std::make_unique<State>(output, error)) {
    Pipe outputPipe = makePipe(), errorPipe = makePipe();
    State &state = *state_;
    state.stop = makePipe();
    state.pid = spawn(program, arguments, outputPipe.write.get(), errorPipe.write.get(), inherited);
    // From here on the state's destructor kills and reaps the child if anything below throws.
    outputPipe.write.reset();
    errorPipe.write.reset();
    state.output.start(std::move(outputPipe.read), state.stop.read.get());
    state.error.start(std::move(errorPipe.read), state.stop.read.get());
    state.waiter = std::thread([&state] { state.awaitExit(); });
}

ChildProcess::ChildProcess(ChildProcess &&) noexcept = default;
ChildProcess &ChildProcess::operator=(ChildProcess &&) noexcept = default;
ChildProcess::~ChildProcess() = default;

bool ChildProcess::waitUntil(Deadline deadline, std::stop_token stop) {
    std::unique_lock lock(state_->mutex);
    return state_->ended.wait_until(lock, stop, deadline, [this] { return state_->exited; });
}

void ChildProcess::terminate() {
    state_->signal(SIGTERM);
}

void ChildProcess::kill() {
    state_->signal(SIGKILL);
}

std::optional<int> ChildProcess::exitStatus() const {
    std::lock_guard lock(state_->mutex);
    return state_->exitStatus;
}

int ChildProcess::id() const {
    return int(state_->pid);
}

std::optional<int> ChildProcess::endSignal() const {
    std::lock_guard lock(state_->mutex);
    return state_->endSignal;
}

std::optional<std::string> ChildProcess::output(Deadline deadline) {
    return state_->output.collected(deadline);
}

std::optional<std::string> ChildProcess::error(Deadline deadline) {
    return state_->error.collected(deadline);
}

} // namespace flenn
