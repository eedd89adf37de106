/*
 * Finds leftover files by name prefix, and points TMPDIR at a test-owned folder for an object's
 * lifetime.
 */
#include "Leftovers.h"

#include <cstdlib>

namespace flenn::fixtures {

std::vector<std::string> leftovers(const std::filesystem::path &folder) {
    std::vector<std::string> found;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(".flenned-") || name.starts_with("flenned-metric-"))
            found.push_back(entry.path().string());
    }
    return found;
}

// folder_ already exists when this body runs; the old TMPDIR is saved first.
OwnTemporaryFolder::OwnTemporaryFolder() {
    if (const char *value = std::getenv("TMPDIR"))
        previous_ = value;
    ::setenv("TMPDIR", folder_.path().c_str(), 1);
}

// With no saved value TMPDIR is removed, not set empty.
OwnTemporaryFolder::~OwnTemporaryFolder() {
    if (previous_)
        ::setenv("TMPDIR", previous_->c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

} // namespace flenn::fixtures
