/*
 * Formats byte counts as at most three significant digits in KB, MB or GB (decimal thousands),
 * with a full stop as the decimal point whatever the locale, and gives the whole-percent saving
 * between two sizes.
 */
#include "Flenned/Model/ByteSize.h"

#include <charconv>
#include <cmath>

namespace flenn {

namespace {

// printf's "%.Nf" without the C locale: the app's locale may use a decimal comma.
QString fixed(double value, int decimals) {
    char text[64];
    auto [end, error] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    // A 64-char buffer is only too small for far larger values than any int64 byte count yields,
    // so this path is a guard.
    if (error != std::errc())
        return QStringLiteral("0");
    return QString::fromLatin1(text, end - text);
}

} // namespace

ByteSize::ByteSize(std::int64_t bytes) {
    // Each threshold sits where rounding would reach the next step: 999,499 bytes gives m 0.999499
    // and "999 KB", while 999,500 gives m 0.9995 and "1.0 MB", never "1000 KB".
    const double m = double(bytes) / 1'000'000;
    if (bytes <= 0) {
        number = QStringLiteral("0");
        unit = QStringLiteral("MB");
    } else if (m < 0.9995) {
        // The floor of 1 shows a tiny positive size such as 300 bytes as "1 KB" rather than "0
        // KB".
        number = QString::number(std::max<long long>(std::llround(m * 1000), 1));
        unit = QStringLiteral("KB");
    } else if (m < 99.95) {
        number = fixed(m, 1);
        unit = QStringLiteral("MB");
    } else if (m < 999.5) {
        number = fixed(m, 0);
        unit = QStringLiteral("MB");
    } else {
        // 12,345,678,901 bytes gives m 12345.68, which is at least 9995 and below 99950, so one
        // decimal: "12.3 GB".
        number = fixed(m / 1000, m < 9995 ? 2 : m < 99950 ? 1 : 0);
        unit = QStringLiteral("GB");
    }
}

QString ByteSize::spoken() const {
    const char *word = unit == u"KB" ? "kilobytes" : unit == u"GB" ? "gigabytes" : "megabytes";
    return number + u' ' + QLatin1String(word);
}

int percentSmaller(std::int64_t before, std::int64_t now) {
    if (before < 1)
        return 0;
    // Before 200 and now 150 gives 25; a result larger than before gives a negative number.
    return int(std::lround((1 - double(now) / double(before)) * 100));
}

} // namespace flenn
