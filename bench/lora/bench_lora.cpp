// Figures of the LoRa page with several devices, the whole application
// (main window, every page built, the LoRa page shown), offscreen:
//   0. the page open with the main connection's Halvek and a port whose
//      board never answers, nothing changing: the page's own scans over the
//      measuring time and the ports they open (one probe of the silent port,
//      then none);
//   1. a Halvek on the main connection and three further devices (a Gantrel,
//      a second Halvek, a second Gantrel) found by the page's own scan, all
//      polled four times a second: polls per device, their loss, and the CPU
//      of the application's threads (the simulators' threads left out) over
//      the measuring time;
//   2. fresh searches repeated (each opens the silent port and closes it
//      again): the device services and the threads of the process after
//      each, which must stay the same, and the longest the interface thread
//      went without running its event loop meanwhile.
// The ports are the simulators' only (the machine's own are listed, for the
// cost of listing, and left alone).
// Usage: bench_lora [idle_seconds (default 60)] [scans (default 20)]

#include "core/device_service.h"
#include "lora/lora_devices.h"
#include "sim/sim_server.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace tolvane;

namespace {

bool wait_for(const std::function<bool()> &cond, int ms)
{
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (cond() || t.elapsed() > ms)
            loop.quit();
    });
    check.start(20);
    if (!cond())
        loop.exec();
    return cond();
}

void wait_ms(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QStringList tasks()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// CPU seconds of one thread: the scheduler's own count (nanoseconds).
double thread_cpu_s(const QString &tid)
{
    QFile f(QStringLiteral("/proc/self/task/%1/schedstat").arg(tid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().split(' ').value(0).toDouble() / 1e9;
}

QHash<QString, double> cpu_by_thread()
{
    QHash<QString, double> out;
    for (const QString &tid : tasks())
        out.insert(tid, thread_cpu_s(tid));
    return out;
}

SimDeviceConfig device(DeviceModel model, quint64 seed)
{
    SimDeviceConfig c;
    c.model = model;
    c.seed = seed;
    return c;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A settings store of its own: the user's preferences stay untouched.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    const int idle_s = argc > 1 ? std::atoi(argv[1]) : 60;
    const int scans = argc > 2 ? std::atoi(argv[2]) : 20;

    // The simulators run in this process: their threads are counted apart.
    const QStringList initial = tasks();
    const QSet<QString> before(initial.cbegin(), initial.cend());
    std::vector<std::unique_ptr<SimServer>> sims;
    sims.push_back(SimServer::start_pty(device(DeviceModel::HALVEK, 1)));
    sims.push_back(SimServer::start_pty(device(DeviceModel::GANTREL, 2)));
    sims.push_back(SimServer::start_pty(device(DeviceModel::HALVEK, 3)));
    sims.push_back(SimServer::start_pty(device(DeviceModel::GANTREL, 4)));
    // Another maker's board: it never answers.
    sims.push_back(SimServer::start_pty(device(DeviceModel::GANTREL, 5)));
    sims.back()->update_faults([](SimFaults &f) { f.mute = true; });
    QSet<QString> sim_threads;
    for (const QString &tid : tasks()) {
        if (!before.contains(tid))
            sim_threads.insert(tid);
    }
    // Read by the registry's listing task, changed only while no scan runs.
    QList<SerialTransport::PortInfo> listed;
    auto list_port = [&](std::size_t i) {
        listed.append({sims[i]->port_path(), QStringLiteral("sim"), QStringLiteral("usb")});
    };
    list_port(4);

    MainWindow window;
    window.show();
    window.navigate(QStringLiteral("lora"));
    LoRaDeviceRegistry *registry = window.lora_registry();
    registry->set_port_lister([&listed] {
        (void)DeviceService::list_serial_ports(); // the cost of a real listing
        return listed;
    });
    window.service()->connect_serial(sims[0]->port_path());

    // 0. Nothing changing: the page searches every 10 s on its own.
    {
        if (!wait_for(
                [&] {
                    return registry->ready_count() == 1 && registry->probe_count() == 1 &&
                           !registry->scanning();
                },
                60000)) {
            std::printf("lora: the first scan did not end\n");
            return 1;
        }
        int scans_seen = 0;
        QObject::connect(registry, &LoRaDeviceRegistry::scanStateChanged, &window,
                         [&scans_seen](bool on) { scans_seen += on ? 1 : 0; });
        const int probes0 = registry->probe_count();
        QElapsedTimer quiet;
        quiet.start();
        wait_ms(idle_s * 1000);
        const double minutes = double(quiet.elapsed()) / 60000.0;
        std::printf("LoRa page open, main device and a silent port, nothing changing, %.1f s: %d scans, "
                    "%d ports opened after the first scan (%.1f per minute)\n",
                    minutes * 60.0, scans_seen, registry->probe_count() - probes0,
                    (registry->probe_count() - probes0) / minutes);
        QObject::disconnect(registry, &LoRaDeviceRegistry::scanStateChanged, &window, nullptr);
    }

    qint64 longest_gap_ns = 0;
    int long_gaps = 0; // over 16 ms
    QElapsedTimer beat;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(2);
    QObject::connect(&ticker, &QTimer::timeout, &window, [&] {
        const qint64 gap = beat.nsecsElapsed();
        longest_gap_ns = std::max(longest_gap_ns, gap);
        long_gaps += gap > 16'000'000 ? 1 : 0;
        beat.restart();
    });
    // The three further devices are plugged in.
    wait_for([&] { return !registry->scanning(); }, 20000);
    for (std::size_t i = 1; i < 4; ++i)
        list_port(i);
    beat.start();
    ticker.start();
    registry->scan();
    if (!wait_for([&] { return registry->ready_count() == 4 && !registry->scanning(); }, 60000)) {
        std::printf("lora: %d of 4 devices ready\n", registry->ready_count());
        return 1;
    }
    wait_ms(500); // the cards of the devices found
    ticker.stop();
    std::printf("the scan that finds three devices and builds their cards: longest interface-thread gap "
                "%.1f ms, %d gaps over 16 ms (timer of 2 ms)\n",
                double(longest_gap_ns) / 1e6, long_gaps);
    longest_gap_ns = 0;
    long_gaps = 0;
    wait_ms(2000); // steady polling

    // 1. Four devices polled; the application at rest on the LoRa page.
    QHash<QString, int> polls;
    for (const ManagedLoRaDevice &d : registry->devices()) {
        QObject::connect(d.service, &DeviceService::stateUpdated, &window,
                         [&polls, key = d.key] { ++polls[key]; });
    }
    const QHash<QString, double> cpu0 = cpu_by_thread();
    QElapsedTimer clock;
    clock.start();
    wait_ms(idle_s * 1000);
    const double wall = double(clock.nsecsElapsed()) / 1e9;
    const QHash<QString, double> cpu1 = cpu_by_thread();
    double app_cpu = 0, sim_cpu = 0;
    for (auto it = cpu1.cbegin(); it != cpu1.cend(); ++it) {
        const double used = it.value() - cpu0.value(it.key());
        (sim_threads.contains(it.key()) ? sim_cpu : app_cpu) += used;
    }
    std::printf("LoRa page, main and three further devices, %.1f s:\n", wall);
    for (const ManagedLoRaDevice &d : registry->devices()) {
        const DeviceState s = d.service->snapshot();
        std::printf("  %-8s %-40s %5d polls (%.2f Hz), loss %.1f %%, connected %s\n",
                    qPrintable(d.model_name()), qPrintable(d.key), polls.value(d.key),
                    polls.value(d.key) / wall, s.connection.packet_loss,
                    s.connection.connected ? "yes" : "no");
    }
    std::printf("  application CPU %.3f s = %.2f %% of one core (simulators %.2f %% besides)\n", app_cpu,
                100.0 * app_cpu / wall, 100.0 * sim_cpu / wall);

    // 2. Fresh searches repeated: nothing accumulates, and the interface
    //    thread keeps running its event loop while ports open and close.
    auto services = [&] { return int(window.findChildren<DeviceService *>().size()); };
    int min_services = 1 << 30, max_services = 0, min_threads = 1 << 30, max_threads = 0;
    int ended_ready = 0;
    registry->set_scan_timeout_ms(1500);
    // The same measure with no scan running: the window's own work (its
    // refresh every 500 ms) and the machine's load.
    beat.start();
    ticker.start();
    wait_ms(10000);
    ticker.stop();
    std::printf("no scan, 10 s: longest interface-thread gap %.1f ms, %d gaps over 16 ms (timer of 2 ms)\n",
                double(longest_gap_ns) / 1e6, long_gaps);
    longest_gap_ns = 0;
    long_gaps = 0;
    const int probes_before = registry->probe_count();
    QElapsedTimer scan_clock;
    scan_clock.start();
    for (int i = 0; i < scans; ++i) {
        beat.start();
        ticker.start();
        registry->rescan();
        wait_for([&] { return !registry->scanning(); }, 20000);
        wait_ms(100); // the closed services' deferred deletion
        ticker.stop();
        ended_ready += registry->ready_count() == 4 ? 1 : 0;
        min_services = std::min(min_services, services());
        max_services = std::max(max_services, services());
        const int threads = int(tasks().size());
        min_threads = std::min(min_threads, threads);
        max_threads = std::max(max_threads, threads);
    }
    std::printf(
        "%d fresh searches in %.1f s, %d ports opened: %d ended with all four devices; device "
        "services %d … %d, threads %d … %d; longest interface-thread gap %.1f ms, %d gaps over 16 ms\n",
        scans, double(scan_clock.elapsed()) / 1000.0, registry->probe_count() - probes_before, ended_ready,
        min_services, max_services, min_threads, max_threads, double(longest_gap_ns) / 1e6, long_gaps);
    registry->shutdown();
    window.service()->disconnect();
    return 0;
}
