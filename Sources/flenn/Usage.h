#pragma once

#include <string>
#include <string_view>

// Every text of the command line that is not a photo's line: usage, help, version, and the
// sentences for arguments it cannot take.
namespace flenn::cli {

// Writes the usage text on standard error and ends the process with status 2.
[[noreturn]] void printUsageAndExit();

// Writes the sentence, then the usage text, on standard error and ends with status 2.
[[noreturn]] void refuseArgument(std::string_view sentence);

// The usage text, what each preset does and which is the default, on standard output; status 0.
[[noreturn]] void printHelpAndExit();

// The program's name and version on standard output; status 0.
[[noreturn]] void printVersionAndExit();

// Sentences for arguments that cannot be taken.
inline constexpr std::string_view emptyPath = "An empty path was given: name a photo or a folder.";
inline constexpr std::string_view floorOutOfRange = "The floor must be a number from 0 to 100.";
inline constexpr std::string_view stdoutTakesOnePhoto =
    "--stdout writes one photo: name exactly one photo, or - for standard input, and neither -o "
    "nor --in-place nor --files-from.";
inline constexpr std::string_view stdoutIsATerminal =
    "Standard output is a terminal, which cannot show a photo: send it into a file or a pipe.";
inline constexpr std::string_view stdinIsATerminal =
    "Standard input is a terminal, which cannot hold a photo: send one into it from a file or a "
    "pipe.";
inline constexpr std::string_view standardInputNeedsStdout =
    "A photo read from standard input (-) can only go to standard output: add --stdout.";
inline constexpr std::string_view standardInputTwice =
    "Standard input can hold the photo or the list of --files-from, not both.";
inline constexpr std::string_view nullWithoutList =
    "--null says how the list of --files-from is separated: give that option too.";
std::string workingFolderGone(std::string_view path);
std::string listUnreadable(std::string_view list, std::string_view reason);

// The last line of a run: how many photos came to what, and the bytes before and after.
struct Tally {
    int photos = 0, flenned = 0, repacked = 0, copied = 0, failed = 0, interrupted = 0;
    long long before = 0, after = 0; // of the photos that were done
};
std::string summary(const Tally &tally);

// The live progress line ("12 of 32 photos…").
std::string progress(int finished, int total);

} // namespace flenn::cli
