#pragma once

#include <cstdio>
#include <string_view>

#include "FlennCore/Batch/Runner.h"
#include "flenn/Usage.h"

namespace flenn::cli {

// Writes one line (a line feed is added) under the program's one output lock, in one write.
void emit(std::string_view line, std::FILE *stream);

// How photos are reported: a text line, or a JSON record (source, destination, before, after,
// score, outcome, note, seconds; a failed photo has the outcome "Failed" and its sentence
// under "error"), on `lines`. Failure lines of the text form go to standard error.
struct ConsoleStyle {
    bool json = false;
    std::FILE *lines = stdout;
    // The text line names the photo instead of its result (which went to standard output).
    bool namesSource = false;
};

// The run's side of the terminal: one line per finished photo (standard output, or standard error
// for a failure; or one JSON record), a live progress line on standard error while it is a
// terminal, and the tally for the last line. Photo lines and the progress line never mix: the
// progress line is cleared before a photo line and drawn again after it.
class Console {
  public:
    explicit Console(int total, ConsoleStyle style = {});

    // Prints the photo's line or record; an interrupted photo prints nothing.
    void report(const Batch::Finished &finished);

    // Clears the progress line and prints the summary on standard error.
    void finish();

    bool anyFailed() const;

  private:
    ConsoleStyle style_;
    int total_;
    int finished_ = 0;
    bool live_; // standard error is a terminal
    Tally tally_;
};

} // namespace flenn::cli
