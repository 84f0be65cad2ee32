#pragma once

// The JSON forms of a flight record: the archive file (compact, members in
// a fixed order, non-ASCII written as it is) and the decoded-record export
// (the same series, indented by two spaces), and the parser of archive
// files. Numbers are written in their shortest form that reads back as the
// same double; series values always carry a fraction (3950.0).

#include "records/flight_record.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace tolvane {

inline constexpr int ARCHIVE_SCHEMA = 2;
inline constexpr int LEGACY_ARCHIVE_SCHEMA = 1;

// The archive file of a record (schema 2), without a trailing newline.
QByteArray archive_document(const LocalFlightRecord &record);

// The decoded-record export: format, flight_id, source, start_unix,
// samples, events, slow_samples, note; two-space indentation.
QByteArray raw_export_document(const LocalFlightRecord &record);

struct ParsedArchiveFile {
    LocalFlightRecord record;
    int schema = ARCHIVE_SCHEMA;
};

// Reads one archive file's bytes. Absent when they are not a readable
// archive record: not UTF-8 JSON, not an object, a schema other than 1 or 2,
// no flight_id, a whole-number field that is not a finite number or lies
// outside its range (flight_id 0..2^24-1, board_serial 0..2^32-1), or an
// event whose integers are not numbers. *error then says why.
// modified_at stands in for a missing downloaded_at; the record is filed
// under file_path.
std::optional<ParsedArchiveFile> parse_archive_document(QByteArrayView bytes, double modified_at,
                                                        const QString &file_path = {},
                                                        QString *error = nullptr);

// The shortest text of a double that reads back as the same value, in the
// style of the archive (1.0, 0.25, 1e-05, 1e+16); null when not finite.
QByteArray json_number_text(double value);

} // namespace tolvane
