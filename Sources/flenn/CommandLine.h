#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "FlennCore/Compression/Preset.h"

// What the command line asked for, once every option has been read.
struct Request {
    flenn::Preset preset = flenn::Preset::compact();
    std::optional<std::filesystem::path> output;
    bool inPlace = false;
    std::vector<std::filesystem::path> inputs;
    int jobs = 2;
    bool keepDates = false;
    // --stdout: the one photo's result goes to standard output; the photo is `inputs[0]`, or
    // standard input when `fromStandardInput` (the argument "-").
    bool toStandardOutput = false;
    bool fromStandardInput = false;
    // --files-from LIST ("-" for standard input): more inputs, one per line, or per NUL with
    // --null; read when the run is planned.
    std::optional<std::string> filesFrom;
    bool nullSeparated = false;
    bool json = false; // --json: one JSON record per photo instead of the text line
};

// Reads the arguments (without the program name). Usage errors end the process with status 2;
// help and version end it with status 0; the developer modes take over the process and never
// return here. An option with a value also takes it after "=" (--preset=high); "--" ends the
// options.
Request readCommandLine(std::vector<std::string> args);

// "~" or "~user" at the start replaced by that home folder, then made absolute. An empty path,
// or a relative one while the working folder no longer exists, is a usage error.
std::filesystem::path fileURL(const std::string &path);
