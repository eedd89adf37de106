#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

#include "Flenned/Shell/SingleInstance.h"

namespace flenn {

class BatchModel;
class DesktopLook;
class FileDialogs;
class MainWindow;
class SettingsDialog;

// What the desktop starts and talks to: the one batch model, its window and menus, the photos
// other applications send, and quitting safely during a run.
class AppShell : public QObject {
    Q_OBJECT

  public:
    static constexpr int quitPollMilliseconds = 100;

    AppShell();
    ~AppShell() override;

    BatchModel *model() const { return model_.get(); }
    MainWindow *window() const { return window_.get(); }

    // Photos sent by another application: replaced where they are. An empty request only
    // brings the window forward.
    void open(const OpenRequest &request);

    // Quits now, or during a run stops it and quits once its photos in flight are published.
    void quit();

  Q_SIGNALS:
    // The moment to end the app has come.
    void quitNow();

  private:
    void showSettings();
    void showAbout();

    std::unique_ptr<DesktopLook> look_;
    std::unique_ptr<BatchModel> model_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<FileDialogs> dialogs_;
    QPointer<SettingsDialog> settings_;
    QTimer quitting_;
};

} // namespace flenn
