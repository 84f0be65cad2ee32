#include "single_instance.h"

#include <QLocalSocket>

namespace tolvane {

SingleInstance::SingleInstance(const QString &key, QObject *parent) : QObject(parent), _key(key) {}

SingleInstance::Result SingleInstance::acquire()
{
    {
        QLocalSocket socket;
        socket.connectToServer(_key);
        if (socket.waitForConnected(SINGLE_INSTANCE_WAIT_MS)) {
            socket.write("raise");
            socket.waitForBytesWritten(SINGLE_INSTANCE_WAIT_MS);
            socket.disconnectFromServer();
            return Result::AnotherAnswered;
        }
    }
    // Nobody answered: whatever carries the name was left by an instance
    // that crashed.
    QLocalServer::removeServer(_key);
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(_key)) {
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
