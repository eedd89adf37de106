/*
 * Builds the few user-facing sentences that need a name, a count or a number of seconds spliced
 * in, by plain string concatenation. The fixed sentences are constants in the header.
 */
#include "FlennCore/Sentences.h"

namespace flenn::Sentences {

std::string checkerTimedOut(std::string_view seconds) {
    return "The quality check was stopped because it took longer than " + std::string(seconds) +
           " seconds.";
}

std::string noLongerAvailable(std::string_view name) {
    return std::string(name) + " is no longer available.";
}

std::string insidePackage(std::string_view name, std::string_view package) {
    return std::string(name) + " is inside " + std::string(package) + ", so Flenned left it alone.";
}

std::string libraryOrApp(std::string_view name) {
    return std::string(name) + " is a library or app, so Flenned left it alone.";
}

std::string notAFileOrFolder(std::string_view name) {
    return std::string(name) + " is not a file or a folder, so Flenned left it alone.";
}

std::string exportFolderInside(std::string_view name) {
    return "Choose an export folder outside " + std::string(name) + ".";
}

// `count` is the number of refused items, including `first`. A count of 0 or 1 gives `first`
// alone, 2 adds "1 other item was skipped too.", and 5 adds "4 other items were skipped too."
std::string refusalSummary(std::string_view first, std::size_t count) {
    if (count <= 1)
        return std::string(first);
    if (count == 2)
        return std::string(first) + " 1 other item was skipped too.";
    return std::string(first) + " " + std::to_string(count - 1) + " other items were skipped too.";
}

} // namespace flenn::Sentences
