#pragma once

// The device side of a link test: a raw pseudo-terminal master or an accepted
// TCP connection, served by a thread of its own with plain POSIX calls. Each
// request frame it decodes is handed to a script, which returns the steps to
// perform: wait, write bytes, or hang up. Not a device model: tests script
// exactly the answers (right, wrong, stale, corrupt, chunked, silent) they
// need.

#include "core/protocol.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tolvane::testing {

struct PeerStep {
    int delay_ms = 0;    // wait before this step
    QByteArray bytes;    // written after the wait (may be empty)
    bool hangup = false; // close the peer's end after writing
};

using PeerScript = std::function<QList<PeerStep>(const Frame &request)>;

// Helpers for scripts.
QByteArray answer(const Frame &request, int flags = FLAG_RESPONSE, const QByteArray &payload = {});
QByteArray frame_bytes(int cmd, int seq, int flags, const QByteArray &payload = {});

class ScriptedPeer {
public:
    enum class Kind { Pty, Tcp };

    // Pty: `address` becomes the slave path for QSerialPort. Tcp: listens on
    // 127.0.0.1 port 0 and `address` becomes the port number.
    explicit ScriptedPeer(Kind kind);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer &) = delete;
    ScriptedPeer &operator=(const ScriptedPeer &) = delete;

    bool ok() const { return _fd >= 0 || _listen_fd >= 0; }
    Kind kind() const { return _kind; }
    QString slave_path() const { return _slave_path; }
    int tcp_port() const { return _tcp_port; }

    void set_script(PeerScript script);
    // Writes bytes from the test thread (unsolicited output).
    void send(const QByteArray &bytes);
    // Closes the peer's end now.
    void hang_up();

    // Everything received so far, and the requests decoded from it.
    QByteArray received() const;
    QList<Frame> requests() const;
    int request_count() const;

private:
    void run();
    void write_all(const QByteArray &bytes);

    Kind _kind;
    int _fd = -1;       // pty master or accepted socket
    int _slave_fd = -1; // kept open so the slave never hangs up by itself
    int _listen_fd = -1;
    int _tcp_port = 0;
    QString _slave_path;
    mutable std::mutex _mutex;
    PeerScript _script;
    QByteArray _received;
    QList<Frame> _requests;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

} // namespace tolvane::testing
