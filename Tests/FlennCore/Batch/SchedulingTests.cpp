/*
 * Checks the pure scheduling rules the batch list uses, run against a stand-alone Row type.
 * nextToStart chooses which row to begin next. arrivals decides what happens to newly handed-over
 * files. phase gives the state after a run, and workerCount sizes the pool. Every expectation is
 * table-driven, with a title attached to each failure.
 */
#include "FlennCore/Batch/Scheduling.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace flenn::Batch {
namespace {

enum State { waiting, working, done };

// Rows with the same name map to the same path, and so count as the same photo.
struct Row {
    std::string name;
    bool inPlace = false;
    bool queued = false;
    State state = waiting;

    std::filesystem::path file() const { return "/photos/" + name; }
    bool replacesOriginal() const { return inPlace; }
    bool isQueued() const { return queued; }
    bool isWaiting() const { return state == waiting; }
    bool isWorking() const { return state == working; }
};
// Checks at compile time that Row meets the Entry concept these functions take.
static_assert(Entry<Row>);

struct NextCase {
    const char *title;
    std::vector<Row> rows;
    std::optional<std::size_t> expected;
};

TEST(Scheduling, NextToStartIsTheFirstQueuedWaitingRowWhosePhotoIsNotBeingCompressed) {
    // Fields are given in the order name, inPlace, queued, state. In the "other copy" case the
    // working in-place row holds a.jpg, so the queued export of a.jpg may not start and nothing
    // else is left.
    const NextCase cases[] = {
        {"empty list", {}, std::nullopt},
        {"nothing queued", {{"a.jpg"}, {"b.jpg"}}, std::nullopt},
        {"queued but done or working",
         {{"a.jpg", false, true, done}, {"b.jpg", false, true, working}},
         std::nullopt},
        {"first queued waiting row",
         {{"a.jpg"}, {"b.jpg", false, true}, {"c.jpg", false, true}},
         1},
        {"same photo in flight is skipped",
         {{"a.jpg", false, true, working}, {"a.jpg", true, true}, {"b.jpg", false, true}},
         2},
        {"the other copy of a photo waits for it",
         {{"a.jpg", true, true, working}, {"a.jpg", false, true}},
         std::nullopt},
        {"a finished row does not hold its photo",
         {{"a.jpg", false, true, done}, {"a.jpg", true, true}},
         1},
    };
    for (const NextCase &c : cases)
        EXPECT_EQ(nextToStart(c.rows), c.expected) << c.title;
}

struct ArrivalsCase {
    const char *title;
    std::vector<Row> rows;
    std::vector<std::string> arriving;
    std::vector<Arrival> expected;
};

TEST(Scheduling, ArrivalsRequeueWaitingInPlaceRowsAndAddEverythingElseOnce) {
    const Row exported{"a.jpg", false, false};
    const Row inPlaceIdle{"a.jpg", true, false};
    const Row inPlaceQueued{"a.jpg", true, true};
    const Row inPlaceDone{"a.jpg", true, true, done};
    const Row inPlaceWorking{"a.jpg", true, true, working};
    // A second a.jpg in one hand-over is ignored once added. A done or working in-place row does
    // not absorb an arrival, so a new row is added. Among several idle in-place rows the first one
    // is requeued, here index 1.
    const ArrivalsCase cases[] = {
        {"new photos, one repeated",
         {},
         {"a.jpg", "a.jpg", "b.jpg"},
         {Arrival::add(), Arrival::ignore(), Arrival::add()}},
        {"waiting and not queued",
         {{"x.jpg"}, {"y.jpg"}, {"z.jpg"}, inPlaceIdle},
         {"a.jpg"},
         {Arrival::requeue(3)}},
        {"waiting and queued",
         {{"x.jpg"}, {"y.jpg"}, {"z.jpg"}, inPlaceQueued},
         {"a.jpg"},
         {Arrival::ignore()}},
        {"only an export row",
         {{"x.jpg"}, {"y.jpg"}, {"z.jpg"}, exported},
         {"a.jpg"},
         {Arrival::add()}},
        {"compressed in place earlier", {inPlaceDone}, {"a.jpg"}, {Arrival::add()}},
        {"being compressed in place", {inPlaceWorking}, {"a.jpg"}, {Arrival::add()}},
        {"the first of two waiting rows",
         {exported, inPlaceIdle, inPlaceIdle},
         {"a.jpg"},
         {Arrival::requeue(1)}},
        {"requeued twice in one hand-over",
         {inPlaceIdle},
         {"a.jpg", "a.jpg"},
         {Arrival::requeue(0), Arrival::requeue(0)}},
    };
    for (const ArrivalsCase &c : cases) {
        std::vector<std::filesystem::path> files;
        for (const std::string &name : c.arriving)
            files.push_back("/photos/" + name);
        EXPECT_EQ(arrivals(files, c.rows), c.expected) << c.title;
    }
}

TEST(Scheduling, PhaseAfterARunIsReadyOnlyForExportsLeftWaitingWithoutAStop) {
    // Only the pair (true, false) gives ready, and all three other combinations give finished.
    EXPECT_EQ(phase(true, false), Phase::ready);
    EXPECT_EQ(phase(true, true), Phase::finished);
    EXPECT_EQ(phase(false, false), Phase::finished);
    EXPECT_EQ(phase(false, true), Phase::finished);
}

TEST(Scheduling, WorkerCountLeavesAProcessorFreeAndGivesEachPhotoTwoGibibytes) {
    constexpr std::uint64_t GiB = std::uint64_t(1) << 30;
    const struct {
        int processors;
        std::uint64_t memory;
        int expected;
    } cases[] = {
        {8, 16 * GiB, 7},    {8, 8 * GiB, 4},    {4, 4 * GiB, 2},
        {1, 0, 2},           {64, 64 * GiB, 32}, {10, 2 * GiB - 1, 2},
        {0, 64 * GiB, 2},    {-5, 64 * GiB, 2},  {1000, ~std::uint64_t(0), 999},
        {3, 6 * GiB - 1, 2}, {16, 6 * GiB, 3},
    };
    for (const auto &c : cases)
        EXPECT_EQ(workerCount(c.processors, c.memory), c.expected)
            << c.processors << " processors, " << c.memory << " bytes";
    // The overload without arguments reads the current machine, so only the floor of 2 can be
    // checked.
    EXPECT_GE(workerCount(), 2);
}

} // namespace
} // namespace flenn::Batch
