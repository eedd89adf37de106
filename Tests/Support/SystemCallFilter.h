#pragma once

#include <string>

// Makes the kernel refuse some system calls to the calling thread, and to every process it
// starts from then on, as an older kernel or another file system would: the way to make the
// fallbacks run on a machine that has what they stand in for.
namespace flenn::fixtures {

struct Refusals {
    bool memoryFiles = false;  // memfd_create answers ENOSYS
    bool unnamedFiles = false; // open with O_TMPFILE answers EOPNOTSUPP
    int exclusiveRenames = 0;  // renameat2 with RENAME_NOREPLACE answers this errno (0: allowed)
};

// Returns why the refusals could not be set up (no filter for this architecture, or the kernel
// declined it); empty when they are in force.
std::string refuse(const Refusals &refusals);

} // namespace flenn::fixtures
