/*
 * Shows files or folders in the desktop's file manager over the session D-Bus, falling back to
 * opening a folder URL. Both public methods go through call(), which turns the paths into encoded
 * file URIs and sends an asynchronous FileManager1 call with a five-second timeout. It opens the
 * fallback folder at once when there is no bus, or later when the reply is an error.
 */
#include "Flenned/Model/FileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QUrl>

namespace flenn {

namespace {

QUrl url(const std::filesystem::path &path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

} // namespace

// An empty list does nothing; the fallback is the folder of the first file only.
void FileManager::showItems(const std::vector<std::filesystem::path> &files) {
    if (!files.empty())
        call(QStringLiteral("ShowItems"), files, files.front().parent_path());
}

void FileManager::showFolder(const std::filesystem::path &folder) {
    call(QStringLiteral("ShowFolders"), {folder}, folder);
}

void FileManager::call(const QString &method, const std::vector<std::filesystem::path> &paths,
                       const std::filesystem::path &fallback) {
    // The fallback URL is captured by value because the lambda outlives this call inside the reply
    // handler.
    const auto openFallback = [target = url(fallback)] { QDesktopServices::openUrl(target); };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFallback();
        return;
    }
    QStringList uris;
    for (const std::filesystem::path &path : paths)
        uris << url(path).toString(QUrl::FullyEncoded);
    QDBusMessage message =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                       QStringLiteral("org.freedesktop.FileManager1"), method);
    message << uris << QString(); // no startup notification id
    // Parented to this so the watcher goes with the FileManager even if its reply never arrives.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [openFallback](QDBusPendingCallWatcher *finished) {
                // No file manager on the bus (or it failed): the folder opens instead.
                if (finished->isError())
                    openFallback();
                // Freed after either reply, error or not.
                finished->deleteLater();
            });
}

} // namespace flenn
