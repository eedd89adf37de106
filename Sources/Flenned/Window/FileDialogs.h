#pragma once

#include <QWidget>

#include "Flenned/Model/Panels.h"

namespace flenn {

// The model's panels as the desktop's file dialogs, modal over the window.
class FileDialogs : public Panels {
  public:
    explicit FileDialogs(QWidget *window) : window_(window) {}

    std::optional<std::filesystem::path> chooseFolder(const Request &request) override;
    std::vector<std::filesystem::path> choosePhotos(const Request &request) override;

  private:
    QWidget *window_;
};

} // namespace flenn
