/*
 * Drives the window's widgets, menus and scene against a BatchModel whose rows and phase are set
 * directly with debugReplace. It checks the texts, enabled commands, keyboard and drop handling,
 * announcements and drawing that follow. Each test function gets a fresh model from init, whose
 * usual export folder is Out inside the test's temporary folder, and cleanup destroys it. Smaller
 * units the window builds on are checked by value as well: scene measures, palette tokens,
 * animated values, sender names, row words and the sample batch. main runs everything with its own
 * configuration folder and no session bus.
 */
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QUrl>

#include <cmath>

#include "Doubles.h"
#include "Fixtures.h"
#include "Flenned/Model/BatchModel.h"
#include "Flenned/Model/Panels.h"
#include "Flenned/Model/Thumbnails.h"
#include "Flenned/Model/WindowWords.h"
#include "Flenned/Scene/StoneScene.h"
#include "Flenned/Shell/BatchCommands.h"
#include "Flenned/Shell/Sender.h"
#include "Flenned/Snapshots/Sample.h"
#include "Flenned/Style/Motion.h"
#include "Flenned/Style/Palette.h"
#include "Flenned/Window/Accessibility.h"
#include "Flenned/Window/BatchPanel.h"
#include "Flenned/Window/ContentView.h"
#include "Flenned/Window/ElidedLabel.h"
#include "Flenned/Window/PanelButton.h"
#include "Flenned/Window/PhotoList.h"
#include "Flenned/Window/PhotoListModel.h"
#include "Flenned/Window/PreviewWindow.h"
#include "Flenned/Window/SettingsDialog.h"

namespace flenn {
namespace {

namespace fs = std::filesystem;
using Batch::Phase;

// A queued row that exports /photos/name to /out/name, 2,000,000 bytes before unless given
// otherwise; the state says how far it got.
Item exported(const std::string &name, ItemState state, std::int64_t bytes = 2'000'000) {
    return Item{.job = {"/photos/" + name, "/out/" + name},
                .displayName = QString::fromStdString(name),
                .originalBytes = bytes,
                .queued = true,
                .state = std::move(state)};
}

// The same row written over its own source: destination equals source, inPlace is set and the
// shown name gets a Photos/ prefix.
Item replaced(const std::string &name, ItemState state) {
    Item item = exported(name, std::move(state));
    item.job.destination = item.job.source;
    item.displayName = "Photos/" + item.displayName;
    item.inPlace = true;
    return item;
}

// A finished row that shrank from before to after bytes, with no note.
Done smaller(std::int64_t before, std::int64_t after) {
    return Done{before, after, Outcome::flenned, std::nullopt};
}

QString labelText(QWidget &view, const char *name) {
    auto *label = view.findChild<QLabel *>(name);
    // A missing label yields a text that no expected value matches, so the comparison fails with a
    // message instead of a crash.
    return label ? label->text() : QStringLiteral("(no label)");
}

// Which of the menu commands that depend on the batch are enabled.
struct Commands {
    // Field order matches the brace lists in menuCommandsAreEnabledByTheBatch_data.
    bool newBatch, stop, showInFileManager, showOriginal, listPhotos, changeFolder;
};

} // namespace

class WindowTests : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Runs before each test function, so no test sees another's rows, selection or panels.
    void init() { model_ = std::make_unique<BatchModel>(folder_ / "Out"); }
    void cleanup() { model_.reset(); }

    void eachPhaseShowsItsTexts_data();
    void eachPhaseShowsItsTexts();
    void theListOpensOnlyForAFinishedBatchOfTwoOrMore();
    void menuCommandsAreEnabledByTheBatch_data();
    void menuCommandsAreEnabledByTheBatch();
    void dropsAndPastesReachTheModel();
    void showInFileManagerHoldsBeforeTakingClicks();
    void returnPressesTheMainButton();
    void spacePreviewsTheSelectedResults();
    void resultsAndProblemsAreAnnounced();
    void aBatchFinishedInTheBackgroundSettlesWhenTheWindowIsActivated();
    void settingsChangeTheUsualFolder();
    void sceneMeasures_data();
    void sceneMeasures();
    void theSceneRedrawnAfterChangesLooksAsIfDrawnAfresh();
    void colourTokensFollowTheAppearance_data();
    void colourTokensFollowTheAppearance();
    void animatedValuesSettleAndStop();
    void sendersAreNamedByExecutable_data();
    void sendersAreNamedByExecutable();
    void rowsInWords_data();
    void rowsInWords();
    void sampleSizesAndPictures();

  private:
    // Shared by every test function. Out inside it is the model's usual folder, and it does not
    // exist unless a test creates it.
    fixtures::TemporaryFolder folder_;
    std::unique_ptr<BatchModel> model_;
};

void WindowTests::eachPhaseShowsItsTexts_data() {
    QTest::addColumn<std::vector<Item>>("rows");
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("action"); // empty: no button
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("folderButton");
    QTest::addColumn<QString>("problem");

    const QString out = q(folder_ / "Out");
    // Sizes are decimal: 2,000,000 + 1,000,000 bytes read 3.0 MB, and 500,000 reads 500 KB.
    QTest::newRow("empty") << std::vector<Item>{} << Phase::empty << QString()
                           << "Drop JPEGs or folders here"
                           << "Flenned saves smaller copies and keeps your originals."
                           << "Compress Photos…"
                           << "Save copies to " + out << "Change Folder for This Batch…"
                           << QString();
    // One done of three: 2,000,000 − 500,000 gives 1.5 MB so far. The working and waiting rows add
    // nothing yet.
    QTest::newRow("running") << std::vector<Item>{exported("a.jpg", smaller(2'000'000, 500'000)),
                                                  exported("b.jpg", Working{}),
                                                  exported("c.jpg", Waiting{})}
                             << Phase::running << QString() << "Flenning 1 of 3"
                             << "1.5 MB smaller so far."
                             << "Stop"
                             << "Save copies to " + out << QString() << QString();
    // 3.0 MB → 1.0 MB saves 2.0 MB, two thirds, shown rounded as 67%.
    QTest::newRow("finished") << std::vector<Item>{exported("a.jpg", smaller(2'000'000, 500'000)),
                                                   exported("b.jpg", smaller(1'000'000, 500'000))}
                              << Phase::finished << QString() << "2.0 MB smaller"
                              << "2 photos optimized. 3.0 MB → 1.0 MB (67% smaller)."
                              << "Show in File Manager"
                              << "Copies in " + out << "List the Photos" << QString();
    QTest::newRow("one photo: no list")
        << std::vector<Item>{exported("a.jpg", smaller(2'000'000, 500'000))} << Phase::finished
        << QString() << "1.5 MB smaller"
        << "1 photo optimized. 2.0 MB → 500 KB (75% smaller)."
        << "Show in File Manager"
        << "Copies in " + out << QString() << QString();
    // With nothing optimized there is no action button, and the problem line names the file.
    QTest::newRow("every photo failed")
        << std::vector<Item>{exported("x.jpg", Failed{"This JPEG is damaged."})} << Phase::finished
        << QString() << "Not optimized."
        << "See the details below." << QString() << "Copies in " + out << QString()
        << "Problem. x.jpg could not be read. Export it again from your editor, then drag it in.";
    // In place, the headline says freed, the detail names the sender, and the folder line says the
    // exports were replaced.
    QTest::newRow("in place, from an editor")
        << std::vector<Item>{replaced("a.jpg", smaller(2'000'000, 1'000'000)),
                             replaced("b.jpg", smaller(2'000'000, 1'000'000))}
        << Phase::finished << "darktable"
        << "2.0 MB freed"
        << "2 photos from darktable optimized. 4.0 MB → 2.0 MB (50% smaller)."
        << "Show in File Manager"
        << "The JPEGs darktable exported were replaced, in the same folder."
        << "List the Photos" << QString();
}

void WindowTests::eachPhaseShowsItsTexts() {
    QFETCH(std::vector<Item>, rows);
    QFETCH(Phase, phase);
    QFETCH(QString, sender);
    ContentView view(model_.get());
    view.resize(760, 560);
    // An empty sender in the row stands for none.
    model_->debugSender(sender.isEmpty() ? std::nullopt : std::optional(sender));
    model_->debugReplace(rows, phase);

    QTEST(labelText(view, "headline"), "headline");
    QTEST(labelText(view, "detail"), "detail");
    PanelButton *action = view.panel()->actionButton();
    QTEST(action->isHidden() ? QString() : action->text(), "action");
    // The folder text counts as shown only while the folder widget has a tooltip; otherwise the
    // row expects it empty.
    QTEST(view.panel()->findChild<QWidget *>("folder")->property("toolTip").toString().isEmpty()
              ? QString()
              : view.panel()->content().folderText,
          "folder");
    PanelButton *folderButton = view.panel()->folderButton();
    QTEST(folderButton->isHidden() ? QString() : folderButton->text(), "folderButton");
    QFETCH(QString, problem);
    auto *problemLabel = view.findChild<QLabel *>("problem");
    // The problem's container is what gets hidden, so its visibility decides rather than the
    // label's.
    QCOMPARE(problemLabel->parentWidget()->isHidden() ? QString() : problemLabel->text(), problem);
}

void WindowTests::theListOpensOnlyForAFinishedBatchOfTwoOrMore() {
    ContentView view(model_.get());
    view.resize(760, 560);
    auto *upper = view.findChild<QStackedWidget *>();
    // A finished batch of one photo: asking for the list leaves the scene in front.
    model_->debugReplace({exported("a.jpg", smaller(100, 50))}, Phase::finished);
    model_->setListOpen(true);
    QCOMPARE(upper->currentWidget(), view.scene());

    model_->debugReplace({exported("a.jpg", smaller(100, 50)), exported("b.jpg", Failed{"no"}),
                          exported("c.jpg", Waiting{})},
                         Phase::finished);
    // Closed and asked for again, so the request is made against the three new rows.
    model_->setListOpen(false);
    model_->setListOpen(true);
    QVERIFY(upper->currentWidget() != view.scene());
    // Failed rows first; a finished batch hides the rows it never started.
    const PhotoListModel *rows = view.list()->rows();
    QCOMPARE(rows->rowCount(), 2);
    QCOMPARE(rows->item(0).displayName, "b.jpg");
    // Two rows: the waiting c.jpg is left out, and the failed b.jpg comes before the done a.jpg.
    QCOMPARE(rows->item(1).displayName, "a.jpg");

    auto *done = view.findChild<PanelButton *>("done");
    // The list's done button closes it in the model, and the view returns to the scene.
    done->click();
    QVERIFY(!model_->listOpen());
    QCOMPARE(upper->currentWidget(), view.scene());
}

void WindowTests::menuCommandsAreEnabledByTheBatch_data() {
    QTest::addColumn<std::vector<Item>>("rows");
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<int>("selected"); // index of the selected row, or -1
    QTest::addColumn<Commands>("enabled");

    // Read together, the rows expect the following. Stop is enabled only while running, and Change
    // Folder at all times but then. List is enabled only for a finished batch of two or more. Show
    // in File Manager needs a finished batch with copies, or one in place. Show Original needs a
    // selected done export.
    const Item done = exported("a.jpg", smaller(100, 50));
    QTest::newRow("empty") << std::vector<Item>{} << Phase::empty << -1
                           << Commands{false, false, false, false, false, true};
    QTest::newRow("running") << std::vector<Item>{done, exported("b.jpg", Working{})}
                             << Phase::running << -1
                             << Commands{false, true, false, false, false, false};
    QTest::newRow("finished export, every photo failed")
        << std::vector<Item>{exported("b.jpg", Failed{"no"}), exported("c.jpg", Failed{"no"})}
        << Phase::finished << -1 << Commands{true, false, false, false, true, true};
    QTest::newRow("finished in place, every photo failed")
        << std::vector<Item>{replaced("b.jpg", Failed{"no"})} << Phase::finished << -1
        << Commands{true, false, true, false, false, true};
    QTest::newRow("finished, one photo") << std::vector<Item>{done} << Phase::finished << -1
                                         << Commands{true, false, true, false, false, true};
    QTest::newRow("a done export selected")
        << std::vector<Item>{done, exported("b.jpg", smaller(100, 60))} << Phase::finished << 0
        << Commands{true, false, true, true, true, true};
    QTest::newRow("a waiting row selected")
        << std::vector<Item>{done, exported("b.jpg", Waiting{})} << Phase::ready << 1
        << Commands{true, false, false, false, false, true};
    QTest::newRow("an in-place row selected")
        << std::vector<Item>{replaced("a.jpg", smaller(100, 50)), replaced("b.jpg", smaller(9, 8))}
        << Phase::finished << 0 << Commands{true, false, true, false, true, true};
}

void WindowTests::menuCommandsAreEnabledByTheBatch() {
    QFETCH(std::vector<Item>, rows);
    QFETCH(Phase, phase);
    QFETCH(int, selected);
    QFETCH(Commands, enabled);
    QMenuBar bar;
    BatchCommands commands(model_.get(), &bar, {[] {}, [] {}, [] {}});
    model_->debugReplace(rows, phase);
    // The selection names rows by their id.
    if (selected >= 0)
        model_->setSelection({rows[std::size_t(selected)].id});
    // Enabled states are recomputed on refresh, so each change here is followed by one.
    commands.refresh();
    QCOMPARE(commands.newBatch->isEnabled(), enabled.newBatch);
    QCOMPARE(commands.stop->isEnabled(), enabled.stop);
    QCOMPARE(commands.showInFileManager->isEnabled(), enabled.showInFileManager);
    QCOMPARE(commands.showOriginal->isEnabled(), enabled.showOriginal);
    QCOMPARE(commands.listPhotos->isEnabled(), enabled.listPhotos);
    QCOMPARE(commands.changeFolder->isEnabled(), enabled.changeFolder);
    QCOMPARE(commands.compressPhotos->isEnabled(), true);

    // The export folder's command waits for the folder; the list's title follows the list.
    QVERIFY(!commands.showExportFolder->isEnabled());
    // The export folder command looks at the disk and enables once Out exists. Out is removed
    // afterwards so later tests start without it.
    fs::create_directories(folder_ / "Out");
    model_->setListOpen(true);
    commands.refresh();
    QVERIFY(commands.showExportFolder->isEnabled());
    QCOMPARE(commands.listPhotos->text(), "Hide the List");
    fs::remove(folder_ / "Out");
}

void WindowTests::dropsAndPastesReachTheModel() {
    ContentView view(model_.get());
    view.resize(760, 560);
    const fs::path text = folder_ / "notes.txt";
    fixtures::writeFile(text, Bytes());
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(q(text))});

    // The text file is accepted while dragging; whether it is a photo is left to the model after
    // the drop.
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &files, Qt::LeftButton, {});
    QApplication::sendEvent(&view, &enter);
    QVERIFY(enter.isAccepted());
    QVERIFY(view.isTargeted());
    QCOMPARE(labelText(view, "headline"), "Drop to flenn");
    QDragLeaveEvent leave;
    QApplication::sendEvent(&view, &leave);
    QVERIFY(!view.isTargeted());
    QCOMPARE(labelText(view, "headline"), "Drop JPEGs or folders here");

    QApplication::sendEvent(&view, &enter);
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &files, Qt::LeftButton, {});
    QApplication::sendEvent(&view, &drop);
    QVERIFY(drop.isAccepted());
    QVERIFY(!view.isTargeted());
    QCOMPARE(model_->skipped(), 1); // it reached the model, which left it alone

    // Paste takes file URLs from the clipboard through the Edit menu.
    const fs::path other = folder_ / "more.txt";
    fixtures::writeFile(other, Bytes());
    QMenuBar bar;
    BatchCommands commands(model_.get(), &bar, {[] {}, [] {}, [] {}});
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    auto *clipboard = new QMimeData;
    clipboard->setUrls({QUrl::fromLocalFile(q(other))});
    QApplication::clipboard()->setMimeData(clipboard);
    commands.refresh();
    QVERIFY(commands.paste->isEnabled());
    commands.paste->trigger();
    QCOMPARE(model_->skipped(), 2);
    // Waits until the model is no longer rebuilding before the test returns and cleanup destroys
    // the model.
    QTRY_VERIFY(!model_->isRebuilding());
    // Cleared so later tests find no file URLs to paste.
    QApplication::clipboard()->clear();
}

void WindowTests::showInFileManagerHoldsBeforeTakingClicks() {
    OpenedUrls opened;
    // QDesktopServices now hands every file URL to opened.open instead of the desktop.
    QDesktopServices::setUrlHandler("file", &opened, "open");
    ContentView view(model_.get());
    const std::vector<Item> rows{exported("a.jpg", smaller(100, 50))};
    model_->debugReplace({exported("a.jpg", Working{})}, Phase::running);
    // Running and then finished: the change to finished starts the hold, so the button reads Show
    // in File Manager but does not act yet.
    model_->debugReplace(rows, Phase::finished);
    PanelButton *button = view.panel()->actionButton();
    QCOMPARE(button->text(), "Show in File Manager");
    QVERIFY(!view.actionsLive());
    button->click();
    // A click during the hold is dropped, not deferred: nothing opens even after waiting.
    QTest::qWait(100);
    QCOMPARE(opened.urls.size(), 0);
    // Live after holdMilliseconds, with 200 ms of slack for timers.
    QTRY_VERIFY_WITH_TIMEOUT(view.actionsLive(), ContentView::holdMilliseconds + 200);
    button->click();
    QTRY_COMPARE(opened.urls.size(), 1); // no file manager on the bus: the folder opens
    // The folder of the destination /out/a.jpg.
    QCOMPARE(opened.urls[0], QUrl::fromLocalFile("/out"));
    // Removed so the handler does not outlive opened.
    QDesktopServices::unsetUrlHandler("file");
}

void WindowTests::returnPressesTheMainButton() {
    FakePanels panels;
    model_->setPanels(&panels);
    ContentView view(model_.get());
    // On an empty batch the main button is Compress Photos…, which asks the panels once with the
    // prompt Compress.
    QTest::keyClick(&view, Qt::Key_Return);
    QCOMPARE(panels.asked.size(), std::size_t(1));
    QCOMPARE(panels.asked[0].prompt, "Compress");
    // panels is destroyed with this function while the model lives until cleanup, so the model
    // must stop pointing at it.
    model_->setPanels(nullptr);
}

void WindowTests::spacePreviewsTheSelectedResults() {
    const Bytes photo = fixtures::jpeg();
    std::vector<Item> rows;
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"}) {
        Item item = exported(name, smaller(100, 50));
        item.job.destination = folder_ / name;
        // Real JPEG files at the destinations, since the preview shows the copies, not the
        // sources.
        fixtures::writeFile(item.job.destination, photo);
        rows.push_back(item);
    }
    ContentView view(model_.get());
    view.resize(760, 560);
    model_->debugReplace(rows, Phase::finished);
    model_->setListOpen(true);
    PhotoList *list = view.list();

    QTest::keyClick(list, Qt::Key_Space); // nothing selected: passed on, nothing shown
    QVERIFY(!view.preview());

    // Two of three selected: the preview holds their destinations in that order and starts on the
    // first.
    model_->setSelection({rows[1].id, rows[2].id});
    QTest::keyClick(list, Qt::Key_Space);
    QVERIFY(view.preview());
    QCOMPARE(view.preview()->files(),
             (std::vector<fs::path>{folder_ / "b.jpg", folder_ / "c.jpg"}));
    QCOMPARE(view.preview()->current(), std::size_t(0));
    QTest::keyClick(view.preview(), Qt::Key_Right);
    QCOMPARE(view.preview()->current(), std::size_t(1));
    QTest::keyClick(view.preview(), Qt::Key_Right); // the last one stays
    QCOMPARE(view.preview()->current(), std::size_t(1));
    QTest::keyClick(view.preview(), Qt::Key_Escape);
    // Escape hides the preview, but the view keeps the object, so preview() is still non-null.
    QVERIFY(!view.preview()->isVisible());
    for (const Item &item : rows)
        fs::remove(item.job.destination);
}

void WindowTests::resultsAndProblemsAreAnnounced() {
    ContentView view(model_.get());
    auto *heading = QAccessible::queryAccessibleInterface(view.findChild<QLabel *>("headline"));
    // The headline reports the Heading role and liveStatus the Notification role.
    QCOMPARE(heading->role(), QAccessible::Heading);
    QCOMPARE(QAccessible::queryAccessibleInterface(view.liveStatus())->role(),
             QAccessible::Notification);

    model_->debugReplace({exported("a.jpg", Working{})}, Phase::running);
    // Finishing announces headline and detail as one sentence with percent spelled out: 2.0 MB to
    // 500 KB is 75 percent smaller.
    model_->debugReplace({exported("a.jpg", smaller(2'000'000, 500'000))}, Phase::finished);
    QCOMPARE(view.liveStatus()->lastAnnounced(),
             "1.5 MB smaller. 1 photo optimized. It is 75 percent smaller.");

    model_->add({"/nowhere/at/all.jpg"}); // a new batch whose plan refuses the input
    // The problem appears after a delay, hence the polling wait; the announcement is the problem
    // text itself.
    QTRY_VERIFY(!model_->problem().isEmpty());
    QCOMPARE(view.liveStatus()->lastAnnounced(), model_->problem());
}

void WindowTests::aBatchFinishedInTheBackgroundSettlesWhenTheWindowIsActivated() {
    const std::vector<Item> running{exported("a.jpg", Working{}), exported("b.jpg", Waiting{})};
    const std::vector<Item> finished{exported("a.jpg", smaller(2'000'000, 500'000)),
                                     exported("b.jpg", smaller(2'000'000, 500'000))};
    {
        ContentView view(model_.get()); // never shown: in the background
        model_->debugReplace(running, Phase::running);
        // The scene's press while running, kept to compare after the finish.
        const Press before = view.shown();
        model_->debugReplace(finished, Phase::finished);
        QCOMPARE(view.shown(), before); // the scene keeps its last running state
        QCOMPARE(labelText(view, "headline"), "3.0 MB smaller"); // the words do not wait

        view.show();
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        // Activation brings the scene up to the model's press.
        QCOMPARE(view.shown(), model_->press());
        // Here 1.0 MB after of 4.0 MB before gives 0.25.
        QTRY_VERIFY(std::abs(view.standingShare() - 0.25) < 0.001); // eased to now ÷ before
    }
    // Emptied first, so the next view starts from an empty batch rather than a finished one.
    model_->debugReplace({}, Phase::empty);
    ContentView reduced(model_.get());
    reduced.setReduceMotion(true);
    model_->debugReplace(running, Phase::running);
    model_->debugReplace(finished, Phase::finished);
    QCOMPARE(reduced.shown(), model_->press()); // at once, whether or not the window is active
    QCOMPARE(reduced.standingShare(), 0.25);
}

void WindowTests::settingsChangeTheUsualFolder() {
    FakePanels panels;
    // The fake returns this folder when asked; it need not exist.
    panels.folder = folder_ / "Chosen";
    model_->setPanels(&panels);
    SettingsDialog settings(model_.get());
    // The label starts on the model's usual folder, Out inside the test folder.
    QCOMPARE(settings.findChild<ElidedLabel *>("usualFolder")->text(), q(folder_ / "Out"));
    settings.findChild<PanelButton *>("change")->click();
    QCOMPARE(panels.asked.size(), std::size_t(1));
    QCOMPARE(panels.asked[0].message, "Choose where Flenned exports photos by default.");
    QCOMPARE(settings.findChild<ElidedLabel *>("usualFolder")->text(), q(folder_ / "Chosen"));
    model_->setPanels(nullptr);
}

void WindowTests::sceneMeasures_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("pictured");
    QTest::addColumn<double>("share");
    QTest::addColumn<double>("stack");
    // With 20 photos the stack scales with the share: 0.14 at 1, 0.07 at 0.5. At 0.01 it is 0.0056
    // = 0.14 × 0.04, the floor the row names.
    QTest::newRow("empty batch: three placeholders, low") << 0 << false << 1.0 << 0.0224;
    QTest::newRow("one photo rests on the ground") << 1 << true << 1.0 << 0.0;
    QTest::newRow("nothing compressed yet") << 20 << true << 1.0 << 0.14;
    QTest::newRow("half standing") << 20 << true << 0.5 << 0.07;
    QTest::newRow("never below 4 percent") << 20 << true << 0.01 << 0.0056;
}

void WindowTests::sceneMeasures() {
    QFETCH(int, count);
    QFETCH(bool, pictured);
    QFETCH(double, share);
    // 760 × 420 gives lettering 608.0, 0.8 of the width. At 1200 × 800 the test expects 660.0,
    // less than 0.8 of 1200.
    const SceneMeasures m = SceneMeasures::of(760, 420, count, pictured, share);
    QCOMPARE(m.lettering, 608.0);
    QVERIFY(std::abs(m.scale - 247.8) < 1e-9);
    QFETCH(double, stack);
    // Must match to 1e-12; the message shows the value actually computed.
    QVERIFY2(std::abs(m.stack - stack) < 1e-12, qPrintable(QString::number(m.stack)));
    QCOMPARE(SceneMeasures::of(1200, 800, 2, true, 1).lettering, 660.0);
}

void WindowTests::theSceneRedrawnAfterChangesLooksAsIfDrawnAfresh() {
    // Pictures in a colour the scene never uses by itself.
    Thumbnails thumbnails([](const fs::path &, int pixels) -> std::optional<QImage> {
        // Decodes on the spot without touching files; each picture is pixels wide and two thirds
        // as high.
        QImage picture(pixels, pixels * 2 / 3, QImage::Format_RGB32);
        picture.fill(Qt::magenta);
        return picture;
    });
    const std::vector<fs::path> photos{"/photos/a.jpg", "/photos/b.jpg"};
    const auto drawn = [](StoneScene &scene) {
        // Rendered at device pixel ratio 2, so the still is 1520 × 840 pixels for the 760 × 420
        // scene.
        QImage still(QSize(760, 420) * 2, QImage::Format_ARGB32_Premultiplied);
        still.setDevicePixelRatio(2);
        scene.render(&still);
        return still;
    };
    // Builds a new scene straight into the given state. Each redraw of the long-lived scene must
    // equal this pixel for pixel.
    const auto fresh = [&](double share, bool lifted) {
        StoneScene scene(&thumbnails);
        scene.resize(760, 420);
        scene.setPhotos(photos, 20);
        scene.setStandingShare(share);
        scene.setLift(lifted ? 1 : 0);
        return drawn(scene);
    };
    const auto magenta = [](const QImage &still) {
        // Compares whole ARGB values, so only exact, fully opaque magenta counts.
        for (int y = 0; y < still.height(); y++)
            for (int x = 0; x < still.width(); x++)
                if (still.pixel(x, y) == QColor(Qt::magenta).rgb())
                    return true;
        return false;
    };

    StoneScene scene(&thumbnails);
    scene.resize(760, 420);
    scene.setPhotos(photos, 20);
    const QImage standing = drawn(scene);
    QVERIFY(!magenta(standing)); // placeholders until the pictures arrive
    scene.setStandingShare(0.3);
    QVERIFY(drawn(scene) != standing); // the stack sank
    // QImage equality compares every pixel, so anything left from an earlier drawing fails it.
    QCOMPARE(drawn(scene), fresh(0.3, false));
    // loadNow fills the cache at once, so the next drawing of the same scene must already show the
    // pictures.
    thumbnails.loadNow(photos, 20);
    const QImage pictured = drawn(scene);
    QVERIFY(magenta(pictured));
    QCOMPARE(pictured, fresh(0.3, false));
    scene.setLift(1);
    QCOMPARE(drawn(scene), fresh(0.3, true));
}

void WindowTests::colourTokensFollowTheAppearance_data() {
    QTest::addColumn<ColourToken>("token");
    QTest::addColumn<Appearance>("appearance");
    QTest::addColumn<QString>("rgb");
    QTest::addColumn<double>("alpha");
    QTest::newRow("muted, light") << Palette::muted << Appearance::light << "#6a6358" << 1.0;
    QTest::newRow("muted, high contrast light")
        << Palette::muted << Appearance::lightContrast << "#4a443b" << 1.0;
    QTest::newRow("muted, high contrast dark")
        << Palette::muted << Appearance::darkContrast << "#cfc7ba" << 1.0;
    QTest::newRow("ink, high contrast dark: the dark colour")
        << Palette::ink << Appearance::darkContrast << "#f5ebd3" << 1.0;
    QTest::newRow("hairline, light") << Palette::hairline << Appearance::light << "#203633" << 0.16;
    QTest::newRow("hairline, dark") << Palette::hairline << Appearance::dark << "#f5ebd3" << 0.18;
    QTest::newRow("hairline, high contrast light")
        << Palette::hairline << Appearance::lightContrast << "#203633" << 0.4;
    QTest::newRow("hairline, high contrast dark")
        << Palette::hairline << Appearance::darkContrast << "#f5ebd3" << 0.4;
}

void WindowTests::colourTokensFollowTheAppearance() {
    QFETCH(ColourToken, token);
    QFETCH(Appearance, appearance);
    const QColor colour = token.resolve(appearance);
    // name() gives #rrggbb without alpha, so alpha is checked separately.
    QTEST(colour.name(), "rgb");
    QFETCH(double, alpha);
    // alphaF comes back from integer storage, so it is compared within 0.005 rather than exactly.
    QVERIFY(std::abs(colour.alphaF() - alpha) < 0.005);
}

void WindowTests::animatedValuesSettleAndStop() {
    AnimatedValue value(0, 0.001);
    // isMoving is true from the moveTo call itself, before any frame.
    value.moveTo(1, Motion::container);
    QVERIFY(value.isMoving());
    // The first frame is somewhere between (a timed wait could pass without any frame on a busy
    // machine, so the frame itself is awaited).
    QSignalSpy frames(&value, &AnimatedValue::valueChanged);
    QVERIFY(frames.wait(2000));
    // The first value emitted, taken from the spy's first recorded signal.
    const double first = frames.first().first().toDouble();
    QVERIFY(first > 0 && first < 1);
    // Settles within a few responses, exactly on its target, and its timer stops.
    QTRY_VERIFY_WITH_TIMEOUT(!value.isMoving(), 2000);
    // Exactly 1.0, not merely close: the last step lands on the target.
    QCOMPARE(value.value(), 1.0);

    value.moveTo(0.25, std::nullopt); // reduced motion: at once
    QVERIFY(!value.isMoving());
    QCOMPARE(value.value(), 0.25);

    value.moveTo(1, Motion::settle);
    QTRY_VERIFY_WITH_TIMEOUT(!value.isMoving(), 1000);
    QCOMPARE(value.value(), 1.0);
}

void WindowTests::sendersAreNamedByExecutable_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("sender"); // empty: none
    // The rows expect matching to ignore letter case and whatever follows the name, such as .exe,
    // classic or a version. The shown name keeps its own capitals.
    QTest::newRow("Lightroom under Wine") << "Lightroom.exe"
                                          << "Lightroom";
    QTest::newRow("any letter case") << "LIGHTROOMclassic"
                                     << "Lightroom";
    QTest::newRow("darktable") << "darktable"
                               << "darktable";
    QTest::newRow("digiKam") << "digikam"
                             << "digiKam";
    QTest::newRow("RawTherapee") << "rawtherapee"
                                 << "RawTherapee";
    QTest::newRow("GIMP with its version") << "gimp-2.10"
                                           << "GIMP";
    QTest::newRow("Shotwell") << "shotwell"
                              << "Shotwell";
    // A program that is not a photo editor, and an empty name, both give no sender.
    QTest::newRow("a file manager") << "nautilus" << QString();
    QTest::newRow("nothing") << QString() << QString();
}

void WindowTests::sendersAreNamedByExecutable() {
    QFETCH(QString, executable);
    QFETCH(QString, sender);
    // value_or turns no sender into the empty string the rows expect.
    QCOMPARE(senderForExecutable(executable).value_or(QString()), sender);
}

void WindowTests::rowsInWords_data() {
    QTest::addColumn<Item>("item");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("spoken");
    // A done row's size is its bytes after (800,000 → 800 KB); other rows show the original.
    // 2,000,000 → 800,000 is 60% smaller.
    QTest::newRow("done, smaller") << exported("a.jpg", smaller(2'000'000, 800'000)) << "800 KB"
                                   << "60% smaller"
                                   << "a.jpg, 800 kilobytes, 60 percent smaller";
    // A copied row reads already small, and its note is appended to the spoken words.
    QTest::newRow("done, with a note")
        << exported("a.jpg", Done{1'000'000, 1'000'000, Outcome::copied, "It is locked."})
        << "1.0 MB"
        << "already small"
        << "a.jpg, 1.0 megabytes, already as small as it can be. It is locked.";
    QTest::newRow("failed") << exported("a.jpg", Failed{"This JPEG is damaged."}) << "2.0 MB"
                            << QString() << "a.jpg, not optimized. This JPEG is damaged.";
    // Spoken without the Photos/ prefix that its displayName carries, and with no outcome for a
    // waiting row.
    QTest::newRow("waiting") << replaced("b.jpg", Waiting{}) << "2.0 MB" << QString()
                             << "b.jpg, 2.0 megabytes";
}

void WindowTests::rowsInWords() {
    QFETCH(Item, item);
    QTEST(RowWords::size(item), "size");
    QTEST(RowWords::outcome(item), "outcome");
    QTEST(RowWords::spoken(item), "spoken");
}

void WindowTests::sampleSizesAndPictures() {
    // The sizes spread 37.5 MB and 16.1 MB over the positions. Rounding each share to whole bytes
    // leaves each total within one byte per position.
    const auto positions = Sample::positions(0, 16, 12);
    const Sample::Sizes sizes = Sample::sizes(positions, 37.5, 16.1);
    std::int64_t before = 0, after = 0;
    for (const auto &[position, pair] : sizes) {
        before += pair.first;
        after += pair.second;
    }
    QVERIFY(std::abs(before - 37'500'000) <= std::int64_t(positions.size()));
    QVERIFY(std::abs(after - 16'100'000) <= std::int64_t(positions.size()));
    // Position 12 gets no size entry.
    QVERIFY(!sizes.contains(12));

    const Sample nowhere("/nonexistent/folder");
    // A folder that does not exist falls back to numbered pictures under /var/empty.
    QCOMPARE(nowhere.picture(3), fs::path("/var/empty/sample-3.jpg"));

    fixtures::TemporaryFolder photos;
    // Five names end in .jpg, .JPG or .jpeg; notes.txt is left out.
    for (const char *name : {"e.jpg", "a.jpg", "c.JPG", "b.jpeg", "d.jpg", "notes.txt"})
        fixtures::writeFile(photos / name, Bytes());
    const Sample five(photos.path());
    QCOMPARE(five.pictures().size(), std::size_t(5));
    // Sorted by name, the pictures are a.jpg, b.jpeg, c.JPG, d.jpg, e.jpg. Index 7 lands on the
    // same file as 2, though its path carries a /./ step.
    QCOMPARE(five.picture(7).string(), photos.path().string() + "/./c.JPG");
    QCOMPARE(five.picture(2).string(), photos.path().string() + "/c.JPG");

    const std::vector<Sample::Row> listing = nowhere.listing();
    // The listing stands without a real folder. Its last row's destination is under
    // /var/empty/Flenned.
    QCOMPARE(listing.size(), std::size_t(42));
    QCOMPARE(listing[12].item.originalBytes, 1'500'000);
    QCOMPARE(listing[30].after, 500'000);
    QCOMPARE(listing[41].item.displayName, "shed.jpg");
    QCOMPARE(listing[41].item.job.destination, fs::path("/var/empty/Flenned/shed.jpg"));
    // Names count from one past the index: 42 gives photo-43.
    QCOMPARE(Sample::name(42), "photo-43");
}

} // namespace flenn

// Settings of the test's own, and no session bus: the file manager's fallback is what the tests
// see, and the desktop's look is the palette's.
int main(int argc, char **argv) {
    // QSettings reads XDG_CONFIG_HOME, so settings the tests write land in this folder, which is
    // deleted when main returns. It is set before the application exists.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // With no session bus, opening a folder falls back to QDesktopServices, which the file manager
    // test intercepts.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QApplication app(argc, argv);
    // Installed before the tests create any widget.
    flenn::installAccessibility();
    flenn::WindowTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "WindowTests.moc"
