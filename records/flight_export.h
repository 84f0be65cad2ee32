#pragma once

// Exports of one flight record, byte for byte the same wherever they are
// made (the analysis view, the command-line tool):
// - CSV of the samples, then the slow samples (UTF-8 with byte-order mark,
//   CR LF, "." decimals, no grouping, in every interface language);
// - the decoded record as JSON (see raw_export_document);
// - KML 2.2: the GNSS track as a line at absolute altitude, a placemark per
//   display event at the fix nearest in time;
// - GPX 1.1: one track of the fixes with elevation and UTC time, a waypoint
//   per display event.
// Slow samples without a fix are left out of KML and GPX; a record without
// any fix gives a valid document with an empty track.

#include "records/flight_record.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tolvane {

enum class ExportFormat { Csv, Json, Kml, Gpx };

// "csv", "json", "kml", "gpx" (lower case).
QString export_format_name(ExportFormat format);
std::optional<ExportFormat> export_format_from_name(const QString &name);

// The flight number as people read it: below 1000 three decimal digits
// ("007"), from 1000 on six upper-case hexadecimal digits ("0004B0").
QString format_flight_id(qint64 flight_id);

QByteArray csv_document(const LocalFlightRecord &record);
QByteArray kml_document(const LocalFlightRecord &record);
QByteArray gpx_document(const LocalFlightRecord &record);
QByteArray export_document(const LocalFlightRecord &record, ExportFormat format);

// Writes the export to path atomically (see write_file_atomically).
struct ExportResult {
    QString error;            // empty on success
    bool track_empty = false; // KML or GPX of a record without any GNSS fix
    bool ok() const { return error.isEmpty(); }
};
ExportResult export_record(const LocalFlightRecord &record, ExportFormat format, const QString &path);

} // namespace tolvane
