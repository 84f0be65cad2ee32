/*
 * Builds, names and relates downloaded flight records. A download's key and archive file name are
 * made from its board serial, its flight number and its download time cut to whole seconds, using
 * the padding helpers. from_download turns a board's list entry and raw series into a normalised
 * LocalFlightRecord. Copies of a record share one Data through a shared pointer. The ground track
 * and metrics are filled on first use under the record's mutex, and with_file_path carries any
 * filled values over to the refiled copy.
 */
#include "records/flight_record.h"

#include <cmath>

namespace tolvane {

namespace {

// Takes the digits of the magnitude, pads them with zeros to at least width, then puts the sign in
// front: 42 at width 4 gives 0042, and -42 gives -0042. Longer values are not cut.
QString padded_decimal(qint64 value, int width)
{
    QString digits = QString::number(value < 0 ? -value : value);
    if (digits.size() < width)
        digits.prepend(QString(width - digits.size(), u'0'));
    return value < 0 ? u'-' + digits : digits;
}

// Same as padded_decimal, but in upper-case base 16: 42 at width 6 gives 00002A.
QString padded_hex(qint64 value, int width)
{
    QString digits = QString::number(value < 0 ? -value : value, 16).toUpper();
    if (digits.size() < width)
        digits.prepend(QString(width - digits.size(), u'0'));
    return value < 0 ? u'-' + digits : digits;
}

} // namespace

QString whole_seconds_text(double unix_seconds)
{
    if (!std::isfinite(unix_seconds))
        return QStringLiteral("0");
    // Truncation goes toward zero: 1767225600.9 gives 1767225600, and -1.5 gives -1.
    double t = std::trunc(unix_seconds);
    // Truncating a value between -1 and 0 yields negative zero, which equals 0.0 here but would
    // print with a sign.
    if (t == 0.0)
        t = 0.0; // no "-0"
    // %.0f writes every digit in fixed notation, never an exponent.
    return QString::asprintf("%.0f", t);
}

QString download_source_name(const QString &model_name)
{
    const QString name = model_name.trimmed();
    // The name is trimmed first, so a blank name also falls back to DEFAULT_FLIGHT_SOURCE. Any
    // other name is returned trimmed.
    return name.isEmpty() || name == QStringLiteral("—") ? DEFAULT_FLIGHT_SOURCE : name;
}

QString flight_record_key(qint64 board_serial, qint64 flight_id, double downloaded_at)
{
    // Serial 42, flight 42, downloaded at 1767225600.7 gives 0042-00002A-1767225600, because the
    // fraction is dropped.
    return padded_decimal(board_serial, 4) + u'-' + padded_hex(flight_id, 6) + u'-' +
           whole_seconds_text(downloaded_at);
}

QString flight_record_file_name(qint64 board_serial, qint64 flight_id, double downloaded_at)
{
    // Uses the same three parts as flight_record_key, joined by underscores, so a download's file
    // name and key agree.
    return QStringLiteral("flight_s") + padded_decimal(board_serial, 4) + u'_' + padded_hex(flight_id, 6) +
           u'_' + whole_seconds_text(downloaded_at) + QStringLiteral(".json");
}

LocalFlightRecord::LocalFlightRecord() : LocalFlightRecord(FlightRecordFields{}) {}

LocalFlightRecord::LocalFlightRecord(FlightRecordFields fields, QString file_path)
{
    // Data is filled while still mutable and only then stored behind the pointer to const, so the
    // copies sharing it all see fixed fields.
    auto d = std::make_shared<Data>();
    d->fields = std::move(fields);
    d->file_path = std::move(file_path);
    _d = std::move(d);
}

LocalFlightRecord LocalFlightRecord::from_download(const FlightListEntry &entry,
                                                   const FlightSampleList &samples,
                                                   const FlightEventList &events,
                                                   const SlowSampleList &slow_samples, const QString &source,
                                                   qint64 board_serial, double downloaded_at,
                                                   const DownloadProvenance &provenance)
{
    FlightRecordFields f;
    f.samples = normalize_samples(samples);
    const FlightMetrics m = analyze_flight(f.samples);
    f.flight_id = entry.flight_id;
    f.start_unix = entry.start_unix;
    f.status = entry.status;
    // An entry figure of 0 means the board gave none, and the samples' figure is rounded half to
    // even instead. A last sample at 12.5 s gives 12, 13.5 s gives 14, and no samples give 0.
    f.duration_s = entry.duration_s != 0 ? entry.duration_s : round_half_even(m.duration_s.value_or(0.0));
    f.max_alt_m =
        entry.max_alt_m != 0 ? entry.max_alt_m : round_half_even(m.maximum_altitude_m.value_or(0.0));
    f.source = source.isEmpty() ? DEFAULT_FLIGHT_SOURCE : source;
    f.downloaded_at = downloaded_at;
    f.board_serial = board_serial;
    // An event list that normalize_events rejects is stored as empty; the download does not fail.
    f.events = normalize_events(events).value_or(FlightEventList{});
    f.slow_samples = normalize_slow_samples(slow_samples);
    f.device_id = provenance.device_id;
    f.integrity = provenance.integrity;
    LocalFlightRecord r(std::move(f));
    r._d->metrics = m; // the samples are already analysed
    return r;
}

QString LocalFlightRecord::key() const
{
    return flight_record_key(board_serial(), flight_id(), downloaded_at());
}

const SlowSampleList &LocalFlightRecord::gnss_track() const
{
    // The lock makes concurrent first calls on copies sharing Data build the track once. The
    // returned reference stays valid because the optional is never reset.
    std::lock_guard guard(_d->lock);
    if (!_d->track) {
        SlowSampleList track;
        for (const SlowSample &s : _d->fields.slow_samples)
            if (s.has_fix())
                track.append(s);
        _d->track = std::move(track);
    }
    return *_d->track;
}

const FlightMetrics &LocalFlightRecord::metrics() const
{
    std::lock_guard guard(_d->lock);
    // Metrics stored by from_download or with_file_path are reused; otherwise the samples are
    // analysed on the first call.
    if (!_d->metrics)
        _d->metrics = analyze_flight(_d->fields.samples);
    return *_d->metrics;
}

LocalFlightRecord LocalFlightRecord::with_file_path(const QString &path) const
{
    // The new record gets its own Data. The derived values are copied under the source's lock, so
    // a fill in progress is not half read.
    LocalFlightRecord r(_d->fields, path);
    std::lock_guard guard(_d->lock);
    r._d->metrics = _d->metrics;
    r._d->track = _d->track;
    return r;
}

FlightEventList display_events(const LocalFlightRecord &record)
{
    FlightEventList events = record.events();
    const bool has_apogee = std::any_of(events.cbegin(), events.cend(),
                                        [](const FlightEvent &e) { return e.label == EVENT_APOGEE; });
    const std::optional<double> apogee = record.metrics().apogee_time_s;
    // Any APOGEE event, recorded or not, leaves the list unchanged. So does a record without
    // samples, whose apogee time is absent.
    if (has_apogee || !apogee)
        return events;
    FlightEvent e;
    e.t_s = std::max(0.0, *apogee);
    e.label = EVENT_APOGEE;
    e.source = EVENT_SOURCE_CALCULATED;
    // upper_bound places the calculated event after any events at the same time, so the list stays
    // sorted: with events at 3.0 s and 8.0 s and an apogee at 5.2 s, it goes between them.
    const auto at = std::upper_bound(events.begin(), events.end(), e.t_s,
                                     [](double t, const FlightEvent &x) { return t < x.t_s; });
    events.insert(at, e);
    return events;
}

QString integrity_warning_text(const std::optional<FlightIntegrity> &integrity)
{
    if (!integrity || integrity->complete())
        return {};
    // Lost records outrank lost chunks. 2 dropped and 1 missing record report 3, and the chunk
    // count shows only when no record was lost.
    if (integrity->unreadable_records() > 0)
        return QStringLiteral("Kayıt eksik: %1 kayıt okunamadı").arg(integrity->unreadable_records());
    return QStringLiteral("Kayıt eksik: %1 veri parçası eksik").arg(integrity->missing_chunks);
}

bool copy_matches_entry(const LocalFlightRecord &copy, const FlightListEntry &entry)
{
    // A copy with another start time is a different flight under a reused number.
    if (copy.flight_id() != entry.flight_id || copy.start_unix() != entry.start_unix)
        return false;
    // A set start time is proof on its own.
    if (entry.start_unix != 0)
        return true;
    // With start 0 and neither figure given, there is nothing to compare.
    if (entry.duration_s == 0 && entry.max_alt_m == 0)
        return false;
    // Each figure the entry gives must equal the copy's, and a zero figure is skipped. For
    // example, an entry with start 0, duration 0 and altitude 850 matches any copy at 850 m,
    // whatever its duration.
    return (entry.duration_s == 0 || copy.duration_s() == entry.duration_s) &&
           (entry.max_alt_m == 0 || copy.max_alt_m() == entry.max_alt_m);
}

} // namespace tolvane
