#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Fixtures.h"

// What our programs may leave behind when something goes wrong, and where tests look for it.
namespace flenn::fixtures {

// Our scratch folders ("flenned-metric-…") and temporary files (".flenned-…") anywhere under
// `folder`.
std::vector<std::string> leftovers(const std::filesystem::path &folder);

// TMPDIR pointed at a fresh folder of the test's own while this lives, so that the checker's
// scratch folders of this test, and nobody else's, land there. Processes started meanwhile
// inherit it.
class OwnTemporaryFolder {
  public:
    OwnTemporaryFolder();
    ~OwnTemporaryFolder();
    OwnTemporaryFolder(const OwnTemporaryFolder &) = delete;
    OwnTemporaryFolder &operator=(const OwnTemporaryFolder &) = delete;

    const std::filesystem::path &path() const { return folder_.path(); }
    bool isEmpty() const { return std::filesystem::is_empty(folder_.path()); }

  private:
    TemporaryFolder folder_;
    std::optional<std::string> previous_;
};

} // namespace flenn::fixtures
