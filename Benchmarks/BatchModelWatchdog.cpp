// A batch of 500 photos through the desktop app's model, driven as the window drives it: every
// change of the rows redraws the counters and sentences and asks for every row's thumbnail.
// A watchdog times every call the main thread's event loop makes (the longest one is how long
// the window could not answer) and a 1 ms heartbeat timer records the longest gap between its
// ticks. Memory is the process's resident size before the model exists and once the batch has
// finished with all thumbnails decoded.
//
//   build/bin/BatchModelWatchdog [PHOTOS] [FOLDER_OF_JPEGS]
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "Flenned/Model/BatchModel.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Times each outermost event delivery on the main thread.
class WatchedApplication : public QGuiApplication {
  public:
    using QGuiApplication::QGuiApplication;

    bool notify(QObject *receiver, QEvent *event) override {
        if (depth_++ > 0) {
            const bool handled = QGuiApplication::notify(receiver, event);
            depth_--;
            return handled;
        }
        const Clock::time_point start = Clock::now();
        const double cpuStart = threadCPUms();
        const bool handled = QGuiApplication::notify(receiver, event);
        depth_--;
        record(Clock::now() - start, threadCPUms() - cpuStart);
        return handled;
    }

    // Wall time includes the time the scheduler gave the processor to other programs; the
    // thread's own processor time is the work the call did.
    void record(Clock::duration took, double cpuMs) {
        const double ms = std::chrono::duration<double, std::milli>(took).count();
        calls++;
        worst = std::max(worst, ms);
        worstCPU = std::max(worstCPU, cpuMs);
        over16 += ms > 16;
        cpuOver16 += cpuMs > 16;
    }

    static double threadCPUms() {
        timespec now;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }

    long calls = 0, over16 = 0, cpuOver16 = 0;
    double worst = 0, worstCPU = 0;

  private:
    int depth_ = 0;
};

long residentKiB(const char *field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    WatchedApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 500;
    const fs::path source = argc > 2 ? fs::path(argv[2]) : fs::path(FLENN_DEV_PHOTOS);

    // The developer photos under 1 MB, copied round-robin into one folder.
    std::vector<fs::path> photos;
    for (const auto &entry : fs::directory_iterator(source))
        if (entry.path().extension() == ".jpg" && entry.file_size() < 1'000'000)
            photos.push_back(entry.path());
    std::sort(photos.begin(), photos.end());
    if (photos.empty()) {
        std::fprintf(stderr, "No photos in %s\n", source.c_str());
        return 1;
    }
    QTemporaryDir scratch;
    const fs::path folder = scratch.path().toStdString() + "/Photos";
    fs::create_directories(folder);
    std::int64_t bytes = 0;
    for (int i = 0; i < count; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.jpg", i + 1);
        fs::copy_file(photos[std::size_t(i) % photos.size()], folder / name);
        bytes += std::int64_t(fs::file_size(folder / name));
    }

    malloc_trim(0);
    const long before = residentKiB("VmRSS:");
    auto model = std::make_unique<flenn::BatchModel>(scratch.path().toStdString() + "/Out");
    flenn::BatchModel &batch = *model;

    // What the window does on every change: counters and sentences, the thumbnails of the eight
    // photos on the stone scene, and of each list row once, when it first appears.
    std::size_t redraws = 0, requested = 0;
    QObject::connect(&batch, &flenn::BatchModel::itemsChanged, &batch, [&] {
        redraws++;
        const flenn::Press press = batch.press();
        const flenn::Words words = batch.words(press);
        (void)flenn::headline(batch.moment(false), words);
        (void)flenn::detail(batch.moment(false), words);
        const std::vector<flenn::Item> &items = batch.items();
        std::vector<fs::path> scene;
        for (std::size_t i = 0; i < std::min<std::size_t>(8, items.size()); i++)
            scene.push_back(items[i].job.source);
        batch.thumbnails()->request(scene, press.photos);
        for (; requested < items.size(); requested++)
            batch.thumbnails()->request({items[requested].job.source}, int(items.size()));
    });

    Clock::time_point lastTick = Clock::now();
    double worstGap = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        worstGap =
            std::max(worstGap, std::chrono::duration<double, std::milli>(now - lastTick).count());
        lastTick = now;
    });
    heartbeat.start(1);

    const Clock::time_point started = Clock::now();
    QTimer::singleShot(0, [&] {
        const Clock::time_point start = Clock::now();
        const double cpuStart = WatchedApplication::threadCPUms();
        batch.add({folder});
        app.record(Clock::now() - start, WatchedApplication::threadCPUms() - cpuStart);
    });
    // Done when the batch has finished and no thumbnail is on its way.
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (batch.phase() != flenn::Batch::Phase::finished || batch.isRebuilding())
            return;
        for (const flenn::Item &item : batch.items())
            if (batch.thumbnails()->isPending(item.job.source))
                return;
        app.quit();
    });
    check.start(20);
    app.exec();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

    malloc_trim(0);
    const long after = residentKiB("VmRSS:"), peak = residentKiB("VmHWM:");
    const flenn::Press press = batch.press();
    std::printf("%d photos (%.1f MB), %d done, %d failed, %.1f s, %zu row updates\n", count,
                double(bytes) / 1e6, batch.completed(), press.failed, seconds, redraws);
    std::printf("main thread: %ld calls; worst %.2f ms of processor time (%ld over 16 ms), "
                "%.2f ms of wall time (%ld over 16 ms); worst heartbeat gap %.2f ms\n",
                app.calls, app.worstCPU, app.cpuOver16, app.worst, app.over16, worstGap);
    std::printf("load average when it ended: %s", [] {
        static char text[64] = "";
        if (FILE *load = std::fopen("/proc/loadavg", "r")) {
            if (!std::fgets(text, sizeof text, load))
                text[0] = 0;
            std::fclose(load);
        }
        return text;
    }());
    std::printf("memory: resident %.1f MB before, %.1f MB after (+%.1f MB), peak %.1f MB while "
                "compressing; thumbnails %.1f MB cached of %.0f MB allowed, %d arrivals\n",
                double(before) / 1024, double(after) / 1024, double(after - before) / 1024,
                double(peak) / 1024, double(batch.thumbnails()->cachedBytes()) / (1 << 20),
                double(flenn::Thumbnails::cacheLimit) / (1 << 20), batch.thumbnails()->arrivals());
    model.reset();
    return 0;
}
