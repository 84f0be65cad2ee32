// Measures a program's memory from outside: starts it, waits for the line
// READY on its standard output, reads /proc/PID/smaps and prints the
// resident (RSS) and proportional (PSS) size of its mappings grouped by
// kind, then closes the program's standard input (it quits) and waits.
//   memory_report PROGRAM [ARGUMENTS...]
// The program's other output is passed through. Needs nothing but Qt Core.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Kilobyte sums for one kind of mapping or for the whole process. read_smaps adds each mapping's
// Rss, Pss and Anonymous fields into both that kind's entry and the caller's total.
struct Sizes {
    qint64 rss_kb = 0;
    qint64 pss_kb = 0;
    qint64 anon_kb = 0; // private dirty and anonymous pages within it
};

// The kind of a mapping, from its path.
QString kind_of(const QString &path, const QString &program)
{
    // The tests run in order and the first match wins, so a path holding both "/plugins/" and
    // ".so" counts as a Qt plug-in rather than another shared library.
    if (path == QLatin1String("[heap]"))
        return QStringLiteral("heap (brk)");
    // A mapping with no path column leaves the header regex's capture empty, which lands here.
    if (path.isEmpty())
        return QStringLiteral("anonymous (malloc arenas, thread stacks, driver buffers)");
    if (path.startsWith(QLatin1String("[stack")))
        return QStringLiteral("main stack");
    // "[heap]" and "[stack..." are already taken, so any other bracketed name ends up here.
    if (path.startsWith(QLatin1Char('[')))
        return QStringLiteral("kernel ([vdso], [vvar])");
    if (path.contains(QLatin1String("SYSV")) || path.startsWith(QLatin1String("/dev/shm")) ||
        path.startsWith(QLatin1String("/memfd:")))
        return QStringLiteral("shared memory (window images shared with the X server)");
    static const QRegularExpression gl(
        QStringLiteral("libLLVM|_dri\\.so|libgallium|libGLX|libGL\\.|libGLdispatch|libglapi|libEGL|"
                       "libdrm|libgbm|libvulkan|libxshmfence|libsensors|libelf|libz3|libedit|libtinfo"));
    if (gl.match(path).hasMatch())
        return QStringLiteral("OpenGL driver and its libraries");
    if (path.contains(QLatin1String("libQt6")))
        return QStringLiteral("Qt libraries");
    if (path.contains(QLatin1String("/plugins/")))
        return QStringLiteral("Qt plug-ins");
    static const QRegularExpression font(QStringLiteral("\\.(ttf|otf|ttc|pfb|pcf(\\.gz)?)$|fontconfig"),
                                         QRegularExpression::CaseInsensitiveOption);
    if (font.match(path).hasMatch())
        return QStringLiteral("font files");
    // program is the resolved /proc/PID/exe target, and the comparison is exact string equality.
    if (path == program)
        return QStringLiteral("the program's code and data");
    if (path.contains(QLatin1String(".so")))
        return QStringLiteral("other shared libraries");
    return QStringLiteral("other mapped files");
}

// Each header line sets the current kind, and the field lines after it add to that kind until the
// next header. An unreadable file returns an empty map and leaves total unchanged.
QMap<QString, Sizes> read_smaps(qint64 pid, const QString &program, Sizes &total)
{
    QMap<QString, Sizes> by_kind;
    QFile file(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return by_kind;
    // Matches an address range, then permissions, offset, device and inode, then an optional path.
    // For example, "7f00-7f10 r-xp 00000000 08:01 1234 /usr/lib/libz.so" captures
    // "/usr/lib/libz.so".
    static const QRegularExpression header(
        QStringLiteral("^[0-9a-f]+-[0-9a-f]+ \\S+ \\S+ \\S+ \\S+\\s*(.*)$"));
    QString kind;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromLocal8Bit(raw);
        const QRegularExpressionMatch m = header.match(line);
        if (m.hasMatch()) {
            kind = kind_of(m.captured(1).trimmed(), program);
            continue;
        }
        // A field line such as "Rss:    1234 kB" simplifies to "Rss: 1234 kB", so parts[1] is
        // 1234. Fields other than the three below are ignored.
        const QStringList parts = line.simplified().split(QLatin1Char(' '));
        if (parts.size() < 2)
            continue;
        const qint64 kb = parts[1].toLongLong();
        if (parts[0] == QLatin1String("Rss:")) {
            by_kind[kind].rss_kb += kb;
            total.rss_kb += kb;
        } else if (parts[0] == QLatin1String("Pss:")) {
            by_kind[kind].pss_kb += kb;
            total.pss_kb += kb;
        } else if (parts[0] == QLatin1String("Anonymous:")) {
            by_kind[kind].anon_kb += kb;
            total.anon_kb += kb;
        }
    }
    return by_kind;
}

double mb(qint64 kb)
{
    return double(kb) / 1024.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The first argument is the program to measure; the rest are passed on to it.
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: memory_report PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    QProcess child;
    // The child's standard error goes straight to ours. Only its standard output is read, so that
    // READY can be seen.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(args.first(), args.mid(1));
    if (!child.waitForStarted(10000)) {
        std::fprintf(stderr, "memory_report: cannot start %s\n", qPrintable(args.first()));
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    bool ready = false;
    // Polls in steps of 500 ms for up to 180 s, and stops early if the child exits. Every complete
    // line is echoed, including any lines that arrive in the same batch as READY.
    while (!ready && clock.elapsed() < 180000 && child.state() == QProcess::Running) {
        child.waitForReadyRead(500);
        while (child.canReadLine()) {
            const QByteArray line = child.readLine();
            std::fputs(line.constData(), stdout);
            if (line.trimmed() == "READY")
                ready = true;
        }
    }
    if (!ready) {
        std::fprintf(stderr, "memory_report: %s never said READY\n", qPrintable(args.first()));
        child.kill();
        child.waitForFinished(5000);
        return 1;
    }

    // The program's own path, as the kernel shows it in its mappings.
    const QString program = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(child.processId()));
    Sizes total;
    const QMap<QString, Sizes> by_kind = read_smaps(child.processId(), program, total);
    // Sorted by RSS, largest first. Ties compare the kind names, also in descending order.
    QList<std::pair<qint64, QString>> order;
    for (auto it = by_kind.cbegin(); it != by_kind.cend(); ++it)
        order.append({it->rss_kb, it.key()});
    std::sort(order.begin(), order.end(), std::greater<>());
    std::printf("%-62s %9s %9s %9s\n", "mappings", "RSS MB", "PSS MB", "anon MB");
    for (const auto &[rss, kind] : order) {
        const Sizes &s = by_kind[kind];
        std::printf("%-62s %9.1f %9.1f %9.1f\n", qPrintable(kind), mb(s.rss_kb), mb(s.pss_kb), mb(s.anon_kb));
    }
    std::printf("%-62s %9.1f %9.1f %9.1f\n", "total", mb(total.rss_kb), mb(total.pss_kb), mb(total.anon_kb));

    // The child's read on standard input then returns 0, which the notifier in announce_ready
    // takes as its signal to quit.
    child.closeWriteChannel();
    // If the child has not quit within 20 s, it is killed and given 5 more seconds to end.
    if (!child.waitForFinished(20000)) {
        child.kill();
        child.waitForFinished(5000);
    }
    // Output the child wrote after READY, still unread, is passed through last.
    std::fputs(child.readAll().constData(), stdout);
    return 0;
}
