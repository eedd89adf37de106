/*
 * Splits off the extension of a name's last component, and uses that split to find the first
 * numbered variant of a name that is free among folded names.
 */
#include "BatchDetail.h"
#include "FlennCore/Batch/Batch.h"
#include "FlennCore/Platform/Text.h"

namespace flenn::Batch {

namespace detail {

std::string_view pathExtension(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == last.size())
        return {};
    return last.substr(dot + 1);
}

} // namespace detail

std::string unused(std::string_view name, bool isFolder, std::unordered_set<std::string> &taken) {
    const std::string_view extension = isFolder ? std::string_view() : detail::pathExtension(name);
    const std::string_view base =
        extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1);
    std::string candidate(name);
    // The insert both tests and reserves the folded name, so n counts up from 2 until one is new;
    // with "a.b.jpg" and "a.b 2.jpg" taken, this returns "a.b 3.jpg".
    for (int n = 2; !taken.insert(Text::folded(candidate)).second; ++n) {
        candidate = std::string(base) + " " + std::to_string(n);
        if (!extension.empty())
            candidate += "." + std::string(extension);
    }
    return candidate;
}

} // namespace flenn::Batch
