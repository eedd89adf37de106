/*
 * Tests flenn_decode_scaled, which decodes a JPEG to RGB pixels at a reduced size chosen from the
 * longest side asked for, within a memory budget, and reports failure as a nonzero status with a
 * message. decodeScaled wraps each call, reads every sample on success, and frees the pixels
 * before returning only the status, the size and the message. Tests then check the chosen scale
 * and the refusals.
 */
#include <gtest/gtest.h>

#include <string>

#include "Fixtures.h"
#include "FlennC/flenn.h"

namespace flenn {
namespace {

// Result of one decode, with the pixels already freed.
struct Scaled {
    int status;
    std::uint32_t width = 0, height = 0;
    std::string message;
};

// cap is the memory budget in bytes, 64 MiB by default; message has room for 200 bytes including
// the terminator.
Scaled decodeScaled(const Bytes &jpeg, std::uint32_t longest, std::size_t cap = 64 << 20) {
    flenn_pixels pixels;
    char message[200] = "";
    Scaled scaled{flenn_decode_scaled(jpeg.data(), jpeg.size(), longest, cap, &pixels, message,
                                      sizeof message)};
    scaled.width = pixels.width;
    scaled.height = pixels.height;
    scaled.message = message;
    if (scaled.status == 0) {
        EXPECT_NE(pixels.samples, nullptr);
        // Every sample is readable (the sanitizers see any short buffer).
        unsigned sum = 0;
        // The count is computed in size_t, three samples per pixel, so a large picture cannot
        // overflow the product.
        for (std::size_t i = 0; i < std::size_t(pixels.width) * pixels.height * 3; i++)
            sum += pixels.samples[i];
        // A nonzero sum shows at least one sample was decoded to something other than zero.
        EXPECT_GT(sum, 0u);
    }
    flenn_pixels_free(&pixels);
    return scaled;
}

// A 1600 × 800 picture is decoded at 1/8, 1/4, 1/2 or full size, taking the smallest scale whose
// longest side reaches the request: 201 is just above 1/8's 200, so 1/4 gives 400; 160 gets 1/8;
// anything above 1600 stays at full size.
TEST(DecodeScaled, TakesTheSmallestScaleThatStillCoversTheSize) {
    const Bytes wide = fixtures::jpeg({.width = 1600, .height = 800});
    const struct {
        std::uint32_t longest, width, height;
    } cases[] = {
        {160, 200, 100},   // 1/8
        {200, 200, 100},   // 1/8 exactly
        {201, 400, 200},   // 1/4
        {480, 800, 400},   // 1/2
        {900, 1600, 800},  // full size
        {4000, 1600, 800}, // never larger than the photo
    };
    for (const auto &c : cases) {
        Scaled scaled = decodeScaled(wide, c.longest);
        ASSERT_EQ(scaled.status, 0) << scaled.message;
        EXPECT_EQ(scaled.width, c.width) << c.longest;
        EXPECT_EQ(scaled.height, c.height) << c.longest;
    }
    Scaled grey = decodeScaled(
        fixtures::jpeg({.width = 64, .height = 48, .color = fixtures::Color::grey}), 64);
    EXPECT_EQ(grey.status, 0) << "grey comes out as RGB too";
}

TEST(DecodeScaled, RefusesDamagedHugeAndOverBudgetPictures) {
    const Bytes photo = fixtures::jpeg({.width = 640, .height = 480});
    EXPECT_EQ(decodeScaled(photo.prefix(photo.size() / 2), 160).message,
              "This JPEG is damaged. Export it again from your editor or camera.");
    EXPECT_NE(decodeScaled(Bytes::copying("not a JPEG at all"), 160).status, 0);
    EXPECT_NE(decodeScaled(Bytes(), 160).status, 0);

    // A header that claims 30000 × 20000 pixels: refused before any pixel memory is taken.
    std::string huge(reinterpret_cast<const char *>(photo.data()), photo.size());
    for (const auto &[marker, offset] : fixtures::headerMarkers(photo))
        if (marker == 0xC0) {
            // Offsets 5 to 8 past the frame marker follow the length and precision bytes; height
            // 20000 and width 30000 are written big-endian, high byte first.
            huge[offset + 5] = char(20000 >> 8), huge[offset + 6] = char(20000 & 0xFF);
            huge[offset + 7] = char(30000 >> 8), huge[offset + 8] = char(30000 & 0xFF);
        }
    EXPECT_EQ(decodeScaled(Bytes::copying(huge), 160).message, "The picture is too large");

    // A progressive photo holds all its coefficients while it decodes: over budget, it is refused.
    const Bytes progressive = fixtures::jpeg({.width = 2048, .height = 1536, .progressive = true});
    EXPECT_EQ(decodeScaled(progressive, 256, 64 << 20).status, 0);
    // The same progressive picture decodes within 64 MiB and fails within 2 MiB even though the
    // output is small at a longest side of 256.
    EXPECT_NE(decodeScaled(progressive, 256, 2 << 20).status, 0);
    // Pixels over budget.
    EXPECT_EQ(decodeScaled(photo, 640, 640 * 480 * 3 - 1).message, "The picture is too large");
}

} // namespace
} // namespace flenn
