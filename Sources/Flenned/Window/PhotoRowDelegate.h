#pragma once

#include <QColor>
#include <QStyledItemDelegate>

#include "Flenned/Style/Palette.h"

namespace flenn {

class Thumbnails;

// A colour for a row's texts that turns white on a row drawn prominently (selected in a focused
// list), so the text stays readable on the accent.
struct RowStyle {
    QColor color;
    QColor resolve(bool prominent) const { return prominent ? QColor(Qt::white) : color; }
};

// Draws one photo row: the thumbnail on its bed (or the problem mark), the file name over its
// note or failure, and the size and outcome at the right.
class PhotoRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

  public:
    PhotoRowDelegate(Thumbnails *thumbnails, QObject *parent = nullptr);
    void setAppearance(Appearance appearance) { appearance_ = appearance; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

  private:
    Thumbnails *thumbnails_;
    Appearance appearance_ = Appearance::light;
};

} // namespace flenn
