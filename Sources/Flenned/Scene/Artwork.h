#pragma once

#include <QColor>
#include <QImage>
#include <QString>

namespace flenn::Artwork {

// One of the pictures in the app's resources ("Basalt", "Grain", "Lettering"), loaded once.
const QImage &plate(const QString &name);

// A picture's shape filled with one colour: its alpha as a mask. Made once per colour.
const QImage &tinted(const QString &name, QColor colour);

} // namespace flenn::Artwork
