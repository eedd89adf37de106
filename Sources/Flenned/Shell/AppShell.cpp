/*
 * Owns the batch model, the window built over it, the file dialogs the model uses, and a settings
 * dialog made on first use. The Quit command, a refused window close and a caught signal all end
 * in quit(). With no run going, quit() emits quitNow at once. During a run it stops the model, and
 * a timer checks the phase every quitPollMilliseconds until the phase leaves running, then emits
 * quitNow.
 */
#include "Flenned/Shell/AppShell.h"
#include "Flenned/Model/BatchModel.h"
#include "Flenned/Model/WindowWords.h"
#include "Flenned/Shell/AutoRun.h"
#include "Flenned/Shell/MainWindow.h"
#include "Flenned/Style/DesktopLook.h"
#include "Flenned/Window/FileDialogs.h"
#include "Flenned/Window/SettingsDialog.h"

#include <QApplication>
#include <QMessageBox>

namespace flenn {

AppShell::AppShell()
    : look_(std::make_unique<DesktopLook>()), model_(std::make_unique<BatchModel>()) {
    // look_ and model_ are declared before window_, so they are built first; the window needs
    // both.
    window_ = std::make_unique<MainWindow>(
        model_.get(), look_.get(),
        MainWindow::Shell{
            .quit = [this] { quit(); },
            .mayClose = [this] { return model_->phase() != Batch::Phase::running; },
            .settings = [this] { showSettings(); },
            .about = [this] { showAbout(); },
        });
    dialogs_ = std::make_unique<FileDialogs>(window_.get());
    model_->setPanels(dialogs_.get());
    quitting_.setInterval(quitPollMilliseconds);
    connect(&quitting_, &QTimer::timeout, this, [this] {
        if (model_->phase() != Batch::Phase::running) {
            quitting_.stop();
            Q_EMIT quitNow();
        }
    });
}

// Members are destroyed in reverse order, so dialogs_ goes before model_; clearing the panels
// first leaves the model with no pointer to dialogs that no longer exist.
AppShell::~AppShell() {
    model_->setPanels(nullptr);
}

void AppShell::open(const OpenRequest &request) {
    window_->show();
    window_->raise();
    window_->activateWindow();
    if (request.files.empty())
        return;
    model_->flennInPlace(request.files, request.sender);
    // With FLENNED_AUTORUN set, each open also makes an AutoRun reporter, which the shell deletes
    // as its parent.
    if (AutoRun::requested())
        new AutoRun(model_.get(), stdout, this);
}

void AppShell::quit() {
    if (model_->phase() != Batch::Phase::running) {
        Q_EMIT quitNow();
        return;
    }
    // No question asked: the photos being compressed finish and are published, the others stay
    // as they are.
    model_->stop();
    quitting_.start();
}

void AppShell::showSettings() {
    // The QPointer turns null once the dialog is deleted, and a new one is then made; otherwise
    // the same dialog is brought forward.
    if (!settings_)
        settings_ = new SettingsDialog(model_.get(), window_.get());
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
}

void AppShell::showAbout() {
    // The idle window's detail line is the app's introduction.
    const QString introduction = detail(Moment{}, Words{});
    QMessageBox::about(window_.get(), Wording::aboutFlenned.toString(),
                       Wording::appName.toString() + u' ' + QApplication::applicationVersion() +
                           QStringLiteral("\n\n") + introduction);
}

} // namespace flenn
