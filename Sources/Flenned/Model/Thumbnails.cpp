#include "Flenned/Model/Thumbnails.h"

#include <QPointer>

namespace flenn {

namespace {

QString key(const std::filesystem::path &file) {
    return QString::fromStdString(file.string());
}

} // namespace

Thumbnails::Thumbnails(QObject *parent) : Thumbnails(ThumbnailDecoder::picture, parent) {}

Thumbnails::Thumbnails(ThumbnailDecoder::Decode decode, QObject *parent)
    : QObject(parent), decode_(std::move(decode)),
      decoder_(std::make_unique<ThumbnailDecoder>(decode_)) {}

Thumbnails::~Thumbnails() = default; // the decoder waits for its running decodes

int Thumbnails::pixelsFor(int batchSize) {
    return batchSize < 61 ? 480 : batchSize < 201 ? 320 : 160;
}

std::optional<QImage> Thumbnails::image(const std::filesystem::path &file) const {
    if (const Picture *picture = cache_.object(key(file)))
        return picture->image;
    return std::nullopt;
}

void Thumbnails::request(const std::vector<std::filesystem::path> &files, int batchOf) {
    if (pending_.empty())
        pixels_ = pixelsFor(batchOf);
    std::vector<std::filesystem::path> toLoad;
    for (const std::filesystem::path &file : files)
        if (!cache_.contains(key(file)) && pending_.insert(file).second)
            toLoad.push_back(file);
    if (toLoad.empty())
        return;
    // Delivered on a decoding thread: handed to the main thread, where a generation that has
    // moved on (or a Thumbnails that is gone) drops it.
    QPointer<Thumbnails> self(this);
    const int generation = generation_;
    decoder_->enqueue(
        toLoad, pixels_,
        [self, generation](const std::filesystem::path &file, std::optional<QImage> image) {
            QMetaObject::invokeMethod(
                self.get(),
                [self, file, image = std::move(image), generation]() mutable {
                    if (self)
                        self->arrived(file, std::move(image), generation);
                },
                Qt::QueuedConnection);
        });
}

void Thumbnails::arrived(const std::filesystem::path &file, std::optional<QImage> image,
                         int generation) {
    if (generation != generation_)
        return;
    pending_.erase(file); // also without a picture, so a failed photo can be asked for again
    if (!image)
        return;
    store(file, std::move(*image));
    announce();
}

void Thumbnails::store(const std::filesystem::path &file, QImage image) {
    const qsizetype cost = image.bytesPerLine() * image.height();
    cache_.insert(key(file), new Picture{std::move(image)}, cost);
}

void Thumbnails::announce() {
    arrivals_++;
    Q_EMIT arrivalsChanged();
}

void Thumbnails::measureNow(const std::vector<std::filesystem::path> &files) {
    pending_.insert(files.begin(), files.end());
}

void Thumbnails::loadNow(const std::vector<std::filesystem::path> &files, int batchOf) {
    const int pixels = pixelsFor(batchOf);
    for (const std::filesystem::path &file : files)
        if (!cache_.contains(key(file)))
            if (std::optional<QImage> image = decode_(file, pixels))
                store(file, std::move(*image));
    announce();
}

void Thumbnails::clear() {
    generation_++;
    cache_.clear();
    pending_.clear();
    announce();
    // Nothing asked for before starts any more; what runs finishes and is dropped on arrival.
    // One decoder serves every generation, so four decodes at a time is a limit for the app.
    decoder_->cancel();
}

} // namespace flenn
