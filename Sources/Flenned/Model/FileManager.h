#pragma once

#include <QObject>

#include <filesystem>
#include <vector>

namespace flenn {

// Shows files and folders in the user's file manager: over the session bus's
// org.freedesktop.FileManager1, or, when no file manager answers there, by opening the folder
// with the desktop's default handler. Never waits for the file manager.
class FileManager : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    // Opens the files' folder with the files selected.
    void showItems(const std::vector<std::filesystem::path> &files);

    // Opens a folder.
    void showFolder(const std::filesystem::path &folder);

  private:
    void call(const QString &method, const std::vector<std::filesystem::path> &paths,
              const std::filesystem::path &fallback);
};

} // namespace flenn
