#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <filesystem>
#include <optional>
#include <vector>

namespace flenn {

// Photos another application asked the app to open, and who asked.
struct OpenRequest {
    std::vector<std::filesystem::path> files; // absolute; empty: just bring the window forward
    std::optional<QString> sender;
};

// One app per user: a second launch hands its open request to the running app over a local
// socket and ends, and the running app takes it as if it had been opened itself.
class SingleInstance : public QObject {
    Q_OBJECT

  public:
    // The socket's path: in the user's runtime folder, else in the temporary folder.
    static QString socketPath();

    // Hands the request to a running app; false when none took it.
    static bool forward(const OpenRequest &request);

    explicit SingleInstance(QObject *parent = nullptr);

    // Becomes the running app. False when the socket cannot be made (another app just did).
    bool listen();

  Q_SIGNALS:
    void requested(const OpenRequest &request);

  private:
    void receive(QLocalSocket *socket);

    QLocalServer server_;
};

} // namespace flenn
