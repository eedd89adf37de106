/*
 * Builds and prints the command line's fixed texts: the usage lines, a help text that lists each
 * preset from Preset::all(), the version, and sentences for refused arguments. The printing
 * functions end the process themselves, with status 2 after usage on standard error and status 0
 * after help or version on standard output. summary and progress only build strings, and every
 * count in them goes through Text::groupedInteger.
 */
#include "flenn/Usage.h"

#include <cstdio>
#include <cstdlib>

#include "FlennCore/Compression/Preset.h"
#include "FlennCore/Platform/Text.h"

#ifndef FLENN_VERSION
// A build that does not define FLENN_VERSION reports this word as its version.
#define FLENN_VERSION "unknown"
#endif

namespace flenn::cli {

namespace {

// Both printUsageAndExit and printHelpAndExit use this text, so the help opens with the same two
// usage lines.
constexpr const char *usage =
    "Usage: flenn [--preset compact|balanced|high|lossless] [--jobs N] -o EXPORT_FOLDER "
    "PHOTO_OR_FOLDER...\n"
    "       flenn [--preset ...] [--jobs N] --in-place PHOTO_OR_FOLDER...\n";

} // namespace

void printUsageAndExit() {
    std::fputs(usage, stderr);
    std::exit(2);
}

void refuseArgument(std::string_view sentence) {
    // The precision argument prints exactly sentence.size() characters, because a string_view need
    // not end with a NUL.
    std::fprintf(stderr, "%.*s\n", int(sentence.size()), sentence.data());
    printUsageAndExit();
}

void printHelpAndExit() {
    std::string text = usage;
    text += "\nMakes JPEG photos smaller without a visible change: copies into EXPORT_FOLDER, or\n"
            "replaces each photo where it lies with --in-place.\n\nPresets:\n";
    for (const Preset &preset : Preset::all()) {
        std::string name = preset.id;
        // Pads the id to ten characters so that the details line up in one column. An id of ten or
        // more characters is cut to ten and then touches its detail.
        name.resize(10, ' ');
        text += "  " + name + preset.detail;
        // Equality with Preset::compact() decides which listed preset gets the default mark.
        if (preset == Preset::compact())
            text += " (the default)";
        text += "\n";
    }
    text += "\nOptions:\n"
            "  -o, --output FOLDER   export copies into FOLDER (created when missing)\n"
            "  --in-place            replace the photos themselves\n"
            "  --preset ID           how far photos may go (above)\n"
            "  --jobs N              photos compressed at the same time\n"
            "  --keep-dates          outputs keep the modification time of their photo\n"
            "  --stdout              write the one photo's result to standard output (a photo\n"
            "                        of - is read from standard input); its line goes to\n"
            "                        standard error\n"
            "  --files-from LIST     also the photos and folders named in LIST, one per line\n"
            "                        (- for standard input)\n"
            "  --null                the names in LIST end with a NUL character (find -print0)\n"
            "  --json                one JSON record per photo instead of its line\n"
            "  --allow-progressive   a lossy result of a sequential photo may be progressive\n"
            "                        when smaller (some viewers show those worse)\n"
            "  --                    every argument after it is a photo or folder\n"
            "  -h, --help            this text\n"
            "  --version             the version\n"
            "\nAn option's value may also follow it after \"=\" (--preset=high).\n";
    std::fputs(text.c_str(), stdout);
    std::exit(0);
}

void printVersionAndExit() {
    std::fputs("flenn " FLENN_VERSION "\n", stdout);
    std::exit(0);
}

std::string workingFolderGone(std::string_view path) {
    return "The current folder no longer exists, so " + std::string(path) + " cannot be found.";
}

std::string listUnreadable(std::string_view list, std::string_view reason) {
    // The dash is reported as standard input rather than printed as a name.
    return "The list " + std::string(list == "-" ? "on standard input" : list) +
           " could not be read: " + std::string(reason) + ".";
}

std::string summary(const Tally &tally) {
    auto count = [](int number, const char *one, const char *many) {
        // count(1, "photo", "photos") gives "1 photo", and any other number, 0 included, takes the
        // plural.
        return Text::groupedInteger(number) + " " + (number == 1 ? one : many);
    };
    std::string line = count(tally.photos, "photo", "photos") + ": " +
                       Text::groupedInteger(tally.flenned) + " flenned, " +
                       Text::groupedInteger(tally.repacked) + " repacked, " +
                       Text::groupedInteger(tally.copied) + " copied, " +
                       Text::groupedInteger(tally.failed) + " failed";
    // The interrupted count appears only when at least one photo was interrupted.
    if (tally.interrupted > 0)
        line += ", " + Text::groupedInteger(tally.interrupted) + " interrupted";
    line += "; " + Text::groupedInteger(tally.before) + " \u2192 " +
            Text::groupedInteger(tally.after) + " bytes";
    // Skipped when before is 0, which avoids a division by zero. For example, 2,000 → 1,500 bytes
    // gives 25.0 % saved, and an after larger than before gives a negative share.
    if (tally.before > 0) {
        char saved[32];
        std::snprintf(saved, sizeof saved, "%.1f",
                      100.0 * double(tally.before - tally.after) / double(tally.before));
        line += std::string(", ") + saved + " % saved";
    }
    return line + ".";
}

// The noun follows total, not finished, so progress(0, 1) reads "0 of 1 photo…".
std::string progress(int finished, int total) {
    return Text::groupedInteger(finished) + " of " + Text::groupedInteger(total) +
           (total == 1 ? " photo\u2026" : " photos\u2026");
}

} // namespace flenn::cli
