#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

#include "Fixtures.h"
#include "FlennCore/Platform/ChildProcess.h"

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

// Waits until `check` holds, at most `limit`.
template <typename Check> bool eventually(Check check, std::chrono::milliseconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit; !check();) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Everything under a folder whose name starts with one of our scratch or temporary prefixes.
std::vector<std::string> leftovers(const fs::path &folder) {
    std::vector<std::string> found;
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(".flenned-") || name.starts_with("flenned-metric-"))
            found.push_back(entry.path().string());
    }
    return found;
}

// A lossy run in place over photos large enough that the checker runs for a while; the test
// acts once a checker is running, so it always meets one.
class LossyRunInFlight : public testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < 3; i++) {
            auto photo = folder_ / "photos" / ("p" + std::to_string(i) + ".jpg");
            fs::create_directories(photo.parent_path());
            Bytes bytes =
                fixtures::jpeg({.width = 2400, .height = 1800, .quality = 95, .seed = unsigned(i)});
            fixtures::writeFile(photo, bytes);
            originals_.push_back({photo, bytes});
        }
        fs::create_directory(folder_ / "tmp");
        // The run's temporary folder is the test's own, so nothing else's scratch is seen.
        previous_ = std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR"))
                                          : std::nullopt;
        ::setenv("TMPDIR", (folder_ / "tmp").c_str(), 1);
        const char *bin = std::getenv("FLENN_BIN");
        flenn_.emplace(fs::path(bin ? bin : "build/bin") / "flenn",
                       std::vector<std::string>{"--preset", "balanced", "--jobs", "2", "--in-place",
                                                (folder_ / "photos").string()},
                       ChildProcess::Capture{1 << 20, false},
                       ChildProcess::Capture{1 << 20, false});
    }
    void TearDown() override {
        if (previous_)
            ::setenv("TMPDIR", previous_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

    // The checkers flenn runs once one of them is running.
    std::vector<int> runningCheckers() {
        std::vector<int> checkers;
        eventually(
            [&] {
                checkers = childrenOf(flenn_->id());
                return !checkers.empty();
            },
            60s);
        return checkers;
    }

    // Every photo is as it was, or wholly replaced by a readable JPEG.
    void expectPhotosWholeAndNothingLeft() {
        for (const auto &[photo, bytes] : originals_) {
            Bytes now = fixtures::readFile(photo);
            if (!(now == bytes))
                EXPECT_NO_THROW(fixtures::decode(now)) << photo;
        }
        EXPECT_EQ(leftovers(folder_.path()), std::vector<std::string>{});
    }

    fixtures::TemporaryFolder folder_;
    std::vector<std::pair<fs::path, Bytes>> originals_;
    std::optional<std::string> previous_;
    std::optional<ChildProcess> flenn_;
};

TEST_F(LossyRunInFlight, AnInterruptEndsTheRunWithStatus130AndLeavesNothingBehind) {
    std::vector<int> checkers = runningCheckers();
    ASSERT_FALSE(checkers.empty()) << "no checker ever ran";
    ::kill(flenn_->id(), SIGINT);
    ASSERT_TRUE(flenn_->waitUntil(std::chrono::steady_clock::now() + 30s));
    EXPECT_EQ(flenn_->exitStatus(), 130);
    for (int checker : checkers)
        EXPECT_FALSE(isRunning(checker)) << checker;
    auto err = flenn_->error(std::chrono::steady_clock::now() + 5s).value_or("");
    EXPECT_NE(err.find("interrupted"), std::string::npos) << err;
    expectPhotosWholeAndNothingLeft();
}

TEST_F(LossyRunInFlight, AKillLeavesNoCheckerRunningAndNothingBehind) {
    std::vector<int> checkers = runningCheckers();
    ASSERT_FALSE(checkers.empty()) << "no checker ever ran";
    flenn_->kill();
    ASSERT_TRUE(flenn_->waitUntil(std::chrono::steady_clock::now() + 30s));
    for (int checker : checkers)
        EXPECT_TRUE(eventually([&] { return !isRunning(checker); }, 300ms)) << checker;
    expectPhotosWholeAndNothingLeft();
}

} // namespace
} // namespace flenn
