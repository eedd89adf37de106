#pragma once

#include <QAbstractListModel>

#include <filesystem>
#include <vector>

#include "Flenned/Model/Item.h"

namespace flenn {

// The file a row stands for now: its copy once it is exported, else its source.
std::filesystem::path resultFile(const Item &item);

// The rows of the photo list: the failed photos first, then the others, each in batch order.
class PhotoListModel : public QAbstractListModel {
    Q_OBJECT

  public:
    static constexpr int itemRole = Qt::UserRole;

    using QAbstractListModel::QAbstractListModel;

    void setItems(const std::vector<Item> &shown);
    const std::vector<Item> &items() const { return rows_; }
    const Item &item(int row) const { return rows_[std::size_t(row)]; }
    int rowOf(const QUuid &id) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

  private:
    std::vector<Item> rows_;
};

} // namespace flenn
