/*
 * Checks how photos become thumbnails, in two ways. ThumbnailDecoder::picture runs on real JPEGs
 * built with jpegtran and exiftool. The Thumbnails queue and cache run on FakeDecoder, whose
 * decode can be held shut so a test sees requests while they are still inside it. Pictures are
 * judged by colour at fixed points, so a turned or mirrored result shows up as wrong letters. The
 * queue tests use made-up paths under /photos that never exist on disk; the fake only looks at a
 * path to decide whether it is broken.
 */
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

#include "Fixtures.h"
#include "Flenned/Model/Thumbnails.h"

namespace flenn {
namespace {

namespace fs = std::filesystem;

// Runs a tool that makes fixtures; fails the test with its output when it does not succeed.
bool run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // A tool that fails to start, runs past 30 seconds or exits non-zero counts as a failure.
    // Merged channels put its error text into the one readAll call.
    if (!process.waitForFinished(30'000) || process.exitCode() != 0) {
        qWarning() << program << arguments << process.readAll();
        return false;
    }
    return true;
}

QString q(const fs::path &path) {
    return QString::fromStdString(path.string());
}

// A picture whose quadrants are red, green, blue and white, clockwise from the top left.
fixtures::Pixels quadrants(int width, int height) {
    fixtures::Pixels pixels{width, height, 3, {}};
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            // Traced per case: top left gets red only, top right green only, bottom right all
            // three channels (white) and bottom left blue only, which corners reads as "rgwb".
            const bool right = x >= width / 2, bottom = y >= height / 2;
            const std::uint8_t r = !bottom && !right ? 255 : bottom && right ? 255 : 0;
            const std::uint8_t g = !bottom && right ? 255 : bottom && right ? 255 : 0;
            const std::uint8_t b = bottom ? 255 : 0;
            pixels.samples.insert(pixels.samples.end(), {r, g, b});
        }
    return pixels;
}

fixtures::Pixels plain(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    fixtures::Pixels pixels{width, height, 3, {}};
    for (int i = 0; i < width * height; i++)
        pixels.samples.insert(pixels.samples.end(), {r, g, b});
    return pixels;
}

// The dominant colour near a point: 'r', 'g', 'b' or 'w'.
char colourAt(const QImage &image, double x, double y) {
    const QColor c = image.pixelColor(int(x * image.width()), int(y * image.height()));
    // White is tested first because a white pixel also passes the red test. A pixel that passes no
    // test gives '?'.
    if (c.red() > 160 && c.green() > 160 && c.blue() > 160)
        return 'w';
    if (c.red() > 160)
        return 'r';
    return c.green() > 160 ? 'g' : c.blue() > 160 ? 'b' : '?';
}

QString corners(const QImage &image) {
    // Samples the middle of each quadrant in the order top left, top right, bottom right, bottom
    // left.
    return QString() + colourAt(image, 0.25, 0.25) + colourAt(image, 0.75, 0.25) +
           colourAt(image, 0.75, 0.75) + colourAt(image, 0.25, 0.75);
}

// Hands out pictures of a given size when the test lets it, counting calls and overlap.
struct FakeDecoder {
    std::mutex lock;
    std::condition_variable opened;
    bool open = true;
    // calls counts every decode, running counts those inside it right now, and most keeps the
    // highest running ever seen.
    std::atomic<int> calls = 0, running = 0, most = 0;
    int side = 100;
    // Paths that still wait and count as calls, but then give no picture.
    std::set<fs::path> broken;

    ThumbnailDecoder::Decode decode() {
        return [this](const fs::path &file, int pixels) -> std::optional<QImage> {
            calls++;
            const int now = ++running;
            // Raises most to now unless it is already as high. A failed exchange reloads seen with
            // the current most, so the loop ends once most is at least now.
            for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);)
                ;
            {
                std::unique_lock guard(lock);
                // Every decode blocks here while hold has closed the gate, and running stays
                // raised meanwhile. That is what lets tests count overlapping decodes.
                opened.wait(guard, [this] { return open; });
            }
            // Keeps each decode alive long enough that concurrent ones overlap even with the gate
            // open.
            QThread::msleep(5);
            running--;
            if (broken.contains(file))
                return std::nullopt;
            // Never larger than the size asked for: with side 100 and 320 pixels the picture is
            // 100 × 100.
            QImage image(std::min(side, pixels), std::min(side, pixels), QImage::Format_RGB888);
            image.fill(Qt::red);
            return image;
        };
    }
    void hold() {
        std::lock_guard guard(lock);
        open = false;
    }
    void release() {
        {
            std::lock_guard guard(lock);
            open = true;
        }
        // The flag changes under the lock and the notify follows it, so no waiting decode misses
        // the opening.
        opened.notify_all();
    }
};

std::vector<fs::path> files(int count, const std::string &prefix = "p") {
    std::vector<fs::path> list;
    for (int i = 0; i < count; i++)
        list.push_back("/photos/" + prefix + std::to_string(i) + ".jpg");
    return list;
}

} // namespace

class ThumbnailsTests : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void everyOrientationStandsUpright_data();
    void everyOrientationStandsUpright();
    void anEmbeddedThumbnailIsUsedOnlyWhenBigEnough();
    void brokenFilesGiveNoPicture();
    void requestsDecodeEachPhotoOnceAtOneSizePerBatch();
    void atMostFourDecodesRunAtOnce();
    void theCacheHoldsItsByteBudget();
    void aClearedBatchIgnoresLateAnswers();
    void screenshotsLoadAtOnce();
};

void ThumbnailsTests::everyOrientationStandsUpright_data() {
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QString>("stored"); // jpegtran's operation that undoes the orientation
    QTest::newRow("1") << 1 << "";
    QTest::newRow("2 mirrored") << 2 << "-flip horizontal";
    QTest::newRow("3 upside down") << 3 << "-rotate 180";
    QTest::newRow("4 mirrored upside down") << 4 << "-flip vertical";
    QTest::newRow("5 transposed") << 5 << "-transpose";
    QTest::newRow("6 turned left") << 6 << "-rotate 270";
    QTest::newRow("7 transversed") << 7 << "-transverse";
    QTest::newRow("8 turned right") << 8 << "-rotate 90";
}

void ThumbnailsTests::everyOrientationStandsUpright() {
    QFETCH(int, orientation);
    QFETCH(QString, stored);
    fixtures::TemporaryFolder folder;
    const fs::path upright = folder / "upright.jpg", photo = folder / "photo.jpg";
    fixtures::writeFile(upright, fixtures::encode(quadrants(64, 32), 95));
    // SkipEmptyParts gives the upright row no transform arguments at all.
    QStringList transform = stored.split(' ', Qt::SkipEmptyParts);
    // -perfect makes jpegtran fail rather than drop edge blocks, and 64 × 32 divides into whole
    // blocks. -copy none strips metadata, so only the Orientation written next decides how the
    // photo stands.
    QVERIFY(run("jpegtran", QStringList{"-perfect", "-copy", "none"} + transform +
                                QStringList{"-outfile", q(photo), q(upright)}));
    QVERIFY(run("exiftool", {"-q", "-overwrite_original", "-n",
                             "-Orientation=" + QString::number(orientation), q(photo)}));

    // 480 exceeds both sides, so the result keeps its pixel count and is only turned upright.
    const std::optional<QImage> picture = ThumbnailDecoder::picture(photo, 480);
    QVERIFY(picture);
    QCOMPARE(picture->size(), QSize(64, 32));
    QCOMPARE(corners(*picture), QString("rgwb"));
}

void ThumbnailsTests::anEmbeddedThumbnailIsUsedOnlyWhenBigEnough() {
    fixtures::TemporaryFolder folder;
    const fs::path photo = folder / "photo.jpg", thumbnail = folder / "thumbnail.jpg";
    fixtures::writeFile(photo, fixtures::encode(plain(640, 480, 255, 0, 0), 90));
    fixtures::writeFile(thumbnail, fixtures::encode(plain(160, 120, 0, 0, 255), 90));
    // Orientation 6 is written as a number. The blue 160 × 120 picture becomes the EXIF thumbnail
    // of the red 640 × 480 photo.
    QVERIFY(run("exiftool", {"-q", "-overwrite_original", "-Orientation#=6",
                             "-ThumbnailImage<=" + q(thumbnail), q(photo)}));
    // Each result is turned like the photo. When the photo itself is used, its longer side becomes
    // the requested pixels: at 320, 640 × 480 becomes 320 × 240 and then 240 × 320.
    const struct {
        int pixels;
        char colour;
        QSize size;
    } cases[] = {
        {160, 'b', {120, 160}}, // 4 × 160 ≥ 3 × 160: the thumbnail, turned like the photo
        {200, 'b', {120, 160}}, // 640 ≥ 600
        {320, 'r', {240, 320}}, // too small: the photo itself
        {480, 'r', {360, 480}},
    };
    for (const auto &c : cases) {
        const std::optional<QImage> picture = ThumbnailDecoder::picture(photo, c.pixels);
        QVERIFY(picture);
        QCOMPARE(picture->size(), c.size);
        // The centre colour tells which source was decoded: blue for the thumbnail, red for the
        // photo.
        QCOMPARE(colourAt(*picture, 0.5, 0.5), c.colour);
    }
}

void ThumbnailsTests::brokenFilesGiveNoPicture() {
    fixtures::TemporaryFolder folder;
    const Bytes photo = fixtures::jpeg({.width = 320, .height = 240});
    // Truncated, not a JPEG, empty, absent and finally a folder: each must give nullopt.
    fixtures::writeFile(folder / "half.jpg", photo.prefix(photo.size() / 2));
    fixtures::writeFile(folder / "text.jpg", Bytes::copying("not a photo"));
    fixtures::writeFile(folder / "empty.jpg", Bytes());
    for (const char *name : {"half.jpg", "text.jpg", "empty.jpg", "missing.jpg"})
        QVERIFY2(!ThumbnailDecoder::picture(folder / name, 160), name);
    QVERIFY(!ThumbnailDecoder::picture(folder.path(), 160));
}

void ThumbnailsTests::requestsDecodeEachPhotoOnceAtOneSizePerBatch() {
    FakeDecoder fake;
    fake.broken.insert("/photos/p2.jpg");
    Thumbnails thumbnails(fake.decode());
    QSignalSpy arrivals(&thumbnails, &Thumbnails::arrivalsChanged);
    // Held so that the second request arrives while all three are still pending.
    fake.hold();
    thumbnails.request(files(3), 150);
    // The batch size comes from the first request; the test pins 150 becoming 320.
    QCOMPARE(thumbnails.pixels(), 320);
    thumbnails.request(files(3), 30); // pending: the size stays, nothing is queued again
    QCOMPARE(thumbnails.pixels(), 320);
    fake.release();
    // Only two arrivals: p2 stops being pending but brings no picture.
    QTRY_VERIFY(!thumbnails.isPending("/photos/p2.jpg") && arrivals.count() == 2);
    QCOMPARE(fake.calls.load(), 3);
    // 100 wide, because the fake's side is below the batch's 320.
    QCOMPARE(thumbnails.image("/photos/p0.jpg")->width(), 100);
    QVERIFY(!thumbnails.image("/photos/p2.jpg"));

    thumbnails.request(files(3), 30); // only the failed one is asked for again, at the new size
    QCOMPARE(thumbnails.pixels(), 480);
    // The fourth call is p2 again. It fails again, so arrivals stay at 2.
    QTRY_COMPARE(fake.calls.load(), 4);
    QTRY_VERIFY(!thumbnails.isPending("/photos/p2.jpg"));
    QCOMPARE(arrivals.count(), 2);
    QCOMPARE(thumbnails.arrivals(), 2);
}

void ThumbnailsTests::atMostFourDecodesRunAtOnce() {
    FakeDecoder fake;
    Thumbnails thumbnails(fake.decode());
    fake.hold();
    // Twelve held decodes: four enter the fake and the rest stay queued, still four after the
    // pause.
    thumbnails.request(files(12), 12);
    QTRY_COMPARE(fake.running.load(), 4);
    QTest::qWait(50);
    QCOMPARE(fake.running.load(), 4);
    fake.release();
    QTRY_COMPARE(thumbnails.arrivals(), 12);
    // most records the peak, so the limit was reached and never passed.
    QCOMPARE(fake.most.load(), ThumbnailDecoder::limit);
}

void ThumbnailsTests::theCacheHoldsItsByteBudget() {
    FakeDecoder fake;
    fake.side = 480; // 480 × 480 × 3 bytes: about 0.7 MB a picture
    Thumbnails thumbnails(fake.decode());
    const std::vector<fs::path> many = files(200);
    // 200 pictures of 691,200 bytes each exceed the budget, so pictures are dropped as others
    // arrive.
    thumbnails.request(many, 10);
    QTRY_COMPARE_WITH_TIMEOUT(thumbnails.arrivals(), 200, 20'000);
    QVERIFY(thumbnails.cachedBytes() <= Thumbnails::cacheLimit);
    // Filled to within one picture of the limit, so eviction removes no more than it needs.
    QVERIFY(thumbnails.cachedBytes() > Thumbnails::cacheLimit - 480 * 480 * 3);
    QVERIFY(thumbnails.image(many.back()));
    QVERIFY2(!thumbnails.image(many.front()), "the oldest picture made room");
}

void ThumbnailsTests::aClearedBatchIgnoresLateAnswers() {
    FakeDecoder fake;
    Thumbnails thumbnails(fake.decode());
    fake.hold();
    thumbnails.request(files(8), 8);
    QTRY_COMPARE(fake.running.load(), 4);
    // Cleared while four decodes wait behind the gate and four more are still queued.
    thumbnails.clear();
    QVERIFY(!thumbnails.isPending("/photos/p0.jpg"));
    const int afterClear = thumbnails.arrivals();
    fake.release();
    QTRY_COMPARE(fake.running.load(), 0);
    QTest::qWait(50);
    QCOMPARE(fake.calls.load(), 4); // the photos not started were dropped
    // The four answers arriving after the clear add no arrivals and store no pictures.
    QCOMPARE(thumbnails.arrivals(), afterClear);
    QVERIFY(!thumbnails.image("/photos/p0.jpg"));

    thumbnails.request({"/photos/p0.jpg"}, 1); // the same photo can be asked for anew
    QTRY_VERIFY(thumbnails.image("/photos/p0.jpg"));
}

void ThumbnailsTests::screenshotsLoadAtOnce() {
    FakeDecoder fake;
    Thumbnails thumbnails(fake.decode());
    const std::vector<fs::path> shown = files(3);
    // After measureNow, the test expects the request to start no decode.
    thumbnails.measureNow(shown);
    thumbnails.request(shown, 3);
    QCOMPARE(fake.calls.load(), 0);
    // loadNow decodes on the calling thread, so all three calls are done when it returns. Each
    // picture is 100 wide, since side 100 is below 300.
    thumbnails.loadNow(shown, 300);
    QCOMPARE(fake.calls.load(), 3);
    QCOMPARE(thumbnails.image(shown[1])->width(), 100);
    QCOMPARE(thumbnails.arrivals(), 1);
    QVERIFY(thumbnails.isPending(shown[0]));
}

} // namespace flenn

// Uses a QCoreApplication only; these tests draw into QImage and need no widgets.
QTEST_GUILESS_MAIN(flenn::ThumbnailsTests)
#include "ThumbnailsTests.moc"
