/*
 * Tests halve_chroma on writes. Sources whose chroma is finer than 4:2:0 come out with luma 2 × 2
 * and chroma 1 × 1, each chroma DC being the average of the blocks it covers. Sources that cannot
 * be halved come out byte for byte as they would without the setting. Some sources are built from
 * exact coefficients with coefficientJPEG so that DC values can be traced, and others are encoded
 * by fixtures::jpeg so that decoded pixels can be compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "CoefficientJPEG.h"
#include "EngineSupport.h"
#include "Fixtures.h"

namespace flenn {
namespace {

using fixtures::CoefficientComponent;

flenn_settings halving() {
    flenn_settings settings = engine::losslessSettings();
    // Lossless settings plus halving, so the chroma change is the only difference from the source.
    settings.halve_chroma = 1;
    return settings;
}

// The mean absolute difference of two decodes of the same size.
double meanDifference(const fixtures::Pixels &a, const fixtures::Pixels &b) {
    EXPECT_EQ(a.samples.size(), b.samples.size());
    double sum = 0;
    for (std::size_t i = 0; i < std::min(a.samples.size(), b.samples.size()); i++)
        sum += std::abs(int(a.samples[i]) - int(b.samples[i]));
    // The sum is divided by a's size, and the EXPECT_EQ above flags a size mismatch.
    return sum / double(a.samples.size());
}

struct HalvingCase {
    const char *name;
    int lumaH, lumaV; // the source's luma sampling; chroma is 1 × 1
    int width, height;
};

void PrintTo(const HalvingCase &c, std::ostream *out) {
    *out << c.name;
}

class HalvedChroma : public testing::TestWithParam<HalvingCase> {};

// Flat chroma blocks of known DC values: each new block's DC is the mean of the blocks it covers,
// the last row and column repeating the source's edge where they have no neighbour; luma is
// untouched and coded 2 × 2.
TEST_P(HalvedChroma, AveragesTheBlocksItCoversAndKeepsTheLuma) {
    const HalvingCase &c = GetParam();
    // Gives each block its own DC, for example block (1, 2) gets 4 × (5 + 6) − 30 = 14. Multiples
    // of 4 keep every average of 2 or 4 blocks an exact integer.
    auto dc = [](int row, int column) { return 4 * (5 * row + 3 * column) - 30; };
    CoefficientComponent y, cb, cr;
    y.hSampling = c.lumaH;
    y.vSampling = c.lumaV;
    y.table.fill(2);
    // Luma holds varying DC and AC values, so the luma comparison below would catch any change.
    y.fill = [](int row, int column, JCOEF *block) {
        block[0] = JCOEF(row * 3 - column);
        block[1] = JCOEF(column % 5);
    };
    // Both chroma components share table slot 1, and cr's DC values are the negatives of cb's.
    cb.tableSlot = cr.tableSlot = 1;
    cb.table.fill(3);
    cb.fill = [&](int row, int column, JCOEF *block) { block[0] = JCOEF(dc(row, column)); };
    cr.fill = [&](int row, int column, JCOEF *block) { block[0] = JCOEF(-dc(row, column)); };
    Bytes source = fixtures::coefficientJPEG(c.width, c.height, {y, cb, cr});
    engine::Session session(source);
    EXPECT_EQ(flenn_session_get_info(session.handle)->can_halve_chroma, 1);

    Bytes written = session.write(halving());
    engine::Session reopened(written);
    const flenn_info *info = flenn_session_get_info(reopened.handle);
    EXPECT_EQ(info->h_samp[0], 2);
    EXPECT_EQ(info->v_samp[0], 2);
    EXPECT_EQ(info->h_samp[1], 1);
    // Luma coefficients are compared block by block with the source's, since halving leaves them
    // alone.
    EXPECT_EQ(fixtures::readCoefficients(written, 0), fixtures::readCoefficients(source, 0));

    // Source chroma blocks per new block: 2 × 2 from 4:4:4, 1 across by 2 down from lumaH 2, and 2
    // across by 1 down from lumaV 2.
    int across = 2 / c.lumaH, down = 2 / c.lumaV;
    // Source chroma block counts, rounded up: 40 pixels give 5 columns at lumaH 1 and 3 at lumaH
    // 2.
    int sourceAcross = (c.width + 8 * c.lumaH - 1) / (8 * c.lumaH);
    int sourceDown = (c.height + 8 * c.lumaV - 1) / (8 * c.lumaV);
    for (int component = 1; component < 3; component++) {
        auto blocks = fixtures::readCoefficients(written, component);
        // The new chroma has one block per 16 × 16 pixels, so 40 × 24 gives 2 rows of 3.
        ASSERT_EQ(int(blocks.size()), (c.height + 15) / 16);
        for (int row = 0; row < int(blocks.size()); row++) {
            ASSERT_EQ(int(blocks[row].size()), (c.width + 15) / 16);
            for (int column = 0; column < int(blocks[row].size()); column++) {
                int sum = 0;
                for (int i = 0; i < down; i++)
                    for (int j = 0; j < across; j++)
                        sum += dc(std::min(row * down + i, sourceDown - 1),
                                  std::min(column * across + j, sourceAcross - 1));
                // The sign follows cr's negated DC values. The division is exact, so truncation
                // never shows.
                int expected = (component == 1 ? 1 : -1) * sum / (across * down);
                EXPECT_EQ(blocks[row][column][0], expected)
                    << "component " << component << " block " << row << "," << column;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, HalvedChroma,
                         testing::Values(
                             // 5 × 3 chroma blocks: the last column and row have no neighbour.
                             HalvingCase{"From444", 1, 1, 40, 24},
                             // 3 × 3 chroma blocks, pairs one above the other.
                             HalvingCase{"From422", 2, 1, 40, 24},
                             // 5 × 3 chroma blocks, pairs side by side.
                             HalvingCase{"From440", 1, 2, 40, 48}),
                         [](const auto &info) { return std::string(info.param.name); });

// Smooth photos halved in the DCT domain come as close to their source as the library's own
// 4:2:0 encode of the source's pixels at quality 100.
TEST(HalvedChroma, DecodesAsCloseAsHalvingThePixels) {
    // The three luma samplings that can be halved: 1 × 1, 2 × 1 and 1 × 2.
    for (auto [h, v] : {std::pair{1, 1}, {2, 1}, {1, 2}}) {
        SCOPED_TRACE(testing::Message() << h << " × " << v);
        Bytes source = fixtures::jpeg(
            {.width = 96, .height = 72, .quality = 95, .hSampling = h, .vSampling = v});
        engine::Session session(source);
        Bytes halved = session.write(halving());
        fixtures::Pixels original = fixtures::decode(source);
        double ours = meanDifference(fixtures::decode(halved), original);
        // The reference re-encodes the decoded source at quality 100. The halved write may be at
        // most 0.5 worse in mean absolute difference.
        double pixels = meanDifference(fixtures::decode(fixtures::encode(original, 100)), original);
        EXPECT_LE(ours, pixels + 0.5);
    }
}

struct Unhalvable {
    const char *name;
    fixtures::JPEGOptions options;
};

void PrintTo(const Unhalvable &c, std::ostream *out) {
    *out << c.name;
}

class ChromaNotFiner : public testing::TestWithParam<Unhalvable> {};

TEST_P(ChromaNotFiner, IsWrittenAsWithoutHalving) {
    Bytes source = fixtures::jpeg(GetParam().options);
    engine::Session session(source);
    // Each source here, whether already 4:2:0, grey, RGB or with luma 4 × 1, reports
    // can_halve_chroma 0.
    EXPECT_EQ(flenn_session_get_info(session.handle)->can_halve_chroma, 0);
    flenn_settings plain = engine::losslessSettings();
    // Settings of 300 make these writes differ from the lossless baseline, so the comparison
    // covers the full write.
    plain.luma = plain.chroma = 300;
    flenn_settings halved = plain;
    halved.halve_chroma = 1;
    // The two writes differ only in halve_chroma, so identical bytes show that the setting is
    // ignored.
    EXPECT_EQ(session.write(halved), session.write(plain));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ChromaNotFiner,
    testing::Values(
        Unhalvable{"Already420", {.width = 40, .height = 24}},
        Unhalvable{"Grey", {.color = fixtures::Color::grey, .hSampling = 1, .vSampling = 1}},
        Unhalvable{"RGB", {.color = fixtures::Color::rgb, .hSampling = 1, .vSampling = 1}},
        Unhalvable{"Luma4x1", {.width = 64, .height = 16, .hSampling = 4, .vSampling = 1}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace flenn
