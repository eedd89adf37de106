/*
 * Runs the two developer modes, each printing one JSON record per photo on standard output.
 * --features opens each photo, measures it, and records the measurements and any prediction; with
 * FLENN_TIME_MEASURE set it times the fastest of six measurements. --matched first reads a JSON
 * scale table and its own options. For each photo it then finds the scales and rewrites the photo
 * with matched settings; it can compare the result with a reference copy of the same name and save
 * it to a folder. Both modes work on photos concurrently with the given worker count. An exception
 * becomes an "error" field in the photo's record instead of stopping the run, and emitRecord drops
 * records that cannot be encoded.
 */
#include "flenn/DeveloperModes.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "FlennCore/Batch/Workers.h"
#include "FlennCore/Codec/JPEGSession.h"
#include "FlennCore/CodecError.h"
#include "FlennCore/Compression/Predictor.h"
#include "FlennCore/Platform/Files.h"
#include "FlennCore/Platform/Text.h"
#include "flenn/CommandLine.h"
#include "flenn/Output.h"
#include "flenn/Usage.h"

namespace {

using flenn::Bytes;
using flenn::CodecError;
using flenn::JPEGSession;
using flenn::Measurements;
using nlohmann::json;

// Sentences of "--matched" for photos it cannot write; developers read them in the records.
constexpr const char *noScale = "no scale for this photo";
constexpr const char *noLumaScale = "no luma scale";
constexpr const char *unreadableScale = "unreadable scale";
constexpr const char *badScale = "scale is not a positive, finite number";
constexpr const char *noTables = "no tables";

// Creates or truncates the file; the stream is checked only after close, so a failed write or
// close raises std::system_error carrying errno and the path.
void writeWholeFile(const std::filesystem::path &path, const Bytes &bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    file.close();
    if (!file)
        throw std::system_error(errno, std::generic_category(), path.string());
}

// Elapsed time in fractional milliseconds on the monotonic clock.
double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Descends into arrays and objects; integers, strings and other non-float values count as finite.
bool allFinite(const json &value) {
    if (value.is_number_float())
        return std::isfinite(value.get<double>());
    if (value.is_structured())
        for (const json &item : value)
            if (!allFinite(item))
                return false;
    return true;
}

// One line of sorted keys without white space. A record that cannot be encoded (text that is
// not UTF-8, a number that is not finite) is left out, as the modes promise nothing else.
void emitRecord(const json &record) {
    // Checked first so that no record is printed with a number that is not finite.
    if (!allFinite(record))
        return;
    std::string line;
    // dump throws under its default strict handler when text is not valid UTF-8; the record is
    // then dropped.
    try {
        line = record.dump();
    } catch (const json::exception &) {
        return;
    }
    // emit holds the shared output lock, so records from concurrent workers never mix within a
    // line.
    flenn::cli::emit(line, stdout);
}

// ---- --features ----

json featuresRecord(const std::filesystem::path &photo) {
    json record;
    record["file"] = photo.filename().string();
    try {
        JPEGSession session(flenn::Files::readWholeFile(photo));
        double fastest = std::numeric_limits<double>::infinity();
        // Only when FLENN_TIME_MEASURE is set are five extra measurements timed, so measure_ms
        // becomes the fastest of six; otherwise it is the single run below.
        if (std::getenv("FLENN_TIME_MEASURE")) {
            for (int run = 0; run < 5; run++) {
                auto start = std::chrono::steady_clock::now();
                session.measure();
                fastest = std::min(fastest, millisecondsSince(start));
            }
        }
        auto start = std::chrono::steady_clock::now();
        Measurements m = session.measure();
        // min with infinity leaves the single run's time when the loop did not run.
        record["measure_ms"] = std::min(fastest, millisecondsSince(start));
        record["features"] = m.features;
        record["grid"] = m.grid;
        record["estimated_bits"] = m.estimatedBits;
        record["matched_grid"] = m.matchedGrid;
        record["matched_bits"] = m.matchedBits;
        record["matched_parts"] = m.matchedParts;
        record["luma_pixels"] = m.lumaPixels;
        record["marker_bytes"] = session.info().markerBytes;
        record["primary_bytes"] = session.info().bytesConsumed;
        record["simple"] = session.info().isSimple;
        record["already_optimized"] = session.info().isAlreadyOptimized;
        // The prediction fields appear only when the predictor returns one.
        if (auto prediction = flenn::Predictor::prediction(m)) {
            record["predicted_bits"] = prediction->bits;
            record["beyond_score"] = prediction->beyondScore;
            record["pushed_beyond"] = prediction->pushedBeyond;
        }
    } catch (const std::exception &error) {
        // The record is rebuilt with only the file name and the error, discarding fields already
        // filled.
        record = json{{"file", photo.filename().string()}, {"error", error.what()}};
    }
    return record;
}

// ---- --matched ----

struct MatchedOptions {
    json scales; // the scale table: photo path or file name → scale or {luma, chroma}
    // Folder holding a reference copy of each photo under the same file name.
    std::optional<std::filesystem::path> reference;
    // Folder the rewritten photos are saved into; created when missing.
    std::optional<std::filesystem::path> write;
    bool referenceTables = false;
    bool uniform = false;
    double cut = 0;
    // Multiplies every scale, whether from the table or from --fixed-scale.
    double scaleFactor = 1;
    // When set, the table is not consulted and luma and chroma both use this scale.
    std::optional<double> fixedScale;
    std::vector<std::filesystem::path> photos;
};

// The first argument is always the scale table's path; the rest are options and photos in any
// order. An unreadable table, a table that is not a JSON object, a missing option value or a
// non-number is a usage error.
MatchedOptions readMatchedOptions(std::vector<std::string> arguments) {
    std::deque<std::string> args(arguments.begin(), arguments.end());
    auto next = [&args] {
        if (args.empty())
            flenn::cli::printUsageAndExit();
        std::string value = std::move(args.front());
        args.pop_front();
        return value;
    };
    auto nextNumber = [&next] {
        std::optional<double> value = flenn::Text::number(next());
        if (!value)
            flenn::cli::printUsageAndExit();
        return *value;
    };
    MatchedOptions options;
    try {
        // Either reading or parsing may throw; both end as a usage error below.
        Bytes table = flenn::Files::readWholeFile(fileURL(next()));
        options.scales = json::parse(table.begin(), table.end());
    } catch (const std::exception &) { // unreadable or not JSON: a usage error
        flenn::cli::printUsageAndExit();
    }
    if (!options.scales.is_object())
        flenn::cli::printUsageAndExit();
    // Any word that is not an option is a photo path, so a mistyped option surfaces as an error in
    // that photo's record.
    while (!args.empty()) {
        std::string arg = next();
        if (arg == "--reference")
            options.reference = fileURL(next());
        else if (arg == "--write")
            options.write = fileURL(next());
        else if (arg == "--reference-tables")
            options.referenceTables = true;
        else if (arg == "--uniform")
            options.uniform = true;
        else if (arg == "--cut")
            options.cut = nextNumber();
        else if (arg == "--scale-factor")
            options.scaleFactor = nextNumber();
        else if (arg == "--fixed-scale")
            options.fixedScale = nextNumber();
        else
            options.photos.push_back(fileURL(arg));
    }
    return options;
}

// The luma scale, and a chroma scale only when one is given; an absent chroma is recorded as the
// luma's value.
struct Scales {
    double luma;
    std::optional<double> chroma;
};

// Lookup order is --fixed-scale, then the absolute path as fileURL made it, then the bare file
// name. With --scale-factor 0.5, the entry {"luma": 2, "chroma": 3} gives luma 1 and chroma 1.5,
// and the entry 2 gives luma 1 with no chroma.
Scales scalesFor(const MatchedOptions &options, const std::filesystem::path &photo) {
    if (options.fixedScale)
        return {*options.fixedScale * options.scaleFactor,
                *options.fixedScale * options.scaleFactor};
    auto entry = options.scales.find(photo.string());
    if (entry == options.scales.end())
        entry = options.scales.find(photo.filename().string());
    if (entry == options.scales.end())
        throw CodecError(noScale);
    if (entry->is_object()) {
        auto luma = entry->find("luma");
        // An object entry needs a numeric luma; a missing or non-numeric chroma is simply left
        // out.
        if (luma == entry->end() || !luma->is_number())
            throw CodecError(noLumaScale);
        Scales scales{luma->get<double>() * options.scaleFactor, std::nullopt};
        if (auto chroma = entry->find("chroma"); chroma != entry->end() && chroma->is_number())
            scales.chroma = chroma->get<double>() * options.scaleFactor;
        return scales;
    }
    if (entry->is_number())
        return {entry->get<double>() * options.scaleFactor, std::nullopt};
    // Any other JSON value, such as a string or an array, is unreadable.
    throw CodecError(unreadableScale);
}

// Copies at most as many values as the table holds: a shorter list leaves the remaining entries
// zero, and extra values are dropped.
flenn::QuantTable quantTable(const std::vector<std::uint16_t> &values) {
    flenn::QuantTable table{};
    std::copy_n(values.begin(), std::min<std::size_t>(values.size(), table.size()), table.begin());
    return table;
}

// How the written JPEG's tables and coefficients compare with the reference's.
void addComparison(json &record, JPEGSession &written, JPEGSession &reference) {
    const auto &ours = written.info().quantTables, &theirs = reference.info().quantTables;
    record["tables_equal"] = ours == theirs;
    // The first table is the luma table; when either side has none, they count as equal only if
    // both have none.
    record["luma_table_equal"] =
        ours.empty() || theirs.empty() ? ours.empty() == theirs.empty() : ours[0] == theirs[0];
    // The coefficient fields appear only when compare returns a result.
    if (auto comparison = written.compare(reference)) {
        record["luma_ac"] = std::int64_t(comparison->lumaAC);
        record["luma_ac_differ"] = std::int64_t(comparison->lumaACDiffering);
        record["luma_ac_nonzero_reference"] = std::int64_t(comparison->lumaACNonzeroOther);
        record["luma_ac_nonzero"] = std::int64_t(comparison->lumaACNonzero);
        record["chroma_differ"] = std::int64_t(comparison->chromaDiffering);
        record["dc_differ"] = std::int64_t(comparison->dcDiffering);
    }
}

json matchedRecord(const MatchedOptions &options, const std::filesystem::path &photo) {
    json record;
    record["file"] = photo.filename().string();
    try {
        // Scales are found before the photo is read, so a photo missing from the table fails with
        // noScale even when it cannot be read.
        Scales scales = scalesFor(options, photo);
        JPEGSession session(flenn::Files::readWholeFile(photo));
        // The luma scale must be positive and finite, and !(x > 0) also rejects NaN; a chroma
        // scale only has to be finite.
        if (!(scales.luma > 0) || !std::isfinite(scales.luma) ||
            (scales.chroma && !std::isfinite(*scales.chroma)))
            throw CodecError(badScale);
        flenn::RequantSettings settings =
            flenn::RequantSettings::matched(scales.luma, scales.chroma);
        settings.matchedCut = options.cut;
        settings.matchedUniform = options.uniform;

        std::unique_ptr<JPEGSession> reference;
        if (options.reference) {
            // The reference is the photo's file name inside the --reference folder.
            Bytes referenceBytes =
                flenn::Files::readWholeFile(*options.reference / photo.filename());
            reference = std::make_unique<JPEGSession>(referenceBytes);
            record["reference_bytes"] = referenceBytes.size();
            // With --reference-tables the reference's first table serves luma and its second
            // chroma; a single table serves both.
            if (options.referenceTables) {
                const auto &tables = reference->info().quantTables;
                if (tables.empty())
                    throw CodecError(noTables);
                settings.tables = std::vector<flenn::QuantTable>{
                    quantTable(tables[0]), quantTable(tables.size() > 1 ? tables[1] : tables[0])};
            }
        }

        Measurements measurements = session.measure();
        // Without matched measurements the estimate is recorded as 0 bits with no parts.
        if (measurements.matched) {
            record["estimated_bits"] = measurements.matched->bits(scales.luma, scales.chroma);
            record["estimate_parts"] = measurements.matched->parts(scales.luma, scales.chroma);
        } else {
            record["estimated_bits"] = 0;
            record["estimate_parts"] = json::array();
        }

        auto start = std::chrono::steady_clock::now();
        // Only the write is timed.
        Bytes written = session.write(settings);
        record["write_ms"] = millisecondsSince(start);
        record["bytes"] = written.size();
        record["markers"] = session.info().markerBytes;
        record["source_bytes"] = session.info().bytesConsumed;
        record["luma"] = scales.luma;
        record["chroma"] = scales.chroma.value_or(scales.luma);

        if (reference) {
            // The written bytes are opened as a new session so they can be compared with the
            // reference.
            JPEGSession writtenSession(written);
            addComparison(record, writtenSession, *reference);
        }
        if (options.write) {
            // Called for every photo; create_directories does nothing when the folder exists.
            std::filesystem::create_directories(*options.write);
            writeWholeFile(*options.write / photo.filename(), written);
        }
    } catch (const std::exception &error) {
        // Fields filled before the failure stay in the record, unlike in --features.
        record["error"] = error.what();
    }
    return record;
}

} // namespace

// Every argument is a photo path; each worker builds and prints one record. Returns 0 even when
// photos fail, as failures are reported in the records.
int runFeatures(std::vector<std::string> args, int jobs) {
    std::vector<std::filesystem::path> photos;
    for (const std::string &arg : args)
        photos.push_back(fileURL(arg));
    flenn::Batch::forEachConcurrently(
        photos.size(), jobs, [&](std::size_t i) { emitRecord(featuresRecord(photos[i])); });
    return 0;
}

int runMatched(std::vector<std::string> args, int jobs) {
    const MatchedOptions options = readMatchedOptions(std::move(args));
    // The options are shared read-only by all workers.
    flenn::Batch::forEachConcurrently(options.photos.size(), jobs, [&](std::size_t i) {
        emitRecord(matchedRecord(options, options.photos[i]));
    });
    return 0;
}
