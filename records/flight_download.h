#pragma once

// The download and export flow of the records page, without widgets:
// - feeds the flight library with the connected board and its flight list
//   (on every new list and every connection change);
// - downloads one flight at a time through the device service, taking only
//   its own download's signals (by request id), and stores it in the
//   archive (or keeps it in memory when archiving is off);
// - gives up a download on request: nothing of it is stored, and the next
//   download waits until the board has finished streaming it;
// - plans and runs the exports of a record and words their outcome.
//
// Lives beside the records library but links the device service, so the
// records library itself stays free of the device layer.

#include "core/device_service.h"
#include "records/flight_archive.h"
#include "records/flight_export.h"
#include "records/flight_library.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace tolvane {

class FlightDownloadController : public QObject {
    Q_OBJECT
public:
    // Translates a Turkish source text into the interface language.
    using Translate = std::function<QString(const QString &)>;

    // `service` may be null (no device layer: the library lists the archive
    // alone). The archive and the library must outlive the controller.
    FlightDownloadController(DeviceService *service, FlightArchive *archive, FlightLibrary *library,
                             QObject *parent = nullptr);

    // Wall clock (Unix seconds) for the download rate and in-memory copies.
    void set_clock(std::function<double()> clock) { _clock = std::move(clock); }
    // Whether a download goes into the archive (the page's preference);
    // on when not set.
    void set_archiving(std::function<bool()> archiving) { _archiving = std::move(archiving); }

    bool connected() const;
    // The connected board; absent without a connection.
    std::optional<ConnectedBoard> board() const;

    // Hands the library the device's current flight list (or none).
    void synchronise();
    // Reads the archive again and asks the board for its list once more.
    void refresh();

    // Starts downloading the connected board's flight of that number; false
    // (nothing happens) when a download runs, one given up is still
    // streaming, the board does not list the flight, or nothing is connected.
    bool start(qint64 flight_id);
    // Stops waiting for the running download: nothing of it is stored.
    void cancel();

    std::optional<qint64> downloading() const { return _downloading; }
    // Downloads given up here whose stream has not ended yet.
    bool draining() const { return !_abandoned.isEmpty(); }
    // A download could start now.
    bool can_download() const { return connected() && !_downloading && !draining(); }

    struct Progress {
        qint64 received = 0;        // bytes so far
        qint64 total = 0;           // bytes announced (0: unknown)
        std::optional<int> percent; // absent until the size is known
        double rate = 0.0;          // bytes per second (0: not yet known)
        int seconds_left = -1;      // -1: unknown
    };
    Progress progress() const;

    // The export of one record: the save dialog's title, filter and proposed
    // file name, and the title of the notice that tells the outcome
    // (Turkish source texts).
    struct ExportPlan {
        QString dialog_title;
        QString notice_title;
        QString filter;
        QString file_name;
    };
    static ExportPlan export_plan(qint64 flight_id, ExportFormat format);
    // ucus_007.csv, ucus_007_ham.json, ucus_007.kml, ucus_007.gpx.
    static QString export_file_name(qint64 flight_id, ExportFormat format);

    // What the operator is told (in the interface language): title, message
    // and severity ("ok", "warn", "crit").
    struct Notice {
        QString title;
        QString message;
        QString severity;
    };
    // Writes the export to `path` and words the outcome.
    static Notice export_to(const LocalFlightRecord &record, ExportFormat format, const QString &path,
                            const Translate &translate);

signals:
    void downloadStarted(qint64 flight_id);
    void progressChanged();
    // The download is stored (or, with archiving off, held in memory) and
    // the library lists it under `key`; `started_here` tells whether this
    // page asked for it.
    void downloadStored(qint64 flight_id, const QString &key, bool started_here);
    // Turkish source text (device texts without their letters restored),
    // and a detail to append (the file system's error).
    void downloadFailed(qint64 flight_id, const QString &text, const QString &detail);
    // Whether a download runs, or one given up still streams, has changed.
    void stateChanged();
    // The connection came or went (after the library has been told).
    void connectionChanged(bool connected);

private:
    void _on_connection(bool connected);
    void _on_finished(const RequestResult &result);
    void _on_samples(qint64 flight_id, const FieldMapList &samples,
                     const std::optional<DownloadIntegrity> &integrity);
    void _fail(qint64 flight_id, const QString &text, const QString &detail);
    void _clear();

    DeviceService *_service;
    FlightArchive *_archive;
    FlightLibrary *_library;
    std::function<double()> _clock;
    std::function<bool()> _archiving;

    std::optional<qint64> _downloading;
    RequestId _request = 0; // the request id of the running download (0: none)
    bool _started_here = false;
    double _started_at = 0.0;
    qint64 _received = 0;
    qint64 _total = 0;
    QHash<qint64, FieldMapList> _pending_events;
    QHash<qint64, FieldMapList> _pending_slow;
    // The samples of the running download, kept until its completion
    // brings what the download lost on the way.
    QHash<qint64, FieldMapList> _pending_samples;
    QSet<RequestId> _abandoned;
};

} // namespace tolvane
