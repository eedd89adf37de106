#pragma once

// Stand-ins the app's tests share: the window's panels answering as a person would, and the
// desktop's URL opener recording what it was asked to open.
#include <QObject>
#include <QString>
#include <QUrl>

#include <filesystem>
#include <optional>
#include <vector>

#include "Flenned/Model/Panels.h"

namespace flenn {

inline QString q(const std::filesystem::path &path) {
    return QString::fromStdString(path.string());
}

// Answers every panel with the folder or photos set beforehand, and records what it was asked.
class FakePanels : public Panels {
  public:
    std::optional<std::filesystem::path> folder;
    std::vector<std::filesystem::path> photos;
    std::vector<Request> asked;

    std::optional<std::filesystem::path> chooseFolder(const Request &request) override {
        asked.push_back(request);
        return folder;
    }
    std::vector<std::filesystem::path> choosePhotos(const Request &request) override {
        asked.push_back(request);
        return photos;
    }
};

// Where the desktop opens folders when no file manager answers on the bus.
class OpenedUrls : public QObject {
    Q_OBJECT

  public:
    QList<QUrl> urls;

  public Q_SLOTS:
    void open(const QUrl &url) { urls << url; }
};

} // namespace flenn
