#pragma once

#include <filesystem>
#include <string>

// Volumes and files in the states a test needs: a tiny or read-only mount, a locked file. Each
// needs root; what cannot be set up here says why, and the test skips.
namespace flenn::fixtures {

// A volume mounted for one test and unmounted when the scope ends. The mounts live in a mount
// namespace of this process alone: nobody else sees them, and they vanish with the process even
// when a test crashes before unmounting. Processes started afterwards see them too.
class Mount {
  public:
    enum Kind { tinyTmpfs, readOnlyAgain };

    // tinyTmpfs: an empty tmpfs of 64 KiB at `point`; readOnlyAgain: `point` itself, read-only.
    Mount(Kind kind, std::filesystem::path point);
    ~Mount();
    Mount(const Mount &) = delete;
    Mount &operator=(const Mount &) = delete;

    // Why it is not mounted; empty when it is.
    const std::string &problem() const { return problem_; }

  private:
    std::filesystem::path point_;
    std::string problem_;
    bool mounted_ = false;
};

// Sets or clears an inode flag (FS_IMMUTABLE_FL, FS_APPEND_FL); false when the file system or
// our rights refuse.
bool setInodeFlag(const std::filesystem::path &path, int flag, bool on);
bool setImmutable(const std::filesystem::path &path, bool immutable);

// Clears the immutable flag when the scope ends, so a failed check cannot leave behind a
// temporary folder that nobody can remove.
struct UnlockAtExit {
    std::filesystem::path path;
    ~UnlockAtExit() { setImmutable(path, false); }
};

// What failed, with the system's text for errno.
std::string systemText(const char *what);

} // namespace flenn::fixtures
