/*
 * Wraps an engine session handle. The constructor opens it over the JPEG bytes and keeps a copy of
 * the header info. write translates RequantSettings into the engine's settings struct and adopts
 * the buffer the engine returns; measure and compare query the same handle. Engine failures come
 * back as a status plus text in a 256-byte buffer, which message turns into repaired UTF-8 text or
 * a fallback sentence for a CodecError. The static matched-table helpers call the engine without a
 * session.
 */
#include "FlennCore/Codec/JPEGSession.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "FlennC/flenn.h"

#include "FlennCore/CodecError.h"
#include "FlennCore/Platform/Text.h"
#include "FlennCore/Sentences.h"

namespace flenn {

namespace {

JPEGInfo infoFrom(const flenn_info &engine) {
    JPEGInfo info;
    info.width = engine.width;
    info.height = engine.height;
    info.components = engine.components;
    info.isSimple = engine.is_simple != 0;
    info.isProgressive = engine.is_progressive != 0;
    info.isMultiPicture = engine.is_multi_picture != 0;
    info.isAlreadyOptimized = engine.is_already_optimized != 0;
    info.canHalveChroma = engine.can_halve_chroma != 0;
    info.bytesConsumed = engine.bytes_consumed;
    info.markerBytes = engine.marker_bytes;
    // At most four components get a table, and each copies 64 entries of the engine's quant array.
    for (int c = 0; c < std::min(engine.components, 4); c++)
        info.quantTables.emplace_back(engine.quant[c], engine.quant[c] + 64);
    return info;
}

} // namespace

std::string JPEGSession::message(std::span<const char> buffer, std::string_view fallback) {
    std::size_t length = 0;
    // The loop stops at the first NUL or at the end of the buffer, so an unterminated message is
    // still read within bounds.
    while (length < buffer.size() && buffer[length] != '\0')
        length++;
    std::string text = Text::repairedUTF8(std::string_view(buffer.data(), length));
    return text.empty() ? std::string(fallback) : text;
}

JPEGSession::JPEGSession(const Bytes &data) {
    std::array<char, 256> buffer{};
    // A failed open throws from the constructor, so the destructor never closes a session that was
    // not opened.
    if (flenn_session_open(data.data(), data.size(), &handle_, buffer.data(), buffer.size()) != 0)
        throw CodecError(message(buffer, Sentences::unreadableJPEG));
    // The info is copied once at open; info() returns this copy.
    info_ = infoFrom(*flenn_session_get_info(handle_));
}

JPEGSession::~JPEGSession() {
    flenn_session_close(handle_);
}

Bytes JPEGSession::write(const RequantSettings &settings, Markers markers,
                         const std::optional<TileSample> &sample, Scan scan) {
    flenn_settings engine{};
    engine.luma = settings.luma;
    engine.chroma = settings.chroma;
    engine.tilt = settings.tilt;
    engine.deadzone = settings.deadzone;
    engine.rdo_lambda = settings.rdoLambda;
    engine.standard = settings.standard ? 1 : 0;
    engine.halve_chroma = settings.halveChroma ? 1 : 0;
    // Custom tables are passed only as a pair, luma first. With any other count, the pointers stay
    // null from the zeroed struct.
    if (settings.tables && settings.tables->size() == 2) {
        engine.luma_table = (*settings.tables)[0].data();
        engine.chroma_table = (*settings.tables)[1].data();
    }
    engine.matched_luma = settings.matchedLuma;
    engine.matched_chroma = settings.matchedChroma;
    engine.matched_cut = settings.matchedCut;
    engine.matched_uniform = settings.matchedUniform ? 1 : 0;
    // The string must outlive the engine call, because engine.comment points into it.
    const std::string comment(signature);
    // The signature comment goes only into full-size lossy writes that keep all markers.
    if (!settings.isLossless() && markers == Markers::all && !sample)
        engine.comment = comment.c_str();
    bool progressive = info_.isProgressive || scan == Scan::progressive;
    // A sample is always written as a sequential scan, even when the source or the request is
    // progressive.
    engine.scan = (!sample && progressive) ? FLENN_SCAN_PROGRESSIVE : FLENN_SCAN_COUNTED;
    engine.markers = markers == Markers::all ? FLENN_MARKERS_ALL : FLENN_MARKERS_ICC;
    if (sample) {
        engine.sample_columns = sample->columns;
        engine.sample_rows = sample->rows;
        engine.tile_pixels = sample->tilePixels;
    }

    std::array<char, 256> buffer{};
    std::uint8_t *output = nullptr;
    std::size_t size = 0;
    int status =
        flenn_session_write(handle_, &engine, &output, &size, buffer.data(), buffer.size());
    // The engine's buffer is adopted and released with free() when the last Bytes sharing it goes
    // away.
    if (status == FLENN_OK)
        return Bytes::adoptingMalloced(output, size);
    // A separate exception type lets callers tell a sample that is too small apart from other
    // write failures.
    if (status == FLENN_SAMPLE_TOO_SMALL)
        throw SampleTooSmall();
    throw CodecError(message(buffer, Sentences::notRecompressed));
}

std::optional<JPEGSession::Comparison> JPEGSession::compare(JPEGSession &other) {
    flenn_comparison engine{};
    // Any nonzero status gives nullopt, with no message.
    if (flenn_session_compare(handle_, other.handle_, &engine) != 0)
        return std::nullopt;
    return Comparison{
        engine.luma_ac,          engine.luma_ac_differing, engine.luma_ac_nonzero_other,
        engine.chroma_differing, engine.dc_differing,      engine.luma_ac_nonzero};
}

Measurements JPEGSession::measure() {
    std::array<char, 256> buffer{};
    flenn_measurements *record = nullptr;
    if (flenn_session_measure(handle_, &record, buffer.data(), buffer.size()) != 0)
        throw CodecError(message(buffer, Sentences::notMeasured));
    // The estimator takes ownership of the record; the Measurements it returns shares the
    // estimator.
    return Measurements::reading(std::make_shared<const MatchedEstimator>(record));
}

QuantTable JPEGSession::matchedTable(const QuantTable &source, bool chroma, double scale) {
    QuantTable table{};
    flenn_matched_table(source.data(), chroma ? 1 : 0, table.data(), scale);
    return table;
}

double JPEGSession::matchedCut(double scale) {
    return flenn_matched_cut(scale);
}

double JPEGSession::standardFit() const {
    QuantTable luma{};
    // at(0) throws std::out_of_range when the photo has no quant tables.
    std::copy_n(info_.quantTables.at(0).begin(), luma.size(), luma.begin());
    return flenn_matched_fit(luma.data());
}

} // namespace flenn
