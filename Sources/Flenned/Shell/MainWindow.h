#pragma once

#include <QMainWindow>

#include <functional>

namespace flenn {

class BatchCommands;
class BatchModel;
class ContentView;
class DesktopLook;

// The app's one window: the content view under the menu bar, in the desktop's appearance.
class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    struct Shell {
        std::function<void()> quit;     // quits, waiting for a run's photos in flight
        std::function<bool()> mayClose; // false while a run must end first
        std::function<void()> settings;
        std::function<void()> about;
    };

    MainWindow(BatchModel *model, DesktopLook *look, Shell shell);

    ContentView *content() const { return content_; }
    BatchCommands *commands() const { return commands_; }

    // Sized so that the content has its default size, or as the window was last left.
    void restoreSize();

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    void applyLook();

    ContentView *content_;
    BatchCommands *commands_;
    DesktopLook *look_;
    Shell shell_;
};

} // namespace flenn
