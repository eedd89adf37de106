#include "Flenned/Model/Exif.h"

#include <QTransform>

#include <libexif/exif-data.h>

#include <memory>

namespace flenn::Exif {

namespace {

// EXIF lives in the first segments of a file; libexif only needs that much.
constexpr std::size_t headerWindow = 256 * 1024;

struct ExifDataRelease {
    void operator()(ExifData *data) const { exif_data_unref(data); }
};

} // namespace

Facts read(const std::uint8_t *jpeg, std::size_t length) {
    Facts facts;
    std::unique_ptr<ExifData, ExifDataRelease> data(
        exif_data_new_from_data(jpeg, unsigned(std::min(length, headerWindow))));
    if (!data)
        return facts;
    if (ExifEntry *entry = exif_data_get_entry(data.get(), EXIF_TAG_ORIENTATION);
        entry && entry->format == EXIF_FORMAT_SHORT && entry->size >= 2) {
        const int orientation = exif_get_short(entry->data, exif_data_get_byte_order(data.get()));
        if (orientation >= 1 && orientation <= 8)
            facts.orientation = orientation;
    }
    if (data->data && data->size > 0)
        facts.thumbnail = QByteArray(reinterpret_cast<const char *>(data->data), data->size);
    return facts;
}

QImage upright(const QImage &image, int orientation) {
    // Orientations 5 to 8 swap width and height: a transpose (5), or a quarter turn with or
    // without a mirror.
    switch (orientation) {
    case 2:
        return image.mirrored(true, false);
    case 3:
        return image.transformed(QTransform().rotate(180));
    case 4:
        return image.mirrored(false, true);
    case 5:
        return image.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6:
        return image.transformed(QTransform().rotate(90));
    case 7:
        return image.transformed(QTransform().rotate(270)).mirrored(true, false);
    case 8:
        return image.transformed(QTransform().rotate(270));
    default:
        return image;
    }
}

} // namespace flenn::Exif
