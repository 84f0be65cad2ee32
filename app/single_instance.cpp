#include "single_instance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace tolvane {

SingleInstance::SingleInstance(const QString &key, QObject *parent) : QObject(parent), _key(key) {}

QString SingleInstance::socket_name(const QString &key)
{
#ifdef Q_OS_LINUX
    // The shared temporary folder lets another local user take the name
    // first; the runtime folder is the user's own.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return QDir(runtime).filePath(key);
#endif
    // Qt places a bare name in the temporary folder (a named pipe on Windows).
    return key;
}

SingleInstance::Result SingleInstance::acquire()
{
    const QString name = socket_name(_key);
    {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(SINGLE_INSTANCE_WAIT_MS)) {
            socket.write("raise");
            socket.waitForBytesWritten(SINGLE_INSTANCE_WAIT_MS);
            socket.disconnectFromServer();
            return Result::AnotherAnswered;
        }
    }
    // Nobody answered: whatever carries the name was left by an instance
    // that crashed.
    QLocalServer::removeServer(name);
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) {
        delete server;
        return Result::NoLock;
    }
    _server = server;
    connect(_server, &QLocalServer::newConnection, this, &SingleInstance::_on_new_connection);
    return Result::Holder;
}

void SingleInstance::_on_new_connection()
{
    while (QLocalSocket *socket = _server->nextPendingConnection()) {
        // Whatever the peer sends is read and dropped.
        connect(socket, &QLocalSocket::readyRead, socket, [socket] { socket->readAll(); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        emit raiseRequested();
    }
}

} // namespace tolvane
