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
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>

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

using namespace Qt::StringLiterals;

// Counts the paint events of each kind of widget (class and object name).
class PaintCounter : public QObject {
public:
    QHash<QString, int> counts;
    QHash<QString, QRect> largest; // the largest painted rectangle of each kind
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && watched->objectName() == u"pageCanvas"_s &&
            qEnvironmentVariableIsSet("IDLE_CPU_ROOT")) {
            const auto *r = static_cast<QResizeEvent *>(event);
            std::printf("canvas %dx%d -> %dx%d\n", r->oldSize().width(), r->oldSize().height(),
                        r->size().width(), r->size().height());
        }
        if (event->type() != QEvent::Paint && qEnvironmentVariableIsSet("IDLE_CPU_EVENTS"))
            ++counts[u"event "_s + QString::number(int(event->type())) + u' ' +
                     QLatin1StringView(watched->metaObject()->className()) + u'#' + watched->objectName()];
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            const QString key =
                QLatin1StringView(watched->metaObject()->className()) + u'#' + watched->objectName();
            ++counts[key];
            const QRect r = static_cast<QPaintEvent *>(event)->rect();
            if (qEnvironmentVariableIsSet("IDLE_CPU_ROOT") && watched->objectName() == u"root"_s)
                std::printf("root paint %d,%d %dx%d region rects %d\n", r.x(), r.y(), r.width(), r.height(),
                            int(static_cast<QPaintEvent *>(event)->region().rectCount()));
            QRect &big = largest[key];
            if (r.width() * r.height() > big.width() * big.height())
                big = r;
        }
        return false;
    }
};

using namespace Qt::StringLiterals;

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
    if (QWidget *focus = QApplication::focusWidget(); focus && qEnvironmentVariableIsSet("IDLE_CPU_PAINTS")) {
        std::printf("focus: %s#%s\n", focus->metaObject()->className(), qPrintable(focus->objectName()));
        if (qEnvironmentVariableIsSet("IDLE_CPU_NOFOCUS"))
            focus->clearFocus();
    }
    PaintCounter paints;
    const bool list_paints = qEnvironmentVariableIsSet("IDLE_CPU_PAINTS");
    if (list_paints)
        app.installEventFilter(&paints);
    const double cpu0 = cpu_seconds();
    QElapsedTimer clock;
    clock.start();
    // The window's own event loop, as in the application: QTest::qWait
    // would wake every 10 ms and count its own polling.
    QEventLoop measured;
    QTimer::singleShot(seconds * 1000, &measured, &QEventLoop::quit);
    measured.exec();
    const double wall = clock.elapsed() / 1000.0;
    const double cpu = cpu_seconds() - cpu0;
    const bool still = window.service()->snapshot().connection.connected;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:") || line.startsWith("VmHWM:"))
                std::printf("%s\n", line.simplified().constData());
    }
    std::printf("idle CPU, connected, %s page: %.2f s CPU over %.1f s = %.2f %% of one core "
                "(%.1f state updates a second)%s\n",
                qPrintable(route), cpu, wall, 100.0 * cpu / wall, updates / wall,
                still ? "" : " (link lost during the measurement)");
    if (list_paints) {
        QList<std::pair<int, QString>> top;
        for (auto it = paints.counts.cbegin(); it != paints.counts.cend(); ++it)
            top.append({it.value(), it.key()});
        std::sort(top.begin(), top.end(), std::greater<>());
        for (qsizetype i = 0;
             i < std::min<qsizetype>(top.size(), qEnvironmentVariableIntValue("IDLE_CPU_TOP") > 0
                                                     ? qEnvironmentVariableIntValue("IDLE_CPU_TOP")
                                                     : 25);
             ++i)
            std::printf("  %6d paints  %s  (largest %dx%d at %d,%d)\n", top[i].first,
                        qPrintable(top[i].second), paints.largest[top[i].second].width(),
                        paints.largest[top[i].second].height(), paints.largest[top[i].second].x(),
                        paints.largest[top[i].second].y());
    }
    window.service()->disconnect();
    return 0;
}
