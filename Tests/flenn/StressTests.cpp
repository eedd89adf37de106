// Two flenn processes at once, each with more workers than the machine has cores, over photos
// that all go through the quality checker: every photo must come out compressed. By hand, for
// longer: FLENN_STRESS_ROUNDS=20 FLENN_STRESS_PHOTOS=64 build/bin/StressTests
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Fixtures.h"
#include "Leftovers.h"
#include "RunFlenn.h"

namespace flenn {
namespace {

namespace fs = std::filesystem;

int setting(const char *name, int fallback) {
    const char *value = std::getenv(name);
    return value ? std::atoi(value) : fallback;
}

// Photos of a quality that "balanced" lowers, each different, so each one is scored.
void writePhotos(const fs::path &folder, int count) {
    fs::create_directories(folder);
    for (int i = 0; i < count; i++)
        fixtures::writeFile(
            folder / ("photo-" + std::to_string(i) + ".jpg"),
            fixtures::jpeg({.width = 320, .height = 240, .quality = 95, .seed = unsigned(i + 1)}));
}

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        found.push_back(line);
    return found;
}

struct LoadCase {
    const char *name;
    cli::Host host;
};

void PrintTo(const LoadCase &c, std::ostream *out) {
    *out << c.name;
}

class UnderLoad : public testing::TestWithParam<LoadCase> {};

TEST_P(UnderLoad, TwoRunsWithMoreWorkersThanCoresCompressEveryPhoto) {
    const int rounds = setting("FLENN_STRESS_ROUNDS", 1),
              photos = setting("FLENN_STRESS_PHOTOS", 12);
    const std::string workers =
        std::to_string(4 * std::max(1u, std::thread::hardware_concurrency()));
    fixtures::OwnTemporaryFolder temporary;
    for (int round = 0; round < rounds; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        fixtures::TemporaryFolder folder;
        writePhotos(folder / "in-place", photos);
        writePhotos(folder / "exported", photos);
        const std::vector<std::vector<std::string>> arguments = {
            {"--preset", "balanced", "--jobs", workers, "--in-place",
             (folder / "in-place").string()},
            {"--preset", "balanced", "--jobs", workers, "-o", (folder / "out").string(),
             (folder / "exported").string()}};
        std::vector<cli::Run> runs(arguments.size());
        std::vector<std::string> problems(arguments.size());
        std::vector<std::thread> both;
        for (std::size_t i = 0; i < arguments.size(); i++)
            both.emplace_back(
                [&, i] { runs[i] = cli::runFlenn(arguments[i], GetParam().host, problems[i]); });
        for (auto &run : both)
            run.join();
        if (!problems[0].empty())
            GTEST_SKIP() << problems[0];

        for (const cli::Run &run : runs) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(lines(run.out).size(), std::size_t(photos)) << run.out;
            EXPECT_EQ(lines(run.err).size(), 1u) << "only the summary: " << run.err;
            EXPECT_NE(run.out.find("Flenned"), std::string::npos) << "the checker admitted some";
        }
        EXPECT_EQ(fixtures::leftovers(folder.path()), std::vector<std::string>{});
        EXPECT_EQ(fixtures::leftovers(temporary.path()), std::vector<std::string>{});
        if (HasFailure())
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, UnderLoad,
    testing::Values(LoadCase{"Plain", {}},
                    // An ignored SIGCHLD is inherited through exec; the kernel would then
                    // discard the statuses of the checkers.
                    LoadCase{"IgnoringSIGCHLD", {.ignoresSIGCHLD = true}},
                    // Scratch folders and temporary names instead of memory and unnamed files.
                    LoadCase{"WithoutMemoryOrUnnamedFiles",
                             {.refusals = {.memoryFiles = true, .unnamedFiles = true}}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace flenn
