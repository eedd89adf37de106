/*
 * Splits the text of a --files-from list into names at a separator character, skipping empty
 * pieces.
 */
#include "flenn/FileList.h"

namespace flenn::cli {

// For "a\n\nb\n" with '\n' it yields "a", skips the empty piece, then yields "b": 2 names.
std::vector<std::string> namesInList(std::string_view list, char separator) {
    std::vector<std::string> names;
    while (!list.empty()) {
        const std::size_t end = list.find(separator);
        if (std::string_view name = list.substr(0, end); !name.empty())
            names.emplace_back(name);
        // npos means the last name had no separator after it.
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    }
    return names;
}

} // namespace flenn::cli
