/*
 * Shows the batch's items as a multi-select list backed by a PhotoListModel and drawn by a
 * PhotoRowDelegate, with the selection held by the BatchModel. Selection flows both ways: the
 * user's changes go to the model through selectionToModel, the model's come back through
 * selectionFromModel, and the syncing_ flag stops each direction from echoing into the other.
 * refresh reloads the rows and then reapplies the model's selection, because resetting the rows
 * clears the view's selection. Return, double-click, Space and the context menu all act on the
 * model's selection.
 */
#include "Flenned/Window/PhotoList.h"
#include "Flenned/Model/BatchModel.h"
#include "Flenned/Model/WindowWords.h"
#include "Flenned/Window/PhotoListModel.h"
#include "Flenned/Window/PhotoRowDelegate.h"

#include <QContextMenuEvent>
#include <QMenu>

namespace flenn {

PhotoList::PhotoList(BatchModel *model, QWidget *parent)
    : QListView(parent), model_(model), rows_(new PhotoListModel(this)),
      delegate_(new PhotoRowDelegate(model->thumbnails(), this)) {
    setObjectName(QStringLiteral("photoList"));
    setModel(rows_);
    setItemDelegate(delegate_);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Neither the view nor its viewport paints a background, so what lies behind the list shows
    // between rows.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAccessibleName(Wording::photos.toString());
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PhotoList::selectionToModel);
    connect(model_, &BatchModel::selectionChanged, this, &PhotoList::selectionFromModel);
    // A thumbnail arrival only repaints the viewport; rows and their heights stay as they are.
    connect(model_->thumbnails(), &Thumbnails::arrivalsChanged, viewport(),
            qOverload<>(&QWidget::update));
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this] { model_->reveal(model_->selection()); });
}

void PhotoList::setAppearance(Appearance appearance) {
    delegate_->setAppearance(appearance);
    viewport()->update();
}

void PhotoList::refresh() {
    // Set around the reset so the view clearing its selection isn't passed on to the model as an
    // empty selection.
    syncing_ = true;
    rows_->setItems(model_->shownItems());
    syncing_ = false;
    // Must follow clearing syncing_, since selectionFromModel returns at once while it is set.
    selectionFromModel();
}

void PhotoList::selectionToModel() {
    if (syncing_)
        return;
    QSet<QUuid> ids;
    for (const QModelIndex &index : selectionModel()->selectedRows())
        ids.insert(rows_->item(index.row()).id);
    model_->setSelection(ids);
}

void PhotoList::selectionFromModel() {
    if (syncing_)
        return;
    syncing_ = true;
    QItemSelection selection;
    for (const QUuid &id : model_->selection())
        if (const int row = rows_->rowOf(id); row >= 0)
            selection.select(rows_->index(row), rows_->index(row));
    // ClearAndSelect replaces the view's selection; an empty model selection clears it.
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
}

void PhotoList::keyPressEvent(QKeyEvent *event) {
    // Return, Enter and Space act only with a selection; without one they fall through or are
    // passed on.
    const bool anySelected = !model_->selection().isEmpty();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (anySelected) {
            model_->reveal(model_->selection());
            return;
        }
        break;
    case Qt::Key_Space:
        if (anySelected) {
            std::vector<std::filesystem::path> files;
            for (const Item &item : model_->selectedItems())
                files.push_back(resultFile(item));
            // The preview starts at the first selected row in the order the list shows.
            const QModelIndexList picked = selectionModel()->selectedRows();
            // Example: with rows 5 and 2 selected, row 2 is chosen, and its file's position among
            // the model's selected files becomes the preview's current index.
            const auto first = std::ranges::min_element(
                picked, {}, [](const QModelIndex &index) { return index.row(); });
            const std::filesystem::path start = resultFile(rows_->item(first->row()));
            const auto at = std::ranges::find(files, start);
            Q_EMIT previewRequested(files, std::size_t(at - files.begin()));
            return;
        }
        // Ignored rather than given to QListView, so the parent widget receives Space.
        event->ignore(); // passed on
        return;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

void PhotoList::contextMenuEvent(QContextMenuEvent *event) {
    const std::vector<Item> selected = model_->selectedItems();
    // No menu opens when nothing is selected.
    if (selected.empty())
        return;
    QMenu menu(this);
    // The ids are copied into the actions, so they act on the selection as it was when the menu
    // opened.
    const QSet<QUuid> ids = model_->selection();
    menu.addAction(Wording::showInFileManager.toString(), this,
                   [this, ids] { model_->reveal(ids); });
    // The originals entry appears only if at least one selected photo's result file differs from
    // its source.
    if (std::ranges::any_of(selected,
                            [](const Item &item) { return resultFile(item) != item.job.source; }))
        menu.addAction(Wording::showOriginalInFileManager.toString(), this,
                       [this, ids] { model_->revealOriginals(ids); });
    menu.exec(event->globalPos());
}

} // namespace flenn
