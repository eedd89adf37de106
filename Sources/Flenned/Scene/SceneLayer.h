#pragma once

#include <QPainter>
#include <QPixmap>

#include <functional>

namespace flenn {

// A piece of the scene painted once into a pixmap at the pixel density it is shown at, then only
// copied, moved straight up or down. The cards and the stone move that way while a batch runs,
// and copying them costs a fraction of drawing them in perspective.
class SceneLayer {
  public:
    SceneLayer() = default;

    // Paints `draw` (in the scene's coordinates) into a pixmap covering `bounds`, aligned with
    // the device's pixels.
    SceneLayer(const QRectF &bounds, qreal ratio, const std::function<void(QPainter &)> &draw);

    bool isNull() const { return pixmap_.isNull(); }

    // Copies the layer, `dy` points lower than where it was painted (to the nearest pixel).
    void drawAt(QPainter &painter, double dy) const;

  private:
    QPixmap pixmap_;
    QPointF topLeft_;
};

// The pixel density a painter paints at: the screen's, or twice that of a still drawn at 2×.
qreal pixelRatio(const QPainter &painter);

} // namespace flenn
