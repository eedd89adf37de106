#pragma once

#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <vector>

#include "Flenned/Model/Item.h"
#include "Flenned/Style/Motion.h"
#include "Flenned/Style/Palette.h"

class QScrollArea;
class QStackedWidget;

namespace flenn {

class BatchModel;
class BatchPanel;
class DropFrame;
class LiveStatus;
class PhotoList;
class PreviewWindow;
class StoneScene;

// The whole window's content: the stone scene (or the photo list of a finished batch) above a
// rule and the batch panel. Takes dropped files, follows a running batch in steps rather than
// with every photo, and announces results to assistive technology.
class ContentView : public QWidget {
    Q_OBJECT

  public:
    // How long the "Show in File Manager" button ignores clicks after a batch finishes, so that
    // a click meant for the button that stood there before does not land on it.
    static constexpr int holdMilliseconds = 350;
    // How often the counters follow a running batch.
    static constexpr int followMilliseconds = 120;

    explicit ContentView(BatchModel *model, QWidget *parent = nullptr);
    ~ContentView() override;

    void setAppearance(Appearance appearance);
    void setReduceMotion(bool reduce);
    // Screenshots show a finished batch at once, whether or not the window is active.
    void setSnapshotMode(bool snapshot) { snapshot_ = snapshot; }

    const Press &shown() const { return shown_; }
    bool actionsLive() const { return actionsLive_; }
    bool isTargeted() const { return targeted_; }
    double standingShare() const;

    BatchPanel *panel() const { return panel_; }
    StoneScene *scene() const { return scene_; }
    PhotoList *list() const { return list_; }
    LiveStatus *liveStatus() const { return live_; }
    PreviewWindow *preview() const { return preview_; }

    // Return: presses the panel's main button when it is there and enabled.
    void pressAction();

  protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

  private:
    void refresh();
    void phaseChanged();
    void itemsChanged();
    void follow();
    void setShown(const Press &press, const std::optional<Spring> &spring);
    void setShownEased(const Press &press);
    void setTargeted(bool targeted);
    void updatePanelHeight();
    void actionClicked(int action);
    void showPreview(std::vector<std::filesystem::path> files, std::size_t current);

    BatchModel *model_;
    Appearance appearance_ = Appearance::light;
    bool reduceMotion_ = false;
    bool snapshot_ = false;
    bool targeted_ = false;
    Press shown_;
    bool actionsLive_ = true;
    bool pressWhenKey_ = false;
    int passes_ = 0;

    QStackedWidget *upper_;
    StoneScene *scene_;
    QWidget *listPage_;
    PhotoList *list_;
    QScrollArea *scroll_;
    BatchPanel *panel_;
    DropFrame *frame_;
    LiveStatus *live_;
    PreviewWindow *preview_ = nullptr;
    AnimatedValue *share_;
    AnimatedValue *lift_;
    QTimer follow_;
    QTimer hold_;
};

} // namespace flenn
