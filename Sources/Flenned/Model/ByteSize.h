#pragma once

#include <QString>

#include <cstdint>

namespace flenn {

// A byte count as people read it: at most three significant digits in decimal units
// ("999 KB", "1.0 MB", "12.3 GB"), with a full stop as decimal point in every locale.
struct ByteSize {
    QString number;
    QString unit; // "KB", "MB" or "GB"

    explicit ByteSize(std::int64_t bytes);

    QString written() const { return number + u' ' + unit; } // "12.3 MB"
    QString spoken() const;                                  // "12.3 megabytes"
};

// How much smaller `now` is than `before`, in whole percent (halves away from zero); 0 when
// there was nothing before.
int percentSmaller(std::int64_t before, std::int64_t now);

} // namespace flenn
