/*
 * Paints push buttons itself in one of four looks instead of leaving them to the platform style.
 * The look decides the cursor, the font and the size hint, and paintEvent draws a fill or outline,
 * a focus ring and centred text, all in colours taken from the widget's palette. Hover is kept in
 * a flag that the enter and leave events set before repainting. setLook must run whenever the look
 * changes so that font, cursor and geometry follow it.
 */
#include "Flenned/Window/PanelButton.h"

#include <QPainter>
#include <QPainterPath>

namespace flenn {

namespace {

// Scales the colour's existing alpha rather than replacing it: a palette colour already at half
// opacity, given 0.5, ends at a quarter.
QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(float(colour.alphaF() * alpha));
    return colour;
}

} // namespace

PanelButton::PanelButton(Look look, QWidget *parent) : QPushButton(parent), look_(look) {
    setAttribute(Qt::WA_Hover);
    setLook(look);
}

void PanelButton::setLook(Look look) {
    look_ = look;
    // Only the link look gets the pointing hand; every other look sets the arrow again, so
    // switching away from link undoes it.
    setCursor(look == Look::link ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFont(lookFont());
    // The size hint depends on the look, so layouts are told to ask for it again.
    updateGeometry();
    update();
}

QFont PanelButton::lookFont() const {
    QFont font = this->font();
    // Prominent and plain share the larger 15-pixel demibold font; bordered and link use 13-pixel
    // normal weight.
    const bool large = look_ == Look::prominent || look_ == Look::plain;
    font.setPixelSize(large ? 15 : 13);
    font.setWeight(large ? QFont::DemiBold : QFont::Normal);
    return font;
}

QSize PanelButton::sizeHint() const {
    const QFontMetrics metrics(lookFont());
    // Example: text 80 pixels wide gives 116 x 36 for prominent or plain, 100 x 24 for bordered
    // and 84 x 20 for link.
    const int text = metrics.horizontalAdvance(this->text());
    switch (look_) {
    case Look::prominent:
    case Look::plain:
        return {text + 36, 36};
    case Look::bordered:
        return {text + 20, 24};
    case Look::link:
        return {text + 4, 20};
    }
    // Reached only if look_ holds a value outside the four cases; the size is then empty.
    return {};
}

void PanelButton::enterEvent(QEnterEvent *event) {
    hovered_ = true;
    update();
    QPushButton::enterEvent(event);
}

void PanelButton::leaveEvent(QEvent *event) {
    hovered_ = false;
    update();
    QPushButton::leaveEvent(event);
}

void PanelButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colours = palette();
    const bool enabled = isEnabled();
    const QColor accent = colours.color(QPalette::Highlight);
    const QColor ink = colours.color(QPalette::ButtonText);
    // Inset by 1.5 so the 1-pixel outline and the 2-pixel focus ring drawn at 1 stay inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    const double radius = look_ == Look::bordered ? 6 : 9;
    QColor text = ink;

    switch (look_) {
    case Look::prominent: {
        // A disabled prominent button loses the accent and fills with the placeholder colour at
        // half its alpha.
        QColor fill = enabled ? accent : withAlpha(colours.color(QPalette::PlaceholderText), 0.5);
        // Pressed wins over hovered; a disabled button only ever darkens, when pressed.
        if (isDown())
            fill = fill.darker(115);
        else if (hovered_ && enabled)
            fill = fill.lighter(108);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, radius, radius);
        text = colours.color(QPalette::HighlightedText);
        break;
    }
    case Look::plain:
    case Look::bordered: {
        painter.setPen(QPen(withAlpha(ink, enabled ? 0.45 : 0.2), 1));
        painter.setBrush(isDown()              ? withAlpha(ink, 0.12)
                         : hovered_ && enabled ? withAlpha(ink, 0.06)
                                               : Qt::transparent);
        painter.drawRoundedRect(box, radius, radius);
        // Outlined looks draw their text in the ink colour, or the palette's disabled button text.
        text = enabled ? ink : colours.color(QPalette::Disabled, QPalette::ButtonText);
        break;
    }
    case Look::link:
        text = enabled ? accent : colours.color(QPalette::Disabled, QPalette::ButtonText);
        break;
    }

    // Drawn after the fill, one pixel further out with a radius one larger, so the ring follows
    // the button's shape around it.
    if (hasFocus()) {
        painter.setPen(QPen(withAlpha(accent, 0.7), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius + 1, radius + 1);
    }

    QFont font = lookFont();
    // Only an enabled link under the pointer is underlined.
    font.setUnderline(look_ == Look::link && hovered_ && enabled);
    painter.setFont(font);
    painter.setPen(text);
    painter.drawText(rect(), Qt::AlignCenter, this->text());
}

} // namespace flenn
