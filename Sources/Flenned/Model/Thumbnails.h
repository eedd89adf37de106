#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QString>

#include <filesystem>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "Flenned/Model/ThumbnailDecoder.h"

namespace flenn {

// The small pictures of a batch's photos, for the photo list and the stacked cards: decoded in
// the background, kept in a cache bounded by the bytes of their pixels, and announced through
// one counter. Used on the main thread only. Clearing starts a new generation, so pictures still
// on their way from the old batch are dropped when they arrive.
class Thumbnails : public QObject {
    Q_OBJECT
    Q_PROPERTY(int arrivals READ arrivals NOTIFY arrivalsChanged)

  public:
    static constexpr qsizetype cacheLimit = qsizetype(64) << 20; // bytes of decoded pixels

    explicit Thumbnails(QObject *parent = nullptr);
    // For tests: decodes with `decode` instead of reading the files.
    explicit Thumbnails(ThumbnailDecoder::Decode decode, QObject *parent = nullptr);
    ~Thumbnails() override;

    // Longest side at which pictures are decoded for a batch of this many photos.
    static int pixelsFor(int batchSize);

    // The cached picture of a photo, or none. Views redraw on arrivalsChanged.
    std::optional<QImage> image(const std::filesystem::path &file) const;

    // Asks for the pictures of these photos in the background. One batch's pictures are decoded
    // at one size: the size follows the batch only while nothing is pending.
    void request(const std::vector<std::filesystem::path> &files, int batchOf);

    // For drawing finished pictures in one pass (screenshots): marks the files as pending, so
    // views start no background decodes for them, then decodes them here and now.
    void measureNow(const std::vector<std::filesystem::path> &files);
    void loadNow(const std::vector<std::filesystem::path> &files, int batchOf);

    // Forgets every picture and every request.
    void clear();

    int arrivals() const { return arrivals_; }
    int pixels() const { return pixels_; }
    bool isPending(const std::filesystem::path &file) const { return pending_.contains(file); }
    qsizetype cachedBytes() const { return cache_.totalCost(); }

  Q_SIGNALS:
    void arrivalsChanged();

  private:
    struct Picture {
        QImage image;
    };

    void arrived(const std::filesystem::path &file, std::optional<QImage> image, int generation);
    void store(const std::filesystem::path &file, QImage image);
    void announce();

    ThumbnailDecoder::Decode decode_;
    QCache<QString, Picture> cache_{cacheLimit};
    std::unordered_set<std::filesystem::path> pending_;
    std::unique_ptr<ThumbnailDecoder> decoder_;
    int pixels_ = 480;
    int generation_ = 0;
    int arrivals_ = 0;
};

} // namespace flenn
