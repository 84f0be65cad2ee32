// Figures of the LoRa page with several devices, the whole application
// (main window, every page built, the LoRa page shown), offscreen:
//   1. a Halvek on the main connection and three further devices (a Gantrel,
//      a second Halvek, a second Gantrel) found by the page's own scan, all
//      polled four times a second: polls per device, their loss, and the CPU
//      of the application's threads (the simulators' threads left out) over
//      the measuring time;
//   2. scans repeated: the device services and the threads of the process
//      after each scan, which must stay the same.
// Usage: bench_lora [idle_seconds (default 60)] [scans (default 50)]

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
    const int scans = argc > 2 ? std::atoi(argv[2]) : 50;

    // The simulators run in this process: their threads are counted apart.
    const QStringList initial = tasks();
    const QSet<QString> before(initial.cbegin(), initial.cend());
    std::vector<std::unique_ptr<SimServer>> sims;
    sims.push_back(SimServer::start_pty(device(DeviceModel::HALVEK, 1)));
    sims.push_back(SimServer::start_pty(device(DeviceModel::GANTREL, 2)));
    sims.push_back(SimServer::start_pty(device(DeviceModel::HALVEK, 3)));
    sims.push_back(SimServer::start_pty(device(DeviceModel::GANTREL, 4)));
    QSet<QString> sim_threads;
    for (const QString &tid : tasks()) {
        if (!before.contains(tid))
            sim_threads.insert(tid);
    }
    QStringList extra;
    for (std::size_t i = 1; i < sims.size(); ++i)
        extra << sims[i]->port_path();
    qputenv("TOLVANE_EXTRA_PORTS", extra.join(QLatin1Char(':')).toLocal8Bit());

    MainWindow window;
    window.show();
    window.navigate(QStringLiteral("lora"));
    LoRaDeviceRegistry *registry = window.lora_registry();
    window.service()->connect_serial(sims[0]->port_path());
    if (!wait_for([&] { return registry->ready_count() == 4 && !registry->scanning(); }, 60000)) {
        std::printf("lora: %d of 4 devices ready\n", registry->ready_count());
        return 1;
    }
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

    // 2. Scans repeated: nothing accumulates.
    auto services = [&] { return int(window.findChildren<DeviceService *>().size()); };
    int min_services = 1 << 30, max_services = 0, min_threads = 1 << 30, max_threads = 0;
    int ended_ready = 0;
    registry->set_scan_timeout_ms(1500);
    QElapsedTimer scan_clock;
    scan_clock.start();
    for (int i = 0; i < scans; ++i) {
        registry->scan();
        wait_for([&] { return !registry->scanning(); }, 20000);
        wait_ms(100); // the closed services' deferred deletion
        ended_ready += registry->ready_count() == 4 ? 1 : 0;
        min_services = std::min(min_services, services());
        max_services = std::max(max_services, services());
        const int threads = int(tasks().size());
        min_threads = std::min(min_threads, threads);
        max_threads = std::max(max_threads, threads);
    }
    std::printf("%d scans in %.1f s: %d ended with all four devices; device services %d … %d, "
                "threads %d … %d\n",
                scans, double(scan_clock.elapsed()) / 1000.0, ended_ready, min_services, max_services,
                min_threads, max_threads);
    registry->shutdown();
    window.service()->disconnect();
    return 0;
}
