/*
 * Turns one decoded flight record into export bytes and writes them to disk. CSV tables are built
 * row by row through append_row, which quotes fields only when needed, and every number goes
 * through fixed so the decimal point never depends on the locale. KML and GPX are written with a
 * QXmlStreamWriter. Both first split the display events with place_events, so the description can
 * name the events that found no fix, and then write the track and one point per placed event,
 * stamped by utc_time. export_record writes the chosen file and, for CSV, its two companion
 * tables, stopping at the first write that fails.
 */
#include "records/flight_export.h"

#include "records/atomic_file.h"
#include "records/record_json.h"

#include <QDateTime>
#include <QXmlStreamWriter>

#include <charconv>
#include <cmath>

namespace tolvane {

namespace {

// Fixed-point text with a point, whatever the locale; rounded half to even
// on the exact binary value.
QByteArray fixed(double value, int decimals)
{
    // The largest finite double in fixed form has 309 integer digits, so 400 characters hold it
    // together with a sign, the point and the few decimals asked for here. If conversion still
    // fails, the field comes out empty rather than truncated.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (res.ec != std::errc())
        return QByteArray();
    return QByteArray(buf, qsizetype(res.ptr - buf));
}

// A missing value becomes an empty field, so the CSV columns of optional readings stay aligned
// with their header.
QByteArray fixed(const std::optional<double> &value, int decimals)
{
    return value ? fixed(*value, decimals) : QByteArray();
}

// One CSV field: quoted only when it holds a separator, a quote or a line
// break.
void append_field(QByteArray &out, const QByteArray &field)
{
    if (field.contains(',') || field.contains('"') || field.contains('\r') || field.contains('\n')) {
        QByteArray quoted = field;
        // Quotes inside the field are doubled before it is wrapped, so a"b goes out as "a""b".
        // Plain text and numbers pass through unchanged.
        quoted.replace("\"", "\"\"");
        out += '"' + quoted + '"';
    } else {
        out += field;
    }
}

void append_row(QByteArray &out, std::initializer_list<QByteArray> fields)
{
    // Fields are joined with commas, and every row, the last one included, ends with CR LF.
    bool first = true;
    for (const QByteArray &f : fields) {
        if (!first)
            out += ',';
        first = false;
        append_field(out, f);
    }
    out += "\r\n";
}

const QString KML_NS = QStringLiteral("http://www.opengis.net/kml/2.2");
const QString GPX_NS = QStringLiteral("http://www.topografix.com/GPX/1/1");

// Text of a moment start_unix + t_s as UTC ISO 8601 with milliseconds;
// empty when the start is unknown (0: the board's clock was unset, and the
// time would read 1970) or the moment falls outside years 1 to 9999.
QString utc_time(qint64 start_unix, double t_s)
{
    if (start_unix == 0)
        return {};
    // The sum is rounded to whole milliseconds first: a start of 1700000000 and t_s 12.3456 give
    // 1700000012345.6, which rounds to 1700000012346. The range test below is negated, so a NaN
    // sum, which fails every comparison, also yields an empty string.
    const double ms = std::round((double(start_unix) + t_s) * 1000.0);
    // Years 1 to 9999 in milliseconds since 1970.
    if (!(ms >= -62135596800000.0 && ms <= 253402300799999.0))
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC).toString(Qt::ISODateWithMs);
}

QString title_of(const LocalFlightRecord &r)
{
    // Used as the document name in both formats and, in GPX, also as the track name.
    return r.source() + QStringLiteral(" #") + format_flight_id(r.flight_id());
}

// Declared ahead of its definition because summary_of names each left-out event with it.
QString event_text(const FlightEvent &e);

QString summary_of(const LocalFlightRecord &r, const FlightEventList &left_out)
{
    QString text = QStringLiteral("Flight %1 of board %2")
                       .arg(format_flight_id(r.flight_id()), QString::number(r.board_serial()));
    const QString start = utc_time(r.start_unix(), 0.0);
    if (!start.isEmpty())
        text += QStringLiteral(", started %1").arg(start);
    else
        text += QStringLiteral(", start time unknown (the board's clock was not set): no times are given");
    text += u'.';
    if (r.gnss_track().isEmpty())
        text += QStringLiteral(" No GNSS fix in this record: the track is empty.");
    // Left-out events are named only when the track has fixes. With no fix at all every event
    // would be left out, and the empty-track sentence already says so.
    if (!left_out.isEmpty() && !r.gnss_track().isEmpty()) {
        QStringList names;
        for (const FlightEvent &e : left_out)
            names.append(e.label + QStringLiteral(" (") + event_text(e) + u')');
        text += QStringLiteral(" Events without a GNSS fix within %1 s are left out: %2.")
                    .arg(QString::fromLatin1(fixed(EVENT_FIX_WINDOW_S, 0)), names.join(QStringLiteral(", ")));
    }
    return text;
}

QString event_text(const FlightEvent &e)
{
    QString text = QStringLiteral("t = ") + QString::fromLatin1(fixed(e.t_s, 2)) + QStringLiteral(" s");
    if (e.source == EVENT_SOURCE_CALCULATED)
        text += QStringLiteral(" (calculated from the altitude samples)");
    return text;
}

QString kml_coordinate(const EventPlacement &p)
{
    // A KML coordinate orders longitude, latitude, then an optional altitude. Without a GNSS
    // altitude the third number is dropped rather than written as zero.
    QByteArray c = fixed(p.lon, 7) + ',' + fixed(p.lat, 7);
    if (p.gnss_alt_m)
        c += ',' + fixed(*p.gnss_alt_m, 2);
    return QString::fromLatin1(c);
}

QString kml_coordinate(const SlowSample &s)
{
    // lat and lon are dereferenced without a check, so every track sample passed here must carry a
    // fix.
    return kml_coordinate(EventPlacement{*s.lat, *s.lon, s.gnss_alt_m});
}

// The display events that have a place on the track, with that place, and
// those that have none.
struct PlacedEvents {
    QList<std::pair<FlightEvent, EventPlacement>> placed;
    FlightEventList left_out;
};

PlacedEvents place_events(const LocalFlightRecord &record)
{
    PlacedEvents out;
    // Each display event lands in exactly one of the two lists, and both keep display order.
    for (const FlightEvent &e : display_events(record)) {
        if (const std::optional<EventPlacement> p = place_event(record.gnss_track(), e.t_s))
            out.placed.append({e, *p});
        else
            out.left_out.append(e);
    }
    return out;
}

void start_document(QXmlStreamWriter &w)
{
    // Two-space indented output. writeStartDocument emits the XML declaration before the root
    // element is opened.
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartDocument();
}

} // namespace

std::optional<EventPlacement> place_event(const SlowSampleList &track, double t_s)
{
    // lower_bound finds the first fix at or after the event, so before, when present, is strictly
    // earlier. This needs the track sorted by t_s.
    const auto it = std::lower_bound(track.cbegin(), track.cend(), t_s,
                                     [](const SlowSample &s, double v) { return s.t_s < v; });
    const SlowSample *after = it != track.cend() ? &*it : nullptr;
    const SlowSample *before = it != track.cbegin() ? &*(it - 1) : nullptr;
    // Each neighbour counts only within EVENT_FIX_WINDOW_S. With fixes at 10 s and 13 s, an event
    // at 10.5 s is 0.5 s after the first and 2.5 s before the second, so only the first is near
    // and the event sits on it.
    const bool after_near = after && after->t_s - t_s <= EVENT_FIX_WINDOW_S;
    const bool before_near = before && t_s - before->t_s <= EVENT_FIX_WINDOW_S;
    // Copies a fix's position and its optional altitude. It dereferences lat and lon, so track
    // samples must all carry them.
    const auto at = [](const SlowSample &s) { return EventPlacement{*s.lat, *s.lon, s.gnss_alt_m}; };
    // An exact hit on a fix takes that fix as it is, with no interpolation.
    if (after_near && after->t_s == t_s)
        return at(*after);
    if (after_near && before_near) {
        const double span = after->t_s - before->t_s;
        // With fixes at 10 s and 11 s and an event at 10.25 s, f = 0.25, so the latitude is lat10
        // + 0.25 × (lat11 − lat10), and the longitude is mixed likewise.
        const double f = span > 0 ? (t_s - before->t_s) / span : 0.0;
        const auto mix = [f](double a, double b) { return a + (b - a) * f; };
        EventPlacement p{mix(*before->lat, *after->lat), mix(*before->lon, *after->lon), std::nullopt};
        // When only one of the two fixes has an altitude, the nearer fix's altitude is taken (f
        // below 0.5 means the earlier fix is nearer), and that altitude may itself be empty.
        if (before->gnss_alt_m && after->gnss_alt_m)
            p.gnss_alt_m = mix(*before->gnss_alt_m, *after->gnss_alt_m);
        else
            p.gnss_alt_m = f < 0.5 ? before->gnss_alt_m : after->gnss_alt_m;
        return p;
    }
    // Only one neighbour is near, for example an event just before the first fix or just after the
    // last, so the event takes that fix's place.
    if (before_near)
        return at(*before);
    if (after_near)
        return at(*after);
    return std::nullopt;
}

QString csv_companion_path(const QString &path, const QString &suffix)
{
    QString base = path;
    // The extension test ignores case, so ucus.CSV loses it too. A path without .csv keeps its
    // whole name, so ucus becomes ucus-slow.csv.
    if (base.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive))
        base.chop(4);
    return base + u'-' + suffix + QStringLiteral(".csv");
}

QString export_format_name(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Csv:
        return QStringLiteral("csv");
    case ExportFormat::Json:
        return QStringLiteral("json");
    case ExportFormat::Kml:
        return QStringLiteral("kml");
    case ExportFormat::Gpx:
        return QStringLiteral("gpx");
    }
    // Reached only for a value outside the four enumerators.
    return {};
}

std::optional<ExportFormat> export_format_from_name(const QString &name)
{
    // Names match case-sensitively: "csv" parses, while "CSV" gives nullopt.
    for (ExportFormat f : {ExportFormat::Csv, ExportFormat::Json, ExportFormat::Kml, ExportFormat::Gpx})
        if (export_format_name(f) == name)
            return f;
    return std::nullopt;
}

QString format_flight_id(qint64 flight_id)
{
    // Flight 7 gives 007. Flight 1200 is 4B0 in hexadecimal and is padded to 0004B0. Negative
    // numbers also take the hexadecimal branch.
    if (flight_id >= 0 && flight_id < 1000)
        return QStringLiteral("%1").arg(flight_id, 3, 10, QLatin1Char('0'));
    return QStringLiteral("%1").arg(flight_id, 6, 16, QLatin1Char('0')).toUpper();
}

QByteArray csv_document(const LocalFlightRecord &record)
{
    QByteArray out;
    // The capacity is only an estimate to limit regrowth; the bytes produced do not depend on it.
    out.reserve(64 + record.samples().size() * 40 + record.slow_samples().size() * 90);
    out += "\xEF\xBB\xBF";
    append_row(out, {"zaman_sn", "irtifa_m", "dikey_hiz_m_sn", "ivme_g"});
    // One row per sample in record order: time, altitude and speed to 3 decimals, acceleration to
    // 4.
    for (const FlightSample &s : record.samples())
        append_row(out,
                   {fixed(s.t_s, 3), fixed(s.altitude_m, 3), fixed(s.velocity_ms, 3), fixed(s.accel_g, 4)});
    return out;
}

QByteArray csv_slow_document(const LocalFlightRecord &record)
{
    QByteArray out;
    out.reserve(160 + record.slow_samples().size() * 90);
    out += "\xEF\xBB\xBF";
    append_row(out, {"zaman_sn", "enlem_derece", "boylam_derece", "gnss_irtifa_m", "gnss_dikey_hiz_m_sn",
                     "sicaklik_c", "batarya_mv", "akim_ma", "soc_yuzde", "uydu_sayisi", "hdop"});
    // Absent optional readings become empty fields. Readings given 0 decimals come out as whole
    // numbers with no point.
    for (const SlowSample &s : record.slow_samples())
        append_row(out, {fixed(s.t_s, 3), fixed(s.lat, 7), fixed(s.lon, 7), fixed(s.gnss_alt_m, 2),
                         fixed(s.vspeed_ms, 1), fixed(s.temp_c, 2), fixed(s.batt_mv, 0),
                         fixed(s.current_ma, 0), fixed(s.soc, 0), fixed(s.sats, 0), fixed(s.hdop, 1)});
    return out;
}

QByteArray csv_events_document(const LocalFlightRecord &record)
{
    QByteArray out;
    out += "\xEF\xBB\xBF";
    append_row(out, {"zaman_sn", "olay", "kaynak", "olay_kodu", "ucus_durumu", "sayac"});
    // Text fields go out as UTF-8 and are quoted by append_field when they hold a comma, a quote
    // or a line break. The codes are written as plain integers.
    for (const FlightEvent &e : display_events(record))
        append_row(out,
                   {fixed(e.t_s, 3), e.label.toUtf8(), e.source.toUtf8(), QByteArray::number(e.event_flag),
                    QByteArray::number(e.flight_state), QByteArray::number(e.counter)});
    return out;
}

QByteArray kml_document(const LocalFlightRecord &record)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    start_document(w);
    w.writeStartElement(QStringLiteral("kml"));
    w.writeDefaultNamespace(KML_NS);
    w.writeStartElement(QStringLiteral("Document"));
    // Events are placed before the description is written, because summary_of must name the ones
    // that are left out.
    const PlacedEvents events = place_events(record);
    w.writeTextElement(QStringLiteral("name"), title_of(record));
    w.writeTextElement(QStringLiteral("description"), summary_of(record, events.left_out));

    const SlowSampleList &track = record.gnss_track();
    w.writeStartElement(QStringLiteral("Placemark"));
    w.writeTextElement(QStringLiteral("name"), QStringLiteral("GNSS track"));
    // Two or more fixes make a line and a single fix becomes a point. With no fix, the track
    // placemark holds only its name, so the document stays valid.
    if (track.size() >= 2) {
        w.writeStartElement(QStringLiteral("LineString"));
        w.writeTextElement(QStringLiteral("altitudeMode"), QStringLiteral("absolute"));
        QString coordinates;
        coordinates.reserve(track.size() * 34);
        for (const SlowSample &s : track) {
            if (!coordinates.isEmpty())
                coordinates += u' ';
            coordinates += kml_coordinate(s);
        }
        w.writeTextElement(QStringLiteral("coordinates"), coordinates);
        w.writeEndElement();
    } else if (track.size() == 1) {
        w.writeStartElement(QStringLiteral("Point"));
        w.writeTextElement(QStringLiteral("altitudeMode"), QStringLiteral("absolute"));
        w.writeTextElement(QStringLiteral("coordinates"), kml_coordinate(track.front()));
        w.writeEndElement();
    }
    w.writeEndElement(); // Placemark

    for (const auto &[e, place] : events.placed) {
        w.writeStartElement(QStringLiteral("Placemark"));
        w.writeTextElement(QStringLiteral("name"), e.label);
        w.writeTextElement(QStringLiteral("description"), event_text(e));
        // An event gets a TimeStamp only when the start is known and the moment falls within years
        // 1 to 9999.
        const QString when = utc_time(record.start_unix(), e.t_s);
        if (!when.isEmpty()) {
            w.writeStartElement(QStringLiteral("TimeStamp"));
            w.writeTextElement(QStringLiteral("when"), when);
            w.writeEndElement();
        }
        w.writeStartElement(QStringLiteral("Point"));
        w.writeTextElement(QStringLiteral("altitudeMode"), QStringLiteral("absolute"));
        w.writeTextElement(QStringLiteral("coordinates"), kml_coordinate(place));
        w.writeEndElement();
        w.writeEndElement(); // Placemark
    }
    w.writeEndElement(); // Document
    w.writeEndElement(); // kml
    w.writeEndDocument();
    return out;
}

QByteArray gpx_document(const LocalFlightRecord &record)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    start_document(w);
    w.writeStartElement(QStringLiteral("gpx"));
    w.writeDefaultNamespace(GPX_NS);
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("1.1"));
    w.writeAttribute(QStringLiteral("creator"), QStringLiteral("Tolvane"));

    // Events are placed first so the metadata description can name the left-out ones.
    const PlacedEvents events = place_events(record);
    w.writeStartElement(QStringLiteral("metadata"));
    w.writeTextElement(QStringLiteral("name"), title_of(record));
    w.writeTextElement(QStringLiteral("desc"), summary_of(record, events.left_out));
    const QString start = utc_time(record.start_unix(), 0.0);
    if (!start.isEmpty())
        w.writeTextElement(QStringLiteral("time"), start);
    w.writeEndElement();

    const SlowSampleList &track = record.gnss_track();
    // Writes position, elevation and time but leaves the element open, so the caller adds its own
    // children and must close it. ele comes before time, the order GPX requires.
    const auto point = [&](const QString &element, const EventPlacement &at, double t_s) {
        w.writeStartElement(element);
        w.writeAttribute(QStringLiteral("lat"), QString::fromLatin1(fixed(at.lat, 7)));
        w.writeAttribute(QStringLiteral("lon"), QString::fromLatin1(fixed(at.lon, 7)));
        if (at.gnss_alt_m)
            w.writeTextElement(QStringLiteral("ele"), QString::fromLatin1(fixed(*at.gnss_alt_m, 2)));
        const QString when = utc_time(record.start_unix(), t_s);
        if (!when.isEmpty())
            w.writeTextElement(QStringLiteral("time"), when);
    };
    // Waypoints are written before the track, the child order GPX 1.1 requires within gpx.
    for (const auto &[e, place] : events.placed) {
        point(QStringLiteral("wpt"), place, e.t_s);
        w.writeTextElement(QStringLiteral("name"), e.label);
        w.writeTextElement(QStringLiteral("desc"), event_text(e));
        w.writeTextElement(QStringLiteral("type"), e.source);
        w.writeEndElement();
    }

    w.writeStartElement(QStringLiteral("trk"));
    w.writeTextElement(QStringLiteral("name"), title_of(record));
    w.writeStartElement(QStringLiteral("trkseg"));
    for (const SlowSample &s : track) {
        // Each fix becomes a trkpt that is closed at once, holding only position, elevation and
        // time.
        point(QStringLiteral("trkpt"), EventPlacement{*s.lat, *s.lon, s.gnss_alt_m}, s.t_s);
        w.writeEndElement();
    }
    w.writeEndElement(); // trkseg
    w.writeEndElement(); // trk
    w.writeEndElement(); // gpx
    w.writeEndDocument();
    return out;
}

QByteArray export_document(const LocalFlightRecord &record, ExportFormat format)
{
    switch (format) {
    case ExportFormat::Csv:
        return csv_document(record);
    case ExportFormat::Json:
        // JSON comes whole from raw_export_document; only the other three formats are built in
        // this file.
        return raw_export_document(record);
    case ExportFormat::Kml:
        return kml_document(record);
    case ExportFormat::Gpx:
        return gpx_document(record);
    }
    return {};
}

ExportResult export_record(const LocalFlightRecord &record, ExportFormat format, const QString &path)
{
    ExportResult result;
    // The chosen path is listed first, so result.files names it first.
    QList<std::pair<QString, QByteArray>> files = {{path, export_document(record, format)}};
    if (format == ExportFormat::Csv) {
        // One table per file: every reader of tables takes them as they are.
        files.append({csv_companion_path(path, QStringLiteral("slow")), csv_slow_document(record)});
        files.append({csv_companion_path(path, QStringLiteral("events")), csv_events_document(record)});
    }
    // Files are written in order, and the loop returns at the first failure. result.files then
    // lists only the files already written, and nothing here removes them.
    for (const auto &[file, bytes] : std::as_const(files)) {
        result.error = write_file_atomically(file, bytes);
        if (!result.error.isEmpty())
            return result;
        result.files.append(file);
    }
    // track_empty and events_left_out concern only KML and GPX. The events are placed again here,
    // with the same outcome the document descriptions named.
    const bool track_file = format == ExportFormat::Kml || format == ExportFormat::Gpx;
    result.track_empty = track_file && record.gnss_track().isEmpty();
    if (track_file && !result.track_empty)
        result.events_left_out = place_events(record).left_out;
    return result;
}

} // namespace tolvane
