/*
 * Starts the app: gives it its names for Qt, runs the snapshot mode when asked, and otherwise
 * turns the command line into an open request. That request is handed to an app already running,
 * or else this process becomes that app. The shell, its single-instance server and the signal
 * handler are all connected before the window shows, and this launch's own request is opened last,
 * once the window is on screen.
 */
#include "Flenned/Shell/App.h"
#include "Flenned/Model/WindowWords.h"
#include "Flenned/Model/Words.h"
#include "Flenned/Shell/AppShell.h"
#include "Flenned/Shell/MainWindow.h"
#include "Flenned/Shell/QuitSignals.h"
#include "Flenned/Shell/Sender.h"
#include "Flenned/Snapshots/Snapshots.h"
#include "Flenned/Window/Accessibility.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace flenn {

namespace {

OpenRequest requestFromArguments(const QApplication &app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(detail(Moment{}, Words{}));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("photos"),
                                 QStringLiteral("JPEGs and folders to compress in place."),
                                 QStringLiteral("[PHOTO_OR_FOLDER...]"));
    parser.process(app);
    OpenRequest request;
    // Paths are made absolute because a running app that receives a forwarded request has its own
    // working folder.
    for (const QString &argument : parser.positionalArguments())
        request.files.push_back(QFileInfo(argument).absoluteFilePath().toStdString());
    // The process tree is searched for a sender only when there are photos to credit to one.
    if (!request.files.empty())
        request.sender = senderOfThisProcess();
    return request;
}

} // namespace

int runApp(QApplication &app, const std::function<void(QWidget *)> &shown) {
    QApplication::setApplicationName(Wording::appName.toString());
    QApplication::setOrganizationName(Wording::appName.toString());
    QApplication::setApplicationVersion(QStringLiteral(FLENNED_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("flenned"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/Icons/flenned-256.png")));
    installAccessibility();

    if (Snapshots::requested())
        return Snapshots::run();

    const OpenRequest request = requestFromArguments(app);
    if (SingleInstance::forward(request))
        return 0; // the running app has it
    SingleInstance instance;
    // When the socket cannot be had, this app still works; later launches start apps of their own.
    instance.listen();

    AppShell shell;
    // With &shell as the context object, this connection ends when the shell is destroyed, even
    // though the instance outlives it.
    QObject::connect(&instance, &SingleInstance::requested, &shell,
                     [&shell](const OpenRequest &received) { shell.open(received); });
    // Queued, so the quit is delivered by the event loop after the handler that emitted quitNow
    // has returned.
    QObject::connect(&shell, &AppShell::quitNow, &app, &QApplication::quit, Qt::QueuedConnection);
    QuitSignals signals_([&shell] { shell.quit(); });
    shell.window()->restoreSize();
    shell.window()->show();
    if (shown)
        shown(shell.window());
    if (!request.files.empty())
        shell.open(request);
    return app.exec();
}

} // namespace flenn
