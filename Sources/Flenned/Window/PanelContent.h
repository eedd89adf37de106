#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "Flenned/Model/Item.h"

namespace flenn {

class BatchModel;

// Everything the batch panel shows, worked out from the model and the window's own state.
struct PanelContent {
    enum class Action { none, stop, compressPhotos, showInFileManager };
    enum class FolderButton { none, listThePhotos, changeFolder };

    QString headline;
    QString detail;
    Action action = Action::none;
    bool actionEnabled = true;
    std::optional<QString> problem; // the line beside the warning sign
    std::vector<QString> notes;
    bool inPlace = false;
    QString folderText;
    QString folderPath; // the full path, for the tooltip; empty in place
    FolderButton folderButton = FolderButton::none;
    bool folderButtonEnabled = true;

    friend bool operator==(const PanelContent &, const PanelContent &) = default;
};

// The window's own state that the panel depends on.
struct WindowState {
    Press shown;           // the counters followed during a run
    bool targeted = false; // files are being dragged over the window
    bool listing = false;  // the photo list is open in place of the scene
};

PanelContent panelContent(const BatchModel &model, const WindowState &window);

// Whether the window lists the photos instead of showing the scene.
bool isListing(const BatchModel &model);

// "~/Pictures/Flenned" for a folder in the home folder; other paths as they are.
QString homeAbbreviated(const QString &path);

} // namespace flenn
