#pragma once

#include <cstdio>
#include <string_view>

#include "FlennCore/Batch/Runner.h"
#include "flenn/Usage.h"

namespace flenn::cli {

// Writes one line (a line feed is added) under the program's one output lock, in one write.
void emit(std::string_view line, std::FILE *stream);

// The run's side of the terminal: one line per finished photo (standard output, or standard error
// for a failure), a live progress line on standard error while it is a terminal, and the tally
// for the last line. Photo lines and the progress line never mix: the progress line is cleared
// before a photo line and drawn again after it.
class Console {
  public:
    explicit Console(int total);

    // Prints the photo's line; an interrupted photo prints nothing.
    void report(const Batch::Finished &finished);

    // Clears the progress line and prints the summary on standard error.
    void finish();

    bool anyFailed() const;

  private:
    int total_;
    int finished_ = 0;
    bool live_; // standard error is a terminal
    Tally tally_;
};

} // namespace flenn::cli
