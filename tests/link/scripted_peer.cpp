/*
 * Provides a fake link endpoint for tests, either a pseudo-terminal or a loopback TCP listener. A
 * background thread reads incoming bytes, decodes them into frames and records both. It then
 * answers each decoded frame with the steps returned by a caller-supplied script. Public methods
 * and the thread share the descriptors, the recorded data and the script under one mutex. The
 * destructor sets the stop flag and joins the thread before closing any descriptor.
 */
#include "tests/link/scripted_peer.h"

#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace tolvane::testing {

QByteArray frame_bytes(int cmd, int seq, int flags, const QByteArray &payload)
{
    Frame f;
    f.cmd = cmd;
    f.seq = seq;
    f.flags = flags;
    f.payload = payload;
    return f.encode();
}

// The reply reuses the request's cmd and seq so the receiver can match it to its request; only
// flags and payload are chosen by the caller.
QByteArray answer(const Frame &request, int flags, const QByteArray &payload)
{
    return frame_bytes(request.cmd, request.seq, flags, payload);
}

ScriptedPeer::ScriptedPeer(Kind kind) : _kind(kind)
{
    if (kind == Kind::Pty) {
        int master = -1, slave = -1;
        char name[256] = {};
        // If openpty fails, the constructor returns before starting the thread, so the peer stays
        // inert.
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        // Raw mode on the slave turns off echo, line editing and newline translation, so frame
        // bytes pass through unchanged.
        termios tio{};
        ::tcgetattr(slave, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
        _fd = master;
        _slave_fd = slave;
        _slave_path = QString::fromLocal8Bit(name);
    } else {
        _listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 asks the kernel for any free port; getsockname then reads the chosen one back for
        // _tcp_port.
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (_listen_fd < 0 || ::bind(_listen_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
            ::listen(_listen_fd, 1) != 0 ||
            ::getsockname(_listen_fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
            if (_listen_fd >= 0)
                ::close(_listen_fd);
            _listen_fd = -1;
            return;
        }
        _tcp_port = ntohs(addr.sin_port);
    }
    _thread = std::thread([this] { run(); });
}

ScriptedPeer::~ScriptedPeer()
{
    _stop = true;
    if (_thread.joinable())
        _thread.join();
    for (int fd : {_fd, _slave_fd, _listen_fd})
        if (fd >= 0)
            ::close(fd);
}

void ScriptedPeer::set_script(PeerScript script)
{
    std::lock_guard lock(_mutex);
    _script = std::move(script);
}

QByteArray ScriptedPeer::received() const
{
    std::lock_guard lock(_mutex);
    // Deep copies: nothing of the peer thread's data is shared out.
    return QByteArray(_received.constData(), _received.size());
}

QList<Frame> ScriptedPeer::requests() const
{
    std::lock_guard lock(_mutex);
    QList<Frame> out;
    for (const Frame &f : _requests)
        out.append(Frame{f.cmd, f.seq, f.flags, QByteArray(f.payload.constData(), f.payload.size())});
    return out;
}

int ScriptedPeer::request_count() const
{
    std::lock_guard lock(_mutex);
    return int(_requests.size());
}

void ScriptedPeer::send(const QByteArray &bytes)
{
    std::lock_guard lock(_mutex);
    write_all(bytes);
}

void ScriptedPeer::hang_up()
{
    std::lock_guard lock(_mutex);
    if (_fd >= 0) {
        if (_kind == Kind::Tcp)
            ::shutdown(_fd, SHUT_RDWR);
        ::close(_fd);
        // -2 marks a deliberate hang-up, unlike -1, which run treats as "no client accepted yet",
        // so the thread never accepts a new connection after this.
        _fd = -2; // closed on purpose
    }
    if (_listen_fd >= 0) {
        ::close(_listen_fd);
        _listen_fd = -1;
    }
}

// Called with _mutex held.
void ScriptedPeer::write_all(const QByteArray &bytes)
{
    qsizetype done = 0;
    // A negative _fd ends the loop quietly, so bytes sent before a TCP client connects or after a
    // hang-up are dropped.
    while (_fd >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // On EAGAIN or EINTR, waits up to 10 ms for room and retries; a zero return or any
            // other error abandons the remaining bytes.
            pollfd p{_fd, POLLOUT, 0};
            ::poll(&p, 1, 10);
        } else {
            return;
        }
    }
}

void ScriptedPeer::run()
{
    FrameDecoder decoder;
    while (!_stop) {
        int fd;
        {
            std::lock_guard lock(_mutex);
            fd = _fd;
            // The listener is polled with a zero timeout, so holding the mutex here never blocks
            // other methods while waiting for a client.
            if (fd == -1 && _listen_fd >= 0) {
                pollfd p{_listen_fd, POLLIN, 0};
                if (::poll(&p, 1, 0) > 0) {
                    _fd = ::accept4(_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
                    if (_fd >= 0) {
                        int one = 1;
                        ::setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    }
                    fd = _fd;
                }
            }
        }
        if (fd < 0) {
            QThread::msleep(2);
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        // The 20 ms timeout lets the loop recheck _stop regularly even when nothing arrives.
        if (::poll(&p, 1, 20) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) {
            QThread::msleep(2); // nobody on the other side yet (pty) or peer gone
            continue;
        }
        const QByteArray chunk(buf, n);
        // The decoder lives across reads, so a frame split over two chunks is returned once its
        // last bytes arrive.
        QList<Frame> frames = decoder.feed(chunk);
        PeerScript script;
        {
            std::lock_guard lock(_mutex);
            _received += chunk;
            _requests += frames;
            // The script is copied under the lock and called outside it, so step delays never hold
            // the mutex and set_script can swap scripts meanwhile.
            script = _script;
        }
        if (!script)
            continue;
        for (const Frame &request : frames) {
            for (const PeerStep &step : script(request)) {
                if (step.delay_ms > 0)
                    QThread::msleep(static_cast<unsigned long>(step.delay_ms));
                // Checking _stop after each delay bounds destructor waits to one step's delay.
                if (_stop)
                    return;
                std::lock_guard lock(_mutex);
                write_all(step.bytes);
                // A hangup step closes only the connection, leaving any listener open.
                if (step.hangup && _fd >= 0) {
                    if (_kind == Kind::Tcp)
                        ::shutdown(_fd, SHUT_RDWR);
                    ::close(_fd);
                    _fd = -2;
                }
            }
        }
    }
}

} // namespace tolvane::testing
