// The built app as other programs meet it: a second launch handing photos to the running one,
// the automation switch, and the screenshot mode.
#include <QDir>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include "Fixtures.h"

namespace flenn {
namespace {

namespace fs = std::filesystem;

// The binary is found under the folder named by FLENN_BIN, so the test runner must set it; with it
// unset the path becomes "/Flenned".
QString app() {
    return QString::fromLocal8Bit(qgetenv("FLENN_BIN")) + "/Flenned";
}

// An app of the test's own: its settings, its socket and its home in a folder of the test.
QProcessEnvironment environment(const QString &home) {
    // Starting from the whole system environment keeps PATH and the library paths, while the
    // offscreen platform lets the app run with no display.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("HOME", home);
    environment.insert("XDG_CONFIG_HOME", home + "/config");
    // With the runtime folder at home, the app's socket appears as home/flenned.socket, which is
    // the file the hand-over test waits for.
    environment.insert("XDG_RUNTIME_DIR", home);
    // Without the bus address the app cannot reach the desktop's session bus.
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    return environment;
}

QStringList lines(const QByteArray &output) {
    // Empty parts are dropped, so a trailing newline adds no row: "a\nb\n" gives ["a", "b"].
    return QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

class AppProcessTests : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void aSecondLaunchHandsItsPhotosToTheRunningApp();
    void anOpenRequestWithoutJPEGsSaysSo();
    void screenshotModeDrawsTheStillsAndTheMenus();
};

// Three photos sent in one second launch, with 3 needed so that each row of the first app's output
// can be matched to its own file; the first app starts with no arguments and waits on its socket.
void AppProcessTests::aSecondLaunchHandsItsPhotosToTheRunningApp() {
    QTemporaryDir home;
    fixtures::TemporaryFolder photos;
    std::vector<fs::path> dev = fixtures::devPhotos();
    QVERIFY(dev.size() >= 3);
    // Sorted smallest first, then the three photos from the middle index up are taken: with 8
    // photos, indices 4, 5 and 6.
    std::ranges::sort(dev, {}, [](const fs::path &photo) { return fs::file_size(photo); });
    QStringList sent;
    std::vector<std::uintmax_t> before;
    for (int i = 0; i < 3; i++) {
        const fs::path copy = photos / ("sent-" + std::to_string(i + 1) + ".jpg");
        fs::copy_file(dev[dev.size() / 2 + std::size_t(i)], copy);
        sent << QString::fromStdString(copy.string());
        // Kept for the "before=" value each output row must report.
        before.push_back(fs::file_size(copy));
    }

    QProcess first;
    QProcessEnvironment automated = environment(home.path());
    // Only the first launch carries FLENNED_AUTORUN; the second gets the plain test environment.
    automated.insert("FLENNED_AUTORUN", "");
    first.setProcessEnvironment(automated);
    first.start(app(), {});
    QVERIFY(first.waitForStarted());
    // The second launch must find an app already listening, so the test waits until the socket
    // file exists.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.path() + "/flenned.socket"), 30'000);

    QProcess second;
    second.setProcessEnvironment(environment(home.path()));
    second.start(app(), sent);
    QVERIFY(second.waitForFinished(30'000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(second.readAllStandardOutput().isEmpty()); // the running app reports, not this one

    // The first app exits by itself once the three handed-over photos are done.
    QVERIFY(first.waitForFinished(180'000));
    QCOMPARE(first.exitCode(), 0);
    const QStringList rows = lines(first.readAllStandardOutput());
    QCOMPARE(rows.size(), 3);
    for (int i = 0; i < 3; i++) {
        const QString name =
            QFileInfo(sent[i]).dir().dirName() + "/sent-" + QString::number(i + 1) + ".jpg";
        QVERIFY2(
            rows[i].startsWith(name + " done before=" + QString::number(before[std::size_t(i)])),
            qPrintable(rows[i]));
        // Compressed where it is: the file now has the size the row reports.
        const qint64 after = rows[i].section("after=", 1).section(u' ', 0, 0).toLongLong();
        // The value after "after=" is read up to the next space, so "… after=98765 x" gives 98765,
        // and it must equal the file's size on disk.
        QCOMPARE(qint64(fs::file_size(sent[i].toStdString())), after);
    }
}

void AppProcessTests::anOpenRequestWithoutJPEGsSaysSo() {
    QTemporaryDir home;
    fixtures::TemporaryFolder empty;
    fixtures::writeFile(empty / "notes.txt", Bytes());
    QProcess launched;
    QProcessEnvironment automated = environment(home.path());
    // The switch is set to "1" here and to an empty value in the hand-over test; both runs are
    // expected to end by themselves with exit code 0.
    automated.insert("FLENNED_AUTORUN", "1");
    launched.setProcessEnvironment(automated);
    launched.start(app(), {QString::fromStdString(empty.path().string())});
    QVERIFY(launched.waitForFinished(60'000));
    QCOMPARE(launched.exitCode(), 0);
    QCOMPARE(lines(launched.readAllStandardOutput()),
             QStringList{"No JPEGs in what you added. Flenned works with .jpg and .jpeg files."});
}

void AppProcessTests::screenshotModeDrawsTheStillsAndTheMenus() {
    QTemporaryDir home;
    // The stills folder lies two levels deep and does not exist yet, so the app has to make it.
    const QString stills = home.path() + "/new/stills";
    QProcess drawing;
    QProcessEnvironment environment = flenn::environment(home.path());
    environment.insert("FLENNED_SNAPSHOTS", stills);
    drawing.setProcessEnvironment(environment);
    drawing.start(app(), {});
    QVERIFY(drawing.waitForFinished(180'000));
    QCOMPARE(drawing.exitCode(), 0);

    const QStringList names = QDir(stills).entryList({"*.png"}, QDir::Files, QDir::Name);
    QCOMPARE(names.size(), 27);
    for (const QString &name : names) {
        const QSize size = QImageReader(stills + u'/' + name).size();
        // Names containing "small" are checked first, then exactly "large.png"; every other still
        // is 1520×1120.
        const QSize expected = name.contains("small") ? QSize(1200, 840)
                               : name == "large.png"  ? QSize(2400, 1600)
                                                      : QSize(1520, 1120);
        QVERIFY2(size == expected, qPrintable(name));
    }

    QFile menu(stills + "/menu.txt");
    QVERIFY(menu.open(QIODevice::ReadOnly));
    const QStringList text = lines(menu.readAll());
    // Seven "== " headings, one per window state drawn.
    QCOMPARE(text.filter(QRegularExpression("^== ")).size(), 7);
    QCOMPARE(text.last(), "No window was on screen while the stills were drawn.");
    const auto listing = [&text](const QString &label) {
        // indexOf needs the whole line to match, so "== finished" does not match "== finished,
        // list open"; for a missing label start is -1 and the listing runs from the first line.
        const qsizetype start = text.indexOf("== " + label);
        QStringList entries;
        for (qsizetype i = start + 1; i < text.size() && !text[i].startsWith("=="); i++)
            entries << text[i];
        return entries;
    };
    const QStringList empty = listing("empty");
    QVERIFY(empty.contains("  File > New Batch  [ctrl-n]  disabled"));
    QVERIFY(empty.contains("  File > Change Folder for This Batch…  enabled"));
    QVERIFY(empty.contains("  Batch > Stop  [ctrl-.]  disabled"));
    QVERIFY(empty.contains("  Batch > Show in File Manager  [shift-ctrl-r]  disabled"));
    QVERIFY(listing("running, 17 of 42").contains("  Batch > Stop  [ctrl-.]  enabled"));
    QVERIFY(listing("finished, list open").contains("  Batch > Hide the List  [ctrl-l]  enabled"));
    QVERIFY(listing("finished, list open, one row selected")
                .contains("  Batch > Show Original in File Manager  enabled"));
    QVERIFY(!listing("finished").join(u'\n').contains("Edit >"));
}

} // namespace flenn

// No GUI application is built here, since this test only starts the app as a separate process.
QTEST_GUILESS_MAIN(flenn::AppProcessTests)
#include "AppProcessTests.moc"
