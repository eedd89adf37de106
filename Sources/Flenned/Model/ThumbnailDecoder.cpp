/*
 * Decodes small pictures of JPEGs through the flenn library on a pool of at most four threads.
 * enqueue starts one pool task per file that runs the decode function and passes the result to the
 * deliver callback on that worker thread. cancel drops the tasks not yet started, and the
 * destructor cancels and then waits for those running. picture, the default decode, reads the
 * file, takes its EXIF facts, prefers the embedded thumbnail when it is large enough, else decodes
 * the photo at reduced scale, and turns the result upright.
 */
#include "Flenned/Model/ThumbnailDecoder.h"
#include "Flenned/Model/Exif.h"

#include <QFile>

#include "FlennC/flenn.h"

namespace flenn {

namespace {

// A JPEG in memory decoded near `pixels` by the library, then shrunk to fit exactly.
std::optional<QImage> decoded(const std::uint8_t *data, std::size_t length, int pixels) {
    flenn_pixels decoded;
    char message[200];
    // A nonzero return means the library could not decode; its message is not used.
    if (flenn_decode_scaled(data, length, std::uint32_t(pixels), ThumbnailDecoder::memoryCap,
                            &decoded, message, sizeof message) != 0)
        return std::nullopt;
    // The QImage wraps the library's buffer without copying, rows of width times three bytes of
    // RGB.
    QImage image(decoded.samples, int(decoded.width), int(decoded.height),
                 qsizetype(decoded.width) * 3, QImage::Format_RGB888);
    if (image.width() > pixels || image.height() > pixels)
        image = image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    else
        image = image.copy(); // own the pixels before the engine's buffer goes
    // Safe to free only now: both branches above left the QImage with pixels of its own.
    flenn_pixels_free(&decoded);
    return image;
}

} // namespace

ThumbnailDecoder::ThumbnailDecoder(Decode decode) : decode_(std::move(decode)) {
    pool_.setMaxThreadCount(limit);
}

ThumbnailDecoder::~ThumbnailDecoder() {
    cancel();
    pool_.waitForDone();
}

void ThumbnailDecoder::enqueue(const std::vector<std::filesystem::path> &files, int pixels,
                               Deliver deliver) {
    for (const std::filesystem::path &file : files)
        pool_.start([this, file, pixels, deliver] { deliver(file, decode_(file, pixels)); });
}

void ThumbnailDecoder::cancel() {
    pool_.clear();
}

std::optional<QImage> ThumbnailDecoder::picture(const std::filesystem::path &file, int pixels) {
    QFile input(QString::fromStdString(file.string()));
    if (pixels < 1 || !input.open(QIODevice::ReadOnly) || input.size() <= 0 ||
        std::size_t(input.size()) > memoryCap)
        return std::nullopt;
    // Read rather than mapped: another program may shorten the file while it is decoded.
    const QByteArray bytes = input.readAll();
    const auto *data = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    const std::size_t length = std::size_t(bytes.size());
    const Exif::Facts facts = Exif::read(data, length);

    std::optional<QImage> embedded;
    if (!facts.thumbnail.isEmpty())
        embedded = decoded(reinterpret_cast<const std::uint8_t *>(facts.thumbnail.constData()),
                           std::size_t(facts.thumbnail.size()), pixels);
    std::optional<QImage> result = embedded;
    const auto longest = [](const QImage &image) {
        return std::max(image.width(), image.height());
    };
    // With pixels 480 a 160-pixel thumbnail gives 640 < 1440, so the photo is decoded; a 360-pixel
    // one gives 1440, not less, so it is kept. If the full decode fails, the embedded picture
    // still stands.
    if (!embedded || 4 * longest(*embedded) < 3 * pixels) {
        if (std::optional<QImage> full = decoded(data, length, pixels))
            result = full;
    }
    if (!result)
        return std::nullopt;
    // Turning comes last, on whichever picture was chosen; it keeps the longest side within
    // `pixels`.
    return Exif::upright(*result, facts.orientation);
}

} // namespace flenn
