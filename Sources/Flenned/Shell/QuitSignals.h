#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <functional>

namespace flenn {

// Turns SIGTERM, SIGINT and SIGHUP into a call on the main thread, so that a logout or a kill
// quits the way the Quit command does: photos in flight are finished and published first.
class QuitSignals : public QObject {
    Q_OBJECT

  public:
    QuitSignals(std::function<void()> quit, QObject *parent = nullptr);
    ~QuitSignals() override;

  private:
    std::function<void()> quit_;
    QSocketNotifier *notifier_ = nullptr;
};

} // namespace flenn
