#pragma once

// One running Tolvane per user session: the first instance listens on a
// local socket; a later start connects, asks it to come to the front with
// "raise" and ends. On Linux the socket lives in the user's own runtime
// folder, where no other account can take its name first.

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace tolvane {

inline const QString SINGLE_INSTANCE_KEY = QStringLiteral("Tolvane.singleinstance.v1");
inline constexpr int SINGLE_INSTANCE_WAIT_MS = 300;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Result {
        Holder,          // this instance holds the lock
        AnotherAnswered, // another instance runs and was asked to raise itself
        NoLock,          // the server could not listen; run without the lock
    };

    explicit SingleInstance(const QString &key = SINGLE_INSTANCE_KEY, QObject *parent = nullptr);

    Result acquire();
    // The name the lock listens on for a key: on Linux a path in the
    // per-user runtime folder (QStandardPaths::RuntimeLocation), or the key
    // itself, which Qt places in the temporary folder, when there is none.
    static QString socket_name(const QString &key);
    QLocalServer *server() const { return _server; }

signals:
    // A new connection arrived at the holder (its content is not examined).
    void raiseRequested();

private:
    void _on_new_connection();

    QString _key;
    QLocalServer *_server = nullptr;
};

} // namespace tolvane
