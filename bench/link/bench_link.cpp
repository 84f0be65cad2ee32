// Link overhead per exchange over a pseudo-terminal: the time from the
// request's write to the returned answer, minus the answering peer's own time
// (from its read returning the request to its write of the answer
// returning). Reports the median and the 99th percentile; target p99 <= 0.3 ms.
// The peer is a bare POSIX thread on the master side; the link opens the
// slave through SerialTransport like a real port.

#include "core/link.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using namespace tolvane;
using Clock = std::chrono::steady_clock;

namespace {

class AnsweringPeer {
public:
    AnsweringPeer()
    {
        char name[256] = {};
        if (::openpty(&_master, &_slave, name, nullptr, nullptr) != 0)
            return;
        termios tio{};
        ::tcgetattr(_slave, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(_slave, TCSANOW, &tio);
        path = QString::fromLocal8Bit(name);
        _thread = std::thread([this] { run(); });
    }
    ~AnsweringPeer()
    {
        _stop = true;
        if (_thread.joinable())
            _thread.join();
        ::close(_master);
        ::close(_slave);
    }
    QString path;
    std::atomic<qint64> peer_ns{0};  // the peer's own time for the latest answer
    std::atomic<qint64> answered{0}; // answers written so far

private:
    void run()
    {
        FrameDecoder dec;
        char buf[4096];
        while (!_stop) {
            pollfd p{_master, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = ::read(_master, buf, sizeof buf);
            const auto t0 = Clock::now();
            if (n <= 0)
                continue;
            for (const Frame &req : dec.feed(QByteArrayView(buf, n))) {
                Frame ans = req;
                ans.flags = FLAG_RESPONSE;
                ans.payload = QByteArray(32, 'x'); // a status-sized answer
                const QByteArray wire = ans.encode();
                (void)!::write(_master, wire.constData(), size_t(wire.size()));
                peer_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
                ++answered;
            }
        }
    }
    int _master = -1, _slave = -1;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

void BM_LinkOverheadPty(benchmark::State &state)
{
    AnsweringPeer peer;
    if (peer.path.isEmpty()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    DeviceLink link(std::make_unique<SerialTransport>(peer.path));
    link.open();
    for (int i = 0; i < 50; ++i) // warm up
        link.transact(Cmd::GET_STATUS);
    while (peer.answered.load() < 50)
        std::this_thread::yield();
    std::vector<double> overhead_us;
    qint64 expected = peer.answered.load();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const Frame f = link.transact(Cmd::GET_STATUS);
        const auto total = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        benchmark::DoNotOptimize(f);
        ++expected;
        while (peer.answered.load() < expected) // the peer's figure for this very answer
            std::this_thread::yield();
        const double us = std::max(0.0, total - double(peer.peer_ns.load()) / 1000.0);
        overhead_us.push_back(us);
        state.SetIterationTime(us / 1e6);
    }
    std::sort(overhead_us.begin(), overhead_us.end());
    auto pct = [&](double p) {
        return overhead_us[std::min(overhead_us.size() - 1, size_t(p * overhead_us.size()))];
    };
    state.counters["median_us"] = pct(0.5);
    state.counters["p99_us"] = pct(0.99);
    state.counters["max_us"] = overhead_us.back();
    // Share of exchanges slower than 1 ms: on a loaded machine these are
    // scheduling delays, visible here apart from the median.
    state.counters["over_1ms_pct"] =
        100.0 *
        double(std::count_if(overhead_us.begin(), overhead_us.end(), [](double us) { return us > 1000.0; })) /
        double(overhead_us.size());
}

} // namespace

BENCHMARK(BM_LinkOverheadPty)->UseManualTime()->Iterations(3000)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
