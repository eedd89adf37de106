#pragma once

#include <QString>

#include <optional>
#include <sys/types.h>

namespace flenn {

// The name the batch gives the application that sent photos, from its executable's name:
// "Lightroom" for any executable whose name contains it (it runs under Wine), the photo editors
// of Linux by their own spelling, and none for anything else (a file manager, a shell).
std::optional<QString> senderForExecutable(const QString &executable);

// The sender of this process's open request: the first ancestor that is not a shell or a
// launcher, by its executable's name.
std::optional<QString> senderOfThisProcess();

// The executable name of a process, or empty when it cannot be read.
QString executableOf(pid_t pid);

} // namespace flenn
