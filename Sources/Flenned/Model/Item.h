#pragma once

#include <QString>
#include <QUuid>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <variant>

#include "FlennCore/Batch/Job.h"
#include "FlennCore/Compression/Result.h"

namespace flenn {

// What became of a row's photo.
struct Done {
    std::int64_t before = 0;
    std::int64_t after = 0;
    Outcome outcome = Outcome::copied;
    std::optional<QString> note;
    friend bool operator==(const Done &, const Done &) = default;
};
struct Failed {
    QString message; // the sentence the compression gave
    friend bool operator==(const Failed &, const Failed &) = default;
};
struct Waiting {
    friend bool operator==(const Waiting &, const Waiting &) = default;
};
struct Working {
    friend bool operator==(const Working &, const Working &) = default;
};
using ItemState = std::variant<Done, Failed, Waiting, Working>;

// One row of a batch: a photo exported as a copy, or replaced where it is.
struct Item {
    QUuid id = QUuid::createUuid();
    Job job; // in place, source and destination are the same file
    // Export: the path relative to the export folder. In place: parent folder "/" file name.
    QString displayName;
    std::int64_t originalBytes = 0;
    bool inPlace = false;
    bool queued = false; // for the current or next run
    ItemState state = Waiting{};

    friend bool operator==(const Item &, const Item &) = default;

    // The last "/"-separated part of the display name.
    QString fileName() const;

    // What the scheduling rules read of a row.
    const std::filesystem::path &file() const { return job.source; }
    bool replacesOriginal() const { return inPlace; }
    bool isQueued() const { return queued; }
    bool isWaiting() const { return std::holds_alternative<Waiting>(state); }
    bool isWorking() const { return std::holds_alternative<Working>(state); }
    const Done *done() const { return std::get_if<Done>(&state); }
    const Failed *failed() const { return std::get_if<Failed>(&state); }
};

// The counters of the rows a window shows.
struct Press {
    int photos = 0;           // rows
    int settled = 0;          // done or failed
    int optimized = 0;        // done and smaller
    int failed = 0;           //
    int unchanged = 0;        // done and not smaller
    std::int64_t before = 0;  // of the optimized rows
    std::int64_t now = 0;     // of the optimized rows
    std::int64_t weight = 0;  // originals of waiting and working rows, plus `before`
    std::int64_t dropped = 0; // originals of all rows

    friend bool operator==(const Press &, const Press &) = default;

    static Press of(std::span<const Item> items);
    int percent() const; // how much smaller the optimized rows became
};

} // namespace flenn
