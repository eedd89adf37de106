// The window following a running batch of 500 photos: how often its scene and its panel are
// repainted, and the longest event the main thread handles for the window meanwhile, in wall time
// and in the thread's own processor time (wall time includes the time the scheduler gave the
// processor to other programs). The batch is simulated (rows turn working and done at the pace of
// a fast machine, several dozen a second) so that the figures are the window's own, not the
// compressor's.
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <ctime>

#include "Flenned/Model/BatchModel.h"
#include "Flenned/Scene/StoneScene.h"
#include "Flenned/Window/BatchPanel.h"
#include "Flenned/Window/ContentView.h"

namespace {

using namespace flenn;

constexpr int photos = 500;
constexpr int workers = 4;
constexpr int tickMilliseconds = 25; // one photo finishes per tick: 40 a second

qint64 threadNanoseconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

constexpr qint64 frameNanoseconds = 16'000'000;

// The longest of the events seen, what it was, and how many took longer than a frame.
struct Longest {
    qint64 nanoseconds = 0;
    QString event;
    int events = 0, overAFrame = 0;

    void offer(qint64 taken, int type, const QObject *receiver) {
        events++;
        if (taken > frameNanoseconds)
            overAFrame++;
        if (taken <= nanoseconds)
            return;
        nanoseconds = taken;
        event = QStringLiteral("%1 to a %2")
                    .arg(type)
                    .arg(QString::fromLatin1(receiver->metaObject()->className()));
    }
};

// Times every event the main thread handles, leaving out the simulator's own ticks (the model's
// change signals reach the window inside them, and are counted with the follower's passes).
class TimedApplication : public QApplication {
  public:
    using QApplication::QApplication;

    QObject *simulator = nullptr;
    QWidget *scene = nullptr;
    QWidget *panel = nullptr;
    bool measuring = false; // from the start of the run: the window's first frame is not counted
    Longest wall, processor;
    int scenePaints = 0, panelPaints = 0;

    bool notify(QObject *receiver, QEvent *event) override {
        if (!measuring)
            return QApplication::notify(receiver, event);
        if (event->type() == QEvent::Paint) {
            if (receiver == scene)
                scenePaints++;
            else if (receiver == panel)
                panelPaints++;
        }
        if (depth_ > 0 || receiver == simulator)
            return descend(receiver, event);
        QElapsedTimer clock;
        clock.start();
        const qint64 processorStart = threadNanoseconds();
        const int type = event->type(); // the event may be gone afterwards
        const bool result = descend(receiver, event);
        wall.offer(clock.nsecsElapsed(), type, receiver);
        processor.offer(threadNanoseconds() - processorStart, type, receiver);
        return result;
    }

  private:
    bool descend(QObject *receiver, QEvent *event) {
        depth_++;
        const bool result = QApplication::notify(receiver, event);
        depth_--;
        return result;
    }
    int depth_ = 0;
};

} // namespace

int main(int argc, char **argv) {
    TimedApplication app(argc, argv);
    BatchModel model(std::filesystem::path("/var/empty/Flenned"));
    std::vector<Item> rows;
    for (int i = 0; i < photos; i++)
        rows.push_back(Item{.job = {"/var/empty/photo-" + std::to_string(i) + ".jpg",
                                    "/var/empty/Flenned/photo-" + std::to_string(i) + ".jpg"},
                            .displayName = QStringLiteral("photo-%1.jpg").arg(i),
                            .originalBytes = 2'000'000 + 37'000 * (i % 50),
                            .queued = true});
    ContentView view(&model);
    view.resize(760, 560);
    view.show();
    app.scene = view.scene();
    app.panel = view.panel();

    // The window's first frame (artwork, layout) is drawn before the run is measured.
    if (!QTest::qWaitForWindowExposed(&view)) {
        std::fprintf(stderr, "The window was never shown.\n");
        return 1;
    }
    app.processEvents();
    app.measuring = true;
    model.debugReplace(rows, Batch::Phase::running);
    int next = 0, finished = 0;
    QTimer simulator;
    app.simulator = &simulator;
    QElapsedTimer run;
    QObject::connect(&simulator, &QTimer::timeout, [&] {
        if (finished < next) {
            const std::int64_t before = rows[std::size_t(finished)].originalBytes;
            rows[std::size_t(finished)].state =
                Done{before, before * 45 / 100, Outcome::flenned, {}};
            finished++;
        }
        while (next < photos && next - finished < workers)
            rows[std::size_t(next++)].state = Working{};
        if (finished == photos) {
            simulator.stop();
            model.debugReplace(rows, Batch::Phase::finished);
            QTimer::singleShot(500, &app, &QApplication::quit);
        } else {
            model.debugReplace(rows, Batch::Phase::running);
        }
    });
    simulator.start(tickMilliseconds);
    run.start();
    app.exec();

    const double seconds = run.nsecsElapsed() / 1e9;
    std::printf("photos %d, run %.1f s\n", photos, seconds);
    std::printf("scene repaints %d (%.1f a second)\n", app.scenePaints, app.scenePaints / seconds);
    std::printf("panel repaints %d (%.1f a second; the follower passes every %d ms)\n",
                app.panelPaints, app.panelPaints / seconds, ContentView::followMilliseconds);
    for (const auto &[longest, clock] :
         {std::pair(&app.processor, "processor"), std::pair(&app.wall, "wall")})
        std::printf("longest main-thread event for the window, %s time: %.2f ms (event type %s); "
                    "%d of %d events over 16 ms\n",
                    clock, longest->nanoseconds / 1e6, qPrintable(longest->event),
                    longest->overAFrame, longest->events);
    return 0;
}
