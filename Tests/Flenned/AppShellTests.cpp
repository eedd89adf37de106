/*
 * Runs an AppShell inside the test process: the biggest developer photos are copied so that a run
 * lasts long enough, they are added to the shell's model, and each test acts once a row is
 * working. The actions are closing the window, stopping and then dropping, or asking for
 * screenshots while a window is shown. anyWorking is the wait condition before each action. main
 * points the config and runtime folders at a temporary directory and drops the session bus address
 * before the QApplication exists, so the shell never touches the user's settings.
 */
#include <QApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <algorithm>

#include "Fixtures.h"
#include "Flenned/Model/BatchModel.h"
#include "Flenned/Shell/AppShell.h"
#include "Flenned/Shell/MainWindow.h"
#include "Flenned/Snapshots/Snapshots.h"
#include "Flenned/Window/ContentView.h"

namespace flenn {
namespace {

namespace fs = std::filesystem;
using Batch::Phase;

// Photos that take a while each, so that a run is still going on when the test acts.
bool copyPhotos(const fs::path &folder, int count) {
    fs::create_directories(folder);
    std::vector<fs::path> photos = fixtures::devPhotos();
    // Returning false lets the caller's QVERIFY fail instead of indexing past the list.
    if (int(photos.size()) < count)
        return false;
    // Negating the unsigned size reverses the order, so sizes 3, 9 and 5 are taken as 9, 5, 3.
    std::ranges::sort(photos, {}, [](const fs::path &photo) { return -fs::file_size(photo); });
    for (int i = 0; i < count; i++)
        fs::copy_file(photos[std::size_t(i)], folder / ("IMG_" + std::to_string(i + 1) + ".jpg"));
    return true;
}

bool anyWorking(const BatchModel &model) {
    // A working row shows that compression is under way, which every test waits for before acting.
    return std::ranges::any_of(model.items(), &Item::isWorking);
}

} // namespace

class AppShellTests : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void quittingDuringARunWaitsForThePhotosInFlight();
    void aDropWhileStoppingIsRefused();
    void screenshotsAreRefusedWhileAWindowIsOnScreen();
};

void AppShellTests::quittingDuringARunWaitsForThePhotosInFlight() {
    fixtures::TemporaryFolder folder;
    QVERIFY(copyPhotos(folder / "In", 12));
    AppShell shell;
    shell.model()->setDefaultFolder(folder / "Out");
    QSignalSpy quitNow(&shell, &AppShell::quitNow);
    shell.model()->add({folder / "In"});
    QTRY_VERIFY_WITH_TIMEOUT(anyWorking(*shell.model()), 60'000);

    // Closing the window is quitting: held until the run is over, without a question.
    QVERIFY(!shell.window()->close());
    QVERIFY(shell.model()->isStopping());
    QCOMPARE(quitNow.size(), 0);
    // quitNow comes once, only after the photos in flight have finished.
    QTRY_COMPARE_WITH_TIMEOUT(quitNow.size(), 1, 120'000);

    QCOMPARE(shell.model()->phase(), Phase::finished);
    // Every row must end either done, with its file written, or still waiting, with no file; at
    // least one of each shows the quit cut the run short.
    int published = 0, untouched = 0;
    for (const Item &item : shell.model()->items()) {
        if (item.done()) {
            published++;
            QVERIFY2(fs::exists(item.job.destination), item.job.destination.c_str());
        } else {
            QVERIFY(item.isWaiting());
            QVERIFY(!fs::exists(item.job.destination));
            untouched++;
        }
    }
    QVERIFY(published >= 1);
    QVERIFY(untouched >= 1);
    // Only folders and .jpg files may remain under Out.
    for (const auto &entry : fs::recursive_directory_iterator(folder / "Out"))
        QVERIFY2(entry.is_directory() || entry.path().extension() == ".jpg",
                 entry.path().c_str()); // no temporary file left
}

void AppShellTests::aDropWhileStoppingIsRefused() {
    fixtures::TemporaryFolder folder;
    QVERIFY(copyPhotos(folder / "In", 6));
    AppShell shell;
    shell.model()->setDefaultFolder(folder / "Out");
    shell.model()->add({folder / "In"});
    QTRY_VERIFY_WITH_TIMEOUT(anyWorking(*shell.model()), 60'000);
    // Stopping while rows work leaves the model stopping until they finish, which is the window in
    // which the drop arrives.
    shell.model()->stop();
    QVERIFY(shell.model()->isStopping());

    ContentView *view = shell.window()->content();
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString((folder / "In").string()))});
    // Enter, move and drop are sent in the order a real drag produces them; the move's answer
    // decides the cursor.
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &files, Qt::LeftButton, {});
    QApplication::sendEvent(view, &enter);
    QDragMoveEvent move(QPoint(60, 60), Qt::CopyAction, &files, Qt::LeftButton, {});
    QApplication::sendEvent(view, &move);
    QVERIFY(!move.isAccepted()); // the refusal cursor while it hovers
    QDropEvent drop(QPointF(60, 60), Qt::CopyAction, &files, Qt::LeftButton, {});
    QApplication::sendEvent(view, &drop);
    QVERIFY(!drop.isAccepted());
    // The view shows no target and no plan was started, so the drop changed nothing.
    QVERIFY(!view->isTargeted());
    QVERIFY(!shell.model()->isRebuilding());
    QTRY_COMPARE_WITH_TIMEOUT(shell.model()->phase(), Phase::finished, 120'000);
}

void AppShellTests::screenshotsAreRefusedWhileAWindowIsOnScreen() {
    fixtures::TemporaryFolder folder;
    const fs::path stills = folder / "stills";
    // The variable is set inside the process because Snapshots::run reads it here, and it is unset
    // afterwards so that later tests draw nothing.
    qputenv("FLENNED_SNAPSHOTS", QByteArray::fromStdString(stills.string()));
    QWidget window;
    window.show();
    // With a window shown, the run returns 2 and draws nothing.
    QCOMPARE(Snapshots::run(), 2);
    QVERIFY(!fs::exists(stills)); // nothing drawn
    qunsetenv("FLENNED_SNAPSHOTS");
}

} // namespace flenn

int main(int argc, char **argv) {
    // The temporary folder lives for all of main, so settings written during the tests stay inside
    // it.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", config.path().toLocal8Bit());
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QApplication app(argc, argv);
    flenn::AppShellTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "AppShellTests.moc"
