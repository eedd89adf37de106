#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <utility>
#include <vector>

#include "Flenned/Model/Item.h"

namespace flenn {

// Invented batches for the screenshots: made-up names and sizes, pictured with real photos from
// a folder when one is given.
class Sample {
  public:
    using Sizes = std::map<int, std::pair<std::int64_t, std::int64_t>>; // position: before, after

    // A row and the size it will have once it is done.
    struct Row {
        Item item;
        std::int64_t after = 0;
    };

    // `folder`: where the pictures come from; a folder that cannot be read gives none.
    explicit Sample(std::filesystem::path folder);

    const std::vector<std::filesystem::path> &pictures() const { return pictures_; }

    // The positions `from` to `to`, leaving out `except`.
    static std::vector<int> positions(int from, int to, int except = -1);

    // Before and after sizes for the positions, shared out of two totals in megabytes by each
    // position's weight and ratio.
    static Sizes sizes(const std::vector<int> &positions, double before, double after);

    // The name of the row at a position, without ".jpg".
    static std::string name(int position);

    // The photo that pictures row `index`: the pictures in turn, each round through them a
    // distinct path (one more "./"), so every row has a thumbnail of its own.
    std::filesystem::path picture(int index) const;

    // `n` waiting, queued rows for positions 0 to n − 1, pictured from `start` on.
    std::vector<Row> entries(int n, const Sizes &sizes, int start, bool inPlace) const;

    // The batch of 42 that most screenshots show.
    std::vector<Row> listing() const;

  private:
    std::filesystem::path folder_;
    std::vector<std::filesystem::path> pictures_;
};

} // namespace flenn
