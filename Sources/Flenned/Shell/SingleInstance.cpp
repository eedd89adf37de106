/*
 * Lets one app per user receive the open requests of later launches over a local socket. forward()
 * connects and writes the encoded request as one length-prefixed QByteArray. It waits up to 3
 * seconds at each step for a one-byte answer, which is 'y' when the running app decoded the
 * request. The server reads each connection in a QDataStream transaction until the message is
 * whole, then answers, disconnects and emits requested.
 */
#include "Flenned/Shell/SingleInstance.h"

#include <QDataStream>
#include <QDir>
#include <QLocalSocket>

#include <unistd.h>

namespace flenn {

namespace {

constexpr quint32 greeting = 0x464c4e31; // "FLN1": the version of what follows
constexpr int patience = 3000;           // milliseconds for a running app to answer
constexpr char taken = 'y';

// Whether there is a sender goes as its own flag, so a request with no sender stays distinct from
// one naming an empty string.
QByteArray encode(const OpenRequest &request) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    QStringList files;
    for (const std::filesystem::path &file : request.files)
        files << QString::fromStdString(file.string());
    out << greeting << request.sender.has_value() << request.sender.value_or(QString()) << files;
    return bytes;
}

std::optional<OpenRequest> decode(const QByteArray &bytes) {
    QDataStream in(bytes);
    quint32 version = 0;
    bool named = false;
    QString sender;
    QStringList files;
    in >> version >> named >> sender >> files;
    // A truncated or malformed message leaves the stream's status other than Ok, and another
    // greeting means another format; both are refused.
    if (in.status() != QDataStream::Ok || version != greeting)
        return std::nullopt;
    OpenRequest request;
    if (named)
        request.sender = sender;
    for (const QString &file : files)
        request.files.push_back(file.toStdString());
    return request;
}

} // namespace

QString SingleInstance::socketPath() {
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The user id in the fallback name gives each user of a shared temporary folder a socket of
    // their own.
    if (folder.isEmpty() || !QDir(folder).exists())
        return QDir::tempPath() + QStringLiteral("/flenned-%1.socket").arg(getuid());
    return folder + QStringLiteral("/flenned.socket");
}

bool SingleInstance::forward(const OpenRequest &request) {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(patience))
        return false;
    // Length first, so the running app knows when the request is whole.
    QDataStream out(&socket);
    out << encode(request);
    if (!socket.waitForBytesWritten(patience))
        return false;
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(patience))
            return false;
    return socket.read(1) == QByteArray(1, taken);
}

SingleInstance::SingleInstance(QObject *parent) : QObject(parent) {
    // UserAccessOption limits connections to the user who made the socket.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { receive(socket); });
        }
    });
}

bool SingleInstance::listen() {
    const QString path = socketPath();
    if (server_.listen(path))
        return true;
    // A socket left by an app that crashed answers no one: take its place. One that answers
    // belongs to an app that started just now.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(200))
        return false;
    // The leftover file is removed and listening retried only when nothing answered within 200 ms.
    QLocalServer::removeServer(path);
    return server_.listen(path);
}

void SingleInstance::receive(QLocalSocket *socket) {
    QDataStream in(socket);
    in.startTransaction();
    QByteArray message;
    in >> message;
    if (!in.commitTransaction())
        return; // more to come
    const std::optional<OpenRequest> request = decode(message);
    // The answer is written and flushed before requested is emitted, so the sending launch gets
    // its reply before the request is handled.
    socket->write(QByteArray(1, request ? taken : 'n'));
    socket->flush();
    socket->disconnectFromServer();
    if (request)
        Q_EMIT requested(*request);
}

} // namespace flenn
