// The application window, connected to a device, led through every page in
// sidebar order (two seconds each) and back to the connection page; then it
// prints READY for memory_report (see memory_ready.h) and stays as it is.
// Run it under a display with a simulated device started elsewhere:
//   tolvane-devsim --halvek                 (prints its port)
//   memory_report memory_tour PORT [ROUTE,ROUTE,...]
// A list of routes replaces the tour (the last one is where it stays).

#include "core/device_service.h"
#include "memory_ready.h"
#include "ui/main_window.h"
#include "ui/resources.h"
#include "ui/routes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <cstdio>

using namespace tolvane;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Ostrik"));
    QApplication::setApplicationName(QStringLiteral("Tolvane"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: memory_tour PORT [ROUTE,ROUTE,...]\n");
        return 2;
    }
    const QString port = QString::fromLocal8Bit(argv[1]);
    QStringList routes;
    if (argc > 2) {
        routes = QString::fromLocal8Bit(argv[2]).split(QLatin1Char(','), Qt::SkipEmptyParts);
    } else {
        for (const NavItem &item : NAV_ITEMS)
            routes << item.route;
        routes << QStringLiteral("connection");
    }
    load_brand_fonts();
    QApplication::setFont(application_font());

    // The heap in use at each step: what the window and each page add.
    double last_mb = 0.0;
    const auto step = [&last_mb](const char *what, const QString &route = QString()) {
        const double mb = double(mallinfo2().uordblks) / 1048576.0;
        std::printf("heap in use after %s%s%s: %.1f MB (%+.1f)\n", what, route.isEmpty() ? "" : " ",
                    qPrintable(route), mb, mb - last_mb);
        last_mb = mb;
    };
    step("start-up");

    MainWindow window;
    window.show();
    QTest::qWait(1000);
    step("showing the window");
    window.service()->connect_serial(port);
    QElapsedTimer wait;
    wait.start();
    while (window.service()->snapshot().info.last_seen <= 0.0 && wait.elapsed() < 20000)
        QTest::qWait(50);
    if (!window.service()->snapshot().connection.connected) {
        std::fprintf(stderr, "memory_tour: could not connect to %s\n", qPrintable(port));
        return 1;
    }
    QTest::qWait(3000); // the start-up reads done
    step("connecting");
    for (const QString &route : routes) {
        window.navigate(route);
        QTest::qWait(2000);
        step("visiting", route);
    }
    std::printf("tour: %s\n", qPrintable(routes.join(QLatin1String(" -> "))));
    memory_bench::announce_ready();
    const int code = app.exec();
    window.service()->disconnect();
    return code;
}
