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
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (res.ec != std::errc())
        return QByteArray();
    return QByteArray(buf, qsizetype(res.ptr - buf));
}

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
        quoted.replace("\"", "\"\"");
        out += '"' + quoted + '"';
    } else {
        out += field;
    }
}

void append_row(QByteArray &out, std::initializer_list<QByteArray> fields)
{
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
// empty when it falls outside years 1 to 9999.
QString utc_time(qint64 start_unix, double t_s)
{
    const double ms = std::round((double(start_unix) + t_s) * 1000.0);
    // Years 1 to 9999 in milliseconds since 1970.
    if (!(ms >= -62135596800000.0 && ms <= 253402300799999.0))
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC).toString(Qt::ISODateWithMs);
}

QString title_of(const LocalFlightRecord &r)
{
    return r.source() + QStringLiteral(" #") + format_flight_id(r.flight_id());
}

QString summary_of(const LocalFlightRecord &r)
{
    QString text = QStringLiteral("Flight %1 of board %2")
                       .arg(format_flight_id(r.flight_id()), QString::number(r.board_serial()));
    const QString start = utc_time(r.start_unix(), 0.0);
    if (r.start_unix() != 0 && !start.isEmpty())
        text += QStringLiteral(", started %1").arg(start);
    text += u'.';
    if (r.gnss_track().isEmpty())
        text += QStringLiteral(" No GNSS fix in this record: the track is empty.");
    return text;
}

QString event_text(const FlightEvent &e)
{
    QString text = QStringLiteral("t = ") + QString::fromLatin1(fixed(e.t_s, 2)) + QStringLiteral(" s");
    if (e.source == EVENT_SOURCE_CALCULATED)
        text += QStringLiteral(" (calculated from the altitude samples)");
    return text;
}

// The fix nearest in time (the earlier one on a tie); the track is sorted.
const SlowSample *nearest_fix(const SlowSampleList &track, double t)
{
    if (track.isEmpty())
        return nullptr;
    const auto it = std::lower_bound(track.cbegin(), track.cend(), t,
                                     [](const SlowSample &s, double v) { return s.t_s < v; });
    if (it == track.cbegin())
        return &*it;
    if (it == track.cend())
        return &track.back();
    const auto before = it - 1;
    return (t - before->t_s) <= (it->t_s - t) ? &*before : &*it;
}

QString kml_coordinate(const SlowSample &s)
{
    QByteArray c = fixed(*s.lon, 7) + ',' + fixed(*s.lat, 7);
    if (s.gnss_alt_m)
        c += ',' + fixed(*s.gnss_alt_m, 2);
    return QString::fromLatin1(c);
}

void start_document(QXmlStreamWriter &w)
{
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartDocument();
}

} // namespace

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
    return {};
}

std::optional<ExportFormat> export_format_from_name(const QString &name)
{
    for (ExportFormat f : {ExportFormat::Csv, ExportFormat::Json, ExportFormat::Kml, ExportFormat::Gpx})
        if (export_format_name(f) == name)
            return f;
    return std::nullopt;
}

QString format_flight_id(qint64 flight_id)
{
    if (flight_id >= 0 && flight_id < 1000)
        return QStringLiteral("%1").arg(flight_id, 3, 10, QLatin1Char('0'));
    return QStringLiteral("%1").arg(flight_id, 6, 16, QLatin1Char('0')).toUpper();
}

QByteArray csv_document(const LocalFlightRecord &record)
{
    QByteArray out;
    out.reserve(64 + record.samples().size() * 40 + record.slow_samples().size() * 90);
    out += "\xEF\xBB\xBF";
    append_row(out, {"zaman_sn", "irtifa_m", "dikey_hiz_m_sn", "ivme_g"});
    for (const FlightSample &s : record.samples())
        append_row(out,
                   {fixed(s.t_s, 3), fixed(s.altitude_m, 3), fixed(s.velocity_ms, 3), fixed(s.accel_g, 4)});
    if (!record.slow_samples().isEmpty()) {
        out += "\r\n";
        append_row(out, {"zaman_sn", "enlem_derece", "boylam_derece", "gnss_irtifa_m", "gnss_dikey_hiz_m_sn",
                         "sicaklik_c", "batarya_mv", "akim_ma", "soc_yuzde", "uydu_sayisi", "hdop"});
        for (const SlowSample &s : record.slow_samples())
            append_row(out, {fixed(s.t_s, 3), fixed(s.lat, 7), fixed(s.lon, 7), fixed(s.gnss_alt_m, 2),
                             fixed(s.vspeed_ms, 1), fixed(s.temp_c, 2), fixed(s.batt_mv, 0),
                             fixed(s.current_ma, 0), fixed(s.soc, 0), fixed(s.sats, 0), fixed(s.hdop, 1)});
    }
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
    w.writeTextElement(QStringLiteral("name"), title_of(record));
    w.writeTextElement(QStringLiteral("description"), summary_of(record));

    const SlowSampleList &track = record.gnss_track();
    w.writeStartElement(QStringLiteral("Placemark"));
    w.writeTextElement(QStringLiteral("name"), QStringLiteral("GNSS track"));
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

    for (const FlightEvent &e : display_events(record)) {
        const SlowSample *fix = nearest_fix(track, e.t_s);
        if (!fix)
            break;
        w.writeStartElement(QStringLiteral("Placemark"));
        w.writeTextElement(QStringLiteral("name"), e.label);
        w.writeTextElement(QStringLiteral("description"), event_text(e));
        const QString when = utc_time(record.start_unix(), e.t_s);
        if (!when.isEmpty()) {
            w.writeStartElement(QStringLiteral("TimeStamp"));
            w.writeTextElement(QStringLiteral("when"), when);
            w.writeEndElement();
        }
        w.writeStartElement(QStringLiteral("Point"));
        w.writeTextElement(QStringLiteral("altitudeMode"), QStringLiteral("absolute"));
        w.writeTextElement(QStringLiteral("coordinates"), kml_coordinate(*fix));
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

    w.writeStartElement(QStringLiteral("metadata"));
    w.writeTextElement(QStringLiteral("name"), title_of(record));
    w.writeTextElement(QStringLiteral("desc"), summary_of(record));
    const QString start = utc_time(record.start_unix(), 0.0);
    if (record.start_unix() != 0 && !start.isEmpty())
        w.writeTextElement(QStringLiteral("time"), start);
    w.writeEndElement();

    const SlowSampleList &track = record.gnss_track();
    const auto point = [&](const QString &element, const SlowSample &fix, double t_s) {
        w.writeStartElement(element);
        w.writeAttribute(QStringLiteral("lat"), QString::fromLatin1(fixed(*fix.lat, 7)));
        w.writeAttribute(QStringLiteral("lon"), QString::fromLatin1(fixed(*fix.lon, 7)));
        if (fix.gnss_alt_m)
            w.writeTextElement(QStringLiteral("ele"), QString::fromLatin1(fixed(*fix.gnss_alt_m, 2)));
        const QString when = utc_time(record.start_unix(), t_s);
        if (!when.isEmpty())
            w.writeTextElement(QStringLiteral("time"), when);
    };
    for (const FlightEvent &e : display_events(record)) {
        const SlowSample *fix = nearest_fix(track, e.t_s);
        if (!fix)
            break;
        point(QStringLiteral("wpt"), *fix, e.t_s);
        w.writeTextElement(QStringLiteral("name"), e.label);
        w.writeTextElement(QStringLiteral("desc"), event_text(e));
        w.writeTextElement(QStringLiteral("type"), e.source);
        w.writeEndElement();
    }

    w.writeStartElement(QStringLiteral("trk"));
    w.writeTextElement(QStringLiteral("name"), title_of(record));
    w.writeStartElement(QStringLiteral("trkseg"));
    for (const SlowSample &s : track) {
        point(QStringLiteral("trkpt"), s, s.t_s);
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
    result.error = write_file_atomically(path, export_document(record, format));
    result.track_empty =
        (format == ExportFormat::Kml || format == ExportFormat::Gpx) && record.gnss_track().isEmpty();
    return result;
}

} // namespace tolvane
