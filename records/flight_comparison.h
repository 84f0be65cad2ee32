#pragma once

// Two to four flights side by side: archived records or a simulation,
// aligned on a common moment (the liftoff or the apogee of each), with the
// headline figures of each and their difference to the first flight. Each
// flight keeps its own samples; the alignment only says where each flight's
// own time axis is shifted to (aligned time = flight time - align time).

#include "records/flight_record.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <stdexcept>

namespace tolvane {

enum class CompareAlign { Liftoff, Apogee };

// "liftoff", "apogee".
QString compare_align_name(CompareAlign align);
std::optional<CompareAlign> compare_align_from_name(const QString &name);

// The figures a comparison sets side by side, in table order.
enum class ComparedMetric {
    MaximumAltitude,
    MaximumSpeed,
    MaximumAcceleration,
    Duration,
    SampleCount,
    ApogeeTime
};
struct ComparedMetricInfo {
    ComparedMetric metric;
    const char *name; // the FlightMetrics member: "maximum_altitude_m", ...
};
extern const std::array<ComparedMetricInfo, 6> COMPARED_METRICS;

// A metric's value; absent where the flight has none (no samples). The
// sample count is always present.
std::optional<double> metric_value(const FlightMetrics &metrics, ComparedMetric metric);

// A comparison that cannot be built: too few or too many flights.
class ComparisonError : public std::runtime_error {
public:
    explicit ComparisonError(const QString &text) : std::runtime_error(text.toStdString()), _text(text) {}
    const QString &text() const { return _text; }

private:
    QString _text;
};

// One flight as it enters a comparison.
struct ComparisonInput {
    // The archive key of a record; for a simulation the name of its file.
    QString key;
    LocalFlightRecord record;
    bool simulation = false;
};

class FlightComparison {
public:
    static constexpr int MIN_FLIGHTS = 2;
    static constexpr int MAX_FLIGHTS = 4;

    struct Flight {
        QString key;
        LocalFlightRecord record;
        bool simulation = false;
        // The moment of the flight's own time that lies at aligned time 0.
        double align_time_s = 0.0;
        // Per COMPARED_METRICS: the flight's value, and its value minus the
        // first flight's (absent where either is absent; 0 for the first).
        std::array<std::optional<double>, 6> values;
        std::array<std::optional<double>, 6> deltas;

        const FlightMetrics &metrics() const { return record.metrics(); }
        double aligned_time(double t_s) const { return t_s - align_time_s; }
    };

    // Throws ComparisonError unless there are 2 to 4 flights.
    explicit FlightComparison(const QList<ComparisonInput> &flights,
                              CompareAlign align = CompareAlign::Liftoff);

    CompareAlign align() const { return _align; }
    // Aligns every flight on another moment (the figures stay the same).
    void set_align(CompareAlign align);
    const QList<Flight> &flights() const { return _flights; }

    // The moment a flight is aligned on: the first LIFTOFF event (0 without
    // one), or the apogee time of its samples (0 without samples).
    static double align_time(const LocalFlightRecord &record, CompareAlign align);

private:
    QList<Flight> _flights;
    CompareAlign _align = CompareAlign::Liftoff;
};

// The comparison as one rectangular CSV table, written like the other CSV
// exports (UTF-8 with byte-order mark, CR LF, "." decimals, no grouping):
// a header row ("olcum", then a column per flight headed by its archive key,
// or "simulasyon" for a simulation), the alignment ("hizalama", "liftoff" or
// "apogee"), the flight number (empty for a simulation), the aligned moment,
// a row per metric, then a row per metric's difference to the first flight
// (NAME_fark). An absent value is an empty field.
QByteArray comparison_csv_document(const FlightComparison &comparison);

} // namespace tolvane
