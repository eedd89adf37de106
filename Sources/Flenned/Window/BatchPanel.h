#pragma once

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "Flenned/Window/PanelContent.h"

namespace flenn {

class ElidedLabel;
class HeadingLabel;
class PanelButton;
class Symbol;

// The sentences under the scene: the headline and detail beside the main button, the problem
// line and notes, and the row that says where the results go.
class BatchPanel : public QWidget {
    Q_OBJECT

  public:
    explicit BatchPanel(QWidget *parent = nullptr);

    void display(const PanelContent &content);
    const PanelContent &content() const { return content_; }
    PanelButton *actionButton() const { return action_; }
    PanelButton *folderButton() const { return folderButton_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  Q_SIGNALS:
    void actionClicked(PanelContent::Action action);
    void folderButtonClicked(PanelContent::FolderButton button);

  private:
    void showNotes(const std::vector<QString> &notes);

    PanelContent content_;
    HeadingLabel *headline_;
    QLabel *detail_;
    PanelButton *action_;
    QWidget *problemRow_;
    QLabel *problem_;
    QVBoxLayout *notesLayout_;
    std::vector<QLabel *> notes_;
    Symbol *folderSymbol_;
    ElidedLabel *folderText_;
    PanelButton *folderButton_;
};

} // namespace flenn
