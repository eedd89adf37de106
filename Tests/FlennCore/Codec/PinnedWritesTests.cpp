#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "Fixtures.h"
#include "FlennCore/Codec/JPEGSession.h"

namespace flenn {
namespace {

std::uint64_t fnv1a(const Bytes &bytes, std::uint64_t hash) {
    for (std::uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// What "compact" and "lossless" write for a photo: the repack, matched rewrites at a gentle and a
// strong scale, and the guard's 2 × 2 tile sample; one hash over all of them.
std::uint64_t pinnedWrites(const Bytes &photo) {
    JPEGSession session(photo);
    std::uint64_t hash = 0xcbf29ce484222325ull;
    hash = fnv1a(session.write(RequantSettings::lossless), hash);
    hash = fnv1a(session.write(RequantSettings::matched(0.1)), hash);
    hash = fnv1a(session.write(RequantSettings::matched(0.45, 0.3)), hash);
    try {
        hash = fnv1a(session.write(RequantSettings::matched(0.2),
                                   JPEGSession::Markers::colorProfileOnly, TileSample{2, 2, 512}),
                     hash);
    } catch (const JPEGSession::SampleTooSmall &) {
        // Too small for the guard's sample: the guard scores the whole picture instead.
    }
    return hash;
}

// The model of "compact" was trained on these writes, so they must not change by a single byte
// when the lossy presets' writer does.
TEST(PinnedWrites, CompactAndLosslessWritesOfTheDeveloperPhotosStayByteIdentical) {
    const std::map<std::string, std::uint64_t> expected = {
        {"libjxl-testdata--flower.png.im_q85_asymmetric.jpg", 0x60486d4262d5ce8dull},
        {"libjxl-testdata--flower_small.q85_420_non_interleaved.jpg", 0x70197c91cee57ba8ull},
        {"mate-backgrounds--GreenMeadow.jpg", 0xdb1f9626b26ffe1bull},
        {"mate-backgrounds--Storm.jpg", 0xeb550e5a00726e5cull},
        {"mate-backgrounds--Wood.jpg", 0x7ffb194b82cb9993ull},
        {"opencv-doc--leuvenA.jpg", 0xf71ee1b9380e3bb1ull},
        {"opencv-doc--licenseplate_motion.jpg", 0x1f1a2d35929ecc3cull},
        {"opencv-doc--plant.jpg", 0x438d0929242a2a10ull},
        {"plasma-workspace-wallpapers--ColorfulCups-2560x1600.jpg", 0x20e9d5656981d11eull},
        {"plasma-workspace-wallpapers--EveningGlow-2560x1600.jpg", 0xccd6911987683d83ull},
        {"plasma-workspace-wallpapers--Grey-2560x1600.jpg", 0xa307b25de1d96d55ull},
        {"plasma-workspace-wallpapers--Path-2560x1600.jpg", 0x6e917ab81cee0cd4ull},
        {"python-matplotlib-data--grace_hopper.jpg", 0x4491c7b76847a07eull},
        {"python3-skimage--astronaut.jpg", 0x1bddc1a7827d9ebbull},
        {"python3-skimage--coffee.jpg", 0x229b1a45bcfdc859ull},
        {"python3-skimage--rocket.jpg", 0x21b3ba63d3376e0dull},
        {"python3-sklearn--china.jpg", 0x5bec7c6a0a1e8402ull},
        {"tuxpaint-data--jellyfish.jpg", 0xa991abe9961ee866ull},
    };
    auto photos = fixtures::devPhotos();
    if (photos.empty())
        GTEST_SKIP() << "developer photos not fetched";
    int pinned = 0;
    for (const auto &path : photos) {
        Bytes photo = fixtures::readFile(path);
        const JPEGInfo info = JPEGSession(photo).info();
        if (!info.isSimple || info.width * info.height > 5000000) // the largest two take long
            continue;
        auto found = expected.find(path.filename().string());
        ASSERT_NE(found, expected.end()) << path.filename();
        EXPECT_EQ(pinnedWrites(photo), found->second) << path.filename();
        pinned++;
    }
    EXPECT_EQ(pinned, int(expected.size()));
}

} // namespace
} // namespace flenn
