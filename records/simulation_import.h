#pragma once

// Reading the CSV export of a flight simulation, so that a simulated flight
// can be compared with real ones.
//
// The file: lines starting with "#" are comments (the last comment line
// before the data may hold the column names), otherwise the first line is
// the header; fields separated by "," or ";" (whichever the header uses),
// numbers with a decimal point. Columns are found by name, in any letter
// case, each with its unit in parentheses or brackets:
//   time                                    s (or ms)
//   altitude                                m or ft
//   vertical velocity                       m/s or ft/s
//   total or vertical acceleration          m/s², ft/s² or G (total preferred)
// Other columns are ignored. Lines such as "# Event APOGEE occurred at
// t=12.3 seconds" (a comment or a line of their own) become flight events
// where the event has a flight-event label (launch and ground hit are read
// as LIFTOFF and LANDED); other events are skipped. Values are converted to
// metres, m/s and g. A file that cannot be read this way is refused with a
// SimulationImportError naming the line and the column.

#include "records/flight_record.h"

#include <QByteArrayView>
#include <QString>

#include <stdexcept>

namespace tolvane {

// The source of a simulated flight's record, and the event source of its events.
inline const QString SIMULATION_EVENT_SOURCE = QStringLiteral("simulated");

// Files above this size are refused before they are read.
inline constexpr qint64 MAX_SIMULATION_FILE_BYTES = 512LL * 1024 * 1024;

class SimulationImportError : public std::runtime_error {
public:
    enum class Reason {
        Unreadable,    // the file cannot be opened or read
        TooLarge,      // above MAX_SIMULATION_FILE_BYTES
        NoHeader,      // no line names the columns
        MissingColumn, // a needed column is not there (column: which)
        BadUnit,       // a needed column has no unit, or one that is not known (column, detail: the unit)
        BadRow,        // a data line with too few fields (detail: the count)
        BadNumber,     // a field that is not a finite number (column, detail: the text)
        NoData,        // no data line at all
    };

    SimulationImportError(Reason reason, qint64 line, const QString &column, const QString &detail);

    Reason reason() const { return _reason; }
    // The line of the file (from 1), 0 when the failure is not on one line.
    qint64 line() const { return _line; }
    // The column concerned: for a missing column its kind ("time",
    // "altitude", "vertical velocity", "acceleration"), otherwise its heading.
    const QString &column() const { return _column; }
    const QString &detail() const { return _detail; }
    // One line in English: "line 7: column Altitude (ft): "abc" is not a number".
    const QString &text() const { return _text; }

private:
    Reason _reason;
    qint64 _line;
    QString _column;
    QString _detail;
    QString _text;
};

struct SimulatedFlight {
    QString name; // the file's name, without folder
    FlightSampleList samples;
    FlightEventList events;

    // A record holding the simulation: flight 0 of board 0, the file's name as source.
    LocalFlightRecord record() const;
};

// Reads a simulation export from its bytes (UTF-8, or Latin-1 when the bytes
// are not UTF-8). Throws SimulationImportError.
SimulatedFlight read_simulation_csv(QByteArrayView bytes, const QString &name = {});
// Reads the file at path. Throws SimulationImportError.
SimulatedFlight read_simulation_file(const QString &path);

} // namespace tolvane
