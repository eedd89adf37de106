#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <semaphore>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

#include "Fixtures.h"
#include "FlennCore/Platform/ChildProcess.h"
#include "Leftovers.h"
#include "RunFlenn.h"
#include "SystemCallFilter.h"

namespace flenn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The processes whose parent is `parent`, found through /proc.
std::vector<int> childrenOf(int parent) {
    std::vector<int> children;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator("/proc", error)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // pid (name) state ppid ...: the name may hold spaces, so read after its last ")".
        std::size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        int ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && state != 'Z')
            children.push_back(std::stoi(entry.path().filename().string()));
    }
    return children;
}

bool isRunning(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    return line.substr(line.rfind(')') + 2, 1) != "Z";
}

// Whether a signal sent to the process waits to be taken: two of a kind that wait together are
// delivered as one.
bool isPending(int pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("ShdPnd:"))
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
    return false;
}

// Waits until `check` holds, at most `limit`.
template <typename Check> bool eventually(Check check, std::chrono::milliseconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit; !check();) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A program started on a thread of its own, which lives as long as this object: the child dies
// with the thread that started it, and the system-call refusals are set up on that thread.
class Started {
  public:
    Started(fs::path program, std::vector<std::string> arguments, fixtures::Refusals refusals) {
        std::promise<void> running;
        thread_ = std::thread([&] {
            problem_ = fixtures::refuse(refusals);
            if (problem_.empty())
                process_.emplace(program, arguments, ChildProcess::Capture{1 << 20, false},
                                 ChildProcess::Capture{1 << 20, false});
            running.set_value();
            finished_.acquire();
            process_.reset();
        });
        running.get_future().wait();
    }
    ~Started() {
        finished_.release();
        thread_.join();
    }

    const std::string &problem() const { return problem_; }
    ChildProcess &process() { return *process_; }

  private:
    std::string problem_;
    std::optional<ChildProcess> process_;
    std::binary_semaphore finished_{0};
    std::thread thread_;
};

// How flenn is run: with the real checker, or with one that ignores SIGTERM and so keeps its
// photo in flight for the grace period after an interrupt; with memory and unnamed files, or
// on a system without them (scratch folders and temporary names instead).
struct Setting {
    bool stubbornChecker = false;
    bool withoutMemoryFiles = false;
};

// A lossy run in place over photos large enough that the checker runs for a while; the test
// acts once a checker is running, so it always meets one.
class LossyRunInFlight {
  public:
    explicit LossyRunInFlight(Setting setting) {
        fs::create_directories(folder_ / "photos");
        const Bytes bytes = fixtures::jpeg({.width = 1600, .height = 1200, .quality = 95});
        for (int i = 0; i < 3; i++) {
            auto photo = folder_ / "photos" / ("p" + std::to_string(i) + ".jpg");
            fixtures::writeFile(photo, bytes);
            originals_.push_back({photo, bytes});
        }
        fs::path program = cli::flennProgram();
        if (setting.stubbornChecker) {
            // The checker is looked for beside the program, so a copy brings its own.
            fs::create_directory(folder_ / "bin");
            fs::copy_file(program, folder_ / "bin/flenn");
            program = folder_ / "bin/flenn";
            fixtures::writeFile(folder_ / "bin/ssimulacra2",
                                Bytes::copying("#!/bin/sh\ntrap '' TERM\nexec sleep 60\n"));
            fs::permissions(folder_ / "bin/ssimulacra2", fs::perms::owner_all);
        }
        flenn_.emplace(program,
                       std::vector<std::string>{"--preset", "balanced", "--jobs", "2", "--in-place",
                                                (folder_ / "photos").string()},
                       fixtures::Refusals{.memoryFiles = setting.withoutMemoryFiles,
                                          .unnamedFiles = setting.withoutMemoryFiles});
    }

    const std::string &problem() const { return flenn_->problem(); }
    ChildProcess &flenn() { return flenn_->process(); }

    // The checkers flenn runs once one of them is running.
    std::vector<int> runningCheckers() {
        std::vector<int> checkers;
        eventually(
            [&] {
                checkers = childrenOf(flenn().id());
                return !checkers.empty();
            },
            60s);
        return checkers;
    }

    // Every photo is as it was, or wholly replaced by a readable JPEG; no scratch folder or
    // temporary file is left, beside the photos or in the temporary folder.
    void expectPhotosWholeAndNothingLeft() {
        for (const auto &[photo, bytes] : originals_) {
            Bytes now = fixtures::readFile(photo);
            if (!(now == bytes)) {
                EXPECT_NO_THROW(fixtures::decode(now)) << photo;
            }
        }
        EXPECT_EQ(fixtures::leftovers(folder_.path()), std::vector<std::string>{});
        EXPECT_EQ(fixtures::leftovers(temporary_.path()), std::vector<std::string>{});
    }

  private:
    fixtures::OwnTemporaryFolder temporary_;
    fixtures::TemporaryFolder folder_;
    std::vector<std::pair<fs::path, Bytes>> originals_;
    std::optional<Started> flenn_;
};

void PrintTo(const Setting &s, std::ostream *out) {
    *out << (s.stubbornChecker ? "stubborn checker" : "checker")
         << (s.withoutMemoryFiles ? ", no memory files" : "");
}

struct SignalCase {
    const char *name;
    int signal;
    int times; // sent one right after the other
    Setting setting;
};

void PrintTo(const SignalCase &c, std::ostream *out) {
    *out << c.name;
}

class Signalled : public testing::TestWithParam<SignalCase> {};

// The first signal interrupts the run: the checkers are ended, their photos left as they were,
// everything cleaned up and the summary printed. A second one ends the program at once, but
// still without anything of it left behind.
TEST_P(Signalled, EndsTheRunWithItsStatusAndLeavesNothingBehind) {
    const SignalCase &c = GetParam();
    LossyRunInFlight run(c.setting);
    if (!run.problem().empty())
        GTEST_SKIP() << run.problem();
    std::vector<int> checkers = run.runningCheckers();
    ASSERT_FALSE(checkers.empty()) << "no checker ever ran";
    for (int i = 0; i < c.times; i++) {
        const int flenn = run.flenn().id();
        ASSERT_TRUE(eventually([&] { return !isPending(flenn, c.signal); }, 5s));
        ::kill(flenn, c.signal);
    }
    ASSERT_TRUE(run.flenn().waitUntil(std::chrono::steady_clock::now() + 30s));
    EXPECT_EQ(run.flenn().exitStatus(), 128 + c.signal);
    for (int checker : checkers)
        EXPECT_TRUE(eventually([&] { return !isRunning(checker); }, 1s)) << checker;
    if (c.times == 1) {
        auto err = run.flenn().error(std::chrono::steady_clock::now() + 5s).value_or("");
        EXPECT_NE(err.find("interrupted"), std::string::npos) << err;
    }
    run.expectPhotosWholeAndNothingLeft();
}

const Setting fallbacks{.withoutMemoryFiles = true};
const Setting stubborn{.stubbornChecker = true};
const Setting stubbornWithFallbacks{.stubbornChecker = true, .withoutMemoryFiles = true};

INSTANTIATE_TEST_SUITE_P(
    Signals, Signalled,
    testing::Values(
        SignalCase{"Interrupt", SIGINT, 1, {}}, SignalCase{"Terminate", SIGTERM, 1, {}},
        SignalCase{"HangUp", SIGHUP, 1, {}},
        SignalCase{"InterruptWithoutMemoryFiles", SIGINT, 1, fallbacks},
        SignalCase{"TerminateWithoutMemoryFiles", SIGTERM, 1, fallbacks},
        // The second signal comes while the first one waits out the checker's grace.
        SignalCase{"InterruptTwice", SIGINT, 2, stubborn},
        SignalCase{"InterruptTwiceWithoutMemoryFiles", SIGINT, 2, stubbornWithFallbacks},
        SignalCase{"TerminateTwiceWithoutMemoryFiles", SIGTERM, 2, stubbornWithFallbacks}),
    [](const auto &info) { return std::string(info.param.name); });

class Killed : public testing::TestWithParam<Setting> {};

// Nothing runs on after a kill: the checkers die with their parent. With memory and unnamed
// files, nothing is left on disk either.
TEST_P(Killed, LeavesNoCheckerRunning) {
    LossyRunInFlight run(GetParam());
    if (!run.problem().empty())
        GTEST_SKIP() << run.problem();
    std::vector<int> checkers = run.runningCheckers();
    ASSERT_FALSE(checkers.empty()) << "no checker ever ran";
    run.flenn().kill();
    ASSERT_TRUE(run.flenn().waitUntil(std::chrono::steady_clock::now() + 30s));
    for (int checker : checkers)
        EXPECT_TRUE(eventually([&] { return !isRunning(checker); }, 1s)) << checker;
    if (!GetParam().withoutMemoryFiles)
        run.expectPhotosWholeAndNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Settings, Killed, testing::Values(Setting{}, fallbacks),
                         [](const auto &info) {
                             return std::string(info.param.withoutMemoryFiles ? "WithoutMemoryFiles"
                                                                              : "WithMemoryFiles");
                         });

} // namespace
} // namespace flenn
