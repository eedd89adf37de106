/*
 * Builds the File, Edit, Batch and Help menus on the given bar and connects each action to the
 * batch model or to the window's quit, settings and about callbacks. Every enabled state is worked
 * out in refresh(). It runs on construction, whenever a menu is about to show, and through a
 * zero-interval single-shot timer after any of the listed model signals or a clipboard change.
 */
#include "Flenned/Shell/BatchCommands.h"
#include "Flenned/Model/BatchModel.h"
#include "Flenned/Model/WindowWords.h"
#include "Flenned/Window/PhotoListModel.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QUrl>

namespace flenn {

namespace {

// Adds the action to the menu with every shortcut in keys; with an empty list the action has no
// shortcut.
QAction *command(QMenu *menu, QStringView title, const QList<QKeySequence> &keys = {}) {
    QAction *action = menu->addAction(title.toString());
    action->setShortcuts(keys);
    return action;
}

bool clipboardHasFiles() {
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return false;
    const QList<QUrl> urls = data->urls();
    // True when at least one clipboard URL names a local file; remote URLs alone leave Paste
    // disabled.
    return std::ranges::any_of(urls, &QUrl::isLocalFile);
}

} // namespace

BatchCommands::BatchCommands(BatchModel *model, QMenuBar *bar, Window window, QObject *parent)
    : QObject(parent), model_(model) {
    QMenu *file = bar->addMenu(Wording::fileMenu.toString());
    newBatch = command(file, Wording::newBatch, {QKeySequence(Qt::CTRL | Qt::Key_N)});
    compressPhotos = command(file, Wording::compressPhotos, {QKeySequence(Qt::CTRL | Qt::Key_O)});
    changeFolder = command(file, Wording::changeFolderForBatch);
    file->addSeparator();
    quit = command(file, Wording::quit, {QKeySequence(Qt::CTRL | Qt::Key_Q)});

    QMenu *edit = bar->addMenu(Wording::editMenu.toString());
    paste = command(edit, Wording::paste, {QKeySequence(Qt::CTRL | Qt::Key_V)});
    edit->addSeparator();
    settings = command(edit, Wording::settings, {QKeySequence(Qt::CTRL | Qt::Key_Comma)});

    QMenu *batch = bar->addMenu(Wording::batchMenu.toString());
    // Stop answers to both Ctrl+Period and Escape.
    stop = command(batch, Wording::stop,
                   {QKeySequence(Qt::CTRL | Qt::Key_Period), QKeySequence(Qt::Key_Escape)});
    batch->addSeparator();
    showInFileManager = command(batch, Wording::showInFileManager,
                                {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)});
    showOriginal = command(batch, Wording::showOriginalInFileManager);
    listPhotos = command(batch, Wording::listThePhotos, {QKeySequence(Qt::CTRL | Qt::Key_L)});
    batch->addSeparator();
    showExportFolder = command(batch, Wording::showExportFolder);

    QMenu *help = bar->addMenu(Wording::helpMenu.toString());
    about = command(help, Wording::aboutFlenned);

    connect(newBatch, &QAction::triggered, model_, &BatchModel::startOver);
    connect(compressPhotos, &QAction::triggered, model_, &BatchModel::browseForPhotos);
    connect(changeFolder, &QAction::triggered, model_, &BatchModel::chooseBatchFolder);
    connect(quit, &QAction::triggered, this, window.quit);
    connect(paste, &QAction::triggered, model_, &BatchModel::addFromPasteboard);
    connect(settings, &QAction::triggered, this, window.settings);
    connect(stop, &QAction::triggered, model_, &BatchModel::stop);
    // With a selection, the selected rows are revealed; with none, the exported files are
    // revealed.
    connect(showInFileManager, &QAction::triggered, model_, [this] {
        if (!model_->selectedItems().empty())
            model_->reveal(model_->selection());
        else
            model_->revealExports();
    });
    connect(showOriginal, &QAction::triggered, model_,
            [this] { model_->revealOriginals(model_->selection()); });
    connect(listPhotos, &QAction::triggered, model_,
            [this] { model_->setListOpen(!model_->listOpen()); });
    connect(showExportFolder, &QAction::triggered, model_, &BatchModel::showExportFolder);
    connect(about, &QAction::triggered, this, window.about);

    soon_.setSingleShot(true);
    soon_.setInterval(0);
    connect(&soon_, &QTimer::timeout, this, &BatchCommands::refresh);
    // Starting a single-shot timer that is already running restarts it, so ten signals in one pass
    // of the event loop still lead to a single refresh once control returns to the loop.
    const auto later = [this] { soon_.start(); };
    for (auto changed : {&BatchModel::itemsChanged, &BatchModel::phaseChanged,
                         &BatchModel::isRebuildingChanged, &BatchModel::arrivingChanged,
                         &BatchModel::isStoppingChanged, &BatchModel::listOpenChanged,
                         &BatchModel::selectionChanged, &BatchModel::finishedFolderChanged,
                         &BatchModel::oneTimeFolderChanged, &BatchModel::defaultFolderChanged})
        connect(model_, changed, this, later);
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, later);
    // The export folder may appear on disk without any change of the model's own.
    for (QMenu *menu : {file, edit, batch, help})
        connect(menu, &QMenu::aboutToShow, this, &BatchCommands::refresh);
    refresh();
}

void BatchCommands::refresh() {
    using Phase = Batch::Phase;
    const Phase phase = model_->phase();
    const bool running = phase == Phase::running;
    const bool finished = phase == Phase::finished;
    const std::vector<Item> selected = model_->selectedItems();

    // There is nothing to start over from while the batch is empty, and the command is not offered
    // while a run is going.
    newBatch->setEnabled(!running && phase != Phase::empty);
    compressPhotos->setEnabled(!model_->isStopping());
    // The folder stays fixed while photos run, while the batch is rebuilt, or while photos are
    // arriving: with arriving() at 1 the command is off.
    changeFolder->setEnabled(!running && !model_->isRebuilding() && model_->arriving() == 0);
    paste->setEnabled(clipboardHasFiles() && !model_->isStopping());
    stop->setEnabled(running && !model_->isStopping());
    // Only after a finished batch, and only when its handler has something to show: the selection,
    // or at least one completed photo or an in-place batch for the revealExports fallback.
    showInFileManager->setEnabled(
        finished && (!selected.empty() || model_->completed() >= 1 || model_->isInPlace()));
    // On when some selected row's result file differs from its source; with no selection any_of is
    // false and the command stays off.
    showOriginal->setEnabled(std::ranges::any_of(
        selected, [](const Item &item) { return resultFile(item) != item.job.source; }));
    listPhotos->setText(model_->listOpen() ? Wording::hideTheList.toString()
                                           : Wording::listThePhotos.toString());
    // The list needs at least two photos: with press().photos at 1 the command stays disabled.
    listPhotos->setEnabled(finished && model_->press().photos >= 2);
    // The error_code overload does not throw; a path that cannot be checked reads as not existing.
    std::error_code error;
    showExportFolder->setEnabled(std::filesystem::exists(model_->destination(), error));
}

} // namespace flenn
