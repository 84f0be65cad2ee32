/*
 * Builds the side-by-side comparison of two to four flights and writes it as one CSV table. The
 * constructor copies each input, reads its headline figures through metric_value in
 * COMPARED_METRICS order, subtracts the first flight's figures to get the deltas, and then sets
 * each flight's alignment moment through set_align. set_align can be called again later to move
 * the anchor without touching values or deltas. comparison_csv_document walks the flights once per
 * row, so every row holds its name followed by one field per flight.
 */
#include "records/flight_comparison.h"

#include "records/flight_export.h"

#include <charconv>

namespace tolvane {

// The array order is the index into Flight::values and Flight::deltas and also the CSV row order;
// each name becomes a row label, and the difference rows add "_fark" to it.
const std::array<ComparedMetricInfo, 6> COMPARED_METRICS = {{
    {ComparedMetric::MaximumAltitude, "maximum_altitude_m"},
    {ComparedMetric::MaximumSpeed, "maximum_speed_ms"},
    {ComparedMetric::MaximumAcceleration, "maximum_acceleration_g"},
    {ComparedMetric::Duration, "duration_s"},
    {ComparedMetric::SampleCount, "sample_count"},
    {ComparedMetric::ApogeeTime, "apogee_time_s"},
}};

QString compare_align_name(CompareAlign align)
{
    // Any value other than Apogee is named "liftoff", so both names round-trip through
    // compare_align_from_name.
    return align == CompareAlign::Apogee ? QStringLiteral("apogee") : QStringLiteral("liftoff");
}

std::optional<CompareAlign> compare_align_from_name(const QString &name)
{
    // An exact, case-sensitive match is required; any other text, the empty one included, gives
    // nullopt.
    if (name == QStringLiteral("liftoff"))
        return CompareAlign::Liftoff;
    if (name == QStringLiteral("apogee"))
        return CompareAlign::Apogee;
    return std::nullopt;
}

std::optional<double> metric_value(const FlightMetrics &m, ComparedMetric metric)
{
    switch (metric) {
    case ComparedMetric::MaximumAltitude:
        return m.maximum_altitude_m;
    case ComparedMetric::MaximumSpeed:
        return m.maximum_speed_ms;
    case ComparedMetric::MaximumAcceleration:
        return m.maximum_acceleration_g;
    case ComparedMetric::Duration:
        return m.duration_s;
    case ComparedMetric::SampleCount:
        // The count is converted here, so this case is never absent; the other cases pass the
        // flight's optional through unchanged.
        return double(m.sample_count);
    case ComparedMetric::ApogeeTime:
        return m.apogee_time_s;
    }
    // Reached only for a value outside the enumerators.
    return std::nullopt;
}

double FlightComparison::align_time(const LocalFlightRecord &record, CompareAlign align)
{
    if (align == CompareAlign::Apogee)
        return record.metrics().apogee_time_s.value_or(0.0);
    // Events are sorted by time: the first LIFTOFF is the earliest.
    for (const FlightEvent &e : record.events()) {
        if (e.label == QStringLiteral("LIFTOFF"))
            return e.t_s;
    }
    // Without a LIFTOFF event the time axis stays unshifted.
    return 0.0;
}

FlightComparison::FlightComparison(const QList<ComparisonInput> &flights, CompareAlign align) : _align(align)
{
    // The check runs before any flight is copied; for example, one flight gives "a comparison
    // needs 2 to 4 flights, not 1".
    if (flights.size() < MIN_FLIGHTS || flights.size() > MAX_FLIGHTS)
        throw ComparisonError(QStringLiteral("a comparison needs %1 to %2 flights, not %3")
                                  .arg(MIN_FLIGHTS)
                                  .arg(MAX_FLIGHTS)
                                  .arg(flights.size()));
    for (const ComparisonInput &in : flights) {
        Flight f;
        f.key = in.key;
        f.record = in.record;
        f.simulation = in.simulation;
        for (size_t i = 0; i < COMPARED_METRICS.size(); ++i)
            f.values[i] = metric_value(f.record.metrics(), COMPARED_METRICS[i].metric);
        _flights.append(std::move(f));
    }
    // front() is valid because the check above guarantees at least MIN_FLIGHTS entries. With
    // altitudes 500 and 620, the deltas are 0 and 120.
    const Flight &first = _flights.front();
    for (Flight &f : _flights) {
        for (size_t i = 0; i < COMPARED_METRICS.size(); ++i) {
            // A delta is absent when either value is absent.
            if (f.values[i] && first.values[i])
                f.deltas[i] = *f.values[i] - *first.values[i];
        }
    }
    // Calling set_align instead of storing _align alone fills every align_time_s.
    set_align(align);
}

void FlightComparison::set_align(CompareAlign align)
{
    _align = align;
    for (Flight &f : _flights)
        f.align_time_s = align_time(f.record, align);
}

namespace {

QByteArray fixed(const std::optional<double> &value, int decimals)
{
    if (!value)
        return {};
    char buf[400];
    // to_chars in fixed format ignores the locale and never groups digits, so 12.3456 at 3
    // decimals gives "12.346". The 400-byte buffer holds the widest double in fixed form.
    const auto res = std::to_chars(buf, buf + sizeof buf, *value, std::chars_format::fixed, decimals);
    // An absent value or a failed conversion becomes an empty field.
    if (res.ec != std::errc())
        return {};
    return QByteArray(buf, qsizetype(res.ptr - buf));
}

// Quoted only when it holds a separator, a quote or a line break.
void append_row(QByteArray &out, const QList<QByteArray> &fields)
{
    bool first = true;
    for (const QByteArray &field : fields) {
        if (!first)
            out += ',';
        first = false;
        // A field such as a"b is written as "a""b"; an empty field is not quoted.
        if (field.contains(',') || field.contains('"') || field.contains('\r') || field.contains('\n')) {
            QByteArray quoted = field;
            quoted.replace("\"", "\"\"");
            out += '"' + quoted + '"';
        } else {
            out += field;
        }
    }
    // Every row ends in CR LF, the last one included.
    out += "\r\n";
}

int csv_decimals(ComparedMetric metric)
{
    // A count has no fraction, so 1500 is written as "1500", not "1500.000".
    return metric == ComparedMetric::SampleCount ? 0 : 3;
}

} // namespace

QByteArray comparison_csv_document(const FlightComparison &comparison)
{
    const QList<FlightComparison::Flight> &flights = comparison.flights();
    QByteArray out = "\xEF\xBB\xBF";
    // The generic lambda takes any cell callable and appends one field per flight, in flights()
    // order, after the row name.
    const auto row = [&](const QByteArray &name, const auto &cell) {
        QList<QByteArray> fields{name};
        for (const FlightComparison::Flight &f : flights)
            fields.append(cell(f));
        append_row(out, fields);
    };
    // A simulation's column is headed by the fixed label and its key moves to the next row. An
    // archived record shows its key here and its source below.
    row("olcum", [](const FlightComparison::Flight &f) {
        return f.simulation ? QByteArray("simulasyon") : f.key.toUtf8();
    });
    row("kaynak", [](const FlightComparison::Flight &f) {
        return f.simulation ? f.key.toUtf8() : f.record.source().toUtf8();
    });
    row("ucus_no", [](const FlightComparison::Flight &f) {
        // A simulation leaves the flight number and board serial fields empty.
        return f.simulation ? QByteArray() : format_flight_id(f.record.flight_id()).toUtf8();
    });
    row("kart_seri_no", [](const FlightComparison::Flight &f) {
        return f.simulation ? QByteArray() : QByteArray::number(f.record.board_serial());
    });
    const QByteArray align = compare_align_name(comparison.align()).toUtf8();
    // The same alignment name fills every column, so the table stays rectangular.
    row("hizalama", [&](const FlightComparison::Flight &) { return align; });
    row("hizalama_ani_sn", [](const FlightComparison::Flight &f) { return fixed(f.align_time_s, 3); });
    for (size_t i = 0; i < COMPARED_METRICS.size(); ++i) {
        const int decimals = csv_decimals(COMPARED_METRICS[i].metric);
        // Capturing i and decimals by reference holds because row() calls the lambda before this
        // iteration ends.
        row(COMPARED_METRICS[i].name,
            [&](const FlightComparison::Flight &f) { return fixed(f.values[i], decimals); });
    }
    for (size_t i = 0; i < COMPARED_METRICS.size(); ++i) {
        const int decimals = csv_decimals(COMPARED_METRICS[i].metric);
        // Where the first flight has a value, its column reads 0 here, for example "0.000".
        row(QByteArray(COMPARED_METRICS[i].name) + "_fark",
            [&](const FlightComparison::Flight &f) { return fixed(f.deltas[i], decimals); });
    }
    return out;
}

} // namespace tolvane
