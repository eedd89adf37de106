/*
 * Paints a dashed rectangle in the highlight colour over its whole area, and lets mouse events
 * pass through to the widgets below.
 */
#include "Flenned/Window/DropFrame.h"

#include <QPainter>

namespace flenn {

namespace {
constexpr double lineWidth = 4;
}

DropFrame::DropFrame(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void DropFrame::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Highlight), lineWidth);
    pen.setDashPattern({9 / lineWidth, 5 / lineWidth}); // in units of the line width
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    // Inset by half the line width, so the whole 4-pixel stroke falls inside the widget.
    painter.drawRect(
        QRectF(rect()).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2));
}

} // namespace flenn
