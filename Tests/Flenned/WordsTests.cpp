/*
 * Qt data-driven tests pin down the user-facing sentences built from a batch's state: byte sizes
 * in written and spoken form, percent smaller, headlines, details, spoken results, notes, problem
 * lines and in-place facts. Each `_data` slot fills a table of named rows, and its partner slot
 * fetches one row at a time and checks it with QCOMPARE or QTEST. Small helpers build failed Items
 * and Press tallies so that rows stay short, and the `finished` and `working` Moments are shared
 * by several tables. One test compiles a German locale with localedef to show that size formatting
 * ignores the C library's decimal comma, and it skips when that tool cannot run.
 */
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <cstdio>

#include "Flenned/Model/ByteSize.h"
#include "Flenned/Model/Words.h"

namespace flenn {
namespace {

// Builds an Item in the Failed state with the given message. The "Holiday/" prefix lets rows show
// that problem lines name only the file: "Holiday/x.jpg" is reported as "x.jpg".
Item failedItem(const QString &name, const QString &message) {
    Item item;
    item.displayName = "Holiday/" + name;
    item.state = Failed{message};
    return item;
}

// A press of optimized photos totalling `before` and `now`, plus unchanged and failed ones.
Press press(int optimized, std::int64_t before, std::int64_t now, int unchanged = 0,
            int failed = 0) {
    Press p;
    p.optimized = optimized;
    p.unchanged = unchanged;
    p.failed = failed;
    // Photos and settled both equal the sum, so a press built here reads as complete. The
    // running-window table later raises photos to 9 to get a run that is only part done.
    p.photos = p.settled = optimized + unchanged + failed;
    p.before = before;
    p.now = now;
    return p;
}

// Each Moment sets a single flag, and the designated initializer leaves every other flag at its
// default.
const Moment finished{.finished = true};
const Moment working{.working = true};

} // namespace

// Qt runs each private slot as a test. A slot named X_data supplies the rows that slot X is run
// with.
class WordsTests : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void byteSizesKeepThreeDigitsWithAFullStopInEveryLocale_data();
    void byteSizesKeepThreeDigitsWithAFullStopInEveryLocale();
    void byteSizesIgnoreADecimalCommaLocale();
    void percentSmallerRoundsHalvesAwayFromZero();
    void finishedBatchesSayWhatHappened_data();
    void finishedBatchesSayWhatHappened();
    void notesUseSingularForOneAndLeaveOutZero_data();
    void notesUseSingularForOneAndLeaveOutZero();
    void problemsNameTheFailedPhotosAndWhatToDo_data();
    void problemsNameTheFailedPhotosAndWhatToDo();
    void runningLinesAndHeadlinesFollowTheWindow_data();
    void runningLinesAndHeadlinesFollowTheWindow();
    void inPlaceFactsNameTheSender_data();
    void inPlaceFactsNameTheSender();
};

void WordsTests::byteSizesKeepThreeDigitsWithAFullStopInEveryLocale_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("spoken");
    QTest::newRow("zero") << qint64(0) << "0 MB"
                          << "0 megabytes";
    QTest::newRow("negative") << qint64(-5) << "0 MB"
                              << "0 megabytes";
    QTest::newRow("one byte") << qint64(1) << "1 KB"
                              << "1 kilobytes";
    QTest::newRow("half a kilobyte rounds up") << qint64(500) << "1 KB"
                                               << "1 kilobytes";
    QTest::newRow("largest kilobytes") << qint64(999'499) << "999 KB"
                                       << "999 kilobytes";
    QTest::newRow("smallest megabytes") << qint64(999'500) << "1.0 MB"
                                        << "1.0 megabytes";
    QTest::newRow("one decimal") << qint64(24'300'000) << "24.3 MB"
                                 << "24.3 megabytes";
    QTest::newRow("no decimal from 99.95") << qint64(99'950'000) << "100 MB"
                                           << "100 megabytes";
    QTest::newRow("largest megabytes") << qint64(999'499'999) << "999 MB"
                                       << "999 megabytes";
    QTest::newRow("two decimals") << qint64(999'500'000) << "1.00 GB"
                                  << "1.00 gigabytes";
    QTest::newRow("one decimal of gigabytes") << qint64(12'345'678'901) << "12.3 GB"
                                              << "12.3 gigabytes";
    QTest::newRow("whole gigabytes") << qint64(123'456'789'012) << "123 GB"
                                     << "123 gigabytes";
}

void WordsTests::byteSizesKeepThreeDigitsWithAFullStopInEveryLocale() {
    QFETCH(qint64, bytes);
    QFETCH(QString, written);
    QFETCH(QString, spoken);
    // One ByteSize gives both forms, so written and spoken must agree on the same rounding.
    const ByteSize size(bytes);
    QCOMPARE(size.written(), written);
    QCOMPARE(size.spoken(), spoken);
}

// The app runs with the user's locale in the C library, where printf may write a decimal comma.
void WordsTests::byteSizesIgnoreADecimalCommaLocale() {
    // The temporary directory holds the compiled locale, and LOCPATH points the C library at it,
    // so no locale needs to be installed system-wide.
    QTemporaryDir locales;
    QProcess make;
    make.start("localedef", {"-i", "de_DE", "-f", "UTF-8", locales.filePath("de_DE.UTF-8")});
    // Waits up to 60 seconds. A missing or failing localedef skips the test instead of failing it.
    if (!make.waitForFinished(60'000) || make.exitCode() != 0)
        QSKIP("localedef could not build a German locale");
    qputenv("LOCPATH", locales.path().toLocal8Bit());
    // Only LC_NUMERIC is switched, because that category chooses the decimal separator printf
    // uses.
    QVERIFY(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"));
    char printed[16];
    // Proves that the locale really took effect. Without this check, a locale that failed to load
    // would let the test pass trivially.
    std::snprintf(printed, sizeof printed, "%.1f", 1.5);
    QCOMPARE(printed, "1,5"); // the locale is in force
    const QString written = ByteSize(1'500'000).written();
    // The locale and LOCPATH are restored before the final comparison. A failing QCOMPARE returns
    // from the function, and doing it in this order keeps the German locale from leaking into
    // later tests.
    std::setlocale(LC_NUMERIC, "C");
    qunsetenv("LOCPATH");
    QCOMPARE(written, "1.5 MB");
}

// Worked cases: 8 → 5 is 3/8 = 37.5%, which rounds to 38. Growth gives a negative value (100 → 120
// is -20). A zero or negative "before" yields 0. Press::percent gives the same result as
// percentSmaller on its before and now.
void WordsTests::percentSmallerRoundsHalvesAwayFromZero() {
    QCOMPARE(percentSmaller(0, 0), 0);
    QCOMPARE(percentSmaller(-3, 1), 0);
    QCOMPARE(percentSmaller(8, 5), 38);
    QCOMPARE(percentSmaller(1000, 250), 75);
    QCOMPARE(percentSmaller(1000, 1000), 0);
    QCOMPARE(percentSmaller(100, 120), -20);
    QCOMPARE(press(1, 1000, 250).percent(), 75);
    QCOMPARE(press(0, 0, 0).percent(), 0);
}

// The headline depends on the outcome. Only unchanged photos give "Already optimized.", nothing
// settled with photos left gives "Stopped.", and only failures give "Not optimized.". Otherwise
// the headline is the saving, "smaller" for exports and "freed" in place. For example, 24.3 MB →
// 12.1 MB gives "12.2 MB smaller", and 12.2/24.3 rounds to 50%.
void WordsTests::finishedBatchesSayWhatHappened_data() {
    QTest::addColumn<Words>("words");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("spoken");

    QTest::newRow("one export that did not shrink")
        << Words{.press = press(0, 0, 0, 1), .folder = "Flenned"} << "Already optimized."
        << "This photo is already as small as it can be. An unchanged copy is in the Flenned "
           "folder."
        << "Already optimized. This photo is already as small as it can be. An unchanged copy is "
           "in the Flenned folder.";
    QTest::newRow("three in place that did not shrink")
        << Words{.press = press(0, 0, 0, 3), .inPlace = true} << "Already optimized."
        << "These 3 photos are already as small as they can be. Nothing was changed."
        << "Already optimized. These 3 photos are already as small as they can be. Nothing was "
           "changed.";
    QTest::newRow("two exports that did not shrink")
        << Words{.press = press(0, 0, 0, 2), .folder = "Out"} << "Already optimized."
        << "These 2 photos are already as small as they can be. Unchanged copies are in the Out "
           "folder."
        << "Already optimized. These 2 photos are already as small as they can be. Unchanged "
           "copies are in the Out folder.";
    QTest::newRow("stopped before any photo started")
        << Words{.left = 4} << "Stopped."
        << "No photo was finished. Nothing was changed."
        << "Stopped. No photo was finished. Nothing was changed.";
    // When something failed, the detail defers to the list, while the spoken result appends the
    // problem line. The damaged-JPEG message is reported as a read failure.
    QTest::newRow("nothing shrank and one failed")
        << Words{.press = press(0, 0, 0, 0, 1),
                 .failed = {failedItem("x.jpg", "This JPEG is damaged. Export it again.")}}
        << "Not optimized."
        << "See the details below."
        << "Not optimized. Problem. x.jpg could not be read. Export it again from your editor, "
           "then drag it in.";
    QTest::newRow("twelve photos, all smaller")
        << Words{.press = press(12, 24'300'000, 12'100'000)} << "12.2 MB smaller"
        << "12 photos optimized. 24.3 MB → 12.1 MB (50% smaller)."
        << "12.2 MB smaller. 12 photos optimized. Together they are 50 percent smaller.";
    // The sender is named only for in-place batches. The next row gives a sender to an export, and
    // it does not appear.
    QTest::newRow("one photo in place from an app")
        << Words{.press = press(1, 2'000'000, 500'000), .inPlace = true, .sender = "darktable"}
        << "1.5 MB freed"
        << "1 photo from darktable optimized. 2.0 MB → 500 KB (75% smaller)."
        << "1.5 MB freed. 1 photo from darktable optimized. It is 75 percent smaller.";
    // "2 of 3" counts the unchanged photo in the total. 3.0 → 1.0 MB is 66.7%, which rounds to 67.
    QTest::newRow("some of them, sender ignored for exports")
        << Words{.press = press(2, 3'000'000, 1'000'000, 1), .sender = "GIMP"} << "2.0 MB smaller"
        << "2 of 3 photos optimized. 3.0 MB → 1.0 MB (67% smaller)."
        << "2.0 MB smaller. 2 of 3 photos optimized. Together they are 67 percent smaller.";
    // Photos left after stopping are added to the total ("3 of 4"), and the detail swaps the
    // percentage for the skipped count. The spoken form says "the last one" for one photo left and
    // "the other 17" for more.
    QTest::newRow("stopped before the last one")
        << Words{.press = press(3, 3'000'000, 1'500'000), .left = 1} << "1.5 MB smaller"
        << "3 of 4 photos optimized. 3.0 MB → 1.5 MB · 1 skipped after stopping."
        << "1.5 MB smaller. 3 of 4 photos optimized. Stopped before the last one.";
    QTest::newRow("stopped before the others")
        << Words{.press = press(1, 1'000'000, 400'000), .left = 17} << "600 KB smaller"
        << "1 of 18 photos optimized. 1.0 MB → 400 KB · 17 skipped after stopping."
        << "600 KB smaller. 1 of 18 photos optimized. Stopped before the other 17.";
}

// The spoken result takes no Moment. Headline and detail are checked with the finished moment, so
// these rows describe completed batches.
void WordsTests::finishedBatchesSayWhatHappened() {
    QFETCH(Words, words);
    QTEST(headline(finished, words), "headline");
    QTEST(detail(finished, words), "detail");
    QTEST(words.spokenResult(), "spoken");
}

// Zero counts produce no note, and a press with only unchanged photos also produces none, because
// the statement already says it. Notes come in a fixed order: unchanged, replaced beside, skipped.
// Exports say "copied as it is" and in-place batches say "left alone", with singular or plural
// wording by count.
void WordsTests::notesUseSingularForOneAndLeaveOutZero_data() {
    QTest::addColumn<Words>("words");
    QTest::addColumn<QStringList>("notes");
    QTest::newRow("nothing to note") << Words{.press = press(2, 10, 5)} << QStringList{};
    QTest::newRow("unchanged alone is the statement's")
        << Words{.press = press(0, 0, 0, 2)} << QStringList{};
    QTest::newRow("one each, exported")
        << Words{.press = press(1, 10, 5, 1), .skipped = 1, .replacedBeside = 1}
        << QStringList{"1 photo was already as small as it can be and was copied as it is.",
                       "1 photo sent from another app was replaced where it is.",
                       "1 file was not a JPEG and was left alone."};
    QTest::newRow("several each, exported")
        << Words{.press = press(1, 10, 5, 2), .skipped = 3, .replacedBeside = 2}
        << QStringList{"2 photos were already as small as they can be and were copied as they are.",
                       "2 photos sent from another app were replaced where they are.",
                       "3 files were not JPEGs and were left alone."};
    QTest::newRow("in place")
        << Words{.press = press(1, 10, 5, 1), .inPlace = true}
        << QStringList{"1 photo was already as small as it can be and was left alone."};
    QTest::newRow("several in place")
        << Words{.press = press(1, 10, 5, 4), .inPlace = true}
        << QStringList{"4 photos were already as small as they can be and were left alone."};
}

void WordsTests::notesUseSingularForOneAndLeaveOutZero() {
    QFETCH(Words, words);
    QFETCH(QStringList, notes);
    // notes() returns a std::vector, which is turned into a QStringList so QCOMPARE can print both
    // lists on a mismatch.
    const std::vector<QString> made = words.notes();
    QCOMPARE(QStringList(made.begin(), made.end()), notes);
}

// The messages decide the wording. All damaged gives "could not be read" with re-export advice.
// Write troubles give "could not be saved": one repeated message is quoted, and different ones
// give advice that names the folder. A mix gives "could not be optimized", and in place always
// gives "could not be replaced". More than two photos are shown as "a.jpg and 2 more". The last
// row shows that a message not matching a known write trouble falls back to the read wording.
void WordsTests::problemsNameTheFailedPhotosAndWhatToDo_data() {
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("line");
    const QString damaged = "This JPEG is damaged. Export it again from your editor or camera.";
    const QString full = "The disk is full. Free some space, then start a new batch for the rest.";
    const QString immutable = "This photo is marked immutable, so it was left as it was.";
    QTest::newRow("one unreadable")
        << false << QStringList{damaged}
        << "Problem. a.jpg could not be read. Export it again from your editor, then drag it in.";
    QTest::newRow("two unreadable")
        << false << QStringList{damaged, damaged}
        << "Problem. a.jpg and b.jpg could not be read. Export them again from your editor, then "
           "drag them in.";
    QTest::newRow("some writing trouble")
        << false << QStringList{damaged, full, damaged}
        << "Problem. a.jpg and 2 more could not be optimized. The list says why for each one.";
    QTest::newRow("three different write messages, exported")
        << false
        << QStringList{full, "Flenned could not write to the export folder. Choose another one.",
                       "A file with this name is already in the export folder, so nothing was "
                       "replaced."}
        << "Problem. a.jpg and 2 more could not be saved. Check that the F folder is there and "
           "has room, then drag them in again.";
    QTest::newRow("one write message twice")
        << false << QStringList{full, full}
        << "Problem. a.jpg and b.jpg could not be saved. " + full;
    QTest::newRow("one immutable photo in place")
        << true << QStringList{immutable} << "Problem. a.jpg could not be replaced. " + immutable;
    QTest::newRow("different troubles in place")
        << true
        << QStringList{immutable,
                       "The photo changed while Flenned was working, so it was left as it was."}
        << "Problem. a.jpg and b.jpg could not be replaced. The list says why for each one.";
    QTest::newRow("the old wording is not writing trouble")
        << false << QStringList{"This photo is locked in Finder, so it was left as it was."}
        << "Problem. a.jpg could not be read. Export it again from your editor, then drag it in.";
}

void WordsTests::problemsNameTheFailedPhotosAndWhatToDo() {
    QFETCH(bool, inPlace);
    QFETCH(QStringList, messages);
    // The folder "F" is the one named in the export save advice.
    Words words{.inPlace = inPlace, .folder = "F"};
    // The files are named a.jpg, b.jpg, c.jpg… in the order of their messages, which the problem
    // line lists first.
    for (qsizetype i = 0; i < messages.size(); i++)
        words.failed.push_back(
            failedItem(QChar(char16_t(u'a' + i)) + QStringLiteral(".jpg"), messages[i]));
    const auto problem = words.problem();
    QVERIFY(problem);
    QTEST(problem->line(), "line");
    // With no failed items, problem() gives an empty result.
    QVERIFY(!Words{}.problem());
}

// Moment flags pick the headline. Idle, looking and targeted each have their own line. A drag over
// a run offers "Add to this batch". A drag while stopping still shows "Stopping…", so the drop is
// refused. A drag over a finished batch invites a new drop but keeps the finished detail.
void WordsTests::runningLinesAndHeadlinesFollowTheWindow_data() {
    QTest::addColumn<Moment>("moment");
    QTest::addColumn<Words>("words");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("detail");
    // `running` settles both of its 2 photos. `counted` raises the total to 9, so the headline
    // reads "Flenning 2 of 9" and the saving so far is 5.0 − 2.0 = 3.0 MB.
    const Words running{.press = press(2, 5'000'000, 2'000'000, 0, 0)};
    Words counted = running;
    counted.press.photos = 9;
    QTest::newRow("idle") << Moment{} << Words{} << "Drop JPEGs or folders here"
                          << "Flenned saves smaller copies and keeps your originals.";
    QTest::newRow("looking") << Moment{.lookingForJPEGs = true} << Words{} << "Looking for JPEGs…"
                             << "Flenned saves smaller copies and keeps your originals.";
    QTest::newRow("dragged over an idle window")
        << Moment{.targeted = true} << Words{} << "Drop to flenn"
        << "Flenned saves smaller copies and keeps your originals.";
    QTest::newRow("dragged over a run")
        << Moment{.working = true, .targeted = true} << counted << "Add to this batch"
        << "3.0 MB smaller so far.";
    QTest::newRow("dragged over a finished batch")
        << Moment{.finished = true, .targeted = true} << running << "Drop to flenn"
        << "2 photos optimized. 5.0 MB → 2.0 MB (60% smaller).";
    QTest::newRow("running") << working << counted << "Flenning 2 of 9"
                             << "3.0 MB smaller so far.";
    Words freed = counted;
    freed.inPlace = true;
    QTest::newRow("running in place") << working << freed << "Flenning 2 of 9"
                                      << "3.0 MB freed so far.";
    Words finishingOne = counted;
    finishingOne.finishing = 1;
    QTest::newRow("stopping one") << Moment{.working = true, .stopping = true} << finishingOne
                                  << "Stopping…"
                                  << "Finishing 1 photo…";
    Words finishingThree = counted;
    finishingThree.finishing = 3;
    QTest::newRow("stopping three, a drag is refused")
        << Moment{.working = true, .targeted = true, .stopping = true} << finishingThree
        << "Stopping…"
        << "Finishing 3 photos…";
}

void WordsTests::runningLinesAndHeadlinesFollowTheWindow() {
    QFETCH(Moment, moment);
    QFETCH(Words, words);
    QTEST(headline(moment, words), "headline");
    QTEST(detail(moment, words), "detail");
}

// Singular wording only when exactly one photo was optimized, so zero reads as plural. A named
// sender is inserted as "The JPEG Lightroom exported".
void WordsTests::inPlaceFactsNameTheSender_data() {
    QTest::addColumn<int>("optimized");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("fact");
    QTest::newRow("one, unnamed") << 1 << QString() << "The JPEG was replaced, in the same folder.";
    QTest::newRow("two, unnamed") << 2 << QString()
                                  << "The JPEGs were replaced, in the same folder.";
    QTest::newRow("one, named") << 1 << "Lightroom"
                                << "The JPEG Lightroom exported was replaced, in the same folder.";
    QTest::newRow("none, named") << 0 << "digiKam"
                                 << "The JPEGs digiKam exported were replaced, in the same folder.";
}

void WordsTests::inPlaceFactsNameTheSender() {
    QFETCH(int, optimized);
    QFETCH(QString, sender);
    Words words{.press = press(optimized, 10, 5), .inPlace = true};
    // A null QString stands for "no sender" in the table, and in that case the field keeps its
    // default.
    if (!sender.isNull())
        words.sender = sender;
    QTEST(words.fact(), "fact");
}

} // namespace flenn

// Runs the tests without creating a GUI application. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(flenn::WordsTests)
#include "WordsTests.moc"
