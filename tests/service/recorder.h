/*
 * Turns each DeviceService signal into a text line in `lines`, giving tests one ordered list to
 * search and compare. Signals that carry structured data (results, progress, pyro events, write
 * outcomes, reconnect status, refusals, downloaded field lists) are also copied into typed
 * members. Some signals are connected twice: once with fewer arguments to write the text line, and
 * once with the full signature to keep the value. Queries such as has, index_of and
 * without_updates read `lines`, and clear empties it along with the typed lists.
 */
#pragma once

// Records every signal of a DeviceService as one line of text, in the order
// in which it arrives on the test thread. Completions (requestFinished),
// progress reports and pyro events are kept apart, whole.

#include "core/device_service.h"

#include <QObject>
#include <QStringList>
#include <QTest>

using namespace Qt::StringLiterals;

namespace tolvane::test {

class Recorder : public QObject {
public:
    explicit Recorder(DeviceService *s)
    {
        // Every text line passes through this helper, so `lines` keeps the order in which the
        // slots ran; the slots are connected with this Recorder as context, so they stop once it
        // is destroyed.
        auto add = [this](const QString &line) { lines << line; };
        connect(s, &DeviceService::connectionChanged, this, [add](bool c) {
            // A true argument gives the line "connectionChanged:true".
            add(QStringLiteral("connectionChanged:%1").arg(c ? u"true"_s : u"false"_s));
        });
        connect(s, &DeviceService::stateUpdated, this, [add] { add(QStringLiteral("stateUpdated")); });
        // The second signal argument comes first in the line: arguments ("a", "b") give "log:b:a".
        connect(s, &DeviceService::logEvent, this,
                [add](const QString &t, const QString &l) { add(QStringLiteral("log:%1:%2").arg(l, t)); });
        connect(s, &DeviceService::connectionRejected, this,
                [add](const QString &t) { add(QStringLiteral("rejected:") + t); });
        connect(s, &DeviceService::readFinished, this, [add](bool ok, const QString &t) {
            add(QStringLiteral("readFinished:%1:%2").arg(ok ? u"true"_s : u"false"_s, t));
        });
        connect(s, &DeviceService::writeFinished, this, [add](bool ok, const QString &t) {
            add(QStringLiteral("writeFinished:%1:%2").arg(ok ? u"true"_s : u"false"_s, t));
        });
        connect(s, &DeviceService::rtcFinished, this, [add](bool ok, const QString &t) {
            add(QStringLiteral("rtcFinished:%1:%2").arg(ok ? u"true"_s : u"false"_s, t));
        });
        connect(s, &DeviceService::pyroEvent, this,
                [add](const QString &t, const QString &l) { add(QStringLiteral("pyro:%1:%2").arg(l, t)); });
        connect(s, &DeviceService::flightsUpdated, this, [add] { add(QStringLiteral("flightsUpdated")); });
        // Progress adds no text line, so it never disturbs order checks on `lines`.
        connect(s, &DeviceService::downloadProgress, this,
                [this](qint64 r, qint64 t, const DownloadProgress &p) {
                    progress << qMakePair(r, t);
                    progress_reports << p;
                });
        connect(s, &DeviceService::requestFinished, this, [this](const RequestResult &r) { results << r; });
        // pyroEvent is already recorded as text above; this extra connection keeps the full
        // PyroEvent, so each emission yields one line and one entry.
        connect(s, &DeviceService::pyroEvent, this,
                [this](const QString &, const QString &, const PyroEvent &e) { pyro_events << e; });
        connect(s, &DeviceService::writeFinished, this,
                [this](bool ok, const QString &, RequestId id) { writes << qMakePair(id, ok); });
        connect(s, &DeviceService::reconnectChanged, this,
                [this](const ReconnectStatus &st) { reconnects << st; });
        connect(s, &DeviceService::connectionRejected, this,
                [this](const QString &, RefusalReason r) { refusals << r; });
        // Each download replaces the previous list, so only the latest download for each kind is
        // kept.
        connect(s, &DeviceService::flightDownloaded, this, [this, add](int id, const FieldMapList &l) {
            samples = l;
            add(QStringLiteral("flightDownloaded:%1:%2").arg(id).arg(l.size()));
        });
        connect(s, &DeviceService::flightEventsDownloaded, this, [this, add](int id, const FieldMapList &l) {
            events = l;
            add(QStringLiteral("flightEventsDownloaded:%1:%2").arg(id).arg(l.size()));
        });
        connect(s, &DeviceService::flightSlowDownloaded, this, [this, add](int id, const FieldMapList &l) {
            slow = l;
            add(QStringLiteral("flightSlowDownloaded:%1:%2").arg(id).arg(l.size()));
        });
        connect(s, &DeviceService::downloadFailed, this, [add](int id, const QString &t) {
            add(QStringLiteral("downloadFailed:%1:%2").arg(id).arg(t));
        });
    }

    // Matches only a whole line, not a prefix; use has_prefix when the text after the prefix
    // varies.
    bool has(const QString &line) const { return lines.contains(line); }
    bool has_prefix(const QString &prefix) const
    {
        for (const QString &l : lines)
            if (l.startsWith(prefix))
                return true;
        return false;
    }
    // Returns -1 when the line is absent; passing a from index lets a test check that one line
    // comes after another.
    int index_of(const QString &line, int from = 0) const { return int(lines.indexOf(line, from)); }
    // The completions of one request (there must be exactly one).
    QList<RequestResult> results_of(RequestId id) const
    {
        QList<RequestResult> out;
        for (const RequestResult &r : results)
            if (r.id == id)
                out << r;
        return out;
    }
    // True if any completion was recorded; it does not check that there was exactly one.
    bool finished(RequestId id) const { return !results_of(id).isEmpty(); }
    // Lines without the periodic stateUpdated of the polling.
    QStringList without_updates() const
    {
        QStringList out;
        for (const QString &l : lines)
            if (l != QLatin1String("stateUpdated"))
                out << l;
        return out;
    }
    // samples, events and slow are left as they were.
    void clear()
    {
        lines.clear();
        progress.clear();
        progress_reports.clear();
        results.clear();
        pyro_events.clear();
        writes.clear();
        reconnects.clear();
        refusals.clear();
    }

    QStringList lines;
    QList<QPair<qint64, qint64>> progress;
    QList<DownloadProgress> progress_reports;
    QList<RequestResult> results;
    QList<PyroEvent> pyro_events;
    QList<QPair<RequestId, bool>> writes;
    QList<ReconnectStatus> reconnects;
    QList<RefusalReason> refusals;
    FieldMapList samples, events, slow;
};

// Generous: the machine running the tests may be loaded.
inline constexpr int WAIT_MS = 20000;

} // namespace tolvane::test
