/*
 * Invents the rows of a screenshot batch. The constructor collects the sorted JPEG file names of a
 * folder. positions(), sizes() and name() give each position its numbers and its name, and
 * picture() picks its photo. entries() turns these into queued Rows, and listing() combines them
 * into the standard batch of 42. Sizes are shared out of megabyte totals in proportion to a
 * per-position weight. The after size also takes a per-position ratio.
 */
#include "Flenned/Snapshots/Sample.h"

#include "FlennCore/Batch/Batch.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace flenn {

namespace {

// Indexed by position modulo 16, so positions 16 and 32 reuse the entries of position 0.
constexpr std::array<double, 16> weights{1.3,  1.1,  0.7,  0.9,  0.85, 0.82, 1.05, 0.95,
                                         0.55, 0.78, 0.85, 0.68, 0.72, 0.8,  1.7,  1.65};
constexpr std::array<double, 16> ratios{0.45, 0.48, 0.39, 0.4,  0.42, 0.42, 0.41, 0.43,
                                        0.37, 0.4,  0.38, 0.41, 0.43, 0.47, 0.52, 0.51};
// Positions at or past the end of this list are named by number in name().
constexpr std::array<const char *, 42> names{
    "front-twilight", "front-day",  "entry",    "living-room-01",  "living-room-02", "dining",
    "kitchen-01",     "kitchen-02", "pantry",   "primary-bedroom", "primary-bath",   "bedroom-02",
    "DSCF4474",       "backyard",   "drone-01", "drone-02",        "office",         "bedroom-03",
    "bath-02",        "hall",       "stairs",   "laundry",         "garage",         "patio-01",
    "patio-02",       "deck",       "pool",     "basement",        "bonus-room",     "mudroom",
    "patio-03",       "side-yard",  "driveway", "street",          "porch",          "foyer",
    "closet",         "loft",       "den",      "nursery",         "garden",         "shed"};

// Folder for the invented output paths and for pictures when no photos were found.
const std::filesystem::path nowhere = "/var/empty";

} // namespace

Sample::Sample(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::error_code error;
    // A folder that cannot be opened or read sets `error` and ends the scan with whatever was
    // found so far, possibly nothing.
    for (std::filesystem::directory_iterator it(folder_, error), end; !error && it != end;
         it.increment(error))
        if (Batch::isJPEG(it->path()))
            pictures_.push_back(it->path().filename());
    // Sorted so that picture(index) maps to the same photo on every run, whatever order the
    // directory lists.
    std::ranges::sort(pictures_);
}

// An empty result when `from` exceeds `to`; the default `except` of -1 leaves nothing out of a
// non-negative range.
std::vector<int> Sample::positions(int from, int to, int except) {
    std::vector<int> positions;
    for (int p = from; p <= to; p++)
        if (p != except)
            positions.push_back(p);
    return positions;
}

// Empty positions give an empty map. Example with positions {0, 1}, before 2.4 and after 1: the
// weights 1.3 and 1.1 give 1'300'000 and 1'100'000 before. The ratios reduce these to 585'000 and
// 528'000, and rescaling to 1 MB gives 525'606 and 474'394 after.
Sample::Sizes Sample::sizes(const std::vector<int> &positions, double before, double after) {
    double weightSum = 0, ratioSum = 0;
    std::map<int, double> unrounded, reduced;
    for (int p : positions)
        weightSum += weights[std::size_t(p % 16)];
    for (int p : positions) {
        unrounded[p] = before * 1e6 * weights[std::size_t(p % 16)] / weightSum;
        reduced[p] = unrounded[p] * ratios[std::size_t(p % 16)];
        ratioSum += reduced[p];
    }
    Sizes sizes;
    // The after sizes are rescaled so that they add up to `after` megabytes, whatever the ratios
    // sum to; rounding can shift the total by a byte or so.
    for (int p : positions)
        sizes[p] = {std::llround(unrounded[p]), std::llround(after * 1e6 * reduced[p] / ratioSum)};
    return sizes;
}

std::string Sample::name(int position) {
    if (position < int(names.size()))
        return names[std::size_t(position)];
    // Numbered from one, so position 42 becomes "photo-43".
    return "photo-" + std::to_string(position + 1);
}

std::filesystem::path Sample::picture(int index) const {
    // Without pictures each row gets a distinct invented path, and the division by k below is
    // never reached with k zero.
    if (pictures_.empty())
        return nowhere / ("sample-" + std::to_string(index) + ".jpg");
    const int k = int(pictures_.size());
    std::string steps;
    // With 5 pictures, index 12 takes round 2: two "./" steps before pictures_[2].
    for (int round = 0; round < index / k; round++)
        steps += "./";
    return std::filesystem::path(folder_.string() + "/" + steps) /
           pictures_[std::size_t(index % k)];
}

std::vector<Sample::Row> Sample::entries(int n, const Sizes &sizes, int start, bool inPlace) const {
    std::vector<Row> rows;
    for (int p = 0; p < n; p++) {
        const std::filesystem::path photo = picture(p + start);
        const std::string file = name(p) + ".jpg";
        // Positions missing from `sizes` fall back to 2'000'000 bytes before and 900'000 after.
        const auto found = sizes.find(p);
        const auto [before, after] =
            found != sizes.end() ? found->second
                                 : std::pair<std::int64_t, std::int64_t>{2'000'000, 900'000};
        Row row;
        // In place, the photo is both source and destination. Otherwise the destination is an
        // invented file under nowhere/Flenned.
        row.item.job = inPlace ? Job{photo, photo} : Job{photo, nowhere / "Flenned" / file};
        row.item.displayName = QString::fromStdString(inPlace ? "Export/" + file : file);
        row.item.originalBytes = before;
        row.item.inPlace = inPlace;
        row.item.queued = true;
        row.after = after;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<Sample::Row> Sample::listing() const {
    // Positions 12 and 30 are left out of the shared totals and given fixed sizes below. Their
    // keys are disjoint from the rest, so merge() moves every entry.
    Sizes all = sizes(positions(0, 16, 12), 37.5, 16.1);
    all.merge(sizes(positions(17, 41, 30), 56.2, 24));
    all[12] = {1'500'000, 600'000};
    all[30] = {1'200'000, 500'000};
    return entries(42, all, 0, false);
}

} // namespace flenn
