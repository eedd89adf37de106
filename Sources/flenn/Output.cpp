/*
 * Prints the per-photo results and the run's summary for the command line. Every print goes
 * through printLock, which emit and each Console method take, so lines from concurrent workers
 * stay whole. Console draws a progress line on standard error while it is a terminal. It clears
 * that line before each photo line or JSON record and redraws it with the new count. Meanwhile it
 * adds each result to a Tally, which finish prints as the last line.
 */
#include "flenn/Output.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "FlennCore/Platform/Text.h"

namespace flenn::cli {

namespace {

// Taken by emit and by each Console method; write itself takes no lock.
std::mutex printLock;

// Flushed after each piece so the text reaches the stream at once, even when standard output is a
// pipe.
void write(std::string_view text, std::FILE *stream) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// Three spaces separate the destination, the grouped sizes joined by an arrow, the score with two
// decimals, the outcome name and any note in parentheses.
std::string photoLine(const std::filesystem::path &destination, const Result &result) {
    char score[32];
    std::snprintf(score, sizeof score, "%.2f", result.score);
    std::string line = destination.string() + "   " + Text::groupedInteger(result.before) +
                       " \u2192 " + Text::groupedInteger(result.after) + "   " + score + "   " +
                       std::string(rawValue(result.outcome));
    if (result.note)
        line += "   (" + *result.note + ")";
    return line;
}

// Paths that are not UTF-8 get U+FFFD in place of their stray bytes: JSON carries only text.
std::string jsonRecord(const Batch::Finished &finished) {
    nlohmann::json record{{"source", finished.job.source.string()},
                          {"destination", finished.job.destination.string()},
                          {"seconds", std::round(finished.seconds * 1000) / 1000}};
    if (finished.result) {
        const Result &result = *finished.result;
        record["before"] = result.before;
        record["after"] = result.after;
        record["score"] = result.score;
        record["outcome"] = rawValue(result.outcome);
        // A missing note is written as JSON null rather than left out.
        record["note"] = result.note ? nlohmann::json(*result.note) : nlohmann::json();
    } else {
        record["outcome"] = "Failed";
        record["error"] = finished.failure;
    }
    return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Back to the start of the line and everything after the cursor erased.
constexpr std::string_view clearLine = "\r\033[K";

} // namespace

// The line feed is added before locking so the whole line goes out in one fwrite.
void emit(std::string_view line, std::FILE *stream) {
    std::string whole(line);
    whole += '\n';
    std::lock_guard<std::mutex> lock(printLock);
    write(whole, stream);
}

Console::Console(int total, ConsoleStyle style)
    : style_(style), total_(total), live_(::isatty(STDERR_FILENO) == 1) {
    tally_.photos = total;
    if (live_)
        write(progress(0, total_), stderr);
}

void Console::report(const Batch::Finished &finished) {
    std::lock_guard<std::mutex> lock(printLock);
    // An interrupted photo changes only the interrupted count: no line, no progress step, and
    // finished_ does not advance.
    if (finished.interrupted) {
        tally_.interrupted++;
        return;
    }
    if (live_)
        write(clearLine, stderr);
    // The record is written for results and failures alike; the text forms below are written only
    // without --json.
    if (style_.json)
        write(jsonRecord(finished) + "\n", style_.lines);
    if (finished.result) {
        const Result &result = *finished.result;
        if (!style_.json)
            write(photoLine(style_.namesSource ? finished.job.source : finished.job.destination,
                            result) +
                      "\n",
                  style_.lines);
        // Only a result adds to the byte totals; the outcome picks one counter, with any outcome
        // other than flenned or lossless counted as copied.
        tally_.before += result.before;
        tally_.after += result.after;
        (result.outcome == Outcome::flenned    ? tally_.flenned
         : result.outcome == Outcome::lossless ? tally_.repacked
                                               : tally_.copied)++;
    } else {
        // A text failure line goes to standard error whatever `lines` is.
        if (!style_.json)
            write(finished.job.source.string() + ": " + finished.failure + "\n", stderr);
        tally_.failed++;
    }
    finished_++;
    if (live_)
        write(progress(finished_, total_), stderr);
}

void Console::finish() {
    std::lock_guard<std::mutex> lock(printLock);
    if (live_)
        write(clearLine, stderr);
    write(summary(tally_) + "\n", stderr);
}

bool Console::anyFailed() const {
    // Read under the same lock that report uses to update the tally.
    std::lock_guard<std::mutex> lock(printLock);
    return tally_.failed > 0;
}

} // namespace flenn::cli
