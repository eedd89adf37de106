#pragma once

#include <QImage>
#include <QThreadPool>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace flenn {

// Decodes thumbnails on worker threads, at most four at a time, first asked first started.
class ThumbnailDecoder {
  public:
    // One picture of a file at a longest side of at most `pixels`, or none.
    using Decode = std::function<std::optional<QImage>(const std::filesystem::path &, int pixels)>;
    // Called on a worker thread with each file and its picture; it must hand them on and return.
    using Deliver = std::function<void(const std::filesystem::path &, std::optional<QImage>)>;

    static constexpr int limit = 4;

    explicit ThumbnailDecoder(Decode decode = picture);
    ~ThumbnailDecoder(); // waits for the decodes that run
    ThumbnailDecoder(const ThumbnailDecoder &) = delete;
    ThumbnailDecoder &operator=(const ThumbnailDecoder &) = delete;

    void enqueue(const std::vector<std::filesystem::path> &files, int pixels, Deliver deliver);

    // Drops the decodes that have not started; those running finish and deliver.
    void cancel();

    // The picture of a photo upright, with its longest side at most `pixels`: the embedded EXIF
    // thumbnail when it has at least three quarters of that size, else the photo itself decoded
    // at a reduced scale. None for a file that cannot be read, a damaged JPEG, or one whose
    // decoding would need more than `memoryCap` bytes.
    static std::optional<QImage> picture(const std::filesystem::path &file, int pixels);
    static constexpr std::size_t memoryCap = std::size_t(256) << 20;

  private:
    Decode decode_;
    QThreadPool pool_;
};

} // namespace flenn
