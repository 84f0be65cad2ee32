/*
 * Serves one SimulatedDevice over a pseudo-terminal or a TCP socket from a background thread,
 * moving bytes both ways between the carrier and the device. The constructor opens the port, then
 * starts run(). run() takes actions from the device under _mx and carries them out: it writes
 * their bytes, optionally paced to the line rate, waits out pauses, and on a Close action tears
 * the port down and reopens it after a delay. It then ppolls the wake pipe, the data descriptor
 * and any listening socket, and feeds received bytes back to the device. Each open_port() bumps
 * _generation, sets _up and notifies waiters in wait_until_up(). stop() sets _stop and writes to
 * the wake pipe so ppoll returns, joins the thread, and only then closes the descriptors.
 */
#include "sim/sim_server.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace tolvane {

namespace {

using Clock = std::chrono::steady_clock;

// Every deadline in run() is an absolute value on this monotonic clock, so wall-clock changes
// cannot shift pacing or reopen times.
qint64 now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Reads errno, so it must be built right after the failing call and before any other call that can
// change errno.
std::runtime_error sys_error(const QString &what)
{
    return std::runtime_error(
        QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno))).toStdString());
}

// Besides non-blocking mode, this marks the descriptor close-on-exec so it does not leak into
// child processes.
void set_nonblocking(int fd)
{
    const int fl = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, fl | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Takes the descriptor by reference and resets it to -1, so stop() and close_port() can both run
// on the same fields without closing a number twice.
void close_fd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Points `link` at `target`, replacing only an earlier symbolic link.
void make_link(const QString &link, const QString &target)
{
    const QByteArray l = QFile::encodeName(link);
    struct stat st {};
    // A missing path or an existing symbolic link goes ahead; anything else at that path aborts
    // before it is touched.
    if (lstat(l.constData(), &st) == 0) {
        if (!S_ISLNK(st.st_mode))
            throw std::runtime_error(QStringLiteral("%1 exists and is not a symbolic link; not replacing it")
                                         .arg(link)
                                         .toStdString());
    }
    // The link is first made under a per-process temporary name, then renamed over the final path,
    // so a host never sees the path missing or half-made during a replace.
    const QByteArray tmp = l + ".tmp" + QByteArray::number(getpid());
    ::unlink(tmp.constData());
    if (::symlink(QFile::encodeName(target).constData(), tmp.constData()) != 0)
        throw sys_error(QStringLiteral("symlink %1").arg(link));
    // On failure the temporary link is removed so no stray file stays next to the link path.
    if (::rename(tmp.constData(), l.constData()) != 0) {
        ::unlink(tmp.constData());
        throw sys_error(QStringLiteral("rename %1").arg(link));
    }
}

// Removes the path only while it is still a symbolic link, so a regular file someone put there in
// the meantime survives; an empty path means no link was configured.
void remove_link(const QString &link)
{
    if (link.isEmpty())
        return;
    const QByteArray l = QFile::encodeName(link);
    struct stat st {};
    if (lstat(l.constData(), &st) == 0 && S_ISLNK(st.st_mode))
        ::unlink(l.constData());
}

} // namespace

// The wake pipe comes first so stop() can always interrupt the thread, and _link is chosen before
// open_port() because open_port() creates the link.
SimServer::SimServer(const SimDeviceConfig &config, const SimServeOptions &options)
    : _opts(options), _device(std::make_unique<SimulatedDevice>(config))
{
    if (::pipe(_wake_pipe) != 0)
        throw sys_error(QStringLiteral("pipe"));
    set_nonblocking(_wake_pipe[0]);
    set_nonblocking(_wake_pipe[1]);
    if (_opts.carrier == SimServeOptions::Carrier::Pty) {
        // An explicit link_path is made absolute so the link keeps working if the working
        // directory changes later.
        if (!_opts.link_path.isEmpty()) {
            _link = QFileInfo(_opts.link_path).absoluteFilePath();
        } else if (_opts.temp_link) {
            QByteArray tmpl = QFile::encodeName(QDir::tempPath() + QStringLiteral("/tolvane-sim-XXXXXX"));
            if (!::mkdtemp(tmpl.data()))
                throw sys_error(QStringLiteral("mkdtemp"));
            _temp_dir = QFile::decodeName(tmpl);
            // A name of its own: serial-port lock files are named after it.
            static std::atomic<int> counter{0};
            const QString model =
                config.model == DeviceModel::HALVEK ? QStringLiteral("halvek") : QStringLiteral("gantrel");
            // The counter is shared by all servers in the process, so with pid 4321 the first
            // Halvek gets "<tmp>/halvek-4321-1" and the next server a "-2" name.
            _link = QStringLiteral("%1/%2-%3-%4").arg(_temp_dir, model).arg(getpid()).arg(++counter);
        }
    }
    try {
        open_port();
    } catch (...) {
        // A throwing constructor gets no destructor call, so everything set up so far is undone
        // here before rethrowing.
        close_port();
        close_fd(_wake_pipe[0]);
        close_fd(_wake_pipe[1]);
        if (!_temp_dir.isEmpty())
            ::rmdir(QFile::encodeName(_temp_dir).constData());
        throw;
    }
    // The thread starts only after the port is open, so run() never sees an unopened carrier on
    // its first pass.
    _thread = std::thread([this] { run(); });
}

SimServer::~SimServer()
{
    stop();
}

// link_path stays empty and temp_link keeps its default, so the terminal gets a private temporary
// link.
std::unique_ptr<SimServer> SimServer::start_pty(const SimDeviceConfig &config, bool paced)
{
    SimServeOptions o;
    o.carrier = SimServeOptions::Carrier::Pty;
    o.paced = paced;
    return std::make_unique<SimServer>(config, o);
}

std::unique_ptr<SimServer> SimServer::start_tcp(const SimDeviceConfig &config, bool paced)
{
    SimServeOptions o;
    o.carrier = SimServeOptions::Carrier::Tcp;
    // Port 0 lets the kernel pick a free port; open_port() stores it in _bound_port, and
    // tcp_port() returns it.
    o.tcp_port = 0;
    o.paced = paced;
    return std::make_unique<SimServer>(config, o);
}

// joinable() guards the join, so a second stop() only repeats the harmless closes. close_port()
// removes the link before rmdir, which succeeds only on an empty folder.
void SimServer::stop()
{
    if (_thread.joinable()) {
        _stop = true;
        wake();
        _thread.join();
    }
    close_port();
    close_fd(_wake_pipe[0]);
    close_fd(_wake_pipe[1]);
    if (!_temp_dir.isEmpty()) {
        ::rmdir(QFile::encodeName(_temp_dir).constData());
        _temp_dir.clear();
    }
}

void SimServer::wake()
{
    if (_wake_pipe[1] >= 0) {
        // One byte is enough to end ppoll. The write end is non-blocking, so a full pipe cannot
        // stall the caller, and a full pipe already means a wake-up is pending.
        const char c = 1;
        [[maybe_unused]] auto r = ::write(_wake_pipe[1], &c, 1);
    }
}

QString SimServer::port_path() const
{
    std::lock_guard<std::mutex> lock(_mx);
    if (_opts.carrier == SimServeOptions::Carrier::Tcp)
        return QStringLiteral("%1:%2").arg(_opts.tcp_host).arg(_bound_port);
    return _link.isEmpty() ? _pty_path : _link;
}

QString SimServer::pty_path() const
{
    std::lock_guard<std::mutex> lock(_mx);
    return _pty_path;
}

quint16 SimServer::tcp_port() const
{
    std::lock_guard<std::mutex> lock(_mx);
    return _bound_port;
}

void SimServer::set_faults(const SimFaults &faults)
{
    std::lock_guard<std::mutex> lock(_mx);
    _device->set_faults(faults);
}

void SimServer::update_faults(const std::function<void(SimFaults &)> &change)
{
    // The read, change and write happen under one lock, so two concurrent updates cannot lose each
    // other's changes.
    std::lock_guard<std::mutex> lock(_mx);
    SimFaults f = _device->faults();
    change(f);
    _device->set_faults(f);
}

SimFaults SimServer::faults() const
{
    std::lock_guard<std::mutex> lock(_mx);
    return _device->faults();
}

int SimServer::generation() const
{
    std::lock_guard<std::mutex> lock(_mx);
    return _generation;
}

bool SimServer::wait_until_up(int generation, int timeout_ms) const
{
    std::unique_lock<std::mutex> lock(_mx);
    // The predicate is rechecked on every wake-up. After start the generation is 1; waiting for 2
    // returns only once the port has been reopened after a Close.
    return _cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                        [&] { return _generation >= generation && _up.load(); });
}

// Runs in the constructor and again on the server thread after each Close, and publishes the new
// descriptors under _mx.
void SimServer::open_port()
{
    if (_opts.carrier == SimServeOptions::Carrier::Pty) {
        int m = -1, s = -1;
        char name[256] = {};
        if (::openpty(&m, &s, name, nullptr, nullptr) != 0)
            throw sys_error(QStringLiteral("openpty"));
        termios tio{};
        // Raw mode and the 921600 speed are set on the slave side. If the attributes cannot be
        // read, the terminal is used as it is.
        if (tcgetattr(s, &tio) == 0) {
            cfmakeraw(&tio);
            cfsetispeed(&tio, B921600);
            cfsetospeed(&tio, B921600);
            tcsetattr(s, TCSANOW, &tio);
        }
        set_nonblocking(m);
        fcntl(s, F_SETFD, FD_CLOEXEC);
        // The slave stays open here too: the terminal then never reports a
        // hang-up to us while no host has it open.
        const QString path = QString::fromLocal8Bit(name);
        if (!_link.isEmpty()) {
            try {
                // The descriptors are not stored in the fields yet, so they are closed here before
                // the error leaves.
                make_link(_link, path);
            } catch (...) {
                ::close(m);
                ::close(s);
                throw;
            }
        }
        std::lock_guard<std::mutex> lock(_mx);
        _master = m;
        _slave = s;
        _pty_path = path;
    } else {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            throw sys_error(QStringLiteral("socket"));
        const int one = 1;
        // SO_REUSEADDR lets the reopen after a Close bind the same port again despite connections
        // still in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        // On a reopen the port bound the first time is reused, so with tcp_port 0 the host can
        // reconnect to the same port.
        addr.sin_port = htons(_bound_port ? _bound_port : _opts.tcp_port);
        if (::inet_pton(AF_INET, _opts.tcp_host.toLatin1().constData(), &addr.sin_addr) != 1) {
            ::close(fd);
            throw std::runtime_error(
                QStringLiteral("not an IPv4 address: %1").arg(_opts.tcp_host).toStdString());
        }
        if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
            // The error is built before close() so that it reports errno from bind or listen.
            const auto err =
                sys_error(QStringLiteral("listen on %1:%2").arg(_opts.tcp_host).arg(ntohs(addr.sin_port)));
            ::close(fd);
            throw err;
        }
        socklen_t len = sizeof addr;
        // Reads back the port the kernel chose when 0 was asked for.
        getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
        set_nonblocking(fd);
        std::lock_guard<std::mutex> lock(_mx);
        _listen = fd;
        _bound_port = ntohs(addr.sin_port);
    }
    {
        std::lock_guard<std::mutex> lock(_mx);
        // The generation bump and _up are set together under the lock, so wait_until_up() never
        // sees one without the other.
        ++_generation;
        _up = true;
    }
    _cv.notify_all();
}

void SimServer::close_port()
{
    std::lock_guard<std::mutex> lock(_mx);
    // _up drops first. Closing _listen also refuses TCP connections while the device is down, and
    // removing the link makes the pseudo-terminal path vanish.
    _up = false;
    close_fd(_client);
    close_fd(_listen);
    close_fd(_master);
    close_fd(_slave);
    _pty_path.clear();
    remove_link(_link);
}

void SimServer::run()
{
    std::optional<SimAction> cur; // the action being carried out
    qsizetype cur_off = 0;
    qint64 hold_until = 0;   // no byte leaves before this (turnaround, pauses)
    qint64 line_free_at = 0; // paced: when the line has sent everything handed over
    qint64 reopen_at = -1;   // while down: when the port comes back
    // At the default 92160 bytes/s this is about 10850.7 ns per byte. The floor of 1.0 keeps a
    // zero or negative rate from dividing by zero.
    const double ns_per_byte = 1e9 / std::max(1.0, _opts.bytes_per_s);
    // A paced write waits until at least min(pending, 128) bytes are due; 128 bytes take about
    // 1.39 ms at the default rate.
    constexpr qsizetype SLICE = 128;
    bool line_idle = true; // paced: nothing was waiting to be sent
    char buf[4096];

    // Discards a half-sent action and tells the device the line went away, so no answer resumes
    // mid-frame on a new connection.
    auto drop_line = [&] {
        cur.reset();
        cur_off = 0;
        std::lock_guard<std::mutex> lock(_mx);
        _device->line_dropped();
    };

    while (!_stop.load()) {
        qint64 now = now_ns();
        qint64 timeout_ns = -1;
        bool want_out = false;

        // While the port is down, no actions run. A failed reopen is retried every 200 ms until it
        // succeeds or the server stops.
        if (reopen_at >= 0) {
            if (now >= reopen_at) {
                try {
                    open_port();
                    reopen_at = -1;
                    // The old pacing schedule refers to the closed line, so it is reset after a
                    // reopen.
                    hold_until = line_free_at = 0;
                } catch (const std::exception &) {
                    reopen_at = now + 200'000'000; // try again shortly
                }
            }
            if (reopen_at >= 0)
                timeout_ns = reopen_at - now;
        }

        // For TCP this is the client socket, which is -1 while no host is connected.
        const int data_fd = _opts.carrier == SimServeOptions::Carrier::Pty ? _master : _client;

        // Carry out what the device wants to do on the line.
        while (reopen_at < 0) {
            if (!cur) {
                std::lock_guard<std::mutex> lock(_mx);
                cur = _device->next_action();
                cur_off = 0;
            }
            if (!cur) {
                line_idle = true;
                break;
            }
            if (cur->kind == SimAction::Kind::Pause) {
                // A pause starts after whichever is latest: now, an earlier hold, or the end of
                // paced sending. For example, pause_us 500 adds 500,000 ns to that point.
                hold_until = std::max({now, hold_until, line_free_at}) + cur->pause_us * 1000;
                cur.reset();
                continue;
            }
            if (cur->kind == SimAction::Kind::Close) {
                // The Close waits until earlier answers have fully left the line, so the port
                // drops after the last byte, not during it.
                if (now < hold_until || (_opts.paced && now < line_free_at)) {
                    timeout_ns = std::max(hold_until, _opts.paced ? line_free_at : 0) - now;
                    break;
                }
                // A negative reopen delay is treated as 0, which reopens on the next pass.
                const qint64 down_ms = std::max(0, cur->reopen_after_ms);
                cur.reset();
                close_port();
                {
                    std::lock_guard<std::mutex> lock(_mx);
                    _device->line_dropped();
                }
                reopen_at = now + down_ms * 1'000'000;
                timeout_ns = reopen_at - now;
                break;
            }
            // Write
            if (data_fd < 0) {
                cur.reset(); // no host on the line: the bytes go nowhere
                continue;
            }
            if (now < hold_until) {
                timeout_ns = hold_until - now;
                break;
            }
            qsizetype n = cur->bytes.size() - cur_off;
            if (_opts.paced) {
                // The line starts sending when bytes are first waiting after
                // an idle spell; from then on the schedule runs on, so a late
                // wake-up catches up instead of losing time.
                if (line_idle) {
                    line_free_at = std::max({line_free_at, now, hold_until});
                    line_idle = false;
                }
                // A hold set after sending began pushes the schedule forward instead of letting
                // bytes go early.
                line_free_at = std::max(line_free_at, hold_until);
                const qsizetype first = std::min(n, SLICE);
                // For example, with 300 bytes pending and line_free_at T, the first slice is due
                // at about T + 1.389 ms. At now = T + 2 ms, sent_by_now is 184, so 184 bytes are
                // written.
                const qint64 due =
                    line_free_at + static_cast<qint64>(static_cast<double>(first) * ns_per_byte);
                if (now < due) {
                    timeout_ns = due - now;
                    break;
                }
                // Every byte whose line time has passed may go now.
                const auto sent_by_now =
                    static_cast<qsizetype>(static_cast<double>(now - line_free_at) / ns_per_byte);
                // The write is at least the first slice, which is already due, and never more than
                // what is left.
                n = std::clamp(sent_by_now, first, n);
            }
            const ssize_t w =
                _opts.carrier == SimServeOptions::Carrier::Tcp
                    ? ::send(data_fd, cur->bytes.constData() + cur_off, static_cast<size_t>(n), MSG_NOSIGNAL)
                    : ::write(data_fd, cur->bytes.constData() + cur_off, static_cast<size_t>(n));
            if (w < 0) {
                // A full carrier buffer is not an error: the loop asks ppoll for POLLOUT and
                // resumes from cur_off.
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                    want_out = true;
                    break;
                }
                if (_opts.carrier == SimServeOptions::Carrier::Tcp) {
                    std::lock_guard<std::mutex> lock(_mx);
                    close_fd(_client);
                }
                // Any other error ends the connection; for TCP the client socket is closed first
                // so the next host can take over.
                drop_line();
                break;
            }
            if (_opts.paced)
                line_free_at += static_cast<qint64>(static_cast<double>(w) * ns_per_byte);
            cur_off += w;
            if (cur_off >= cur->bytes.size())
                cur.reset();
            // Refreshed because a write can take time, and the next action's deadlines are
            // compared against it.
            now = now_ns();
        }

        pollfd fds[3];
        nfds_t nfds = 0;
        // The wake pipe is always fds[0]; the other entries appear only while their descriptors
        // are open.
        fds[nfds++] = pollfd{_wake_pipe[0], POLLIN, 0};
        const int fd_now = _opts.carrier == SimServeOptions::Carrier::Pty ? _master : _client;
        int data_idx = -1, listen_idx = -1;
        if (fd_now >= 0) {
            data_idx = static_cast<int>(nfds);
            fds[nfds++] = pollfd{fd_now, static_cast<short>(POLLIN | (want_out ? POLLOUT : 0)), 0};
        }
        if (_listen >= 0) {
            listen_idx = static_cast<int>(nfds);
            fds[nfds++] = pollfd{_listen, POLLIN, 0};
        }
        timespec ts{};
        timespec *tsp = nullptr;
        // A zero timeout makes ppoll return at once, so the loop spins instead of sleeping.
        if (_opts.busy_poll)
            timeout_ns = 0;
        if (timeout_ns >= 0) {
            // A timeout of -1 leaves tsp null, which waits without limit. For example,
            // 1,500,000,000 ns becomes 1 s and 500,000,000 ns.
            ts.tv_sec = static_cast<time_t>(timeout_ns / 1'000'000'000);
            ts.tv_nsec = static_cast<long>(timeout_ns % 1'000'000'000);
            tsp = &ts;
        }
        const int r = ::ppoll(fds, nfds, tsp, nullptr);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents & POLLIN) {
            // The pipe is drained completely so it does not stay readable and make every later
            // ppoll return at once.
            while (::read(_wake_pipe[0], buf, sizeof buf) > 0) {
            }
        }
        if (listen_idx >= 0 && (fds[listen_idx].revents & POLLIN)) {
            const int c = ::accept(_listen, nullptr, nullptr);
            if (c >= 0) {
                set_nonblocking(c);
                const int one = 1;
                // TCP_NODELAY sends small answers at once, so Nagle's delay does not distort
                // turnaround and pacing.
                setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                {
                    std::lock_guard<std::mutex> lock(_mx);
                    close_fd(_client); // a new host replaces the old one
                    _client = c;
                }
                // The new host must not receive the tail of an answer meant for the old one.
                drop_line();
            }
        }
        // A hang-up or error also leads to a read, and the read's result decides what happens.
        if (data_idx >= 0 && (fds[data_idx].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t got = ::read(fd_now, buf, sizeof buf);
            if (got > 0) {
                std::lock_guard<std::mutex> lock(_mx);
                // Received bytes go to the device under the lock; any answer they produce is
                // picked up on the next pass of the action loop.
                _device->receive(QByteArrayView(buf, got));
            } else if (_opts.carrier == SimServeOptions::Carrier::Tcp &&
                       (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))) {
                {
                    std::lock_guard<std::mutex> lock(_mx);
                    // A read of 0 or a hard error means the TCP host has gone, so its socket is
                    // closed and the line is reset.
                    close_fd(_client);
                }
                drop_line();
            } else if (got < 0 && errno == EIO) {
                // Terminal without any open side: wait instead of spinning.
                ::usleep(5000);
            }
        }
    }
}

} // namespace tolvane
