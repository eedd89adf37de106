#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class QAction;
class QMenuBar;

namespace flenn {

class BatchModel;

// The menu bar's commands (File, Edit, Batch, Help) with their shortcuts, each enabled exactly
// when it can act on the batch as it stands.
class BatchCommands : public QObject {
    Q_OBJECT

  public:
    struct Window {
        std::function<void()> quit;
        std::function<void()> settings;
        std::function<void()> about;
    };

    BatchCommands(BatchModel *model, QMenuBar *bar, Window window, QObject *parent = nullptr);

    // Works out every command's enabled state (and the list command's title) now.
    void refresh();

    QAction *newBatch, *compressPhotos, *changeFolder, *quit;
    QAction *paste, *settings;
    QAction *stop, *showInFileManager, *showOriginal, *listPhotos, *showExportFolder;
    QAction *about;

  private:
    BatchModel *model_;
    QTimer soon_; // gathers the model's many changes of one moment into one refresh
};

} // namespace flenn
