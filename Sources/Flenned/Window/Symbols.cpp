/*
 * Draws small vector symbols scaled to any box: a folder outline, a circle of two arrows for
 * in-place, a warning triangle with an exclamation mark, and the plain triangle of ProblemMark.
 * Coordinates are fractions of the box's width and height, and each paint function saves and
 * restores the painter so its pen, brush and hints don't leak to the caller. Symbol wraps
 * paintSymbol in a fixed-size widget coloured from one palette role.
 */
#include "Flenned/Window/Symbols.h"

#include <QPainterPath>

namespace flenn {

void ProblemMark::paint(QPainter &painter, const QRectF &box, const QColor &danger) {
    // Apex at the top centre, base along the box's bottom.
    const QPointF corners[] = {{box.center().x(), box.top()}, box.bottomRight(), box.bottomLeft()};
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(danger);
    painter.drawPolygon(corners, 3);
    painter.restore();
}

void paintSymbol(QPainter &painter, const QRectF &box, SymbolKind kind, const QColor &colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Every point below is a fraction of these, so the symbols scale with the box.
    const double w = box.width(), h = box.height();
    const QPointF o = box.topLeft();
    switch (kind) {
    case SymbolKind::folder: {
        QPainterPath path;
        // The outline runs from the tab's left edge across its top, steps down to the body, and
        // closes round the body.
        path.moveTo(o + QPointF(0.06 * w, 0.22 * h));
        path.lineTo(o + QPointF(0.38 * w, 0.22 * h));
        path.lineTo(o + QPointF(0.48 * w, 0.34 * h));
        path.lineTo(o + QPointF(0.94 * w, 0.34 * h));
        path.lineTo(o + QPointF(0.94 * w, 0.84 * h));
        path.lineTo(o + QPointF(0.06 * w, 0.84 * h));
        path.closeSubpath();
        painter.setPen(
            QPen(colour, std::max(1.2, w / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
        painter.drawLine(o + QPointF(0.06 * w, 0.46 * h), o + QPointF(0.94 * w, 0.46 * h));
        break;
    }
    case SymbolKind::inPlace: {
        const QRectF ring = box.adjusted(0.16 * w, 0.16 * h, -0.16 * w, -0.16 * h);
        const double pen = std::max(1.2, w / 11);
        painter.setPen(QPen(colour, pen, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        // Two arcs with a gap at the upper right and the lower left, each ending in a head.
        painter.drawArc(ring, 60 * 16, 140 * 16);
        painter.drawArc(ring, 240 * 16, 140 * 16);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        const double r = ring.width() / 2, head = 0.2 * w;
        // The heads sit at 200 and 20 degrees, the anticlockwise ends of the two arcs.
        for (double degrees : {200.0, 20.0}) {
            const double a = qDegreesToRadians(degrees);
            // The sine is negated because screen y grows downwards.
            const QPointF tip = ring.center() + QPointF(r * std::cos(a), -r * std::sin(a));
            // The head points along the arc, anticlockwise.
            const QPointF along(-std::sin(a), -std::cos(a));
            const QPointF across(std::cos(a), -std::sin(a));
            // The head's point lies one head length ahead along the arc; its base spans 0.6 of a
            // head length either side of the arc's end.
            const QPointF points[] = {tip + along * head, tip - across * head * 0.6,
                                      tip + across * head * 0.6};
            painter.drawPolygon(points, 3);
        }
        break;
    }
    case SymbolKind::warning: {
        // The triangle is pulled in slightly at top and bottom to leave room for the stroke of the
        // mark.
        ProblemMark::paint(painter, box.adjusted(0, 0.06 * h, 0, -0.04 * h), colour);
        painter.setPen(Qt::NoPen);
        // The bar and the dot are drawn in white over the triangle whatever the colour.
        painter.setBrush(Qt::white);
        const double x = o.x() + w / 2, bar = std::max(1.4, w * 0.12);
        painter.drawRoundedRect(QRectF(x - bar / 2, o.y() + 0.36 * h, bar, 0.3 * h), bar / 2,
                                bar / 2);
        painter.drawEllipse(QPointF(x, o.y() + 0.78 * h), bar * 0.6, bar * 0.6);
        break;
    }
    }
    painter.restore();
}

Symbol::Symbol(SymbolKind kind, QSize size, QPalette::ColorRole role, QWidget *parent)
    : QWidget(parent), kind_(kind), role_(role) {
    setFixedSize(size);
    // The accessible name is empty, and mouse events pass through to the widget below.
    setAccessibleName({});
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Symbol::setKind(SymbolKind kind) {
    // Setting the same kind again doesn't repaint.
    if (kind == kind_)
        return;
    kind_ = kind;
    update();
}

void Symbol::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    paintSymbol(painter, rect(), kind_, palette().color(role_));
}

} // namespace flenn
