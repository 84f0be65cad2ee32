/*
 * Gives the tests a RawClient that owns one nonblocking descriptor, either a raw-mode
 * pseudo-terminal or a loopback TCP socket with Nagle turned off, and speaks the frame protocol
 * over it directly. Requests go out through send, which numbers them with an 8-bit sequence and
 * writes the whole encoded Frame. Incoming bytes are read in next, fed to a FrameDecoder, and
 * queued as whole frames until taken. answer builds on next by dropping or collecting frames until
 * the response with the wanted sequence arrives. Opening again or closing resets the decoder and
 * the queue.
 */
#pragma once

// A bare byte-level host for the simulator tests: opens a simulated
// device's pseudo-terminal or TCP port with plain system calls (no link, no
// transport of the application), sends request frames and collects answer
// frames.

#include "core/protocol.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace tolvane::testing {

class RawClient {
public:
    ~RawClient() { close(); }

    bool open_pty(const QString &path)
    {
        close();
        // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal;
        // O_NONBLOCK lets reads return at once, so the waiting is done by poll in next.
        _fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (_fd < 0)
            return false;
        termios tio{};
        if (tcgetattr(_fd, &tio) == 0) {
            // cfmakeraw turns off echo, line editing and character translation so frame bytes pass
            // unchanged; if tcgetattr fails the settings are left alone and the open still counts
            // as a success.
            cfmakeraw(&tio);
            tcsetattr(_fd, TCSANOW, &tio);
        }
        return true;
    }

    bool open_tcp(quint16 port)
    {
        close();
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            close();
            return false;
        }
        const int one = 1;
        setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The descriptor is made nonblocking only after connect, so connect itself waits until the
        // connection is made or refused.
        fcntl(_fd, F_SETFL, fcntl(_fd, F_GETFL) | O_NONBLOCK);
        return true;
    }

    void close()
    {
        if (_fd >= 0)
            ::close(_fd);
        _fd = -1;
        // Partial frame bytes and queued frames from the previous line are discarded so they
        // cannot join data from a new connection.
        _decoder.reset();
        _pending.clear();
    }

    bool is_open() const { return _fd >= 0; }

    int send(int cmd, const QByteArray &payload = {})
    {
        // The sequence wraps at 8 bits and starts from 0, so the first request carries 1 and the
        // one after 255 carries 0.
        _seq = (_seq + 1) & 0xFF;
        send_raw(Frame{cmd, _seq, 0, payload}.encode());
        return _seq;
    }
    int send(Cmd cmd, const QByteArray &payload = {}) { return send(cmd_code(cmd), payload); }

    void send_raw(const QByteArray &bytes)
    {
        qsizetype off = 0;
        // A nonblocking write may take only part of the bytes. A zero-byte write, EAGAIN or EINTR
        // waits 1 ms and retries; any other error gives up and leaves the rest unsent.
        while (off < bytes.size()) {
            const ssize_t w = ::write(_fd, bytes.constData() + off, static_cast<size_t>(bytes.size() - off));
            if (w > 0)
                off += w;
            else if (w < 0 && errno != EAGAIN && errno != EINTR)
                return;
            else
                ::usleep(1000);
        }
    }

    // The next frame, or nullopt when none arrives within timeout_ms or the
    // line is gone (hung_up() tells).
    std::optional<Frame> next(int timeout_ms = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (_pending.isEmpty()) {
            // The remaining time is recomputed on each pass, so several short reads together still
            // stay within timeout_ms.
            const qint64 left = timeout_ms - t.elapsed();
            if (left <= 0 || _fd < 0)
                return std::nullopt;
            pollfd p{_fd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left));
            char buf[4096];
            const ssize_t got = ::read(_fd, buf, sizeof buf);
            if (got > 0) {
                // One read can complete zero, one or several frames; all of them are queued in
                // arrival order.
                _pending.append(_decoder.feed(QByteArrayView(buf, got)));
            } else if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                _hung_up = true;
                return std::nullopt;
            }
        }
        return _pending.takeFirst();
    }

    // The answer to request seq (other frames are kept in `skipped`).
    std::optional<Frame> answer(int seq, int timeout_ms = 5000, QList<Frame> *skipped = nullptr)
    {
        while (auto f = next(timeout_ms)) {
            // Both checks are needed: a frame with the same seq that is not a response is passed
            // over.
            if (f->seq == seq && f->is_response())
                return f;
            // Each call to next gets the full timeout_ms again, so the total wait can be longer
            // than timeout_ms. Without skipped, frames that do not match are lost.
            if (skipped)
                skipped->append(*f);
        }
        return std::nullopt;
    }

    bool hung_up() const { return _hung_up; }

private:
    int _fd = -1;
    int _seq = 0;
    bool _hung_up = false;
    FrameDecoder _decoder;
    QList<Frame> _pending;
};

} // namespace tolvane::testing
