#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Fixtures.h"
#include "FlennCore/Platform/ChildProcess.h"

// flenn killed (SIGKILL) at random moments while it compresses real photos in place with a lossy
// preset. Afterwards every photo must be its original or exactly what a whole run makes of it,
// and nothing of ours may be left: no file beside the photos, nothing in the temporary folder, no
// checker still running. FLENN_KILL_ROUNDS sets the number of rounds (50 by default, fewer in a
// sanitized build), and FLENN_KILL_SEED repeats the moments of an earlier run.
#ifndef FLENN_KILL_ROUNDS_DEFAULT
#define FLENN_KILL_ROUNDS_DEFAULT 50
#endif

namespace flenn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int fromEnvironment(const char *name, int fallback) {
    const char *value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

std::vector<std::string> namesIn(const fs::path &folder) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The processes started with `marker` in their environment, as every child of a run inherits it.
std::vector<int> processesMarked(const std::string &marker) {
    std::vector<int> found;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator("/proc", error)) {
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        const std::string variables((std::istreambuf_iterator<char>(environ)), {});
        if (variables.find(marker + '\0') != std::string::npos)
            found.push_back(std::atoi(entry.path().filename().c_str()));
    }
    return found;
}

struct Photo {
    std::string name;
    Bytes original;
    Bytes result; // what a whole run makes of it
};

class KillDuringInPlaceRun : public testing::Test {
  protected:
    void SetUp() override {
        // The three smallest developer photos: large enough for several checker runs each.
        std::vector<fs::path> photos = fixtures::devPhotos();
        ASSERT_GE(photos.size(), 3u) << "the developer photos were not fetched";
        std::sort(photos.begin(), photos.end(), [](const fs::path &a, const fs::path &b) {
            return fs::file_size(a) < fs::file_size(b);
        });
        for (int i = 0; i < 3; i++)
            photos_.push_back({photos[i].filename().string(), fixtures::readFile(photos[i]), {}});

        const fs::path reference = lay("reference");
        const auto started = std::chrono::steady_clock::now();
        ChildProcess whole = start(reference, "reference");
        ASSERT_TRUE(whole.waitUntil(started + 10min));
        ASSERT_EQ(whole.exitStatus(), 0) << whole.error(started + 10min).value_or("");
        runTime_ = std::chrono::steady_clock::now() - started;
        for (Photo &photo : photos_)
            photo.result = fixtures::readFile(reference / photo.name);
        ASSERT_TRUE(std::any_of(photos_.begin(), photos_.end(), [](const Photo &p) {
            return !(p.result == p.original);
        })) << "the run must change a photo";
    }

    // A folder holding the original photos, and the temporary folder for its run.
    fs::path lay(const std::string &name) {
        const fs::path photos = folder_ / name / "photos";
        fs::create_directories(photos);
        fs::create_directories(folder_ / name / "tmp");
        for (const Photo &photo : photos_)
            fixtures::writeFile(photos / photo.name, photo.original);
        return photos;
    }

    ChildProcess start(const fs::path &photos, const std::string &marker) {
        ::setenv("TMPDIR", (photos.parent_path() / "tmp").c_str(), 1);
        ::setenv("FLENN_KILL_ROUND", marker.c_str(), 1);
        const char *bin = std::getenv("FLENN_BIN");
        return ChildProcess(fs::path(bin ? bin : "build/bin") / "flenn",
                            {"--preset", "balanced", "--jobs", "2", "--in-place", photos.string()},
                            {1 << 16, true}, {1 << 16, true});
    }

    fixtures::TemporaryFolder folder_;
    std::vector<Photo> photos_;
    std::chrono::steady_clock::duration runTime_{};
};

TEST_F(KillDuringInPlaceRun, LeavesEveryPhotoWholeAndNothingOfOurs) {
    const int rounds = fromEnvironment("FLENN_KILL_ROUNDS", FLENN_KILL_ROUNDS_DEFAULT);
    const auto seed = unsigned(fromEnvironment("FLENN_KILL_SEED", int(std::random_device()())));
    std::cout << "FLENN_KILL_SEED=" << seed << " (a whole run takes "
              << std::chrono::duration<double>(runTime_).count() << " s)\n";
    std::mt19937 random(seed);
    // Moments over the whole run and a little beyond, so some kills meet a finished run.
    std::uniform_int_distribution<long> moment(
        0, long(std::chrono::duration_cast<std::chrono::microseconds>(runTime_).count() * 1.2));
    int changed = 0;
    for (int round = 0; round < rounds; round++) {
        const std::string name = "round" + std::to_string(round);
        const std::string marker = "FLENN_KILL_ROUND=" + std::to_string(seed) + "-" + name;
        const std::chrono::microseconds delay(moment(random));
        SCOPED_TRACE(name + ", killed after " + std::to_string(delay.count()) + " µs");
        const fs::path photos = lay(name);
        {
            ChildProcess flenn = start(photos, marker.substr(marker.find('=') + 1));
            std::this_thread::sleep_for(delay);
            flenn.kill();
            ASSERT_TRUE(flenn.waitUntil(std::chrono::steady_clock::now() + 30s));
        }
        std::vector<std::string> expected;
        for (const Photo &photo : photos_) {
            const Bytes now = fixtures::readFile(photos / photo.name);
            EXPECT_TRUE(now == photo.original || now == photo.result) << photo.name;
            changed += !(now == photo.original);
            expected.push_back(photo.name);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(namesIn(photos), expected);
        EXPECT_EQ(namesIn(photos.parent_path() / "tmp"), std::vector<std::string>{});
        // A checker ends with the program that started it, a moment later.
        auto until = std::chrono::steady_clock::now() + 5s;
        while (!processesMarked(marker).empty() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        EXPECT_EQ(processesMarked(marker), std::vector<int>{});
        fs::remove_all(photos.parent_path());
    }
    std::cout << changed << " photos of " << rounds * int(photos_.size())
              << " were replaced before the kill\n";
}

} // namespace
} // namespace flenn
