#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

#include <sys/types.h>

#include "FlennCore/Codec/Bytes.h"
#include "FlennCore/Platform/Descriptor.h"

// The Linux file operations that reading photos and publishing new bytes rely on.
namespace flenn::Files {

// Everything an open descriptor still has to give (a pipe, standard input), in one buffer that
// starts at `sizeHint` bytes when that is known and grows as needed. Throws std::system_error.
Bytes readToEnd(int descriptor, std::size_t sizeHint = 0);

// Writes all of `bytes` to an open descriptor (standard output, a pipe), however many writes
// that takes. Throws std::system_error.
void writeToEnd(int descriptor, const Bytes &bytes);

// The whole file in one buffer, allocated once at the file's size. Throws std::system_error.
// Opening never waits: a FIFO without a writer reads as empty.
Bytes readWholeFile(const std::filesystem::path &path);

// Creates `path` for writing, which must not exist yet, with `permissions` (less the umask).
// Throws std::system_error (EEXIST when the name was taken).
Descriptor createNewFile(const std::filesystem::path &path, mode_t permissions);

// Writes all of `bytes` into a file just created, flushes them to the disk, so that a crash after
// a later rename cannot leave an empty or partial file behind, and closes it. Throws
// std::system_error; removing the file is then up to the caller.
void writeAndClose(Descriptor file, const Bytes &bytes);

// Moves `from` to `to` unless something, even a dangling link, already exists at `to` (EEXIST).
// On volumes that cannot refuse a rename by themselves, an exclusively created placeholder
// claims the name first and is then replaced. Returns the failure, if any.
std::error_code renameWithoutReplacing(const std::filesystem::path &from,
                                       const std::filesystem::path &to);

// A file written without a name (O_TMPFILE) in `folder`, holding all of `bytes` flushed to the
// disk, with `permissions` (less the umask); it vanishes with its descriptor unless linked to a
// name. None when the folder's file system cannot create such files; std::system_error for
// every other failure.
std::optional<Descriptor> writeUnnamedFile(const std::filesystem::path &folder, const Bytes &bytes,
                                           mode_t permissions);

// Gives an unnamed file the name `to`, which must not exist (EEXIST). Returns the failure.
std::error_code link(const Descriptor &unnamed, const std::filesystem::path &to);

// The path under which this process reaches an open descriptor's file (/proc/self/fd/N).
std::filesystem::path descriptorPath(int fd);

// An empty memory file (memfd), closed on exec; none where the system has none. Throws
// std::system_error when memory for it is lacking.
std::optional<Descriptor> memoryFile(const char *name);

// Seals a memory file: from now on its bytes, and its size, stay as they are.
void seal(const Descriptor &memory);

// A sealed memory file holding `bytes`; none where the system has none.
std::optional<Descriptor> sealedMemoryFile(const char *name, const Bytes &bytes);

// A moment on the file system's clock.
struct Time {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    friend bool operator==(const Time &, const Time &) = default;
};

// One look at a file, following symbolic links.
struct Status {
    std::uint64_t size = 0;
    std::uint64_t inode = 0;
    Time modified;
    Time changed;           // status change: no program can set it back
    bool immutable = false; // the inode's immutable flag; false where the file system has none
    bool appendOnly = false;
    bool isRegularFile = false;
};
Status status(const std::filesystem::path &path); // throws std::system_error

// True for a file or folder marked append-only; false also when that cannot be read.
bool isAppendOnly(const std::filesystem::path &path);

// Sets the file's modification time (its access time too). Best effort, like copyMetadata.
void setModified(const std::filesystem::path &path, const Time &modified);

// Gives `to` the extended attributes (POSIX access lists included), owner, group and permission
// bits of `from`. Best effort: whatever the file system or our rights refuse is left out.
void copyMetadata(const std::filesystem::path &from, const std::filesystem::path &to);

} // namespace flenn::Files
