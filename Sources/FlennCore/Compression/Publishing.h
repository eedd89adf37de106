#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "FlennCore/Codec/Bytes.h"
#include "FlennCore/Platform/Files.h"

// Putting new bytes on disk: an export never replaces an existing file, and a photo replaced
// in place is swapped in one rename or left as it was. Failures throw CodecError.
namespace flenn::Compressor {

// What is compared to notice that a photo changed on disk while it was being compressed.
struct Fingerprint {
    std::uint64_t size = 0;
    std::uint64_t inode = 0;
    std::int64_t modificationSeconds = 0;
    std::uint32_t modificationNanoseconds = 0;
    // The status-change time: a program that rewrites the bytes in place and sets the
    // modification time back cannot set this one back.
    std::int64_t changeSeconds = 0;
    std::uint32_t changeNanoseconds = 0;
    bool locked = false; // the file's immutable flag

    // Same size, inode, modification and status-change time; `locked` is not part of the match.
    bool matches(const Fingerprint &other) const {
        return size == other.size && inode == other.inode &&
               modificationSeconds == other.modificationSeconds &&
               modificationNanoseconds == other.modificationNanoseconds &&
               changeSeconds == other.changeSeconds && changeNanoseconds == other.changeNanoseconds;
    }
};

// Follows symbolic links. Throws CodecError with the system's text for the failure.
Fingerprint fingerprint(const std::filesystem::path &file);

// The sentence for a failed file operation: permission, read-only and full-disk failures have
// their own wording for exports and for in-place runs; everything else gets `fallback`.
// Only errno values (generic or system category) count; other error kinds get the fallback.
std::string plainMessage(std::error_code error, std::string_view fallback, bool inPlace);
std::string plainMessage(const std::exception &error, std::string_view fallback, bool inPlace);

// Writes `data` to `destination`, creating its folder as needed, as a file without a name that
// is then linked to the destination, which fails rather than replace anything already there, so
// a kill at any moment leaves no file behind. Where the file system has no unnamed files, a
// temporary file in that folder and an exclusive rename. With `modified`, the new file gets
// that modification time.
void publish(const Bytes &data, const std::filesystem::path &destination,
             const std::optional<Files::Time> &modified = std::nullopt);

// Replaces `photo` with `data` in one rename, keeping its extended attributes, permissions and
// (where allowed) owner, unless the photo no longer matches `before` or has been locked. The new
// bytes get a temporary name beside the photo only just before the rename. With `keepDate`, the
// photo keeps the modification time of `before`.
void replaceInPlace(const Bytes &data, const std::filesystem::path &photo,
                    const Fingerprint &before, bool keepDate = false);

} // namespace flenn::Compressor
