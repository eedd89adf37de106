/*
 * Exercises BatchModel on real developer photos and the Qt event loop: adding files and folders,
 * planning, running on several workers, in-place hand-overs, stopping, starting over, folder
 * choices through FakePanels, and revealing through a fake org.freedesktop.FileManager1 on a
 * private bus. The helpers copy named photos into a per-test folder, and RunWatch follows the
 * model's signals to record the most rows working at once and each phase change. onFirstStart
 * fires a single action on the first working row, and settled is the condition every test polls.
 * init skips when no photos were fetched and clears stored settings before each test; main starts
 * the bus and config folder before the QGuiApplication.
 */
#include <QClipboard>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include "Doubles.h"
#include "Fixtures.h"
#include "Flenned/Model/BatchModel.h"
#include "Flenned/Model/Panels.h"

namespace flenn {
namespace {

namespace fs = std::filesystem;
using Batch::Phase;

// Small developer photos, copied into a test's folder under names of its own.
// Long enough for real photos under the sanitizers on a busy machine; a settled batch ends the wait
// at once, so only a hung one waits this long.
constexpr int settleMilliseconds = 240'000;

// The name is picked by n modulo 6, so n = 7 gives the astronaut photo. A photo that was not
// fetched yields an empty path, and the later copy_file then throws.
fs::path devPhoto(int n) {
    static const char *names[] = {"python3-skimage--coffee.jpg",
                                  "python3-skimage--astronaut.jpg",
                                  "python-matplotlib-data--grace_hopper.jpg",
                                  "tuxpaint-data--jellyfish.jpg",
                                  "opencv-doc--licenseplate_motion.jpg",
                                  "libjxl-testdata--flower_small.q85_420_non_interleaved.jpg"};
    for (const fs::path &photo : fixtures::devPhotos())
        if (photo.filename() == names[n % 6])
            return photo;
    return {};
}

// A photo that takes a few tenths of a second, so that a run is still going on when a hand-over
// made at its start arrives.
void copySlowPhoto(const fs::path &destination) {
    fs::create_directories(destination.parent_path());
    // Copies only if Foggy-Trees is among the fetched photos; otherwise the destination stays
    // absent without an error.
    for (const fs::path &photo : fixtures::devPhotos())
        if (photo.filename() == "enlightenment-data--Foggy-Trees.jpg")
            fs::copy_file(photo, destination);
}

// Calls `act` once, on the main thread, as soon as the model starts compressing a row.
void onFirstStart(BatchModel &model, std::function<void()> act) {
    // The connection handle is shared so the lambda can disconnect itself; it disconnects before
    // calling act, so act runs once even if act makes the model emit again.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(&model, &BatchModel::itemsChanged, &model,
                                   [&model, connection, act = std::move(act)] {
                                       // Until a row is working, each itemsChanged is ignored.
                                       if (std::ranges::any_of(model.items(), &Item::isWorking)) {
                                           QObject::disconnect(*connection);
                                           act();
                                       }
                                   });
}

void copyPhotos(const fs::path &folder, int count, const std::string &prefix = "IMG_") {
    // Names repeat after six, so with 12 photos IMG_1 and IMG_7 are both copies of the coffee
    // photo under different names.
    fs::create_directories(folder);
    for (int i = 0; i < count; i++)
        fs::copy_file(devPhoto(i), folder / (prefix + std::to_string(i + 1) + ".jpg"));
}

// Records the most rows compressed at once, and whether one photo was ever compressed twice at
// the same time.
struct RunWatch {
    // Highest count of rows working at the same moment, seen on any itemsChanged.
    int most = 0;
    // Set when two working rows share one source path, found by a failed insert into the set.
    bool samePhotoTwice = false;
    // Each phase the model reports, in the order it reports them.
    std::vector<Phase> phases;

    // The lambdas capture this, so the watch must stay alive while the model emits; the model as
    // context removes them when it goes.
    explicit RunWatch(BatchModel &model) {
        QObject::connect(&model, &BatchModel::itemsChanged, &model, [this, &model] {
            std::set<fs::path> working;
            int count = 0;
            for (const Item &item : model.items())
                if (item.isWorking()) {
                    count++;
                    samePhotoTwice |= !working.insert(item.job.source).second;
                }
            most = std::max(most, count);
        });
        QObject::connect(&model, &BatchModel::phaseChanged, &model,
                         [this, &model] { phases.push_back(model.phase()); });
    }
};

bool settled(BatchModel &model) {
    // All three are needed, since a batch can be finished while a plan is still being rebuilt or a
    // hand-over is still arriving.
    return model.phase() == Phase::finished && !model.isRebuilding() && model.arriving() == 0;
}

// org.freedesktop.FileManager1 as a file manager offers it, recording what it was asked.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

  public:
    std::vector<std::pair<QString, QStringList>> calls;

  public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &) {
        // Each call is recorded with its URIs, so the test can check both which method the model
        // used and what it passed.
        calls.push_back({"ShowItems", uris});
    }
    void ShowFolders(const QStringList &uris, const QString &) {
        calls.push_back({"ShowFolders", uris});
    }
};

QString uri(const fs::path &path) {
    // Fully encoded, as the model sends its URIs, so strings compare equal.
    return QUrl::fromLocalFile(q(path)).toString(QUrl::FullyEncoded);
}

} // namespace

class BatchModelTests : public QObject {
    Q_OBJECT

  private:
    fixtures::TemporaryFolder folder_;

  private Q_SLOTS:
    void init();
    void aFolderIsPlannedCompressedAndReported();
    void photosHandedOverJoinARunningExport();
    void aPhotoAddedTwiceBecomesOneRow();
    void stoppingLetsThePhotosInFlightFinishAndTouchesNoOther();
    void aNewBatchStartsAfresh();
    void inputsWithoutJPEGsSaySo();
    void folderChoicesFollowTheBatch();
    void revealingGoesToTheFileManagerOrOpensTheFolder();
};

void BatchModelTests::init() {
    if (fixtures::devPhotos().empty())
        QSKIP("the developer photos were not fetched");
    // Clears any default folder a previous test stored, so each test starts from the model's own
    // default.
    QSettings(QStringLiteral("Flenned"), QStringLiteral("Flenned")).clear();
}

void BatchModelTests::aFolderIsPlannedCompressedAndReported() {
    const fs::path holiday = folder_ / "one/Holiday", out = folder_ / "one/Out";
    copySlowPhoto(holiday / "IMG_0.jpg"); // the other worker starts while this one works
    copyPhotos(holiday, 3);
    const Bytes photo = fixtures::readFile(devPhoto(0));
    // The first third of a real photo: named .jpg, so it becomes a row, yet it cannot be read and
    // ends as the one failure.
    fixtures::writeFile(holiday / "broken.jpg", photo.prefix(photo.size() / 3));
    fixtures::writeFile(folder_ / "one/notes.txt", Bytes::copying("not a photo"));

    BatchModel model(out);
    RunWatch watch(model);
    // Five rows are expected: the slow photo, IMG_1 to IMG_3 and broken.jpg; notes.txt is the
    // single skip.
    model.add({holiday, folder_ / "one/notes.txt"});
    // The skip is counted at once, while the plan for the folder is still being built.
    QCOMPARE(model.skipped(), 1);
    QVERIFY(model.isRebuilding());
    QCOMPARE(headline(model.moment(false), model.words(model.press())), "Looking for JPEGs…");
    QTRY_VERIFY_WITH_TIMEOUT(settled(model), settleMilliseconds);

    // One run from start to end, with no empty or stopping phase between.
    QCOMPARE(watch.phases, (std::vector<Phase>{Phase::running, Phase::finished}));
    QVERIFY(watch.most <= Batch::workerCount());
    QVERIFY(watch.most >= 2); // the workers compress side by side
    QCOMPARE(model.items().size(), std::size_t(5));
    QCOMPARE(model.finishedFolder(), std::optional(out));
    const Press press = model.press();
    QCOMPARE(press.photos, 5);
    QCOMPARE(press.settled, 5);
    QCOMPARE(press.failed, 1);
    QCOMPARE(press.optimized + press.unchanged, 4);
    for (const Item &item : model.items()) {
        QVERIFY(!item.inPlace);
        if (item.done())
            QCOMPARE(std::int64_t(fs::file_size(item.job.destination)), item.done()->after);
        else
            QVERIFY(!fs::exists(item.job.destination));
    }
    QCOMPARE(model.items()[0].displayName, "Holiday/broken.jpg");
    QVERIFY(fs::exists(out / "Holiday/IMG_1.jpg"));

    const Words words = model.words(press);
    QCOMPARE(headline(model.moment(true), words), "Drop to flenn");
    QCOMPARE(words.folder, "Out");
    QCOMPARE(words.skipped, 1);
    QCOMPARE(words.problem()->line(), "Problem. broken.jpg could not be read. Export it again from "
                                      "your editor, then drag it in.");
    QVERIFY(words.notes().back() == "1 file was not a JPEG and was left alone.");
    QVERIFY(model.problem().isEmpty());
}

// A photo handed over from "darktable" while the trip export is running joins that same run as a
// last, fifth row, compressed in place.
void BatchModelTests::photosHandedOverJoinARunningExport() {
    const fs::path trip = folder_ / "two/Trip", sent = folder_ / "two/Editor";
    copySlowPhoto(trip / "IMG_0.jpg");
    copyPhotos(trip, 3);
    copyPhotos(sent, 1, "sent");
    const Bytes original = fixtures::readFile(sent / "sent1.jpg");
    BatchModel model(folder_ / "two/Out");
    RunWatch watch(model);
    onFirstStart(model, [&] {
        model.flennInPlace({sent / "sent1.jpg"}, QStringLiteral("darktable"));
        // Counted as arriving as soon as it is handed over.
        QCOMPARE(model.arriving(), 1);
    });
    model.add({trip});
    QTRY_VERIFY_WITH_TIMEOUT(settled(model), settleMilliseconds);

    QCOMPARE(watch.phases, (std::vector<Phase>{Phase::running, Phase::finished}));
    QCOMPARE(model.items().size(), std::size_t(5));
    const Item &handed = model.items().back();
    QVERIFY(handed.inPlace);
    QCOMPARE(handed.displayName, "Editor/sent1.jpg");
    QVERIFY(handed.done());
    QCOMPARE(handed.job.destination, handed.job.source);
    QVERIFY(!fs::exists(folder_ / "two/Out/sent1.jpg"));
    // The size and replaced-count checks apply only when the outcome is anything but copied.
    if (handed.done()->outcome != Outcome::copied) {
        QVERIFY(fixtures::readFile(sent / "sent1.jpg").size() < original.size());
        QCOMPARE(model.replacedCount(), 1);
        QCOMPARE(model.words(model.press()).notes().back(),
                 "1 photo sent from another app was replaced where it is.");
    }
    // After the run, the model is no longer in place, yet it keeps the name of the app that sent
    // the photo.
    QVERIFY(!model.isInPlace());
    QCOMPARE(model.sender(), std::optional<QString>("darktable"));
}

void BatchModelTests::aPhotoAddedTwiceBecomesOneRow() {
    const fs::path cups = folder_ / "three/Cups";
    copyPhotos(cups, 2);
    BatchModel model(folder_ / "three/Out");
    RunWatch watch(model);
    model.add({cups});
    // The second add, made while the folder is still pending, repeats the folder and one photo
    // inside it, and the batch still ends with 2 rows, not 3 or 4.
    model.add({cups, cups / "IMG_1.jpg"}); // the folder is pending; the photo comes through it
    QTRY_VERIFY_WITH_TIMEOUT(settled(model), settleMilliseconds);
    QCOMPARE(model.items().size(), std::size_t(2));

    // A photo exported and, while it is being compressed, handed over in place: two rows,
    // compressed one after the other.
    copySlowPhoto(folder_ / "three/Foggy.jpg");
    // The hand-over is set up before the add and fires when the export of that same Foggy photo
    // starts working.
    onFirstStart(model, [&] { model.flennInPlace({folder_ / "three/Foggy.jpg"}, std::nullopt); });
    model.add({folder_ / "three/Foggy.jpg"});
    // Adding after a finished batch empties the rows at once.
    QVERIFY(model.items().empty()); // a new batch
    QTRY_VERIFY_WITH_TIMEOUT(settled(model), settleMilliseconds);
    // Rows counted by whether they are in place; one of each is expected, with the two never
    // working at the same time.
    std::map<bool, int> rows; // by in place
    for (const Item &item : model.items()) {
        QCOMPARE(item.job.source, folder_ / "three/Foggy.jpg");
        QVERIFY(item.done() || item.failed());
        rows[item.inPlace]++;
    }
    QCOMPARE(rows[false], 1);
    QCOMPARE(rows[true], 1);
    QVERIFY(!watch.samePhotoTwice);
    QVERIFY(fs::exists(folder_ / "three/Out/Foggy.jpg"));
}

void BatchModelTests::stoppingLetsThePhotosInFlightFinishAndTouchesNoOther() {
    const fs::path many = folder_ / "four/Many", out = folder_ / "four/Out";
    copyPhotos(many, 12);
    std::map<fs::path, Bytes> before;
    for (const auto &entry : fs::directory_iterator(many))
        before[entry.path()] = fixtures::readFile(entry.path());
    BatchModel model(out);
    int inFlight = 0, doneBefore = 0;
    // Stopped as soon as the first photo is done, before the main thread hears of any other.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(&model, &BatchModel::itemsChanged, &model, [&] {
        // Each change is ignored until one photo is complete; the first change that reports one
        // stops the run.
        if (model.completed() == 0)
            return;
        QObject::disconnect(*connection);
        model.stop();
        QVERIFY(model.isStopping());
        // Rows working at the moment of stopping are the ones allowed to finish.
        inFlight = int(std::ranges::count_if(model.items(), &Item::isWorking));
        doneBefore = model.completed();
    });
    model.add({many});
    QTRY_VERIFY_WITH_TIMEOUT(settled(model), settleMilliseconds);

    QVERIFY(!model.isStopping());
    // With doneBefore 1 and inFlight 2, for example, three rows end settled, done or failed, nine
    // stay waiting and three are shown.
    QCOMPARE(model.completed() + int(model.failedItems().size()), doneBefore + inFlight);
    QCOMPARE(model.leftWaiting(), 12 - doneBefore - inFlight);
    QCOMPARE(int(model.shownItems().size()), doneBefore + inFlight);
    QVERIFY(model.leftWaiting() > 0);
    for (const Item &item : model.items())
        QCOMPARE(fs::exists(item.job.destination), item.done() != nullptr);
    int files = 0;
    // Only regular files are counted, so folders made for the exports do not count.
    for (const auto &entry : fs::recursive_directory_iterator(out))
        files += entry.is_regular_file();
    QCOMPARE(files, model.completed()); // no temporary file left behind
    // Each source must be unchanged byte for byte.
    for (const auto &[path, bytes] : before)
        QVERIFY(fixtures::readFile(path) == bytes);
    const Words words = model.words(model.press());
    QCOMPARE(words.left, model.leftWaiting());
    QVERIFY(words.line().contains("Stopped before the other"));
}

void BatchModelTests::aNewBatchStartsAfresh() {
    const fs::path first = folder_ / "five/First", second = folder_ / "five/Second";
    copyPhotos(first, 1);
    copyPhotos(second, 1, "DSC_");
    BatchModel model(folder_ / "five/Out");
    model.add({first});
    // Start over during planning drops the plan on its way.
    model.startOver(); // the plan on its way is dropped
    QVERIFY(!model.isRebuilding());
    // A tenth of a second gives a dropped plan time to come back if it were not really dropped.
    QTest::qWait(100);
    QVERIFY(model.items().empty());
    model.add({first});
    onFirstStart(model, [&] {
        // Start over is ignored while the run goes on.
        model.startOver(); // ignored while a run is going on
        QCOMPARE(model.phase(), Phase::running);
    });
    QTRY_VERIFY_WITH_TIMEOUT(settled(model), settleMilliseconds);
    model.setListOpen(true);
    // A folder chosen after a batch applies to the next batch only: Second goes to Elsewhere, and
    // the batch after it goes back to Out.
    model.useForNextBatch(folder_ / "five/Elsewhere");
    QCOMPARE(model.phase(), Phase::empty); // choosing a folder after a batch starts a new one
    QVERIFY(model.items().empty());
    QVERIFY(!model.listOpen());
    QVERIFY(!model.finishedFolder());
    model.add({second});
    QTRY_VERIFY_WITH_TIMEOUT(settled(model), settleMilliseconds);
    QCOMPARE(model.items().size(), std::size_t(1));
    QCOMPARE(model.items()[0].displayName, "Second/DSC_1.jpg");
    QCOMPARE(model.finishedFolder(), std::optional(folder_ / "five/Elsewhere"));
    QVERIFY(fs::exists(folder_ / "five/Elsewhere/Second/DSC_1.jpg"));

    model.add({first}); // adding after a finished batch starts a new batch too
    // Adding after a finished batch empties the rows before the new plan arrives.
    QCOMPARE(model.items().size(), std::size_t(0));
    QTRY_VERIFY_WITH_TIMEOUT(settled(model), settleMilliseconds);
    QCOMPARE(model.items()[0].displayName, "First/IMG_1.jpg");
    QCOMPARE(model.finishedFolder(), std::optional(folder_ / "five/Out"));
}

void BatchModelTests::inputsWithoutJPEGsSaySo() {
    const fs::path pngs = folder_ / "six/Pngs";
    fs::create_directories(pngs);
    fixtures::writeFile(pngs / "a.png", Bytes::copying("png"));
    fixtures::writeFile(pngs / "b.txt", Bytes::copying("text"));
    BatchModel model(folder_ / "six/Out");
    QSignalSpy problems(&model, &BatchModel::problemChanged);
    // Two non-JPEG files are skipped at once, and the problem appears only after planning.
    model.add({pngs / "a.png", pngs / "b.txt"});
    QCOMPARE(model.skipped(), 2);
    QTRY_COMPARE(model.problem(), "No JPEGs found. Add .jpg or .jpeg files.");
    // A folder without JPEGs is no skipped file, so the count stays 2.
    model.add({pngs}); // a folder is no file to skip
    QCOMPARE(model.skipped(), 2);
    QTRY_VERIFY(!model.isRebuilding());
    QCOMPARE(model.problem(), "No JPEGs found. Add .jpg or .jpeg files.");

    // An in-place hand-over without JPEGs gets a different sentence from the one an add gets.
    model.flennInPlace({pngs}, std::nullopt);
    QTRY_COMPARE(model.arriving(), 0);
    QCOMPARE(model.problem(),
             "No JPEGs in what you added. Flenned works with .jpg and .jpeg files.");
    // A missing file handed over leaves nothing arriving and the model empty.
    model.flennInPlace({folder_ / "six/gone.jpg"}, std::nullopt);
    QTRY_COMPARE(model.arriving(), 0);
    QCOMPARE(model.phase(), Phase::empty);

    // An export folder among the inputs, and a library, are refused with their sentences.
    fs::create_directories(folder_ / "six/Catalog.lrlibrary");
    // The library folder is named in the problem; the missing photo counts as "1 other item".
    model.add({folder_ / "six/Catalog.lrlibrary", folder_ / "six/missing.jpg"});
    QTRY_COMPARE(model.problem(), "Catalog is a library or app, so Flenned left it alone. 1 other "
                                  "item was skipped too.");
    QVERIFY(model.items().empty());
}

void BatchModelTests::folderChoicesFollowTheBatch() {
    // The stored default is read by a model made without a folder.
    QSettings(QStringLiteral("Flenned"), QStringLiteral("Flenned"))
        .setValue("defaultFolder", q(folder_ / "seven/Remembered"));
    FakePanels panels;
    {
        BatchModel model;
        QCOMPARE(model.defaultFolder(), folder_ / "seven/Remembered");
        model.setPanels(&panels);
        panels.folder = folder_ / "seven/Once";
        model.chooseBatchFolder();
        QCOMPARE(panels.asked.back().prompt, "Use Folder");
        QCOMPARE(panels.asked.back().message,
                 "Choose where to save copies for this batch. Your default folder stays the same.");
        // The batch-folder panel opens at the default folder, while the default-folder panel later
        // opens at the one-time folder.
        QCOMPARE(panels.asked.back().opening, folder_ / "seven/Remembered");
        QCOMPARE(model.oneTimeFolder(), std::optional(folder_ / "seven/Once"));
        QCOMPARE(model.destination(), folder_ / "seven/Once");

        panels.folder = folder_ / "seven/Usual";
        model.chooseDefaultFolder();
        QCOMPARE(panels.asked.back().message, "Choose where Flenned exports photos by default.");
        QCOMPARE(panels.asked.back().opening, folder_ / "seven/Once");
        QCOMPARE(model.defaultFolder(), folder_ / "seven/Usual");
        QCOMPARE(model.destination(), folder_ / "seven/Once"); // the one-time folder still wins

        // A panel returning no folder counts as cancelled.
        panels.folder.reset(); // a cancelled panel changes nothing
        model.chooseBatchFolder();
        QCOMPARE(model.oneTimeFolder(), std::optional(folder_ / "seven/Once"));

        // Choosing as default folder a folder that is being planned is refused.
        const fs::path inputs = folder_ / "seven/Inputs";
        copyPhotos(inputs, 1);
        model.add({inputs});
        QVERIFY(model.isRebuilding());
        model.chooseBatchFolder(); // not while planning
        // Three panels so far: batch folder, default folder and the cancelled one; the ask made
        // while planning opened none.
        QCOMPARE(panels.asked.size(), std::size_t(3));
        // An input folder as default is refused with a problem, and the default stays as it was.
        model.setDefaultFolder(inputs);
        QCOMPARE(model.problem(), "Choose an export folder outside Inputs.");
        QCOMPARE(model.defaultFolder(), folder_ / "seven/Usual");
        QTRY_VERIFY_WITH_TIMEOUT(settled(model), settleMilliseconds);
        // This batch went to the one-time folder, Once.
        QVERIFY(fs::exists(folder_ / "seven/Once/Inputs/IMG_1.jpg"));

        panels.photos = {inputs / "IMG_1.jpg"};
        model.browseForPhotos();
        QCOMPARE(panels.asked.back().prompt, "Compress");
        QCOMPARE(panels.asked.back().message, "Choose JPEGs or folders to compress.");
        QCOMPARE(model.phase(), Phase::empty); // a new batch for the chosen photo
        QTRY_VERIFY_WITH_TIMEOUT(settled(model), settleMilliseconds);
        // The next batch goes to Usual, so the one-time folder is used for a single batch.
        QCOMPARE(model.finishedFolder(), std::optional(folder_ / "seven/Usual"));

        // The clipboard takes ownership of the mime data; the https URL is ignored, so one row
        // results.
        auto *data = new QMimeData;
        data->setUrls(
            {QUrl::fromLocalFile(q(inputs / "IMG_1.jpg")), QUrl("https://example.com/a.jpg")});
        QGuiApplication::clipboard()->setMimeData(data);
        model.addFromPasteboard();
        QCOMPARE(model.phase(), Phase::empty);
        QTRY_VERIFY_WITH_TIMEOUT(settled(model), settleMilliseconds);
        QCOMPARE(model.items().size(), std::size_t(1));
        // The browse batch already wrote IMG_1.jpg to Usual, so this copy may be saved as "IMG_1
        // 2.jpg".
        QVERIFY(fs::exists(folder_ / "seven/Usual/IMG_1 2.jpg") ||
                fs::exists(folder_ / "seven/Usual/IMG_1.jpg"));
    }
    // The default chosen inside the block was stored, and a model given a folder uses that folder
    // instead.
    BatchModel remembered;
    QCOMPARE(remembered.defaultFolder(), folder_ / "seven/Usual");
    BatchModel usual(folder_ / "seven/Given");
    QCOMPARE(usual.defaultFolder(), folder_ / "seven/Given");
}

void BatchModelTests::revealingGoesToTheFileManagerOrOpensTheFolder() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The session bus is the private dbus-daemon that main started.
    QVERIFY2(bus.isConnected(), "the test's private session bus");
    FakeFileManager fileManager;
    // A second connection owns the service name, so the model's calls cross the bus as they would
    // to a real file manager.
    QDBusConnection service =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-file-manager");
    QVERIFY(service.registerService("org.freedesktop.FileManager1"));
    QVERIFY(service.registerObject("/org/freedesktop/FileManager1", &fileManager,
                                   QDBusConnection::ExportAllSlots));
    OpenedUrls opened;
    // Opening a file URL then reaches OpenedUrls instead of the desktop.
    QDesktopServices::setUrlHandler("file", &opened, "open");

    const fs::path out = folder_ / "eight/Out";
    const auto exportRows = [&](int count) {
        std::vector<Item> rows;
        for (int i = 0; i < count; i++)
            rows.push_back(Item{.job = {"/photos/" + std::to_string(i) + ".jpg",
                                        out / (std::to_string(i) + ".jpg")},
                                .displayName = QString::number(i) + ".jpg",
                                .state = Done{100, 50, Outcome::flenned, {}}});
        return rows;
    };
    BatchModel model(out);
    // Fifty rows are shown item by item.
    model.debugReplace(exportRows(50), Phase::finished);
    model.revealExports();
    QTRY_COMPARE(fileManager.calls.size(), std::size_t(1));
    QCOMPARE(fileManager.calls[0].first, "ShowItems");
    QCOMPARE(fileManager.calls[0].second.size(), 50);
    QCOMPARE(fileManager.calls[0].second[0], uri(out / "0.jpg"));

    model.debugReplace(exportRows(51), Phase::finished);
    // Fifty-one rows switch to showing the export folder.
    model.revealExports();
    QTRY_COMPARE(fileManager.calls.size(), std::size_t(2));
    QCOMPARE(fileManager.calls[1], (std::pair<QString, QStringList>{"ShowFolders", {uri(out)}}));

    std::vector<Item> rows = exportRows(2);
    rows[1].inPlace = true;
    rows[1].state = Failed{"damaged"};
    // A row in place that failed still has a source to show.
    model.debugReplace(rows, Phase::finished);
    model.setSelection({rows[1].id});
    model.revealExports(); // a row in place shows its source, whatever became of it
    QTRY_COMPARE(fileManager.calls.size(), std::size_t(3));
    QCOMPARE(fileManager.calls[2].second, QStringList{uri("/photos/1.jpg")});
    // Mixed rows: the export path for the first row and the source for the in-place one.
    model.reveal({rows[0].id, rows[1].id});
    QTRY_COMPARE(fileManager.calls.size(), std::size_t(4));
    QCOMPARE(fileManager.calls[3].second, (QStringList{uri(out / "0.jpg"), uri("/photos/1.jpg")}));
    model.revealOriginals({rows[0].id});
    QTRY_COMPARE(fileManager.calls.size(), std::size_t(5));
    QCOMPARE(fileManager.calls[4].second, QStringList{uri("/photos/0.jpg")});
    model.showExportFolder(); // not made yet: its parent opens
    QTRY_COMPARE(fileManager.calls.size(), std::size_t(6));
    QCOMPARE(fileManager.calls[5].second, QStringList{uri(folder_ / "eight")});

    // Without a file manager on the bus, the folder opens with the desktop's handler.
    QVERIFY(service.unregisterService("org.freedesktop.FileManager1"));
    // The call count staying at 6 shows no call reached the fake once the name was released.
    model.reveal({rows[0].id});
    QTRY_COMPARE(opened.urls.size(), 1);
    QCOMPARE(opened.urls[0], QUrl::fromLocalFile(q(out)));
    QCOMPARE(fileManager.calls.size(), std::size_t(6));
    // The handler and the fake's connection are removed once the test is done with them.
    QDesktopServices::unsetUrlHandler("file");
    QDBusConnection::disconnectFromBus("fake-file-manager");
}

} // namespace flenn

// A private session bus for the file-manager fake, and a settings folder of the test's own, both
// in place before the application first looks for them.
int main(int argc, char **argv) {
    // Declared first, so the config folder lives longer than the application.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QProcess bus;
    // The daemon prints its address on the first line of its output; if none comes within 10
    // seconds, the variable is left as it was and the reveal test fails its bus check.
    bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    if (bus.waitForReadyRead(10'000))
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.readLine().trimmed());
    int status;
    {
        QGuiApplication app(argc, argv);
        flenn::BatchModelTests tests;
        status = QTest::qExec(&tests, argc, argv);
    }
    bus.kill();
    // Waiting after kill reaps the daemon before main returns.
    bus.waitForFinished();
    return status;
}

#include "BatchModelTests.moc"
