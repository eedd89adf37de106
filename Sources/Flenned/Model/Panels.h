#pragma once

#include <QString>

#include <filesystem>
#include <optional>
#include <vector>

namespace flenn {

// The window's open panels, through which the model asks the user to choose. The model shows no
// window of its own; the window (or a test) provides these.
class Panels {
  public:
    struct Request {
        QString prompt;                // the confirming button
        QString message;               // what the panel asks for
        std::filesystem::path opening; // the folder shown first; empty for the panel's own choice
    };

    virtual ~Panels() = default;

    // One folder (new folders may be made); none when the panel was cancelled.
    virtual std::optional<std::filesystem::path> chooseFolder(const Request &request) = 0;

    // JPEGs and folders, several at once; empty when the panel was cancelled.
    virtual std::vector<std::filesystem::path> choosePhotos(const Request &request) = 0;
};

} // namespace flenn
