/*
 * Puts the content view under a menu bar whose commands BatchCommands builds, and follows the
 * desktop's look when one is given. The window's geometry is kept in QSettings. It is saved only
 * when a close is accepted, and restoreSize reads it back.
 */
#include "Flenned/Shell/MainWindow.h"
#include "Flenned/Model/BatchModel.h"
#include "Flenned/Model/WindowWords.h"
#include "Flenned/Shell/BatchCommands.h"
#include "Flenned/Style/DesktopLook.h"
#include "Flenned/Style/WidgetPalette.h"
#include "Flenned/Window/ContentView.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QSettings>

namespace flenn {

namespace {

constexpr QSize defaultContent{760, 560};
constexpr char geometryKey[] = "windowGeometry";

QSettings settings() {
    return QSettings(QStringLiteral("Flenned"), QStringLiteral("Flenned"));
}

} // namespace

MainWindow::MainWindow(BatchModel *model, DesktopLook *look, Shell shell)
    : content_(new ContentView(model, this)), look_(look), shell_(std::move(shell)) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(Wording::appName.toString());
    setCentralWidget(content_);
    commands_ =
        new BatchCommands(model, menuBar(), {shell_.quit, shell_.settings, shell_.about}, this);
    if (look_)
        connect(look_, &DesktopLook::changed, this, &MainWindow::applyLook);
    applyLook();
}

void MainWindow::applyLook() {
    // With no look the window stays light and motion is not reduced.
    const Appearance appearance = look_ ? look_->appearance() : Appearance::light;
    setPalette(widgetPalette(appearance));
    content_->setAppearance(appearance);
    content_->setReduceMotion(look_ && look_->reduceMotion());
}

void MainWindow::restoreSize() {
    // On a first run the stored value is empty and restoreGeometry fails; the window then gets
    // 760×560 of content plus the menu bar, for example 590 high with a 30-pixel bar.
    if (restoreGeometry(settings().value(geometryKey).toByteArray()))
        return;
    resize(defaultContent + QSize(0, menuBar()->sizeHint().height()));
}

void MainWindow::closeEvent(QCloseEvent *event) {
    // During a run the close is refused and turned into a quit, so the window stays until quitNow
    // ends the app.
    if (!shell_.mayClose()) {
        event->ignore();
        shell_.quit();
        return;
    }
    settings().setValue(geometryKey, saveGeometry());
    event->accept();
}

} // namespace flenn
