/*
 * Tests engine::open, which parses a JPEG into a session or refuses it with a sentence for the
 * user, together with the checks behind it: the 400-megapixel limit and the test of declared
 * blocks against the bytes that could code them. An opened session's info reports size, sampling,
 * quantization tables, colour kind, recognised segments and where the image ends. Each refusal
 * must leave no session, and its sentence is compared exactly or by prefix. One test measures peak
 * resident memory to show that a file declaring far more than it holds is not read to its declared
 * size.
 */
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <sys/resource.h>

#include "EngineSupport.h"
#include "Fixtures.h"
#include "internal.h"

namespace flenn {
namespace {

using fixtures::Color;
using fixtures::JPEGOptions;

// Shared by every refusal of truncated or inconsistent data and compared in full.
const std::string damaged = "This JPEG is damaged. Export it again from your editor or camera.";

// A sequential file that codes each component in its own scan, cut before the last scan:
// the third component never receives image data.
Bytes withoutLastScan() {
    // With 1 × 1 sampling and one scan per component, cutting at the third start-of-scan marker
    // (FF DA) keeps two complete scans; the end-of-image marker is then appended so the file still
    // ends properly.
    Bytes whole = fixtures::jpeg(
        {.width = 16, .height = 16, .hSampling = 1, .vSampling = 1, .scanPerComponent = true});
    std::vector<std::uint8_t> bytes(whole.begin(), whole.end());
    std::size_t sos = 0;
    int seen = 0;
    // i + 1 < size keeps bytes[i + 1] in range; with fewer than three scan markers sos stays 0 and
    // the result is only the end marker.
    for (std::size_t i = 0; i + 1 < bytes.size(); i++)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA && ++seen == 3) {
            sos = i;
            break;
        }
    bytes.resize(sos);
    bytes.insert(bytes.end(), {0xFF, 0xD9});
    return Bytes(std::move(bytes));
}

// One refusal case, named for the test's suffix, with the input and the expected message.
struct Refusal {
    const char *name;
    Bytes data;
    std::string sentence; // exact, or a prefix when `prefix` is set
    bool prefix = false;
};

void PrintTo(const Refusal &c, std::ostream *out) {
    *out << c.name;
}

class OpenRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(OpenRefuses, WithItsSentenceAndNothingOpen) {
    const Refusal &refusal = GetParam();
    // A refused open must return no session; with prefix set only the first sentence.size()
    // characters of the message count.
    engine::Opened opened = engine::open(refusal.data);
    EXPECT_EQ(opened.session, nullptr);
    if (refusal.prefix)
        EXPECT_EQ(opened.message.substr(0, refusal.sentence.size()), refusal.sentence);
    else
        EXPECT_EQ(opened.message, refusal.sentence);
}

std::vector<Refusal> refusals() {
    Bytes photo = fixtures::jpeg({.width = 96, .height = 64});
    // A PNG signature followed by an IHDR chunk header; the expected message quotes its first two
    // bytes in hex, 0x89 and 0x50 ('P').
    const std::uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A,
                                0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    // Truncations at 40 %, 70 % and three bytes short of the end all give the damaged sentence;
    // withFrame rewrites precision and size, so 20001 by 20000 passes the pixel limit's edge and
    // is too large, while 20000 by 20000 is allowed but cannot be coded in so few bytes.
    return {
        {"Empty", Bytes(), "Empty input"},
        {"PNG", Bytes::copying(png, sizeof png), "Not a JPEG file: starts with 0x89 0x50"},
        {"TruncatedEarlyInScan", photo.prefix(photo.size() * 4 / 10), damaged},
        {"TruncatedMidScan", photo.prefix(photo.size() * 7 / 10), damaged},
        {"TruncatedBeforeEnd", photo.prefix(photo.size() - 3), damaged},
        {"TooLarge", fixtures::withFrame(photo, 8, 20001, 20000), "The image is too large"},
        // A few kilobytes claiming 400 megapixels: refused before gigabytes are allocated.
        {"LargerThanItsData", fixtures::withFrame(photo, 8, 20000, 20000), damaged},
        {"TooManyScans",
         fixtures::jpeg({.width = 16, .height = 16, .color = Color::grey, .scanPerBit = true}),
         "The image has too many scans"},
        {"TwelveBit", fixtures::withFrame(photo, 12, 96, 64), "Unsupported JPEG data precision 12"},
        {"ComponentNeverScanned", withoutLastScan(), "A color channel has no image data"},
    };
}

INSTANTIATE_TEST_SUITE_P(BadInput, OpenRefuses, testing::ValuesIn(refusals()),
                         [](const auto &info) { return std::string(info.param.name); });

// 20000 × 20000 = 400,000,000 pixels is still allowed and one more column is not; the largest
// 32-bit sizes must also be refused, where a 32-bit product would wrap.
TEST(OpenLimit, AcceptsExactlyFourHundredMillionPixels) {
    EXPECT_FALSE(flenn_is_too_large(20000, 20000));
    EXPECT_TRUE(flenn_is_too_large(20001, 20000));
    EXPECT_TRUE(flenn_is_too_large(4294967295.0, 4294967295.0)); // no integer overflow
}

// Comment segments after the start of the file: bytes that count towards its size without
// holding any picture.
Bytes withComments(const Bytes &jpeg, std::size_t total) {
    // Keeps the 2-byte start-of-image marker first, then adds COM segments, each FF FE, a length
    // of FF FF and 65533 filler bytes, one per 65535 bytes of total rounded up (4 << 20 gives 65
    // segments), then the rest of the file.
    std::vector<std::uint8_t> bytes(jpeg.begin(), jpeg.begin() + 2);
    for (std::size_t added = 0; added < total; added += 65535) {
        bytes.insert(bytes.end(), {0xFF, 0xFE, 0xFF, 0xFF});
        bytes.insert(bytes.end(), 65533, 'x');
    }
    bytes.insert(bytes.end(), jpeg.begin() + 2, jpeg.end());
    return Bytes(std::move(bytes));
}

// ru_maxrss is the process's peak resident size, in kilobytes on Linux; being a peak it never
// falls, so a difference measures only growth.
long peakResidentKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A few kilobytes of picture declaring 400 megapixels, padded out with comments so that the file
// is as large as such a picture could be: the read stops at the end of the real data instead of
// filling a gigabyte of coefficients with zeros.
TEST(OpenLimit, StopsAtTheEndOfThePictureAFileHolds) {
    Bytes giant = withComments(
        fixtures::withFrame(fixtures::jpeg({.width = 96, .height = 64}), 8, 20000, 20000), 4 << 20);
    long before = peakResidentKilobytes();
    EXPECT_EQ(engine::open(giant).message, damaged);
    // Growth under 256 MiB, 256 << 10 kilobytes, shows the reader did not fill coefficients for
    // the whole declared frame.
    EXPECT_LT(peakResidentKilobytes() - before, 256 << 10);
}

struct DataCase {
    const char *name;
    bool arithmetic;
    double blocks;
    double bytes;
    bool refused;
};

// Huffman coding needs at least a bit per block, so fewer bits than blocks cannot be a whole
// image; arithmetic coding may pack a flat picture tighter, up to a million blocks.
TEST(OpenLimit, RefusesMoreBlocksThanTheDataCanCode) {
    // Traced: 1000 bytes are 8000 bits, one per block for 8000 blocks but not 8001; arithmetic
    // coding allows 1 << 20 blocks even from one byte, and beyond that needs a bit per block, so 4
    // << 20 blocks are held by exactly 512 KiB.
    const DataCase cases[] = {
        {"HuffmanOneBitPerBlock", false, 8000, 1000, false},
        {"HuffmanOneBlockMore", false, 8001, 1000, true},
        {"ArithmeticSmallPicture", true, 1 << 20, 1, false},
        {"ArithmeticLargePictureFewBytes", true, (1 << 20) + 1, 1, true},
        {"ArithmeticLargePictureOneBitPerBlock", true, 4 << 20, 512 << 10, false},
    };
    for (const DataCase &c : cases) {
        // One row of blocks, so the block count is just the width; the rest of the decompress
        // struct is zeroed.
        jpeg_component_info component{};
        component.width_in_blocks = JDIMENSION(c.blocks);
        component.height_in_blocks = 1;
        jpeg_decompress_struct d{};
        d.num_components = 1;
        d.comp_info = &component;
        d.arith_code = c.arithmetic;
        EXPECT_EQ(flenn_declares_more_than_it_holds(&d, c.bytes) != 0, c.refused) << c.name;
    }
}

// A 70 × 33 picture at quality 75 with 2 × 1 luma sampling; the unused fourth entries of h_samp
// and quant read 0, and bytes_consumed is the whole file because nothing follows the image.
TEST(OpenInfo, DescribesGeometryTablesAndSampling) {
    Bytes photo =
        fixtures::jpeg({.width = 70, .height = 33, .quality = 75, .hSampling = 2, .vSampling = 1});
    engine::Opened opened = engine::open(photo);
    ASSERT_NE(opened.session, nullptr) << opened.message;
    const flenn_info &info = *flenn_session_get_info(opened.session.get());
    EXPECT_EQ(info.width, 70u);
    EXPECT_EQ(info.height, 33u);
    EXPECT_EQ(info.components, 3);
    EXPECT_EQ(info.is_simple, 1);
    EXPECT_EQ(info.is_progressive, 0);
    EXPECT_EQ(info.h_samp[0], 2);
    EXPECT_EQ(info.v_samp[0], 1);
    EXPECT_EQ(info.h_samp[1], 1);
    EXPECT_EQ(info.h_samp[3], 0);
    // Quality 75 scales the standard luma table's first entry 16 to 8; natural order.
    EXPECT_EQ(info.quant[0][0], 8);
    EXPECT_EQ(info.quant[0][1], 6); // 11 × 0.5 rounded
    EXPECT_EQ(info.quant[0][8], 6); // 12 × 0.5
    EXPECT_EQ(info.quant[1][0], 9); // chroma 17 × 0.5 rounded
    EXPECT_EQ(info.quant[1][0], info.quant[2][0]);
    EXPECT_EQ(info.quant[3][0], 0);
    EXPECT_EQ(info.bytes_consumed, std::int64_t(photo.size()));
}

struct ColorCase {
    const char *name;
    Color color;
    int components;
    bool simple;
};

void PrintTo(const ColorCase &c, std::ostream *out) {
    *out << c.name;
}

class OpenColor : public testing::TestWithParam<ColorCase> {};

// Grey and YCbCr count as simple; RGB and CMYK still open but are not simple.
TEST_P(OpenColor, TellsWhetherThePipelineMayRewriteIt) {
    const ColorCase &c = GetParam();
    engine::Opened opened =
        engine::open(fixtures::jpeg({.color = c.color, .hSampling = 1, .vSampling = 1}));
    ASSERT_NE(opened.session, nullptr) << opened.message;
    const flenn_info &info = *flenn_session_get_info(opened.session.get());
    EXPECT_EQ(info.components, c.components);
    EXPECT_EQ(info.is_simple, c.simple ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Colors, OpenColor,
                         testing::Values(ColorCase{"Grey", Color::grey, 1, true},
                                         ColorCase{"YCbCr", Color::ycbcr, 3, true},
                                         ColorCase{"AdobeRGB", Color::rgb, 3, false},
                                         ColorCase{"CMYK", Color::cmyk, 4, false}),
                         [](const auto &info) { return std::string(info.param.name); });

struct SegmentCase {
    const char *name;
    std::vector<fixtures::Segment> segments;
    bool multiPicture;
    bool alreadyOptimized;
};

void PrintTo(const SegmentCase &c, std::ostream *out) {
    *out << c.name;
}

class OpenSegments : public testing::TestWithParam<SegmentCase> {};

TEST_P(OpenSegments, RecognisesMultiPictureIndexAndOwnSignature) {
    const SegmentCase &c = GetParam();
    Bytes photo = fixtures::jpeg({.segments = c.segments});
    engine::Opened opened = engine::open(photo);
    ASSERT_NE(opened.session, nullptr) << opened.message;
    const flenn_info &info = *flenn_session_get_info(opened.session.get());
    EXPECT_EQ(info.is_multi_picture, c.multiPicture ? 1 : 0);
    EXPECT_EQ(info.is_already_optimized, c.alreadyOptimized ? 1 : 0);
    // Each segment adds its data plus 4 bytes for marker and length, so the fixture's 14-byte JFIF
    // header alone gives 18.
    std::int64_t expected = 14 + 4; // the JFIF header the fixture writes
    for (const auto &segment : c.segments)
        expected += std::int64_t(segment.data.size()) + 4;
    EXPECT_EQ(info.marker_bytes, expected);
}

// An MPF index is recognised only in APP2 and only with more than the bare three letters; a
// signature counts only at the start of a COM segment and only in full, with trailing text
// allowed, and another optimizer's full signature counts too.
INSTANTIATE_TEST_SUITE_P(
    Segments, OpenSegments,
    testing::Values(
        SegmentCase{"Plain", {}, false, false},
        SegmentCase{"MPFIndex", {{JPEG_APP0 + 2, std::string("MPF\0II*\0", 8)}}, true, false},
        SegmentCase{"MPFTooShort", {{JPEG_APP0 + 2, "MPF"}}, false, false},
        SegmentCase{
            "MPFInAnotherSegment", {{JPEG_APP0 + 1, std::string("MPF\0", 4)}}, false, false},
        SegmentCase{"Signature", {{JPEG_COM, "Flenned"}}, false, true},
        SegmentCase{"SignatureWithMore", {{JPEG_COM, "Flenned 1.0"}}, false, true},
        SegmentCase{"SignatureCut", {{JPEG_COM, "Flen"}}, false, false},
        SegmentCase{"OtherOptimizer", {{JPEG_COM, "Optimized by Ostrel"}}, false, true},
        SegmentCase{"OtherOptimizerCut", {{JPEG_COM, "Optimized by Ostr"}}, false, false},
        SegmentCase{"SignatureNotAtStart", {{JPEG_COM, "Made by Flenned"}}, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Bytes after the image are not counted: bytes_consumed stops at the length of the image alone.
TEST(OpenTrailingData, EndsBytesConsumedAtTheEndOfTheImage) {
    Bytes photo = fixtures::jpeg();
    Bytes longer = fixtures::concatenated({photo, Bytes::copying("extra bytes")});
    engine::Opened opened = engine::open(longer);
    ASSERT_NE(opened.session, nullptr) << opened.message;
    EXPECT_EQ(flenn_session_get_info(opened.session.get())->bytes_consumed,
              std::int64_t(photo.size()));
}

} // namespace
} // namespace flenn
