#pragma once

#include <stop_token>

#include "flenn/CommandLine.h"
#include "flenn/Output.h"

namespace flenn::cli {

// --stdout: compresses the request's one photo (a file, or standard input) and writes the
// result's bytes to standard output, the photo's own bytes when it is copied; its line or record
// goes to the console. A stop ends it before anything is written, reported as interrupted.
void compressToStandardOutput(const Request &request, std::stop_token stop, Console &console);

} // namespace flenn::cli
