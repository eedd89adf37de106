/*
 * Draws the screenshot series offscreen. draw() builds a Sample and a Series, and the Series owns
 * one BatchModel, a menu bar and the BatchCommands bound to both. For each scene, prepare() loads
 * rows in chosen states into the model. Then shoot() renders a fresh ContentView into a PNG at
 * twice the size, and listMenus() appends the File, Batch and Help commands with their enabled
 * states to a text. writeMenus() saves that text once at the end. Any window seen on screen during
 * the series clears the clean flag, which sets the exit status.
 */
#include "Flenned/Snapshots/Snapshots.h"
#include "Flenned/Model/BatchModel.h"
#include "Flenned/Model/WindowWords.h"
#include "Flenned/Shell/BatchCommands.h"
#include "Flenned/Snapshots/Sample.h"
#include "Flenned/Window/ContentView.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QSaveFile>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace flenn::Snapshots {

namespace {

constexpr int settleMilliseconds = 450;
constexpr int menuMilliseconds = 150;
constexpr int listedWithRows = 14; // thumbnails decoded up front for the first batch shown

// A nested event loop, so timers, queued calls and thumbnail work run while the series waits.
void wait(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Counts as on screen if the application is active or any top-level widget is visible.
bool windowOnScreen() {
    if (QGuiApplication::applicationState() == Qt::ApplicationActive)
        return true;
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::ranges::any_of(windows, &QWidget::isVisible);
}

// "  [shift-ctrl-r]" for a command's first shortcut; empty without one.
QString shortcutText(const QAction *action) {
    // Only the first key combination is spelled, and only Shift and Ctrl are named among the
    // modifiers. Ctrl+Return, for example, gives "  [ctrl-return]".
    const QKeySequence keys = action->shortcut();
    if (keys.isEmpty())
        return {};
    const QKeyCombination combination = keys[0];
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    QString text = QStringLiteral("  [");
    if (modifiers & Qt::ShiftModifier)
        text += QStringLiteral("shift-");
    if (modifiers & Qt::ControlModifier)
        text += QStringLiteral("ctrl-");
    const Qt::Key key = combination.key();
    text += key == Qt::Key_Return
                ? QStringLiteral("return")
                : QKeySequence(key).toString(QKeySequence::PortableText).toLower();
    return text + u']';
}

// One batch to show: rows in their states, the phase, and what else the window reads.
struct State {
    using RowState = std::function<ItemState(int index, const Sample::Row &row)>;

    std::vector<Sample::Row> rows;
    // When empty, prepare() makes every row Waiting.
    RowState state;
    // Finished by default, so a scene giving only rows and states shows a finished batch.
    Batch::Phase phase = Batch::Phase::finished;
    std::optional<QString> sender = std::nullopt;
    bool listOpen = false;
    bool selectSecond = false;
};

ItemState doneState(const Sample::Row &row) {
    return Done{row.item.originalBytes, row.after, Outcome::flenned, std::nullopt};
}

ItemState allDone(int, const Sample::Row &row) {
    return doneState(row);
}

class Series {
  public:
    // commands_ is declared after model_ and bar_, so both exist by the time it is given their
    // addresses.
    Series(const QString &folder, const Sample &sample)
        : folder_(folder), sample_(sample), commands_(&model_, &bar_, {{}, {}, {}}) {}

    bool clean() const { return clean_; }

    void prepare(const State &state) {
        // Empties the model before the new rows are loaded, so nothing from the previous scene
        // stays behind.
        model_.debugReplace({}, std::nullopt);
        model_.startOver();
        std::vector<Item> items;
        std::vector<std::filesystem::path> sources;
        for (std::size_t i = 0; i < state.rows.size(); i++) {
            Item item = state.rows[i].item;
            item.state = state.state ? state.state(int(i), state.rows[i]) : ItemState(Waiting{});
            if (state.phase == Batch::Phase::finished && item.isWaiting())
                item.queued = false; // a finished batch left them waiting: they were stopped
            sources.push_back(item.job.source);
            items.push_back(std::move(item));
        }
        // Every source is measured, but only the first scene with rows decodes just its first
        // listedWithRows thumbnails. Later scenes decode them all, always passing the full count.
        model_.thumbnails()->measureNow(sources);
        std::vector<std::filesystem::path> decoded = sources;
        if (!sources.empty() && firstWithRows_) {
            decoded.resize(std::min<std::size_t>(decoded.size(), listedWithRows));
            firstWithRows_ = false;
        }
        model_.thumbnails()->loadNow(decoded, int(sources.size()));
        // Copied because items is moved into the model next and the selection needs the second
        // row's id.
        const std::vector<Item> shown = items;
        model_.debugReplace(std::move(items), state.phase);
        model_.debugSender(state.sender);
        model_.setListOpen(state.listOpen);
        // Applies only with at least two rows.
        if (state.selectSecond && shown.size() > 1)
            model_.setSelection({shown[1].id});
    }

    void shoot(const QString &name, bool dark, int width, int height) {
        ContentView view(&model_);
        view.setSnapshotMode(true);
        view.setAppearance(dark ? Appearance::dark : Appearance::light);
        view.setFixedSize(width, height);
        // Twice the pixels with a device pixel ratio of 2, so the view draws in points at double
        // resolution; a 760×560 still is saved as 1520×1120 pixels.
        QImage image(QSize(width, height) * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        // A window never shown is laid out when it is first drawn: once to lay it out, and
        // again, once tasks, thumbnails and layout have settled, for the still.
        view.render(&image);
        wait(settleMilliseconds);
        // Clears the first, unsettled frame so the saved image shows only the second one.
        image.fill(Qt::transparent);
        view.render(&image);
        image.save(folder_ + u'/' + name + QStringLiteral(".png")); // a failed write is ignored
        // A window that appeared during the shot marks the series as not clean and is hidden again
        // before the next scene.
        if (windowOnScreen()) {
            clean_ = false;
            for (QWidget *window : QApplication::topLevelWidgets())
                window->hide();
        }
    }

    void listMenus(const QString &label) {
        wait(menuMilliseconds);
        menus_ += QStringLiteral("== ") + label + u'\n';
        // Brings the commands' enabled states up to date with the scene just prepared.
        commands_.refresh();
        for (QAction *top : bar_.actions()) {
            QMenu *menu = top->menu();
            const QString title = top->text();
            if (!menu || (title != Wording::fileMenu && title != Wording::batchMenu &&
                          title != Wording::helpMenu))
                continue;
            // Each line reads "  Title > Command  [shortcut]  enabled" (or "disabled"), with the
            // shortcut part empty when there is none.
            for (const QAction *action : menu->actions())
                if (!action->isSeparator())
                    menus_ += QStringLiteral("  ") + title + QStringLiteral(" > ") +
                              action->text() + shortcutText(action) + QStringLiteral("  ") +
                              (action->isEnabled() ? QStringLiteral("enabled")
                                                   : QStringLiteral("disabled")) +
                              u'\n';
        }
    }

    void writeMenus() {
        // The closing line says whether any window was seen during the series.
        menus_ += (clean_ ? Wording::snapshotsClean : Wording::snapshotsSeen).toString() + u'\n';
        // QSaveFile replaces menu.txt only on commit(), so an open that fails leaves any earlier
        // file as it was.
        QSaveFile file(folder_ + QStringLiteral("/menu.txt"));
        if (file.open(QIODevice::WriteOnly)) { // a failed write is ignored
            file.write(menus_.toUtf8());
            file.commit();
        }
    }

  private:
    QString folder_;
    // A reference, so the Sample must outlive the Series, as it does in draw(), where it is
    // declared first.
    const Sample &sample_;
    BatchModel model_;
    QMenuBar bar_;
    BatchCommands commands_;
    QString menus_;
    bool clean_ = true;
    bool firstWithRows_ = true;
};

bool draw(const QString &folder) {
    QDir().mkpath(folder); // an error shows as stills not written
    const QString photos = qEnvironmentVariable("FLENNED_SNAPSHOT_PHOTOS");
    // When the variable is unset, /var/empty is scanned as the photo folder.
    const Sample sample(photos.isNull() ? std::filesystem::path("/var/empty")
                                        : std::filesystem::path(photos.toStdString()));
    Series series(folder, sample);
    using Phase = Batch::Phase;
    const auto listing = sample.listing();

    series.prepare({{}, {}, Phase::empty});
    series.shoot("1-empty", false, 760, 560);
    series.shoot("1-empty-other", true, 760, 560);
    series.listMenus("empty");

    // Rows 0 to 3, four of them, are working and the rest waiting: the "0 of 42" scene.
    const auto firstWorking = [](int i, const Sample::Row &) -> ItemState {
        return i <= 3 ? ItemState(Working{}) : ItemState(Waiting{});
    };
    series.prepare({listing, firstWorking, Phase::running});
    series.shoot("x-0of42", false, 760, 560);
    series.shoot("x-0of42-small", false, 600, 420);

    // Rows 0 to 16 are done, 17 rows in all, which matches the "17 of 42" label. Rows 17 to 20 are
    // working.
    const auto seventeenDone = [](int i, const Sample::Row &row) -> ItemState {
        return i <= 16 ? doneState(row) : i <= 20 ? ItemState(Working{}) : ItemState(Waiting{});
    };
    series.prepare({listing, seventeenDone, Phase::running});
    series.shoot("2-running", false, 760, 560);
    series.shoot("x-running-dark", true, 760, 560);
    series.listMenus("running, 17 of 42");

    series.prepare({listing, allDone});
    series.shoot("3-finished", false, 760, 560);
    series.shoot("3-finished-other", true, 760, 560);
    series.shoot("small", false, 600, 420);
    series.shoot("large", false, 1200, 800);
    series.listMenus("finished");

    series.prepare({listing, allDone, Phase::finished, std::nullopt, true});
    series.shoot("4-files", false, 760, 560);
    series.shoot("x-files-dark", true, 760, 560);
    series.shoot("x-files-small", false, 600, 420);
    series.listMenus("finished, list open");

    // Same as the scene before plus a selected second row, and only its menus are listed.
    series.prepare({listing, allDone, Phase::finished, std::nullopt, true, true});
    series.listMenus("finished, list open, one row selected");

    // Rows 12 and 30 are the two that listing() gives fixed sizes.
    const auto twoUnreadable = [](int i, const Sample::Row &row) -> ItemState {
        if (i == 12 || i == 30)
            return Failed{QStringLiteral(
                "This file is not a readable JPEG. Export it again from your editor or camera.")};
        return doneState(row);
    };
    series.prepare({listing, twoUnreadable});
    series.shoot("5-problem", false, 760, 560);
    series.shoot("x-problem-dark", true, 760, 560);
    series.shoot("x-problem-small", false, 600, 420);
    series.listMenus("finished, two photos could not be read");
    series.prepare({listing, twoUnreadable, Phase::finished, std::nullopt, true});
    series.shoot("x-problem-files", false, 760, 560);

    // Thirty in-place rows, pictured from photo 7 on, with a sender name given to the model.
    series.prepare(
        {sample.entries(30, Sample::sizes(Sample::positions(0, 29), 68.9, 29.6), 7, true), allDone,
         Phase::finished, QStringLiteral("Lightroom")});
    series.shoot("6-in-place", false, 760, 560);
    series.shoot("x-in-place-small", false, 600, 420);
    series.listMenus("finished, in place");

    // Finished phase with rows 17 on still waiting, so prepare() un-queues them and they show as
    // stopped.
    series.prepare({listing, [](int i, const Sample::Row &row) -> ItemState {
                        return i <= 16 ? doneState(row) : ItemState(Waiting{});
                    }});
    series.shoot("x-stopped", false, 760, 560);

    // Every row ends at its original size with a copied outcome.
    series.prepare({listing, [](int, const Sample::Row &row) -> ItemState {
                        return Done{row.item.originalBytes, row.item.originalBytes, Outcome::copied,
                                    std::nullopt};
                    }});
    series.shoot("x-nothing", false, 760, 560);

    struct Count {
        int n;
        double before, after;
        int start;
    };
    // Counts of 43 and 200 go past the list of names, so their later rows are named "photo-N".
    // positions(0, n − 1) covers every row, so no row falls back to the default sizes.
    for (const Count count : {Count{1, 2.7, 1.1, 29}, Count{3, 7.4, 3.3, 28},
                              Count{43, 98.8, 42.2, 0}, Count{200, 710, 298, 3}}) {
        const auto sizes =
            Sample::sizes(Sample::positions(0, count.n - 1), count.before, count.after);
        series.prepare({sample.entries(count.n, sizes, count.start, false), allDone});
        series.shoot(QStringLiteral("x-%1").arg(count.n), false, 760, 560);
    }

    // 96.4 MB down to 77.1 MB, about a fifth smaller.
    series.prepare(
        {sample.entries(42, Sample::sizes(Sample::positions(0, 41), 96.4, 77.1), 0, false),
         allDone});
    series.shoot("x-20pct", false, 760, 560);
    series.shoot("x-20pct-small", false, 600, 420);

    series.writeMenus();
    return series.clean();
}

} // namespace

bool requested() {
    // Static, so the environment is read once per process.
    static const bool asked = qEnvironmentVariableIsSet("FLENNED_SNAPSHOTS");
    return asked;
}

int run() {
    if (!requested())
        return 0;
    // Refuses with status 2 before drawing anything, because a visible window would spoil the
    // clean check.
    if (windowOnScreen()) {
        std::fprintf(stderr, "%s\n", Wording::snapshotsRefused.toUtf8().constData());
        return 2;
    }
    return draw(qEnvironmentVariable("FLENNED_SNAPSHOTS")) ? 0 : 3;
}

} // namespace flenn::Snapshots
