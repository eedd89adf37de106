/*
 * Renders a drawing once into a pixmap whose edges fall on whole device pixels. It then copies
 * that pixmap shifted vertically by whole pixels only. pixelRatio reads the density from a
 * painter's device transform, for callers that build layers at it.
 */
#include "Flenned/Scene/SceneLayer.h"

#include <cmath>

namespace flenn {

SceneLayer::SceneLayer(const QRectF &bounds, qreal ratio,
                       const std::function<void(QPainter &)> &draw) {
    // Whole device pixels, so that copying it is a plain blit that blurs nothing.
    const QPoint first(int(std::floor(bounds.left() * ratio)),
                       int(std::floor(bounds.top() * ratio)));
    const QPoint last(int(std::ceil(bounds.right() * ratio)),
                      int(std::ceil(bounds.bottom() * ratio)));
    // The aligned corner, back in points. The painter is translated by it so draw can use scene
    // coordinates.
    topLeft_ = QPointF(first) / ratio;
    pixmap_ = QPixmap(QSize(last.x() - first.x(), last.y() - first.y()));
    pixmap_.setDevicePixelRatio(ratio);
    pixmap_.fill(Qt::transparent);
    QPainter painter(&pixmap_);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.translate(-topLeft_);
    draw(painter);
}

void SceneLayer::drawAt(QPainter &painter, double dy) const {
    const qreal ratio = pixmap_.devicePixelRatio();
    // The shift is rounded to whole device pixels. For example, dy 3.3 at ratio 2 gives 6.6,
    // rounded to 7 px, which is 3.5 points.
    painter.drawPixmap(topLeft_ + QPointF(0, std::round(dy * ratio) / ratio), pixmap_);
}

qreal pixelRatio(const QPainter &painter) {
    const QTransform device = painter.deviceTransform();
    // The transform's horizontal scale, rotation included, taken as at least 1.
    return std::max(1.0, std::hypot(device.m11(), device.m12()));
}

} // namespace flenn
