#pragma once

#include <QDialog>

namespace flenn {

class BatchModel;
class ElidedLabel;

// The settings window: the usual export folder and a button to change it.
class SettingsDialog : public QDialog {
    Q_OBJECT

  public:
    SettingsDialog(BatchModel *model, QWidget *parent = nullptr);

  private:
    void refresh();

    BatchModel *model_;
    ElidedLabel *path_;
};

} // namespace flenn
