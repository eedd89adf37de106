/*
 * Names the application that launched this process by walking up its ancestors through /proc. Each
 * ancestor's executable name comes from its exe link, or else from its comm file. Shells and
 * launchers are passed over by reading the PPid line from status. The first other program is
 * matched by name against one contained word and a short table of photo editors. For a wine
 * executable, its command line is matched first.
 */
#include "Flenned/Shell/Sender.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <unistd.h>

namespace flenn {

namespace {

struct Editor {
    const char *executable; // lower case, as the name starts
    const char *name;       // as the editor spells itself
};
// Matched as prefixes of the lower-cased name, so a listed name followed by a version suffix still
// matches its entry.
constexpr Editor editors[] = {{"darktable", "darktable"},
                              {"digikam", "digiKam"},
                              {"rawtherapee", "RawTherapee"},
                              {"gimp", "GIMP"},
                              {"shotwell", "Shotwell"}};

// Programs that only start other programs: the sender is whoever started them.
bool isLauncher(const QString &executable) {
    static const QSet<QString> launchers{"sh",
                                         "bash",
                                         "dash",
                                         "zsh",
                                         "fish",
                                         "env",
                                         "xdg-open",
                                         "gio",
                                         "gio-launch-desktop",
                                         "kioexec",
                                         "kioclient",
                                         "kioclient5",
                                         "flatpak-spawn",
                                         "bwrap",
                                         "wine",
                                         "wine64",
                                         "wine-preloader",
                                         "wine64-preloader",
                                         "start.exe",
                                         "systemd-run"};
    return launchers.contains(executable);
}

pid_t parentOf(pid_t pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    while (!status.atEnd()) {
        const QByteArray line = status.readLine();
        if (line.startsWith("PPid:"))
            return pid_t(line.mid(5).trimmed().toInt());
    }
    return 0;
}

} // namespace

std::optional<QString> senderForExecutable(const QString &executable) {
    const QString name = executable.toLower();
    // Checked before the table and by containment, so the word matches anywhere in the name and in
    // any case.
    if (name.contains(QLatin1String("lightroom")))
        return QStringLiteral("Lightroom");
    for (const Editor &editor : editors)
        if (name.startsWith(QLatin1String(editor.executable)))
            return QString::fromLatin1(editor.name);
    return std::nullopt;
}

QString executableOf(pid_t pid) {
    // The link names the file even when the name is longer than the 15 characters of `comm`; a
    // process of another user hides it, and then `comm` still tells.
    const QString target = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    // The link of an executable deleted from disk ends in " (deleted)"; chopping those 10
    // characters leaves the file's own name.
    if (!target.isEmpty())
        return QFileInfo(target.endsWith(QLatin1String(" (deleted)")) ? target.chopped(10) : target)
            .fileName();
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(comm.readAll().trimmed());
}

std::optional<QString> senderOfThisProcess() {
    pid_t pid = getppid();
    // At most six ancestors are examined, and the walk also stops at pid 1, or at the 0 that
    // parentOf returns on failure.
    for (int depth = 0; depth < 6 && pid > 1; depth++) {
        const QString executable = executableOf(pid);
        if (executable.isEmpty())
            return std::nullopt;
        // A Windows program under Wine runs as the preloader with the program as its command.
        if (executable.startsWith(QLatin1String("wine"))) {
            // The raw command line keeps its NUL separators, but a contained word is still found;
            // when nothing matches, the walk goes on, because the wine names are launchers.
            QFile command(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (command.open(QIODevice::ReadOnly))
                if (const auto sender =
                        senderForExecutable(QString::fromLocal8Bit(command.readAll())))
                    return sender;
        }
        // The first non-launcher decides, even when it matches nothing: a file manager as parent
        // gives nullopt. An editor that starts sh, which starts this app, yields the editor's
        // name.
        if (!isLauncher(executable))
            return senderForExecutable(executable);
        pid = parentOf(pid);
    }
    return std::nullopt;
}

} // namespace flenn
