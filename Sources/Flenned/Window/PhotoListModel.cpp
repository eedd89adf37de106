/*
 * Holds the photo list's rows, failed items first, and answers Qt's item-model queries with the
 * file name, the source path as tooltip and a spoken description. setItems resets the model only
 * when the reordered rows differ from the current ones.
 */
#include "Flenned/Window/PhotoListModel.h"
#include "Flenned/Model/WindowWords.h"

#include <algorithm>

namespace flenn {

std::filesystem::path resultFile(const Item &item) {
    // A done photo that wasn't optimized in place points to its copy; failed, unfinished and
    // in-place photos point to their source.
    return item.done() && !item.inPlace ? item.job.destination : item.job.source;
}

void PhotoListModel::setItems(const std::vector<Item> &shown) {
    std::vector<Item> rows;
    rows.reserve(shown.size());
    // Two stable passes: failed items first, then the rest, each keeping the order of shown.
    std::ranges::copy_if(shown, std::back_inserter(rows), &Item::failed);
    std::ranges::copy_if(shown, std::back_inserter(rows),
                         [](const Item &item) { return !item.failed(); });
    // Identical rows skip the reset, so the view keeps its selection and scroll position.
    if (rows == rows_)
        return;
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int PhotoListModel::rowOf(const QUuid &id) const {
    const auto found = std::ranges::find(rows_, id, &Item::id);
    // Gives -1 for an id not in the list; callers check for it.
    return found == rows_.end() ? -1 : int(found - rows_.begin());
}

int PhotoListModel::rowCount(const QModelIndex &parent) const {
    // A flat list: any valid parent has no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant PhotoListModel::data(const QModelIndex &index, int role) const {
    // Guards against invalid or stale indexes before item() indexes the vector.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Item &row = item(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.fileName();
    case Qt::ToolTipRole:
        return QString::fromStdString(row.job.source.string());
    case Qt::AccessibleTextRole:
        return RowWords::spoken(row);
    default:
        return {};
    }
}

} // namespace flenn
