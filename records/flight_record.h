#pragma once

// One downloaded flight: the board's flight-list figures, where and when it
// was downloaded, and its three normalised series. A record does not change
// after it is built; copies share one set of data, and the derived ground
// track and metrics are computed once, on first use.

#include "records/flight_series.h"

#include <QString>

#include <memory>
#include <mutex>

namespace tolvane {

inline const QString DEFAULT_FLIGHT_SOURCE = QStringLiteral("Halvek");

// The source stored with a download: the board's model name, "Halvek" when
// the identity gives none (empty, or "—" before it is read).
QString download_source_name(const QString &model_name);

// Largest values of a flight number (three bytes) and a board serial (four).
inline constexpr qint64 MAX_FLIGHT_ID = 0xFFFFFF;
inline constexpr qint64 MAX_BOARD_SERIAL = 0xFFFFFFFFLL;

// A board's flight-list entry, as far as the archive uses it.
struct FlightListEntry {
    qint64 flight_id = 0;
    qint64 start_unix = 0;
    qint64 duration_s = 0;
    qint64 max_alt_m = 0;
    qint64 status = 0; // 0 complete, 1 recording in progress

    // From any entry type with these members (the device state's entries).
    template <typename E> static FlightListEntry from(const E &e)
    {
        return {qint64(e.flight_id), qint64(e.start_unix), qint64(e.duration_s), qint64(e.max_alt_m),
                qint64(e.status)};
    }
};

// What a download lost on the way, kept with the record. Records archived
// before downloads were checked carry none (absent, not "complete").
struct FlightIntegrity {
    qint64 announced_records = 0; // records the board announced
    qint64 dropped_records = 0;   // records that failed their check
    qint64 missing_records = 0;   // announced but never received
    qint64 missing_chunks = 0;    // chunks lost in the stream
    qint64 repeated_chunks = 0;   // chunks received twice (copies add nothing)

    qint64 unreadable_records() const { return dropped_records + missing_records; }
    bool complete() const { return unreadable_records() == 0 && missing_chunks == 0; }
    bool operator==(const FlightIntegrity &) const = default;
};

// The warning of an incomplete record, in Turkish (the interface translates
// it): "Kayıt eksik: 3 kayıt okunamadı"; empty for a complete record or one
// without integrity information.
QString integrity_warning_text(const std::optional<FlightIntegrity> &integrity);

// The stored fields, in the order of the archive file.
struct FlightRecordFields {
    qint64 flight_id = 0;
    qint64 start_unix = 0; // Unix seconds
    qint64 duration_s = 0; // whole seconds
    qint64 max_alt_m = 0;  // whole metres
    qint64 status = 0;
    QString source = DEFAULT_FLIGHT_SOURCE; // model name of the board
    double downloaded_at = 0.0;             // Unix seconds with fraction
    FlightSampleList samples;
    qint64 board_serial = 0; // signature serial; 0 = unknown
    FlightEventList events;
    SlowSampleList slow_samples;
    // The board's device identifier; with board serial 0 it tells which
    // unsigned board the record came from (empty: not known).
    QString device_id;
    std::optional<FlightIntegrity> integrity;
};

// How a download came about, besides the flight-list entry and the series.
struct DownloadProvenance {
    QString device_id;
    std::optional<FlightIntegrity> integrity;
};

class LocalFlightRecord {
public:
    // An empty record (flight 0, no samples).
    LocalFlightRecord();
    // The fields as given (series expected normalised); file_path is the
    // archive file the record was read from or saved to.
    explicit LocalFlightRecord(FlightRecordFields fields, QString file_path = {});

    // A fresh download: the series normalised (an event list that cannot be
    // normalised counts as empty), duration and highest altitude taken from
    // the entry, or from the samples when the entry has 0; source "Halvek"
    // when empty.
    static LocalFlightRecord from_download(const FlightListEntry &entry, const FlightSampleList &samples,
                                           const FlightEventList &events, const SlowSampleList &slow_samples,
                                           const QString &source, qint64 board_serial, double downloaded_at,
                                           const DownloadProvenance &provenance = {});

    const FlightRecordFields &fields() const { return _d->fields; }
    qint64 flight_id() const { return _d->fields.flight_id; }
    qint64 start_unix() const { return _d->fields.start_unix; }
    qint64 duration_s() const { return _d->fields.duration_s; }
    qint64 max_alt_m() const { return _d->fields.max_alt_m; }
    qint64 status() const { return _d->fields.status; }
    const QString &source() const { return _d->fields.source; }
    double downloaded_at() const { return _d->fields.downloaded_at; }
    const FlightSampleList &samples() const { return _d->fields.samples; }
    qint64 board_serial() const { return _d->fields.board_serial; }
    const FlightEventList &events() const { return _d->fields.events; }
    const SlowSampleList &slow_samples() const { return _d->fields.slow_samples; }
    const QString &device_id() const { return _d->fields.device_id; }
    const std::optional<FlightIntegrity> &integrity() const { return _d->fields.integrity; }
    // Whether the download is known to have lost records or chunks.
    bool incomplete() const { return integrity() && !integrity()->complete(); }

    // The archive file behind the record; empty when it is not archived.
    const QString &file_path() const { return _d->file_path; }
    // The identity of this download (see FlightArchive::record_key).
    QString key() const;

    // The slow samples with both latitude and longitude, in their order.
    const SlowSampleList &gnss_track() const;
    // analyze_flight of the samples.
    const FlightMetrics &metrics() const;

    // The same record, filed under another path.
    LocalFlightRecord with_file_path(const QString &path) const;

private:
    struct Data {
        FlightRecordFields fields;
        QString file_path;
        // Derived values, filled on first use and never changed afterwards.
        mutable std::mutex lock;
        mutable std::optional<FlightMetrics> metrics;
        mutable std::optional<SlowSampleList> track;
    };
    std::shared_ptr<const Data> _d;
};

// Whole download seconds as decimal text: the download time truncated
// toward zero, exactly (no exponent, no fraction) for any finite value.
QString whole_seconds_text(double unix_seconds);
// The identity of one download: board serial zero-padded to 4 digits, "-",
// flight number as 6 upper-case hexadecimal digits, "-", whole download
// seconds (0042-00002A-1767225600).
QString flight_record_key(qint64 board_serial, qint64 flight_id, double downloaded_at);
// The archive file name of one download:
// flight_s0042_00002A_1767225600.json.
QString flight_record_file_name(qint64 board_serial, qint64 flight_id, double downloaded_at);

// Whether an archived copy is a download of the board's flight-list entry.
// Boards reuse flight numbers after an erase, so the number alone is not
// enough: the start time must be the same. A board whose clock was unset
// reports start 0; then the duration and highest altitude of the entry must
// match the copy's, and an entry that gives neither matches no copy.
bool copy_matches_entry(const LocalFlightRecord &copy, const FlightListEntry &entry);

// The events a record is shown with: its own, plus a calculated APOGEE at
// the metrics' apogee time when it has none labelled APOGEE and the
// samples have one. Sorted by time.
FlightEventList display_events(const LocalFlightRecord &record);

} // namespace tolvane
