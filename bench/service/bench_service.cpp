// Figures of the device service against the simulated Halvek:
//   0. the machine's floor: a bare round trip of 10 bytes between two threads
//      over a pseudo-terminal, both sleeping in poll() between messages;
//   1. poll cycle over a pseudo-terminal: start of the cycle (the GET_STATUS
//      request leaves) to stateUpdated on the owning thread; median and p99.
//      Measured twice: with the simulator sleeping between requests, and with
//      the simulator watching its line without sleeping (a device that
//      answers at once, so the simulator's own wake-up does not count);
//   2. download of the 1 MiB flight with the simulator paced at 921600 baud,
//      against the line rate;
//   3. CPU of a connected, idle service (polling only): the worker thread and
//      the thread that receives the signals.
// Usage: bench_service [idle_seconds (default 30)] [cycles (default 400)]

#include "core/device_service.h"
#include "sim/sim_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace tolvane;

namespace {

// Wraps a carrier and notes when each GET_STATUS request is written.
class TimingTransport : public Transport {
public:
    TimingTransport(std::unique_ptr<Transport> inner, std::shared_ptr<std::mutex> m,
                    std::shared_ptr<qint64> last_status_ns, QElapsedTimer clock)
        : _inner(std::move(inner)), _m(std::move(m)), _last(std::move(last_status_ns)), _clock(clock)
    {
    }
    void open() override { _inner->open(); }
    void close() override { _inner->close(); }
    void write(QByteArrayView data) override
    {
        if (data.size() >= 5 && quint8(data[4]) == cmd_code(Cmd::GET_STATUS)) {
            std::lock_guard lock(*_m);
            *_last = _clock.nsecsElapsed();
        }
        _inner->write(data);
    }
    QByteArray read(qsizetype max_bytes) override { return _inner->read(max_bytes); }
    bool is_open() const override { return _inner->is_open(); }
    QString label() const override { return _inner->label(); }
    void wait_readable(int msecs) override { _inner->wait_readable(msecs); }

private:
    std::unique_ptr<Transport> _inner;
    std::shared_ptr<std::mutex> _m;
    std::shared_ptr<qint64> _last;
    QElapsedTimer _clock;
};

// Runs the event loop (signals are delivered at once) until cond holds.
bool waitFor(const std::function<bool()> &cond, int ms)
{
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (cond() || t.elapsed() > ms)
            loop.quit();
    });
    check.start(10);
    if (!cond())
        loop.exec();
    return cond();
}

// A real event loop, so that the waiting itself costs nothing.
void wait_ms(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU seconds of one thread of this process: the scheduler's own count of
// time on a CPU (nanoseconds), not the tick-sampled user and system times,
// which miss most of a thread that wakes often for a few microseconds.
double thread_cpu_s(const QString &tid)
{
    QFile f(QStringLiteral("/proc/self/task/%1/schedstat").arg(tid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().split(' ').value(0).toDouble() / 1e9;
}

QString worker_tid()
{
    for (const QString &tid :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        if (f.open(QIODevice::ReadOnly) && f.readAll().startsWith("tolvane-device"))
            return tid;
    }
    return {};
}

QString percentiles(QList<double> ms)
{
    std::sort(ms.begin(), ms.end());
    if (ms.isEmpty())
        return QStringLiteral("no samples");
    auto pct = [&](double p) { return ms.at(std::min<qsizetype>(ms.size() - 1, qsizetype(p * ms.size()))); };
    return QString::asprintf("median %.2f ms, p90 %.2f ms, p95 %.2f ms, p99 %.2f ms, max %.2f ms", pct(0.5),
                             pct(0.9), pct(0.95), pct(0.99), ms.last());
}

void pty_floor(int rounds)
{
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        std::printf("pty floor: no pseudo-terminal\n");
        return;
    }
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    std::atomic<bool> stop{false};
    std::thread echo([&] {
        char buf[64];
        while (!stop.load()) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n > 0 && ::write(master, buf, size_t(n)) != n)
                    break;
            }
        }
    });
    QList<double> ms;
    for (int i = 0; i < rounds; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the poll cadence of the bench
        const auto start = std::chrono::steady_clock::now();
        if (::write(slave, "0123456789", 10) != 10)
            break;
        char buf[64];
        for (ssize_t got = 0; got < 10;) {
            pollfd p{slave, POLLIN, 0};
            ::poll(&p, 1, 100);
            const ssize_t n = ::read(slave, buf, sizeof buf);
            if (n > 0)
                got += n;
        }
        ms << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    stop.store(true);
    echo.join();
    ::close(slave);
    ::close(master);
    std::printf("floor: bare pty round trip between two sleeping threads (%lld rounds): %s\n",
                qsizetype(ms.size()), qPrintable(percentiles(ms)));
}

void poll_cycle(int cycles, bool busy_device, bool tcp = false)
{
    SimServeOptions opts;
    opts.busy_poll = busy_device;
    if (tcp) {
        opts.carrier = SimServeOptions::Carrier::Tcp;
        opts.tcp_port = 0;
    }
    auto sim = std::make_unique<SimServer>(SimDeviceConfig{}, opts);
    DeviceService service;
    DeviceService::Timing t;
    t.poll_interval = 0.05; // more cycles per second; the cycle itself is unchanged
    service.set_timing(t);
    auto m = std::make_shared<std::mutex>();
    auto last = std::make_shared<qint64>(-1);
    QElapsedTimer clock;
    clock.start();
    const QString path = sim->port_path();
    const quint16 port = sim->tcp_port();
    QList<double> lat_ms;
    bool started = false;
    QObject::connect(&service, &DeviceService::flightsUpdated, [&] { started = true; });
    QObject::connect(&service, &DeviceService::stateUpdated, [&] {
        if (!started)
            return;
        std::lock_guard lock(*m);
        if (*last < 0)
            return;
        lat_ms << double(clock.nsecsElapsed() - *last) / 1e6;
        *last = -1;
    });
    service.connect_transport([=]() -> std::unique_ptr<Transport> {
        std::unique_ptr<Transport> inner;
        if (tcp)
            inner = std::make_unique<TcpTransport>(QStringLiteral("127.0.0.1"), port);
        else
            inner = std::make_unique<SerialTransport>(path);
        return std::make_unique<TimingTransport>(std::move(inner), m, last, clock);
    });
    if (!waitFor([&] { return lat_ms.size() >= cycles; }, 120000))
        std::printf("poll cycle: only %lld cycles measured\n", qsizetype(lat_ms.size()));
    service.disconnect();
    std::printf("poll cycle over %s, %s (%lld cycles): %s\n", tcp ? "TCP" : "pty",
                busy_device ? "device answering at once" : "simulator sleeping between requests",
                qsizetype(lat_ms.size()), qPrintable(percentiles(lat_ms)));
}

void download()
{
    auto sim = SimServer::start_pty({}, true);
    const qint64 size =
        sim->with_device([](SimulatedDevice &d) { return qint64(d.flight_log(3)->data.size()); });
    DeviceService service;
    bool ready = false, done = false;
    QString failure;
    QObject::connect(&service, &DeviceService::flightsUpdated, [&] { ready = true; });
    QObject::connect(&service, &DeviceService::flightDownloaded,
                     [&](int, const FieldMapList &) { done = true; });
    QObject::connect(&service, &DeviceService::downloadFailed, [&](int, const QString &t) {
        failure = t;
        done = true;
    });
    service.connect_serial(sim->port_path());
    if (!waitFor([&] { return ready; }, 30000)) {
        std::printf("download: no connection\n");
        return;
    }
    QElapsedTimer timer;
    timer.start();
    service.request_download_flight(3);
    waitFor([&] { return done; }, 120000);
    const double s = double(timer.nsecsElapsed()) / 1e9;
    service.disconnect();
    if (!failure.isEmpty()) {
        std::printf("download failed: %s\n", qPrintable(failure));
        return;
    }
    // On the line: a 12-byte size frame, then 1022 data bytes per 1034-byte frame.
    const qint64 frames = (size + 1021) / 1022;
    const double wire =
        double(HEADER_SIZE + 12 + CRC_SIZE) + double(frames) * (HEADER_SIZE + 2 + CRC_SIZE) + double(size);
    const double line_rate = 92160.0;
    std::printf("download of %lld bytes at 921600 baud: %.2f s, %.0f B/s of log data; %.1f %% of the line "
                "rate on the "
                "wire (%.1f %% counting log data only)\n",
                size, s, double(size) / s, 100.0 * wire / s / line_rate,
                100.0 * double(size) / s / line_rate);
}

void idle_cpu(int seconds)
{
    auto sim = SimServer::start_pty();
    DeviceService service;
    bool ready = false;
    int updates = 0;
    QObject::connect(&service, &DeviceService::flightsUpdated, [&] { ready = true; });
    QObject::connect(&service, &DeviceService::stateUpdated, [&] { ++updates; });
    service.connect_serial(sim->port_path());
    if (!waitFor([&] { return ready; }, 30000)) {
        std::printf("idle: no connection\n");
        return;
    }
    wait_ms(500);
    const QString wtid = worker_tid();
    const QString mtid = QString::number(getpid());
    const double w0 = thread_cpu_s(wtid), m0 = thread_cpu_s(mtid);
    updates = 0;
    QElapsedTimer timer;
    timer.start();
    wait_ms(seconds * 1000);
    const double wall = double(timer.nsecsElapsed()) / 1e9;
    const double w = thread_cpu_s(wtid) - w0, mm = thread_cpu_s(mtid) - m0;
    std::printf(
        "idle connected service over %.1f s (%d polls): worker %.3f s CPU, receiving thread %.3f s CPU: "
        "%.2f %% of one core\n",
        wall, updates, w, mm, 100.0 * (w + mm) / wall);
    service.disconnect();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int idle_s = argc > 1 ? std::atoi(argv[1]) : 30;
    const int cycles = argc > 2 ? std::atoi(argv[2]) : 400;
    pty_floor(cycles);
    poll_cycle(cycles, false);
    poll_cycle(cycles, true);
    poll_cycle(cycles, false, true);
    download();
    idle_cpu(idle_s);
    return 0;
}
