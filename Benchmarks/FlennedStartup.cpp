// Time from the launch of the app to its first frame: the moment the window has been exposed and
// drawn. The launching script passes its clock in FLENNED_LAUNCHED_NS (CLOCK_REALTIME), so the
// figure includes loading the program and its libraries.
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <ctime>

#include "Flenned/Shell/App.h"

namespace {

long long nowNanoseconds() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// Prints the time once the first expose has been handled (a widget window draws while handling
// it), then ends the app.
class FirstFrame : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        auto *window = qobject_cast<QWindow *>(watched);
        if (event->type() == QEvent::Expose && window && window->isExposed() && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, [] {
                const long long launched = qgetenv("FLENNED_LAUNCHED_NS").toLongLong();
                std::printf("%.1f\n", (nowNanoseconds() - launched) / 1e6);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

  private:
    bool seen_ = false;
};

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    FirstFrame firstFrame;
    return flenn::runApp(app, [&firstFrame](QWidget *window) {
        window->windowHandle()->installEventFilter(&firstFrame);
    });
}
