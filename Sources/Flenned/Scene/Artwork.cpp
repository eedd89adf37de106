/*
 * Loads named PNGs from the app's resources into a cache on first request. Also makes one-colour
 * copies of them, cached by name and colour. tinted reads its mask through plate, so both caches
 * fill lazily.
 */
#include "Flenned/Scene/Artwork.h"

#include <QHash>
#include <QPainter>

namespace flenn::Artwork {

const QImage &plate(const QString &name) {
    static QHash<QString, QImage> plates;
    auto found = plates.find(name);
    // The image is converted to premultiplied ARGB to match the tinted fill it is composited with.
    // A missing resource is cached as a null image.
    if (found == plates.end())
        found = plates.insert(name, QImage(QStringLiteral(":/Artwork/") + name + ".png")
                                        .convertToFormat(QImage::Format_ARGB32_Premultiplied));
    return *found;
}

const QImage &tinted(const QString &name, QColor colour) {
    static QHash<QString, QImage> masks;
    // The key joins the name and the colour's #AARRGGBB form, so each tint of a picture is cached
    // separately.
    const QString key = name + colour.name(QColor::HexArgb);
    auto found = masks.find(key);
    if (found == masks.end()) {
        const QImage &mask = plate(name);
        QImage filled(mask.size(), QImage::Format_ARGB32_Premultiplied);
        filled.fill(colour);
        QPainter painter(&filled);
        // DestinationIn keeps the fill only where the mask has alpha, scaled by that alpha.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(0, 0, mask);
        painter.end();
        found = masks.insert(key, filled);
    }
    return *found;
}

} // namespace flenn::Artwork
