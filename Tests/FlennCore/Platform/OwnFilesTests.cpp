#include "FlennCore/Platform/OwnFiles.h"

#include <system_error>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Fixtures.h"
#include "FlennCore/Platform/Files.h"
#include "Leftovers.h"

namespace flenn {
namespace {

namespace fs = std::filesystem;

// A process that must end at once (a second Ctrl-C) still removes what it made: a temporary file
// beside the photos and a scratch folder with a copy of a photo in it.
TEST(OwnFiles, AProcessEndingAtOnceRemovesEveryClaimFirst) {
    fixtures::TemporaryFolder folder;
    const fs::path file = folder / ".flenned-1.tmp", scratch = folder / "flenned-metric-1";
    pid_t child = ::fork();
    if (child == 0) {
        OwnFiles::Claim claimedFile(file, [&] { Files::createNewFile(file, 0600); });
        OwnFiles::Claim claimedFolder(scratch, [&] { fs::create_directory(scratch); });
        fixtures::writeFile(scratch / "reference.jpg", fixtures::jpeg());
        OwnFiles::removeAllAndExit(7);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_EQ(fixtures::leftovers(folder.path()), std::vector<std::string>{});
}

TEST(OwnFiles, NothingIsClaimedWhenMakingFails) {
    fixtures::TemporaryFolder folder;
    const fs::path taken = folder / "taken";
    fixtures::writeFile(taken, fixtures::jpeg());
    EXPECT_THROW(OwnFiles::Claim(taken, [&] { Files::createNewFile(taken, 0600); }),
                 std::system_error);
    EXPECT_TRUE(fs::exists(taken)) << "someone else's file is not removed";
}

} // namespace
} // namespace flenn
