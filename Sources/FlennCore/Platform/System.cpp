/*
 * Small queries about the running system: a random upper-case UUID, the running executable's path
 * read from /proc, a processor count of at least one, and physical memory in bytes (0 when
 * unknown).
 */
#include "FlennCore/Platform/System.h"

#include <thread>

#include <unistd.h>
#include <uuid/uuid.h>

namespace flenn::System {

std::string newUUID() {
    uuid_t uuid;
    uuid_generate_random(uuid);
    // 36 characters of text plus the terminating null that uuid_unparse_upper writes.
    char text[37];
    uuid_unparse_upper(uuid, text);
    return text;
}

std::optional<std::filesystem::path> runningExecutable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    return path;
}

int activeProcessorCount() {
    unsigned count = std::thread::hardware_concurrency();
    // hardware_concurrency answers 0 when it cannot tell, so callers always get at least one.
    return count > 0 ? int(count) : 1;
}

std::uint64_t physicalMemory() {
    long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && size > 0 ? std::uint64_t(pages) * std::uint64_t(size) : 0;
}

} // namespace flenn::System
