// Measures the idle CPU use of the application window while it is connected
// to a device and shows one page (the connection page unless a route is
// given). Not a test: run it under a display (xvfb-run) with a simulated
// device started elsewhere:
//   tolvane-devsim --halvek --link /tmp/halvek &
//   idle_cpu /tmp/halvek [seconds] [route]
// Prints the process CPU time over the window as a share of one core.

#include "core/device_service.h"
#include "ui/main_window.h"
#include "ui/resources.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <sys/resource.h>

#include <cstdio>

using namespace tolvane;

namespace {

double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Ostrik"));
    QApplication::setApplicationName(QStringLiteral("Tolvane"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: idle_cpu PORT [SECONDS] [ROUTE]\n");
        return 2;
    }
    const QString port = QString::fromLocal8Bit(argv[1]);
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    const QString route = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("connection");
    load_brand_fonts();
    QApplication::setFont(application_font());

    MainWindow window;
    window.show();
    // A list of routes ("sensors,battery") visits each in turn and measures
    // on the last.
    const QStringList routes = route.split(QLatin1Char(','), Qt::SkipEmptyParts);
    window.navigate(routes.value(0));
    window.service()->connect_serial(port);
    QElapsedTimer wait;
    wait.start();
    while (window.service()->snapshot().info.last_seen <= 0.0 && wait.elapsed() < 20000)
        QTest::qWait(50);
    if (!window.service()->snapshot().connection.connected) {
        std::fprintf(stderr, "idle_cpu: could not connect to %s\n", qPrintable(port));
        return 1;
    }
    QTest::qWait(5000); // start-up reads done, polling steady
    for (qsizetype i = 1; i < routes.size(); ++i) {
        window.navigate(routes.at(i));
        QTest::qWait(2000);
    }

    int updates = 0;
    QObject::connect(window.service(), &DeviceService::stateUpdated, &window, [&updates] { ++updates; });
    const double cpu0 = cpu_seconds();
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(seconds * 1000);
    const double wall = clock.elapsed() / 1000.0;
    const double cpu = cpu_seconds() - cpu0;
    const bool still = window.service()->snapshot().connection.connected;
    std::printf("idle CPU, connected, %s page: %.2f s CPU over %.1f s = %.2f %% of one core "
                "(%.1f state updates a second)%s\n",
                qPrintable(route), cpu, wall, 100.0 * cpu / wall, updates / wall,
                still ? "" : " (link lost during the measurement)");
    window.service()->disconnect();
    return 0;
}
