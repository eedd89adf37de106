#pragma once

#include <filesystem>
#include <functional>

// The scratch folders and temporary files that this process made and has not removed yet, so
// that a process that must end at once (a second Ctrl-C) can still remove them: they may hold
// full copies of the user's photos. One list for the whole process, which is what it is about.
namespace flenn::OwnFiles {

// A file or folder made by `make` under the list's lock, so that nothing is made after the
// last removal, and removed with everything in it when the claim ends. `make` throws on failure
// (std::system_error), and then nothing is claimed.
class Claim {
  public:
    Claim(std::filesystem::path path, const std::function<void()> &make);
    ~Claim();
    Claim(const Claim &) = delete;
    Claim &operator=(const Claim &) = delete;

    const std::filesystem::path &path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Runs `step` under the list's lock: a step that must happen wholly or not at all even when the
// process ends at once (a placeholder that a rename replaces). Keep it to a few system calls.
void atomically(const std::function<void()> &step);

// Removes every claimed file and folder, then ends the process with `status` at once (no
// destructors, no exit handlers). Claims and steps on other threads wait meanwhile, and never
// get to make anything more.
[[noreturn]] void removeAllAndExit(int status);

} // namespace flenn::OwnFiles
