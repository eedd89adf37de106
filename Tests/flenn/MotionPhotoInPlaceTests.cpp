#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "Fixtures.h"
#include "FlennCore/Compression/Pipeline.h"
#include "FlennCore/Platform/ChildProcess.h"
#include "MotionPhotos.h"

namespace flenn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Whether `pid` holds a file open in `folder` other than `photo`: the new file it writes there.
bool writingBeside(int pid, const fs::path &folder, const fs::path &photo) {
    std::error_code gone; // the process may end at any moment
    for (const auto &entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", gone)) {
        std::error_code unreadable;
        fs::path target = fs::read_symlink(entry.path(), unreadable);
        if (!unreadable && target.parent_path() == folder && target != photo)
            return true;
    }
    return false;
}

// A kill while flenn writes the new motion photo beside the old one leaves the original or the
// complete new file, never a mixture, a truncated file or a picture without its video.
TEST(MotionPhotoInPlace, AKillDuringTheRewriteLeavesTheOriginalOrTheWholeNewFile) {
    // The clip, then filler standing in for the rest of a phone-sized video, so that the write
    // lasts long enough to be caught.
    const Bytes video =
        fixtures::concatenated({fixtures::clip(), Bytes(std::vector<std::uint8_t>(3 << 20, 0x5A))});
    const Bytes original =
        fixtures::motionPhoto(fixtures::jpeg({.width = 1600, .height = 1200, .quality = 95}),
                              MotionPhoto::Layout::containerDirectory, video);
    const std::optional<Bytes> rewritten = Compressor::plan(original, Preset::lossless()).output;
    ASSERT_TRUE(rewritten) << "a repack of this photo pays, so flenn replaces it";

    fixtures::TemporaryFolder folder;
    const fs::path photo = folder / "PXL_MP.jpg";
    const char *bin = std::getenv("FLENN_BIN");
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; attempt++) {
        fixtures::writeFile(photo, original);
        ChildProcess flenn(fs::path(bin ? bin : "build/bin") / "flenn",
                           {"--preset", "lossless", "--jobs", "1", "--in-place", photo.string()},
                           {1 << 16, false}, {1 << 16, false});
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!flenn.waitUntil(std::chrono::steady_clock::now()) &&
               std::chrono::steady_clock::now() < deadline) {
            if (writingBeside(flenn.id(), folder.path(), photo)) {
                flenn.kill();
                caught = true;
                break;
            }
        }
        ASSERT_TRUE(flenn.waitUntil(deadline));
        const Bytes now = fixtures::readFile(photo);
        EXPECT_TRUE(now == original || now == *rewritten)
            << "attempt " << attempt << ": " << now.size() << " bytes, neither file";
    }
    EXPECT_TRUE(caught) << "flenn was never seen writing the new file";
}

} // namespace
} // namespace flenn
