/*
 * Reads a simulator's CSV export into a SimulatedFlight of samples and events, with each needed
 * column converted to seconds, metres, m/s or g. read_simulation_file checks the file's size and
 * reads its bytes. read_simulation_csv then decodes them and walks the lines once. Lines of the
 * form "event X occurred at t=…" become events, and the last comment before the header is
 * remembered. The first non-numeric line, or that comment when data comes first, goes to
 * set_header, which fills the shared columns table that every later row is read through. Failures
 * are thrown as SimulationImportError, whose text starts with "line N: " when a line is known.
 */
#include "records/simulation_import.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cmath>

namespace tolvane {

namespace {

// Used by unit_scale to turn m/s² into g and feet into metres.
constexpr double STANDARD_GRAVITY = 9.80665;
constexpr double METRES_PER_FOOT = 0.3048;

// Builds the message without its location; the final return is reached only for a value outside
// the listed reasons.
QString reason_text(SimulationImportError::Reason reason, const QString &column, const QString &detail)
{
    using R = SimulationImportError::Reason;
    switch (reason) {
    case R::Unreadable:
        return QStringLiteral("cannot read the file: %1").arg(detail);
    case R::TooLarge:
        return QStringLiteral("the file is larger than %1 MiB")
            .arg(MAX_SIMULATION_FILE_BYTES / (1024 * 1024));
    case R::NoHeader:
        return QStringLiteral("no line names the columns");
    case R::MissingColumn:
        return QStringLiteral("no %1 column").arg(column);
    case R::BadUnit:
        return detail.isEmpty() ? QStringLiteral("column %1 has no unit").arg(column)
                                : QStringLiteral("column %1: unknown unit \"%2\"").arg(column, detail);
    case R::BadRow:
        return QStringLiteral("%1 fields, fewer than the columns need").arg(detail);
    case R::BadNumber:
        return QStringLiteral("column %1: \"%2\" is not a number").arg(column, detail);
    case R::NoData:
        return QStringLiteral("no data lines");
    }
    return {};
}

QString error_text(SimulationImportError::Reason reason, qint64 line, const QString &column,
                   const QString &detail)
{
    const QString text = reason_text(reason, column, detail);
    return line > 0 ? QStringLiteral("line %1: ").arg(line) + text : text;
}

// Each value is an index into the columns array of read_simulation_csv, so this order is that
// array's order.
enum class Kind { Time, Altitude, Velocity, TotalAcceleration, VerticalAcceleration };

// An index of -1 means no heading of this kind has been seen yet; scale multiplies raw values into
// the kind's base unit.
struct Column {
    qsizetype index = -1;
    QString heading;
    double scale = 1.0;
};

// "Altitude (ft)" -> name "altitude", unit "ft"; "Time [s]" -> "time", "s".
// The unit is the text in the last pair of parentheses or brackets.
std::pair<QString, std::optional<QString>> split_heading(const QString &heading)
{
    QString h = heading.trimmed();
    // Quotes are removed first so that a quoted "Altitude (ft)" still yields its unit.
    if (h.size() >= 2 && h.front() == u'"' && h.back() == u'"')
        h = h.mid(1, h.size() - 2).trimmed();
    std::optional<QString> unit;
    // A heading that ends in a bracket with no matching opening one keeps its whole text as the
    // name and has no unit.
    if (!h.isEmpty() && (h.back() == u')' || h.back() == u']')) {
        const QChar open = h.back() == u')' ? u'(' : u'[';
        const qsizetype at = h.lastIndexOf(open);
        if (at >= 0) {
            // For "Time [s]": at is 5 and size is 8, so mid(6, 1) gives "s", and the name becomes
            // "Time ".
            unit = h.mid(at + 1, h.size() - at - 2).trimmed();
            h = h.left(at);
        }
    }
    // The name is lowercased and its inner whitespace collapsed, so "Vertical  Velocity" matches
    // "vertical velocity" in kind_of.
    return {h.simplified().toLower(), unit};
}

std::optional<Kind> kind_of(const QString &name)
{
    // Names must match exactly after split_heading's normalization; a bare "acceleration" counts
    // as total acceleration.
    static const QList<std::pair<QString, Kind>> names = {
        {QStringLiteral("time"), Kind::Time},
        {QStringLiteral("t"), Kind::Time},
        {QStringLiteral("flight time"), Kind::Time},
        {QStringLiteral("altitude"), Kind::Altitude},
        {QStringLiteral("altitude agl"), Kind::Altitude},
        {QStringLiteral("altitude above ground"), Kind::Altitude},
        {QStringLiteral("height"), Kind::Altitude},
        {QStringLiteral("vertical velocity"), Kind::Velocity},
        {QStringLiteral("vertical speed"), Kind::Velocity},
        {QStringLiteral("total acceleration"), Kind::TotalAcceleration},
        {QStringLiteral("acceleration"), Kind::TotalAcceleration},
        {QStringLiteral("vertical acceleration"), Kind::VerticalAcceleration},
    };
    for (const auto &[n, k] : names)
        if (n == name)
            return k;
    return std::nullopt;
}

// The factor that turns a value in `unit` into the kind's base unit (s, m,
// m/s, g); absent for a unit the kind does not take.
std::optional<double> unit_scale(Kind kind, QString unit)
{
    // Spaces are removed and "^2" and "²" are folded to "2", so "m / s^2" and "m/s²" both become
    // "m/s2".
    unit = unit.toLower().remove(u' ');
    unit.replace(QStringLiteral("^2"), QStringLiteral("2")).replace(u'²', u'2');
    switch (kind) {
    case Kind::Time:
        if (unit == u"s" || unit == u"sec" || unit == u"seconds")
            return 1.0;
        if (unit == u"ms")
            return 0.001;
        break;
    case Kind::Altitude:
        if (unit == u"m" || unit == u"meters" || unit == u"metres")
            return 1.0;
        if (unit == u"ft" || unit == u"feet")
            return METRES_PER_FOOT;
        break;
    case Kind::Velocity:
        if (unit == u"m/s")
            return 1.0;
        if (unit == u"ft/s")
            return METRES_PER_FOOT;
        break;
    case Kind::TotalAcceleration:
    case Kind::VerticalAcceleration:
        // 9.80665 m/s² scales to 1 g; 32.174 ft/s² gives 32.174 × 0.3048 / 9.80665 ≈ 1.0 g.
        if (unit == u"m/s2")
            return 1.0 / STANDARD_GRAVITY;
        if (unit == u"ft/s2")
            return METRES_PER_FOOT / STANDARD_GRAVITY;
        if (unit == u"g")
            return 1.0;
        break;
    }
    return std::nullopt;
}

// Flight-event label of a simulator's event name; empty when it has none.
QString event_label(QString name)
{
    // Underscores become spaces and case is folded, so "ground_hit" becomes "GROUND HIT" and maps
    // to "LANDED".
    name = name.trimmed().toUpper().replace(u'_', u' ').simplified();
    if (name == u"LAUNCH")
        return QStringLiteral("LIFTOFF");
    if (name == u"GROUND HIT" || name == u"TOUCHDOWN")
        return QStringLiteral("LANDED");
    return canonical_event_label(name);
}

const QRegularExpression &event_pattern()
{
    // Matches lines such as "# Event APOGEE occurred at t=12.5 s", in any case. It captures the
    // name, which is letters, underscores and spaces, and the time, which may have an exponent;
    // anything after the number is ignored.
    static const QRegularExpression re(
        QStringLiteral(
            R"(^\s*#?\s*event\s+([a-z_ ]+?)\s+occurred\s+at\s+t\s*=\s*([-+]?(?:\d+\.?\d*|\.\d+)(?:e[-+]?\d+)?))"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

QString decode(QByteArrayView bytes)
{
    // The UTF-8 byte-order mark is dropped. If any byte sequence is invalid UTF-8, the whole file
    // is read as Latin-1 so every byte still decodes.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes.data(), bytes.size());
    return text;
}

QChar separator_of(const QString &header)
{
    // Semicolon wins only when it outnumbers commas; ties, including a line with neither, give a
    // comma.
    return header.count(u';') > header.count(u',') ? u';' : u',';
}

// Tells data lines from header lines; an empty field, or a value that parses but is not finite,
// does not count as a number.
bool is_number(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v);
}

// line is where the headings were found, which is the comment's line when they came from a
// comment.
struct Header {
    qint64 line = 0;
    QStringList headings;
    QChar separator;
};

} // namespace

// The message is built twice: once for runtime_error's what() and once kept in _text.
SimulationImportError::SimulationImportError(Reason reason, qint64 line, const QString &column,
                                             const QString &detail)
    : std::runtime_error(error_text(reason, line, column, detail).toStdString()), _reason(reason),
      _line(line), _column(column), _detail(detail), _text(error_text(reason, line, column, detail))
{
}

// The source falls back to "simulation" when the flight has no name. Duration and maximum altitude
// fall back to 0 when analyze_flight gives none, and both are rounded half-even.
LocalFlightRecord SimulatedFlight::record() const
{
    FlightRecordFields f;
    f.source = name.isEmpty() ? QStringLiteral("simulation") : name;
    f.samples = samples;
    f.events = events;
    const FlightMetrics m = analyze_flight(samples);
    f.duration_s = round_half_even(m.duration_s.value_or(0.0));
    f.max_alt_m = round_half_even(m.maximum_altitude_m.value_or(0.0));
    return LocalFlightRecord(std::move(f));
}

SimulatedFlight read_simulation_csv(QByteArrayView bytes, const QString &name)
{
    using R = SimulationImportError::Reason;
    const QString text = decode(bytes);
    // Splitting on '\n' and chopping '\r' below handles both LF and CRLF files; line numbers are
    // one more than the index in this list.
    const QList<QStringView> lines = QStringView(text).split(u'\n');

    SimulatedFlight flight;
    flight.name = name;
    // Counts only accepted events, so their counter values follow file order without gaps.
    qint64 counter = 0;
    // Returns true for any matching line, even one whose label is unknown or whose time is
    // unusable. Such lines are then skipped and never read as header or data. Negative times are
    // clamped to 0.
    const auto take_event = [&](QStringView line) {
        const QRegularExpressionMatch m = event_pattern().match(line.toString());
        if (!m.hasMatch())
            return false;
        const QString label = event_label(m.captured(1));
        bool ok = false;
        const double t = m.captured(2).toDouble(&ok);
        if (!label.isEmpty() && ok && std::isfinite(t)) {
            FlightEvent e;
            e.t_s = std::max(0.0, t);
            e.label = label;
            e.counter = counter++;
            e.source = SIMULATION_EVENT_SOURCE;
            flight.events.append(e);
        }
        return true;
    };

    std::optional<Header> header;
    std::optional<std::pair<qint64, QString>> last_comment;
    // Shared by set_header and the row loop and indexed by Kind; it is filled only once, because
    // header is set afterwards.
    std::array<Column, 5> columns{};
    qsizetype needed_fields = 0;

    const auto set_header = [&](qint64 line_no, const QString &line) {
        Header h;
        h.line = line_no;
        h.separator = separator_of(line);
        h.headings = line.split(h.separator);
        for (qsizetype i = 0; i < h.headings.size(); ++i) {
            const auto [col_name, unit] = split_heading(h.headings[i]);
            const std::optional<Kind> kind = kind_of(col_name);
            if (!kind)
                continue;
            Column &c = columns[size_t(*kind)];
            if (c.index >= 0)
                continue; // the first column of a kind counts
            const QString heading = h.headings[i].trimmed();
            if (!unit || unit->isEmpty())
                throw SimulationImportError(R::BadUnit, line_no, heading, QString());
            const std::optional<double> scale = unit_scale(*kind, *unit);
            if (!scale)
                throw SimulationImportError(R::BadUnit, line_no, heading, *unit);
            c = Column{i, heading, *scale};
        }
        // Without a total acceleration column, the vertical one is used, with its heading and
        // scale.
        if (columns[size_t(Kind::TotalAcceleration)].index < 0)
            columns[size_t(Kind::TotalAcceleration)] = columns[size_t(Kind::VerticalAcceleration)];
        const std::pair<Kind, const char *> needed[] = {{Kind::Time, "time"},
                                                        {Kind::Altitude, "altitude"},
                                                        {Kind::Velocity, "vertical velocity"},
                                                        {Kind::TotalAcceleration, "acceleration"}};
        for (const auto &[kind, what] : needed) {
            const Column &c = columns[size_t(kind)];
            if (c.index < 0)
                throw SimulationImportError(R::MissingColumn, line_no, QString::fromLatin1(what), QString());
            // With time at 0, altitude at 3, velocity at 1 and acceleration at 5, every row needs
            // at least 6 fields.
            needed_fields = std::max(needed_fields, c.index + 1);
        }
        header = h;
    };

    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qint64 line_no = i + 1;
        QStringView line = lines[i];
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        // Only comments and lines that start with a word can be events.
        if ((trimmed.front() == u'#' || trimmed.front().isLetter()) && take_event(trimmed))
            continue;
        // Comments are remembered only before the header; afterwards they are skipped.
        if (trimmed.startsWith(u'#')) {
            if (!header)
                last_comment = std::pair{line_no, trimmed.sliced(1).trimmed().toString()};
            continue;
        }
        // If any field of the first non-comment line is not a number, that line is the header;
        // otherwise the headings come from the last comment.
        if (!header) {
            const QString l = trimmed.toString();
            const QStringList fields = l.split(separator_of(l));
            const bool numeric = std::all_of(fields.cbegin(), fields.cend(), is_number);
            if (!numeric) {
                set_header(line_no, l);
                continue;
            }
            // Data straight away: the column names are in the last comment.
            if (!last_comment)
                throw SimulationImportError(R::NoHeader, line_no, QString(), QString());
            // After this the same line falls through and is read as the first data row.
            set_header(last_comment->first, last_comment->second);
        }
        const QList<QStringView> fields = trimmed.split(header->separator);
        // Extra fields are accepted; only short rows fail, e.g. 5 fields when 6 are needed gives
        // "5 fields, fewer than the columns need".
        if (fields.size() < needed_fields)
            throw SimulationImportError(R::BadRow, line_no, QString(), QString::number(fields.size()));
        FlightSample s;
        // targets and kinds pair up by position; accel_g takes the total acceleration column,
        // which may be the vertical one.
        double *targets[] = {&s.t_s, &s.altitude_m, &s.velocity_ms, &s.accel_g};
        const Kind kinds[] = {Kind::Time, Kind::Altitude, Kind::Velocity, Kind::TotalAcceleration};
        for (int k = 0; k < 4; ++k) {
            const Column &c = columns[size_t(kinds[k])];
            const QStringView field = fields[c.index].trimmed();
            bool ok = false;
            const double v = field.toDouble(&ok);
            // Both the value as read and the value after scaling must be finite.
            if (!ok || !std::isfinite(v) || !std::isfinite(v * c.scale))
                throw SimulationImportError(R::BadNumber, line_no, c.heading, field.toString());
            *targets[k] = v * c.scale;
        }
        flight.samples.append(s);
    }
    // Reached when the file held only blank lines, comments or events; these errors carry no line.
    if (!header)
        throw SimulationImportError(R::NoHeader, 0, QString(), QString());
    if (flight.samples.isEmpty())
        throw SimulationImportError(R::NoData, 0, QString(), QString());
    flight.samples = normalize_samples(flight.samples);
    // When normalize_events returns no list, the flight keeps no events instead of failing.
    flight.events = normalize_events(flight.events).value_or(FlightEventList{});
    return flight;
}

SimulatedFlight read_simulation_file(const QString &path)
{
    using R = SimulationImportError::Reason;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SimulationImportError(R::Unreadable, 0, QString(), file.errorString());
    // The size is checked before reading; read errors are checked afterwards through file.error().
    if (file.size() > MAX_SIMULATION_FILE_BYTES)
        throw SimulationImportError(R::TooLarge, 0, QString(), QString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw SimulationImportError(R::Unreadable, 0, QString(), file.errorString());
    // The file name without its directory becomes the flight's name, and so its record source.
    return read_simulation_csv(bytes, QFileInfo(path).fileName());
}

} // namespace tolvane
