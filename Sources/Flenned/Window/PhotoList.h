#pragma once

#include <QListView>

#include <filesystem>
#include <vector>

#include "Flenned/Style/Palette.h"

namespace flenn {

class BatchModel;
class PhotoListModel;
class PhotoRowDelegate;

// The finished batch's photos as a list: several can be selected (the selection is the
// model's), Return or a double-click shows them in the file manager, Space previews them, and a
// context menu offers the file manager for the results and the originals.
class PhotoList : public QListView {
    Q_OBJECT

  public:
    PhotoList(BatchModel *model, QWidget *parent = nullptr);

    void setAppearance(Appearance appearance);
    // Takes the model's shown rows; called when they may have changed.
    void refresh();
    PhotoListModel *rows() const { return rows_; }

  Q_SIGNALS:
    // The result files of the selected rows, and the one to show first.
    void previewRequested(std::vector<std::filesystem::path> files, std::size_t current);

  protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

  private:
    void selectionToModel();
    void selectionFromModel();

    BatchModel *model_;
    PhotoListModel *rows_;
    PhotoRowDelegate *delegate_;
    bool syncing_ = false;
};

} // namespace flenn
