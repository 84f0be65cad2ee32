/*
 * Joins the device service's signals to the flight library and the archive. The constructor wires
 * the listeners. Events, slow samples and samples of a download are parked by flight id, and only
 * when their request id matches _request. The completion in _on_finished releases the samples to
 * _on_samples, which saves the record (or builds it in memory) and hands it to the library. _fail
 * and cancel purge the parked pieces. _abandoned holds the request ids of cancelled downloads
 * until their completion, and start refuses while it is not empty. The export helpers are static
 * and use none of this state.
 */
#include "records/flight_download.h"

#include "core/state.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tolvane {

FlightDownloadController::FlightDownloadController(DeviceService *service, FlightArchive *archive,
                                                   FlightLibrary *library, QObject *parent)
    : QObject(parent), _service(service), _archive(archive), _library(library), _clock(now_stamp)
{
    // Without a service no signal is connected, so only synchronise and the static exports do
    // anything.
    if (!_service)
        return;
    DeviceService *s = _service;
    connect(s, &DeviceService::flightsUpdated, this, [this] { synchronise(); });
    connect(s, &DeviceService::connectionChanged, this, &FlightDownloadController::_on_connection);
    // Only this controller's own download is taken: its request id, given
    // back when the download was asked, is on every signal of it.
    connect(s, &DeviceService::flightEventsDownloaded, this,
            [this](int id, const FieldMapList &events, RequestId request) {
                // A request id of 0 never matches, because _request is 0 exactly when nothing
                // runs.
                if (request != 0 && request == _request)
                    _pending_events.insert(id, events);
            });
    connect(s, &DeviceService::flightSlowDownloaded, this,
            [this](int id, const FieldMapList &slow, RequestId request) {
                if (request != 0 && request == _request)
                    _pending_slow.insert(id, slow);
            });
    // The samples wait for the download's completion, which tells what the
    // download lost on the way.
    connect(s, &DeviceService::flightDownloaded, this,
            [this](int id, const FieldMapList &samples, RequestId request) {
                // The samples are only held here; requestFinished later brings the integrity
                // figures that go into the stored record.
                if (request != 0 && request == _request)
                    _pending_samples.insert(id, samples);
            });
    connect(s, &DeviceService::downloadFailed, this, [this](int id, const QString &text, RequestId request) {
        if (request != 0 && request == _request)
            _fail(id, text, QString());
    });
    connect(s, &DeviceService::downloadProgress, this,
            [this](qint64 received, qint64 total, const DownloadProgress &p) {
                // Progress of other requests is ignored, and so is progress after a cancel or
                // failure, because _clear has reset _downloading and _request.
                if (p.id == 0 || p.id != _request || !_downloading)
                    return;
                _received = received;
                _total = total;
                emit progressChanged();
            });
    connect(s, &DeviceService::requestFinished, this, &FlightDownloadController::_on_finished);
}

bool FlightDownloadController::connected() const
{
    return _service && _service->snapshot().connection.connected;
}

std::optional<ConnectedBoard> FlightDownloadController::board() const
{
    if (!_service)
        return std::nullopt;
    const DeviceState st = _service->snapshot();
    if (!st.connection.connected)
        return std::nullopt;
    // A board without a signature serial is reported with serial 0.
    return ConnectedBoard{st.info.sig_serial.value_or(0), st.info.device_id, st.info.model_name};
}

void FlightDownloadController::synchronise()
{
    std::optional<ConnectedBoard> connected_board;
    QList<FlightListEntry> entries;
    if (_service) {
        const DeviceState st = _service->snapshot();
        if (st.connection.connected) {
            connected_board =
                ConnectedBoard{st.info.sig_serial.value_or(0), st.info.device_id, st.info.model_name};
            for (const FlightLogEntry &e : st.flights.entries)
                entries.append(FlightListEntry::from(e));
        }
    }
    // When disconnected or without a service, the library gets no board and an empty list.
    _library->set_device(connected_board, entries);
}

void FlightDownloadController::refresh()
{
    synchronise();
    if (connected())
        _service->request_flights();
}

void FlightDownloadController::_on_connection(bool is_connected)
{
    if (!is_connected) {
        // The stream ended with the connection: nothing more will come for it.
        _pending_events.clear();
        _pending_slow.clear();
        _pending_samples.clear();
        _abandoned.clear();
        _clear();
    }
    synchronise();
    // On reconnection the list is requested again, and the flightsUpdated reply calls synchronise
    // once more.
    if (is_connected && _service)
        _service->request_flights();
    emit stateChanged();
    emit connectionChanged(is_connected);
}

bool FlightDownloadController::start(qint64 flight_id)
{
    // An empty device key means the library does not list this flight for the connected board.
    if (_downloading || !connected() || draining() || _library->device_key(flight_id).isEmpty())
        return false;
    _downloading = flight_id;
    _started_here = true;
    _received = 0;
    _total = 0;
    // _started_at is the start of the rate and time-left estimates in progress().
    _started_at = _clock();
    emit downloadStarted(flight_id);
    emit stateChanged();
    _request = _service->request_download_flight(int(flight_id));
    return true;
}

void FlightDownloadController::cancel()
{
    if (!_downloading)
        return;
    // Keeping the request id makes draining() stay true until the board's completion for it
    // reaches _on_finished.
    if (_request != 0)
        _abandoned.insert(_request);
    // Pieces already parked for this flight are dropped, so they cannot join a later download of
    // the same flight.
    _pending_events.remove(*_downloading);
    _pending_slow.remove(*_downloading);
    _pending_samples.remove(*_downloading);
    _clear();
    emit stateChanged();
}

void FlightDownloadController::_clear()
{
    // Only the running-download fields are reset; the parked hashes and _abandoned are left to the
    // callers.
    _downloading.reset();
    _request = 0;
    _started_here = false;
    _received = _total = 0;
}

FlightDownloadController::Progress FlightDownloadController::progress() const
{
    Progress p;
    p.received = _received;
    p.total = _total;
    if (_total > 0)
        p.percent = int(std::clamp<qint64>(_received * 100 / _total, 0, 100));
    const double elapsed = std::max(0.0, _clock() - _started_at);
    // No rate is given in the first 0.2 s. For example, 50000 bytes after 2 s gives 25000 B/s, and
    // 150000 bytes still to come gives 6 seconds left.
    p.rate = elapsed > 0.2 ? double(_received) / elapsed : 0.0;
    if (p.rate > 0 && _total > _received)
        p.seconds_left = int(std::ceil(double(_total - _received) / p.rate));
    return p;
}

void FlightDownloadController::_on_finished(const RequestResult &r)
{
    // Every download ends in one completion: a download given up here has
    // stopped streaming once its own completion has come.
    if (_abandoned.remove(r.id))
        emit stateChanged();
    if (r.id == 0 || r.id != _request || !_downloading)
        return;
    const qint64 flight = *_downloading;
    if (r.ok()) {
        // A successful completion with no parked samples neither stores nor fails.
        const auto samples = _pending_samples.constFind(flight);
        if (samples != _pending_samples.cend()) {
            // The list is copied before remove(), which invalidates the iterator.
            const FieldMapList taken = *samples;
            _pending_samples.remove(flight);
            _on_samples(flight, taken, r.integrity);
        }
        return;
    }
    // Ended without its own signal (dropped at a disconnect).
    _fail(flight, r.text, QString());
}

void FlightDownloadController::_on_samples(qint64 flight_id, const FieldMapList &samples,
                                           const std::optional<DownloadIntegrity> &integrity)
{
    const bool running = _downloading == flight_id;
    // started_here is true only for the flight that is currently running.
    const bool started_here = running && _started_here;
    const std::optional<FlightLibrary::Row> row = _library->row(_library->device_key(flight_id));
    // A flight no longer in the library fails with no detail.
    if (!row) {
        _fail(flight_id, u"Uçuş metadata kaydı bulunamadı"_s, QString());
        return;
    }
    const FlightListEntry entry = row->entry;
    // Source name, serial and device id come from the device's current snapshot.
    const DeviceState st = _service->snapshot();
    const QString source = download_source_name(st.info.model_name);
    const qint64 serial = st.info.sig_serial.value_or(0);
    DownloadProvenance provenance;
    provenance.device_id = st.info.device_id;
    if (integrity) {
        provenance.integrity = FlightIntegrity{integrity->announced_records, integrity->dropped_records,
                                               integrity->missing_records, integrity->missing_chunks,
                                               integrity->repeated_chunks};
    }
    // take() removes the parked events and slow samples; a flight with none gets empty lists.
    const FieldMapList events = _pending_events.take(flight_id);
    const FieldMapList slow = _pending_slow.take(flight_id);
    // Archiving is on when no preference callback is set.
    const bool archive_on = !_archiving || _archiving();
    LocalFlightRecord record;
    if (!archive_on) {
        record = LocalFlightRecord::from_download(
            entry, normalize_samples(samples), normalize_events(events).value_or(FlightEventList{}),
            normalize_slow_samples(slow), source, serial, _clock(), provenance);
    } else {
        const FlightArchive::SaveResult saved = _archive->save(
            entry, normalize_samples(samples), source, normalize_events(events).value_or(FlightEventList{}),
            normalize_slow_samples(slow), serial, provenance);
        if (!saved.ok()) {
            // The file system's error travels as the detail, and _fail resets the running state.
            _fail(flight_id, u"Yerel arşive yazılamadı"_s, saved.error);
            return;
        }
        record = *saved.record;
    }
    // The running state is cleared before the library and listeners are told, so can_download() is
    // already current for them.
    if (running)
        _clear();
    _library->add_download(record, archive_on);
    emit stateChanged();
    // The key is looked up after add_download, so it reflects the library's state after the new
    // record was added.
    emit downloadStored(flight_id, _library->device_key(flight_id), started_here);
}

void FlightDownloadController::_fail(qint64 flight_id, const QString &text, const QString &detail)
{
    // Every parked piece of the flight is dropped, so partial data cannot join a later download of
    // it.
    _pending_events.remove(flight_id);
    _pending_slow.remove(flight_id);
    _pending_samples.remove(flight_id);
    // The running state is cleared only when the failing flight is the one that runs.
    if (_downloading == flight_id)
        _clear();
    emit stateChanged();
    emit downloadFailed(flight_id, text, detail);
}

// ---- Export -----------------------------------------------------------------------

QString FlightDownloadController::export_file_name(qint64 flight_id, ExportFormat format)
{
    const QString base = u"ucus_"_s + format_flight_id(flight_id);
    switch (format) {
    case ExportFormat::Csv:
        return base + u".csv"_s;
    case ExportFormat::Json:
        return base + u"_ham.json"_s;
    case ExportFormat::Kml:
        return base + u".kml"_s;
    case ExportFormat::Gpx:
        return base + u".gpx"_s;
    }
    // A value outside the enumerators gets the bare base name with no extension.
    return base;
}

FlightDownloadController::ExportPlan FlightDownloadController::export_plan(qint64 flight_id,
                                                                           ExportFormat format)
{
    ExportPlan plan;
    plan.file_name = export_file_name(flight_id, format);
    switch (format) {
    case ExportFormat::Csv:
        plan.dialog_title = u"CSV dışa aktar"_s;
        plan.notice_title = u"CSV dışa aktarma"_s;
        plan.filter = u"CSV (*.csv)"_s;
        break;
    case ExportFormat::Json:
        plan.dialog_title = u"Ham veriyi dışa aktar"_s;
        plan.notice_title = u"Ham veri"_s;
        plan.filter = u"JSON (*.json)"_s;
        break;
    case ExportFormat::Kml:
        plan.dialog_title = u"KML dışa aktar"_s;
        plan.notice_title = u"KML dışa aktarma"_s;
        plan.filter = u"KML (*.kml)"_s;
        break;
    case ExportFormat::Gpx:
        plan.dialog_title = u"GPX dışa aktar"_s;
        plan.notice_title = u"GPX dışa aktarma"_s;
        plan.filter = u"GPX (*.gpx)"_s;
        break;
    }
    return plan;
}

FlightDownloadController::Notice FlightDownloadController::export_to(const LocalFlightRecord &record,
                                                                     ExportFormat format, const QString &path,
                                                                     const Translate &translate)
{
    // Without a translate function the Turkish source texts pass through unchanged.
    const auto tr = [&](const QString &s) { return translate ? translate(s) : s; };
    const ExportPlan plan = export_plan(record.flight_id(), format);
    const ExportResult result = tolvane::export_record(record, format, path);
    if (!result.ok())
        return {tr(plan.notice_title), result.error, u"crit"_s};
    // A CSV export is one table per file: every file written is named.
    QString message = (result.files.size() > 1 ? tr(u"Dosyalar kaydedildi:"_s) : tr(u"Dosya kaydedildi:"_s)) +
                      u'\n' + (result.files.isEmpty() ? path : result.files.join(u'\n'));
    if (result.track_empty)
        message += u"\n\n"_s + tr(u"Bu kayıtta GNSS fix yok: iz boş."_s);
    if (!result.events_left_out.isEmpty()) {
        QStringList names;
        for (const FlightEvent &e : result.events_left_out)
            names.append(e.label);
        message += u"\n\n"_s + tr(u"GNSS fix'i 2 sn içinde olmayan olaylar izde gösterilmedi:"_s) + u' ' +
                   names.join(u", "_s);
    }
    // Severity is "warn" when the track is empty or events were left out, otherwise "ok".
    const bool warn = result.track_empty || !result.events_left_out.isEmpty();
    return {tr(plan.notice_title), message, warn ? u"warn"_s : u"ok"_s};
}

} // namespace tolvane
