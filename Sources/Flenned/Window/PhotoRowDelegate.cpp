/*
 * Sizes and paints each row of the photo list, reading the Item straight from the PhotoListModel
 * rather than through data roles. A row is 28 pixels tall, or 44 when the item has a second line,
 * a failure message or a done note. Painting lays out the thumbnail at the left, then the
 * right-hand columns from the right edge inward, so what width remains goes to the file name.
 * Thumbnails are requested from the Thumbnails cache while painting and drawn once it has them.
 * Colours come from Palette, resolved for the appearance set on the delegate.
 */
#include "Flenned/Window/PhotoRowDelegate.h"
#include "Flenned/Model/Thumbnails.h"
#include "Flenned/Model/WindowWords.h"
#include "Flenned/Window/PhotoListModel.h"
#include "Flenned/Window/Symbols.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>

namespace flenn {

namespace {

// Horizontal margin at both ends of a row.
constexpr int inset = 12;
constexpr QSizeF thumbnailSize{30, 20};
// Fixed widths of the size column and the outcome column at the right of a finished row.
constexpr int sizeWidth = 64;
constexpr int outcomeWidth = 92;

QFont sized(QFont font, int pixels, QFont::Weight weight = QFont::Normal) {
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// The second line of a row: a done photo's note, or a failed one's sentence.
std::optional<QString> secondLine(const Item &item) {
    // A failure message takes precedence over any note.
    if (const Failed *failed = item.failed())
        return failed->message;
    if (const Done *done = item.done(); done && done->note)
        return *done->note;
    return std::nullopt;
}

} // namespace

PhotoRowDelegate::PhotoRowDelegate(Thumbnails *thumbnails, QObject *parent)
    : QStyledItemDelegate(parent), thumbnails_(thumbnails) {}

QSize PhotoRowDelegate::sizeHint(const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const {
    // Assumes the view's model is a PhotoListModel; the cast is unchecked.
    const auto *rows = static_cast<const PhotoListModel *>(index.model());
    // Only the height varies; the width is whatever the view offers.
    return {option.rect.width(), secondLine(rows->item(index.row())) ? 44 : 28};
}

void PhotoRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const {
    const auto *rows = static_cast<const PhotoListModel *>(index.model());
    const Item &item = rows->item(index.row());
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    const bool selected = option.state & QStyle::State_Selected;
    // Prominent only when selected in a focused view; a selection in an unfocused list gets the
    // quieter hairline fill and keeps its text colours.
    const bool prominent = selected && view && view->hasFocus();
    const RowStyle inkStyle{Palette::ink.resolve(appearance_)};
    const RowStyle mutedStyle{Palette::muted.resolve(appearance_)};

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (selected) {
        // The prominent fill is the light appearance's teal in either appearance, with its text
        // turned white through RowStyle.
        QColor fill = prominent ? Palette::printTeal.resolve(Appearance::light)
                                : Palette::hairline.resolve(appearance_);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        // Inset 4 pixels at the sides and 1 at top and bottom, so neighbouring selected rows read
        // as separate shapes.
        painter->drawRoundedRect(QRectF(option.rect).adjusted(4, 1, -4, -1), 5, 5);
    }

    const QRectF row = QRectF(option.rect).adjusted(inset, 0, -inset, 0);
    // A 30 x 20 box at the row's left edge, centred vertically.
    const QRectF thumb(QPointF(row.left(), row.center().y() - thumbnailSize.height() / 2),
                       thumbnailSize);
    QPainterPath corners;
    corners.addRoundedRect(thumb, 2, 2);
    // The bed is filled first, so it shows when no picture is drawn.
    painter->fillPath(corners, Palette::bed.resolve(appearance_));
    if (item.failed()) {
        // A failed row shows a 10 x 9 problem mark centred on the bed instead of a thumbnail.
        ProblemMark::paint(*painter, QRectF(thumb.center() - QPointF(5, 4.5), QSizeF(10, 9)),
                           Palette::danger.resolve(appearance_));
    } else {
        // Asked on every paint, passing the source and the list's row count.
        thumbnails_->request({item.job.source}, rows->rowCount());
        if (const std::optional<QImage> picture = thumbnails_->image(item.job.source);
            picture && !picture->isNull()) {
            const double fill =
                std::max(thumb.width() / picture->width(), thumb.height() / picture->height());
            const QSizeF size(picture->width() * fill, picture->height() * fill);
            painter->save();
            painter->setClipPath(corners);
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawImage(
                QRectF(thumb.center() - QPointF(size.width(), size.height()) / 2, size), *picture);
            painter->restore();
        }
    }
    painter->setPen(QPen(Palette::hairline.resolve(appearance_), 1));
    painter->setBrush(Qt::NoBrush);
    // The half-pixel inset puts the 1-pixel outline on pixel centres.
    painter->drawRoundedRect(thumb.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);

    // Right side first, so the name knows how much room is left.
    double right = row.right();
    const QFont body = sized(option.font, 13);
    painter->setFont(body);
    if (item.failed()) {
        // A failed row has one right-hand label measured to its own width; other rows use the two
        // fixed columns.
        const QString text = Wording::notOptimized.toString();
        const double width = QFontMetricsF(body).horizontalAdvance(text);
        painter->setPen(mutedStyle.resolve(prominent));
        painter->drawText(QRectF(right - width, row.top(), width, row.height()),
                          Qt::AlignRight | Qt::AlignVCenter, text);
        right -= width;
    } else {
        painter->setPen(mutedStyle.resolve(prominent));
        painter->drawText(QRectF(right - outcomeWidth, row.top(), outcomeWidth, row.height()),
                          Qt::AlignRight | Qt::AlignVCenter, RowWords::outcome(item));
        right -= outcomeWidth;
        painter->setPen(inkStyle.resolve(prominent));
        painter->drawText(QRectF(right - sizeWidth, row.top(), sizeWidth, row.height()),
                          Qt::AlignRight | Qt::AlignVCenter, RowWords::size(item));
        right -= sizeWidth;
    }

    const double left = thumb.right() + 12;
    // Example: a row 400 wide at x 0 gives row 12 to 388, name start 54, right 388 - 92 - 64 =
    // 232, so the name gets 232 - 12 - 54 = 166; a negative result is clamped to 0.
    const double width = std::max(0.0, right - 12 - left);
    const QFont nameFont = sized(option.font, 13, QFont::Medium);
    const QString name =
        QFontMetricsF(nameFont).elidedText(item.fileName(), Qt::ElideMiddle, width);
    painter->setFont(nameFont);
    painter->setPen(inkStyle.resolve(prominent));
    if (const std::optional<QString> second = secondLine(item)) {
        // The two lines, 16 and 14 tall, are centred as one 30-pixel block.
        const double top = row.center().y() - 15;
        painter->drawText(QRectF(left, top, width, 16), Qt::AlignLeft | Qt::AlignVCenter, name);
        const QFont small = sized(option.font, 11);
        painter->setFont(small);
        painter->setPen(mutedStyle.resolve(prominent));
        painter->drawText(QRectF(left, top + 16, width, 14), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetricsF(small).elidedText(*second, Qt::ElideRight, width));
    } else {
        painter->drawText(QRectF(left, row.top(), width, row.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, name);
    }
    painter->restore();
}

} // namespace flenn
