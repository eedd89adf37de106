#include "flenn/Output.h"

#include <cstdio>
#include <mutex>
#include <string>

#include <unistd.h>

#include "FlennCore/Platform/Text.h"

namespace flenn::cli {

namespace {

std::mutex printLock;

void write(std::string_view text, std::FILE *stream) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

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

// Back to the start of the line and everything after the cursor erased.
constexpr std::string_view clearLine = "\r\033[K";

} // namespace

void emit(std::string_view line, std::FILE *stream) {
    std::string whole(line);
    whole += '\n';
    std::lock_guard<std::mutex> lock(printLock);
    write(whole, stream);
}

Console::Console(int total) : total_(total), live_(::isatty(STDERR_FILENO) == 1) {
    tally_.photos = total;
    if (live_)
        write(progress(0, total_), stderr);
}

void Console::report(const Batch::Finished &finished) {
    std::lock_guard<std::mutex> lock(printLock);
    if (finished.interrupted) {
        tally_.interrupted++;
        return;
    }
    if (live_)
        write(clearLine, stderr);
    if (finished.result) {
        const Result &result = *finished.result;
        write(photoLine(finished.job.destination, result) + "\n", stdout);
        tally_.before += result.before;
        tally_.after += result.after;
        (result.outcome == Outcome::flenned    ? tally_.flenned
         : result.outcome == Outcome::lossless ? tally_.repacked
                                               : tally_.copied)++;
    } else {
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
    std::lock_guard<std::mutex> lock(printLock);
    return tally_.failed > 0;
}

} // namespace flenn::cli
