/*
 * Holds the window's content: a stack switching between the stone scene and the photo list, a
 * rule, a scrolling batch panel, a drop-frame overlay and a hidden live status. Model signals
 * funnel into refresh, which rebuilds the scene's photos, the lift, the frame and the panel from
 * the model and shown_, the press currently on screen. While a batch runs, a timer copies the
 * model's press into shown_ in steps. The animated share and lift drive the scene through their
 * change signals.
 */
#include "Flenned/Window/ContentView.h"
#include "Flenned/Model/BatchModel.h"
#include "Flenned/Model/WindowWords.h"
#include "Flenned/Scene/StoneScene.h"
#include "Flenned/Style/Motion.h"
#include "Flenned/Style/WidgetPalette.h"
#include "Flenned/Window/Accessibility.h"
#include "Flenned/Window/BatchPanel.h"
#include "Flenned/Window/DropFrame.h"
#include "Flenned/Window/PanelButton.h"
#include "Flenned/Window/PhotoList.h"
#include "Flenned/Window/PreviewWindow.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace flenn {

namespace {

// At most this many photos reach the scene: the first shown items, in the model's order.
constexpr int mostCards = 8;

// The full-width bar between the upper area and the panel, 1.5 points high in ink.
class Rule : public QWidget {
  public:
    explicit Rule(QWidget *parent) : QWidget(parent) { setFixedHeight(2); }

  protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(QRectF(0, 0, width(), 1.5), palette().color(QPalette::WindowText));
    }
};

// The share of the batch's bytes still standing: 1 before anything is compressed, falling
// towards now ÷ before as photos finish.
double standingShareOf(const Press &press) {
    // share is the part of the weight covered by before, capped at 1, or 0 when weight is below 1;
    // ratio is now ÷ before, or 1 with nothing before. Weight 100, before 50 and now 20 give share
    // 0.5, ratio 0.4, and a standing share of 0.5 + 0.4 × 0.5 = 0.7.
    const double share = press.weight >= 1 ? std::min(1.0, double(press.before) / press.weight) : 0;
    const double ratio = press.before > 0 ? double(press.now) / press.before : 1;
    return (1 - share) + ratio * share;
}

// Only local file URLs are kept; an empty result makes dragEnterEvent ignore the drag.
std::vector<std::filesystem::path> localFiles(const QMimeData *data) {
    std::vector<std::filesystem::path> files;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            files.push_back(url.toLocalFile().toStdString());
    return files;
}

} // namespace

// The share begins at the value for the model's press at construction, and the lift at 0.
ContentView::ContentView(BatchModel *model, QWidget *parent)
    : QWidget(parent), model_(model), shown_(model->press()),
      share_(new AnimatedValue(standingShareOf(shown_), 0.0005, this)),
      lift_(new AnimatedValue(0, 0.002, this)) {
    setObjectName(QStringLiteral("content"));
    setAcceptDrops(true);
    setAutoFillBackground(true);
    setMinimumSize(600, 420);
    setMaximumSize(1200, 800);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The scene is the first page and the list page the second; refresh chooses between them.
    upper_ = new QStackedWidget(this);
    scene_ = new StoneScene(model_->thumbnails(), upper_);
    upper_->addWidget(scene_);
    listPage_ = new QWidget(upper_);
    auto *listColumn = new QVBoxLayout(listPage_);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(26, 40, 26, 10);
    auto *title = new HeadingLabel(Wording::photos.toString(), listPage_);
    QFont titleFont = title->font();
    titleFont.setPixelSize(22);
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    header->addWidget(title);
    header->addStretch(1);
    auto *done = new PanelButton(PanelButton::Look::bordered, listPage_);
    done->setObjectName(QStringLiteral("done"));
    done->setText(Wording::done.toString());
    done->setAccessibleName(done->text());
    // Done only tells the model; the stack switches when listOpenChanged reaches refresh.
    connect(done, &QPushButton::clicked, this, [this] { model_->setListOpen(false); });
    header->addWidget(done);
    listColumn->addLayout(header);
    list_ = new PhotoList(model_, listPage_);
    listColumn->addWidget(list_, 1);
    upper_->addWidget(listPage_);
    column->addWidget(upper_, 1);

    column->addWidget(new Rule(this));

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panel_ = new BatchPanel(scroll_);
    scroll_->setWidget(panel_);
    // Neither the viewport nor the panel fills its background, so this view's paper shows through.
    scroll_->viewport()->setAutoFillBackground(false);
    panel_->setAutoFillBackground(false);
    column->addWidget(scroll_);

    frame_ = new DropFrame(this);
    // The frame is an overlay child of the whole view, hidden until a drag is targeted;
    // resizeEvent keeps it covering the view.
    frame_->hide();
    live_ = new LiveStatus(this);

    connect(panel_, &BatchPanel::actionClicked, this,
            [this](PanelContent::Action action) { actionClicked(int(action)); });
    connect(panel_, &BatchPanel::folderButtonClicked, this,
            [this](PanelContent::FolderButton button) {
                if (button == PanelContent::FolderButton::listThePhotos)
                    model_->setListOpen(true);
                else if (button == PanelContent::FolderButton::changeFolder)
                    model_->chooseBatchFolder();
            });
    connect(list_, &PhotoList::previewRequested, this, &ContentView::showPreview);

    connect(share_, &AnimatedValue::valueChanged, scene_, &StoneScene::setStandingShare);
    connect(lift_, &AnimatedValue::valueChanged, scene_, &StoneScene::setLift);

    follow_.setInterval(followMilliseconds);
    connect(&follow_, &QTimer::timeout, this, &ContentView::follow);
    hold_.setSingleShot(true);
    hold_.setInterval(holdMilliseconds);
    // When the hold ends, clicks on the show-in-file-manager action take effect again.
    connect(&hold_, &QTimer::timeout, this, [this] { actionsLive_ = true; });

    connect(model_, &BatchModel::itemsChanged, this, &ContentView::itemsChanged);
    connect(model_, &BatchModel::phaseChanged, this, &ContentView::phaseChanged);
    // A nonempty problem is announced before the refresh; an empty one only refreshes.
    connect(model_, &BatchModel::problemChanged, this, [this] {
        if (!model_->problem().isEmpty())
            live_->announce(model_->problem());
        refresh();
    });
    for (auto changed : {&BatchModel::isRebuildingChanged, &BatchModel::arrivingChanged,
                         &BatchModel::isStoppingChanged, &BatchModel::listOpenChanged,
                         &BatchModel::finishedFolderChanged, &BatchModel::oneTimeFolderChanged,
                         &BatchModel::defaultFolderChanged, &BatchModel::skippedChanged})
        connect(model_, changed, this, &ContentView::refresh);

    // Sets the palette and the scroll-bar styles, so it must run after the list, the scroll area
    // and the scene exist.
    setAppearance(Appearance::light);
    // The scene is given the starting share directly rather than waiting for a change from the
    // animated value.
    scene_->setStandingShare(share_->value());
    // A view opened on a running batch starts the follower here, since phaseChanged only fires
    // when the phase changes.
    if (model_->phase() == Batch::Phase::running)
        follow_.start();
    refresh();
}

ContentView::~ContentView() = default;

void ContentView::setAppearance(Appearance appearance) {
    appearance_ = appearance;
    setPalette(widgetPalette(appearance));
    // Slim scroll bars in the ink's colour, without arrows, on the paper.
    const QColor ink = Palette::ink.resolve(appearance);
    // The handle is the resolved ink at 28% opacity, rebuilt for each appearance.
    const QString handle =
        QStringLiteral("rgba(%1, %2, %3, 0.28)").arg(ink.red()).arg(ink.green()).arg(ink.blue());
    const QString bars =
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 3px;"
                       " min-height: 24px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical"
                       " { background: none; }")
            .arg(handle);
    list_->verticalScrollBar()->setStyleSheet(bars);
    scroll_->verticalScrollBar()->setStyleSheet(bars);
    scene_->setAppearance(appearance);
    list_->setAppearance(appearance);
}

void ContentView::setReduceMotion(bool reduce) {
    reduceMotion_ = reduce;
    refresh();
}

double ContentView::standingShare() const {
    return share_->value();
}

void ContentView::refresh() {
    const bool listing = isListing(*model_);
    upper_->setCurrentWidget(listing ? listPage_ : scene_);
    if (listing) {
        list_->refresh();
        if (!list_->hasFocus() && isVisible())
            list_->setFocus();
    }

    // Read in place: a running batch of hundreds of rows passes here every follower pass.
    std::vector<std::filesystem::path> photos;
    // Stops once mostCards paths are gathered, skipping items the model does not show.
    for (const Item &item : model_->items()) {
        if (photos.size() == mostCards)
            break;
        if (model_->isShown(item))
            photos.push_back(item.job.source);
    }
    scene_->setPhotos(std::move(photos), shown_.photos);

    // The view counts as receiving only while targeted and not stopping, so a drag held during a
    // stop shows neither the lift nor the frame.
    const bool receiving = targeted_ && !model_->isStopping();
    // With reduced motion the lift jumps to 0 and stays there; otherwise it moves along the small
    // curve to 1 while receiving and back to 0 afterwards.
    lift_->moveTo(receiving && !reduceMotion_ ? 1 : 0,
                  reduceMotion_ ? std::nullopt : std::optional<Curve>(Motion::small));
    frame_->setVisible(receiving);
    if (receiving)
        frame_->raise();

    panel_->display(panelContent(*model_, {shown_, targeted_, listing}));
    updatePanelHeight();
}

void ContentView::updatePanelHeight() {
    // The panel's scroll area is as tall as the panel needs at this width, up to 190 pixels over
    // the list or 235 over the scene. A panel needing 260 over the scene gets 235 and scrolls the
    // remaining 25.
    const int cap = isListing(*model_) ? 190 : 235;
    int needed = panel_->heightForWidth(width());
    if (needed < 0) // laid out before it knows its width
        needed = panel_->sizeHint().height();
    scroll_->setFixedHeight(std::min(cap, needed));
}

void ContentView::setShown(const Press &press, const std::optional<Spring> &spring) {
    shown_ = press;
    // The share follows the spring only when one is given and motion is not reduced; otherwise it
    // jumps.
    share_->moveTo(standingShareOf(press),
                   spring && !reduceMotion_ ? std::optional<Curve>(*spring) : std::nullopt);
    refresh();
}

void ContentView::setShownEased(const Press &press) {
    shown_ = press;
    // Same as setShown, but along the settle curve, or a jump under reduced motion.
    share_->moveTo(standingShareOf(press),
                   reduceMotion_ ? std::nullopt : std::optional<Curve>(Motion::settle));
    refresh();
}

void ContentView::itemsChanged() {
    switch (model_->phase()) {
    case Batch::Phase::running:
        return; // the follower takes the counters in steps
    // A finished batch only refreshes here; shown_ is left as it is, and phaseChanged or
    // changeEvent sets it.
    case Batch::Phase::finished:
        refresh();
        return;
    default:
        // In every other phase the counters jump to the model's press without animation.
        setShown(model_->press(), std::nullopt);
    }
}

void ContentView::follow() {
    if (model_->phase() != Batch::Phase::running)
        return;
    Press press = model_->press();
    // The settled count in the headline advances at most every other pass.
    if (++passes_ % 2 == 0)
        press.settled = std::min(press.photos, shown_.settled);
    // The scene moves only on a real change, along the small spring.
    if (press != shown_)
        setShown(press, Motion::small);
}

void ContentView::phaseChanged() {
    const Batch::Phase phase = model_->phase();
    if (phase == Batch::Phase::running) {
        // Resetting makes the first follower pass of a run an odd one.
        passes_ = 0;
        follow_.start();
    } else {
        follow_.stop();
    }
    // Any phase but finished cancels a pending settle and shows the model's press at once.
    if (phase != Batch::Phase::finished) {
        pressWhenKey_ = false;
        setShown(model_->press(), std::nullopt);
        return;
    }
    // A finish in a background window keeps the running state until activation, unless motion is
    // reduced or in snapshot mode. Otherwise the press springs along the container curve now.
    if (!isActiveWindow() && !reduceMotion_ && !snapshot_) {
        pressWhenKey_ = true; // the scene keeps its last running state until the window is active
        refresh();
    } else {
        setShown(model_->press(), Motion::container);
    }
    const QString spoken = model_->words(model_->press()).spokenResult();
    if (!spoken.isEmpty())
        live_->announce(spoken);
    // From here until hold_ fires, actionClicked drops the show-in-file-manager action.
    actionsLive_ = false;
    hold_.start();
}

void ContentView::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // Runs the deferred settle once, the first time the window becomes active while the batch is
    // still finished.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && pressWhenKey_ &&
        model_->phase() == Batch::Phase::finished) {
        pressWhenKey_ = false;
        setShownEased(model_->press());
    }
}

void ContentView::actionClicked(int action) {
    switch (PanelContent::Action(action)) {
    case PanelContent::Action::stop:
        model_->stop();
        break;
    case PanelContent::Action::compressPhotos:
        model_->browseForPhotos();
        break;
    case PanelContent::Action::showInFileManager:
        // Clicks that arrive during the hold after a finish are dropped.
        if (actionsLive_)
            model_->revealExports();
        break;
    case PanelContent::Action::none:
        break;
    }
}

void ContentView::pressAction() {
    PanelButton *button = panel_->actionButton();
    // Uses isHidden rather than isVisible, so the button can still be pressed while the view
    // itself is not shown.
    if (!button->isHidden() && button->isEnabled())
        button->click();
}

void ContentView::keyPressEvent(QKeyEvent *event) {
    const PanelContent::Action action = panel_->content().action;
    // Return and Enter press the main button unless it is stop, which only Escape presses. Every
    // other key and case passes to QWidget.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (action != PanelContent::Action::stop) {
            pressAction();
            return;
        }
    } else if (event->key() == Qt::Key_Escape && action == PanelContent::Action::stop) {
        pressAction();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ContentView::setTargeted(bool targeted) {
    // An unchanged value returns early, so repeated calls do not refresh.
    if (targeted == targeted_)
        return;
    targeted_ = targeted;
    refresh();
}

void ContentView::dragEnterEvent(QDragEnterEvent *event) {
    // A drag without local files is ignored, so the view is never targeted by it.
    if (localFiles(event->mimeData()).empty())
        return event->ignore();
    // Taken even while stopping, so that the moves (refused then) and the leave arrive.
    setTargeted(true);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ContentView::dragMoveEvent(QDragMoveEvent *event) {
    // While stopping, moves are refused but the targeting stays; refresh already treats a stopping
    // view as not receiving.
    if (model_->isStopping())
        return event->ignore();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ContentView::dragLeaveEvent(QDragLeaveEvent *) {
    setTargeted(false);
}

void ContentView::dropEvent(QDropEvent *event) {
    // Targeting is cleared first, so the frame goes away even when the drop is refused.
    setTargeted(false);
    if (model_->isStopping())
        return event->ignore();
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The files are read from the drop's own data, so only local paths reach the model.
    model_->add(localFiles(event->mimeData()));
}

void ContentView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The frame always covers the whole view.
    frame_->setGeometry(rect());
    // The panel's needed height depends on the width, so the cap is applied again.
    updatePanelHeight();
}

void ContentView::showPreview(std::vector<std::filesystem::path> files, std::size_t current) {
    // The preview window is created on the first request and reused after that, with this view as
    // its parent.
    if (!preview_)
        preview_ = new PreviewWindow(this);
    preview_->showFiles(std::move(files), current);
}

} // namespace flenn
