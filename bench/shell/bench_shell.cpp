// Start-up time of the main window (process start to the first painted
// frame) and the cost of one refresh of the active page with its
// translation pass.
//
//   bench_shell                 both measurements (start-up runs 7 child processes)
//   bench_shell --startup-child one start-up, prints the seconds since process start
//
// Run it on a real display or under xvfb-run; QT_QPA_PLATFORM=offscreen works too.

#include "ui/main_window.h"
#include "ui/resources.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>

using namespace tolvane;

namespace {

// Seconds from this process's start to now, from the kernel's start stamp
// (clock ticks since boot; 10 ms resolution).
double seconds_since_process_start()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // Field 22 of the whole line is the 20th after the command name.
    if (fields.size() < 20)
        return -1;
    const double start = fields[19].toDouble() / sysconf(_SC_CLK_TCK);
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return now.tv_sec + now.tv_nsec / 1e9 - start;
}

class FirstPaint : public QObject {
public:
    double seconds = -1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && seconds < 0) {
            // Measured once the frame has been painted and flushed.
            QTimer::singleShot(0, this, [this] {
                seconds = seconds_since_process_start();
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }
};

int startup_child(int argc, char **argv)
{
    const double at_main = seconds_since_process_start();
    QApplication app(argc, argv);
    const double at_app = seconds_since_process_start();
    QApplication::setApplicationName(QStringLiteral("Tolvane"));
    QApplication::setOrganizationName(QStringLiteral("Ostrik"));
    QApplication::setWindowIcon(brand_symbol_icon());
    load_brand_fonts();
    QApplication::setFont(application_font());
    const double at_fonts = seconds_since_process_start();
    MainWindow window;
    const double at_window = seconds_since_process_start();
    std::fprintf(stderr, "main %.3f application %.3f icon+fonts %.3f window %.3f\n", at_main, at_app,
                 at_fonts, at_window);
    FirstPaint probe;
    window.installEventFilter(&probe);
    window.show();
    app.exec();
    std::printf("%.4f\n", probe.seconds);
    return probe.seconds > 0 ? 0 : 1;
}

void measure_startup(const char *self)
{
    QTemporaryDir home;
    QList<double> runs;
    for (int i = 0; i < 7; ++i) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        child.setProcessEnvironment(env);
        child.start(QString::fromLocal8Bit(self), {QStringLiteral("--startup-child")});
        child.waitForFinished(60000);
        bool ok = false;
        const double s = child.readAllStandardOutput().trimmed().toDouble(&ok);
        if (ok && s > 0)
            runs << s;
    }
    if (runs.size() < 2) {
        std::printf("startup: no measurement\n");
        return;
    }
    runs.removeFirst(); // the first run warms the file cache
    std::sort(runs.begin(), runs.end());
    std::printf("startup to first painted frame (warm, %lld runs): median %.3f s, min %.3f s, max %.3f s\n",
                static_cast<long long>(runs.size()), runs[runs.size() / 2], runs.first(), runs.last());
}

MainWindow *g_window = nullptr;

void BM_RefreshActivePage(benchmark::State &state)
{
    g_window->set_language(state.range(0) ? QStringLiteral("en") : QStringLiteral("tr"));
    for (auto _ : state)
        g_window->refresh_active();
}
BENCHMARK(BM_RefreshActivePage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--startup-child") == 0)
            return startup_child(argc, argv);
    }
    measure_startup(argv[0]);

    QApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    MainWindow window;
    window.show();
    QCoreApplication::processEvents();
    window.set_sidebar_expanded(true, false);
    window.navigate(QStringLiteral("connection"));
    g_window = &window;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
