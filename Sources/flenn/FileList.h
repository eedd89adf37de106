#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace flenn::cli {

// The names in a list given to --files-from: one per line, or one per NUL character with --null
// (as find -print0 writes them). Each name is taken exactly as written, with no "~" and no
// trimming; empty names are skipped, so the last separator may be there or not.
std::vector<std::string> namesInList(std::string_view list, char separator);

} // namespace flenn::cli
