#pragma once

#include <QByteArray>
#include <QImage>

#include <cstddef>
#include <cstdint>

namespace flenn::Exif {

// What a JPEG's EXIF block says about showing it.
struct Facts {
    int orientation = 1;  // 1 to 8, as the camera recorded how it was held
    QByteArray thumbnail; // the embedded thumbnail JPEG, empty when there is none
};

// Reads the EXIF block of a JPEG file's bytes; defaults when it has none or it is unreadable.
Facts read(const std::uint8_t *jpeg, std::size_t length);

// The image turned and mirrored so that it stands upright for an EXIF orientation.
QImage upright(const QImage &image, int orientation);

} // namespace flenn::Exif
