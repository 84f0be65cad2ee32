#pragma once

// Exports of one flight record, byte for byte the same wherever they are
// made (the analysis view, the command-line tool):
// - CSV: one rectangular table per file (UTF-8 with byte-order mark, CR LF,
//   "." decimals, no grouping, in every interface language): the samples in
//   the chosen file NAME.csv, the 1 Hz slow samples in NAME-slow.csv and
//   the display events in NAME-events.csv;
// - the decoded record as JSON (see raw_export_document);
// - KML 2.2: the GNSS track as a line at absolute altitude, a placemark per
//   display event that has a place on the track (see place_event);
// - GPX 1.1: one track of the fixes with elevation and UTC time, a waypoint
//   per display event that has a place on the track.
// Slow samples without a fix are left out of KML and GPX; a record without
// any fix gives a valid document with an empty track. Events without a
// place are left out and named in the document's description. Without a
// known start (start_unix 0) the documents carry no times at all.

#include "records/flight_record.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace tolvane {

enum class ExportFormat { Csv, Json, Kml, Gpx };

// "csv", "json", "kml", "gpx" (lower case).
QString export_format_name(ExportFormat format);
std::optional<ExportFormat> export_format_from_name(const QString &name);

// The flight number as people read it: below 1000 three decimal digits
// ("007"), from 1000 on six upper-case hexadecimal digits ("0004B0").
QString format_flight_id(qint64 flight_id);

// Events are placed on the track only where a fix lies within this many
// seconds of them.
inline constexpr double EVENT_FIX_WINDOW_S = 2.0;

struct EventPlacement {
    double lat = 0.0;
    double lon = 0.0;
    std::optional<double> gnss_alt_m;
};
// Where an event at t_s lies on a time-ordered track of fixes: between the
// two fixes that bracket it (linearly) when both lie within the window, at
// the one fix within the window otherwise, nowhere when none does.
std::optional<EventPlacement> place_event(const SlowSampleList &track, double t_s);

// The CSV file beside path that holds another table: for ucus_007.csv and
// "events", ucus_007-events.csv.
QString csv_companion_path(const QString &path, const QString &suffix);

// The samples table (the chosen CSV file).
QByteArray csv_document(const LocalFlightRecord &record);
// The slow samples table (NAME-slow.csv); a header alone without any.
QByteArray csv_slow_document(const LocalFlightRecord &record);
// The display events table (NAME-events.csv): zaman_sn, olay, kaynak,
// olay_kodu, ucus_durumu, sayac; a header alone without any.
QByteArray csv_events_document(const LocalFlightRecord &record);
QByteArray kml_document(const LocalFlightRecord &record);
QByteArray gpx_document(const LocalFlightRecord &record);
QByteArray export_document(const LocalFlightRecord &record, ExportFormat format);

// Writes the export to path atomically (see write_file_atomically); a CSV
// export also writes its companion tables beside it.
struct ExportResult {
    QString error;            // empty on success
    QStringList files;        // the files written, the chosen one first
    bool track_empty = false; // KML or GPX of a record without any GNSS fix
    // KML or GPX: display events left out for want of a fix near them.
    FlightEventList events_left_out;
    bool ok() const { return error.isEmpty(); }
};
ExportResult export_record(const LocalFlightRecord &record, ExportFormat format, const QString &path);

} // namespace tolvane
