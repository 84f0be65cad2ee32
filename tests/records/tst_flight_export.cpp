// Exports of a flight record: CSV and the decoded-record JSON byte for byte
// against small fixtures (also under a locale with decimal commas), the
// number texts of the JSON forms, and KML and GPX read back with an XML
// reader, with and without a GNSS fix.

#include "records/flight_export.h"
#include "records/record_json.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <cmath>

using namespace tolvane;
using namespace Qt::StringLiterals;

namespace {

LocalFlightRecord csvRecord(bool withSlow)
{
    FlightRecordFields f;
    f.flight_id = 7;
    f.samples = {{0.0, 0.0, 0.0, 1.0, true},
                 {0.5, 12.3456, -3.14159, 6.54321, true},
                 {1.25, 1000.0004, 0.0006, 0.125, true}};
    if (withSlow) {
        f.slow_samples = {
            {0.0, std::nullopt, std::nullopt, std::nullopt, 0.5, 21.5, 3950, -120, 87, 0, 2.5},
            {1.0, 39.8254, 32.7331, 1050.0, -1.5, 21.25, 3940, -118, 86, 9, 1.1},
            // Exact halves round to even, as the fixed formats do everywhere.
            {2.0, -0.5, 0.25, 1.125, 0.25, 0.125, 3950.5, -118.5, 86.5, 9.5, 0.25},
        };
    }
    return LocalFlightRecord(f);
}

LocalFlightRecord rawRecord(bool withSeries)
{
    FlightRecordFields f;
    f.flight_id = 7;
    f.start_unix = 1767225000;
    f.source = u"Halvek Ö"_s;
    if (withSeries) {
        f.samples = {{0.5, 12.25, -3.0, 1.5, true}, {1.0, 13.0, 1e-05, 0.0001, false}};
        f.events = {{0.25, u"LIFTOFF"_s, 2, 3, 1, u"recorded"_s}};
        f.slow_samples = {{1.0, std::nullopt, std::nullopt, std::nullopt, 0.0, 21.5, 3950, -120, 87, 0, 2.5}};
    }
    return LocalFlightRecord(f);
}

// A flight with a GNSS track: fixes at 1, 2 and 4 s (none at 0 and 3 s),
// events at 0.2 s (nearest fix 1 s) and 3.0 s (a tie between 2 and 4 s),
// and a highest altitude at 2.5 s without a recorded apogee.
LocalFlightRecord trackRecord()
{
    FlightRecordFields f;
    f.flight_id = 1200;
    f.start_unix = 1767225600; // 2026-01-01 00:00:00 UTC
    f.board_serial = 42;
    f.source = u"Halvek <&> \"β\""_s;
    f.samples = {{0.0, 0.0, 0.0, 1.0, true}, {2.5, 900.0, 0.0, 1.0, true}, {4.0, 100.0, 0.0, 1.0, true}};
    f.events = {{0.2, u"LIFTOFF"_s, 2, 3, 1, u"recorded"_s}, {3.0, u"MAIN"_s, 128, 6, 2, u"recorded"_s}};
    SlowSample none{0.0, std::nullopt, std::nullopt, std::nullopt, 0, 20, 3900, 0, 80, 0, 9.9};
    SlowSample a{1.0, 39.8254, 32.7331, 1050.0, 0, 20, 3900, 0, 80, 7, 1.2};
    SlowSample b{2.0, 39.8260, 32.7335, 1700.5, 0, 20, 3900, 0, 80, 8, 1.1};
    SlowSample c{3.0, std::nullopt, std::nullopt, std::nullopt, 0, 20, 3900, 0, 80, 0, 9.9};
    SlowSample d{4.0, 39.8270, 32.7340, 1150.25, 0, 20, 3900, 0, 80, 9, 1.0};
    f.slow_samples = {none, a, b, c, d};
    return LocalFlightRecord(f);
}

LocalFlightRecord noFixRecord()
{
    FlightRecordFields f = trackRecord().fields();
    SlowSampleList slow;
    for (SlowSample s : f.slow_samples) {
        s.lat = s.lon = s.gnss_alt_m = std::nullopt;
        slow.append(s);
    }
    f.slow_samples = slow;
    return LocalFlightRecord(f);
}

// An element read back from an XML document.
struct XmlElement {
    QString name;
    QString ns;
    QXmlStreamAttributes attributes;
    QString text;
    QString path; // names of the ancestors and itself, joined by "/"
};

QList<XmlElement> readXml(const QByteArray &bytes, QString *error)
{
    QList<XmlElement> out;
    QXmlStreamReader r(bytes);
    QStringList stack;
    QList<qsizetype> open;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            stack << r.name().toString();
            out.append(
                {r.name().toString(), r.namespaceUri().toString(), r.attributes(), {}, stack.join(u'/')});
            open << out.size() - 1;
        } else if (r.isCharacters() && !open.isEmpty()) {
            out[open.back()].text += r.text();
        } else if (r.isEndElement()) {
            stack.removeLast();
            open.removeLast();
        }
    }
    if (r.hasError())
        *error = r.errorString();
    return out;
}

QList<XmlElement> withPath(const QList<XmlElement> &all, const QString &path)
{
    QList<XmlElement> out;
    for (const XmlElement &e : all)
        if (e.path == path)
            out.append(e);
    return out;
}

} // namespace

class TstFlightExport : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void csvBytes_data();
    void csvBytes();
    void rawJsonBytes_data();
    void rawJsonBytes();
    void numberTexts_data();
    void numberTexts();
    void kmlTrackAndEvents();
    void gpxTrackAndWaypoints();
    void withoutFix_data();
    void withoutFix();
    void exportToFile();
};

void TstFlightExport::init()
{
    // Exports never follow the interface locale.
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
}

void TstFlightExport::cleanup()
{
    QLocale::setDefault(QLocale::c());
}

void TstFlightExport::csvBytes_data()
{
    QTest::addColumn<bool>("withSlow");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray samples = "\xEF\xBB\xBFzaman_sn,irtifa_m,dikey_hiz_m_sn,ivme_g\r\n"
                               "0.000,0.000,0.000,1.0000\r\n"
                               "0.500,12.346,-3.142,6.5432\r\n"
                               "1.250,1000.000,0.001,0.1250\r\n";
    QTest::newRow("samples only") << false << samples;
    QTest::newRow("samples and slow samples")
        << true
        << samples +
               "\r\n"
               "zaman_sn,enlem_derece,boylam_derece,gnss_irtifa_m,gnss_dikey_hiz_m_sn,sicaklik_c,batarya_mv,"
               "akim_ma,soc_yuzde,uydu_sayisi,hdop\r\n"
               "0.000,,,,0.5,21.50,3950,-120,87,0,2.5\r\n"
               "1.000,39.8254000,32.7331000,1050.00,-1.5,21.25,3940,-118,86,9,1.1\r\n"
               "2.000,-0.5000000,0.2500000,1.12,0.2,0.12,3950,-118,86,10,0.2\r\n";
}

void TstFlightExport::csvBytes()
{
    QFETCH(bool, withSlow);
    QFETCH(QByteArray, expected);
    QCOMPARE(csv_document(csvRecord(withSlow)), expected);
}

void TstFlightExport::rawJsonBytes_data()
{
    QTest::addColumn<bool>("withSeries");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray head = "{\n"
                            "  \"format\": \"Tolvane decoded flight record\",\n"
                            "  \"flight_id\": 7,\n"
                            "  \"source\": \"Halvek \xC3\x96\",\n"
                            "  \"start_unix\": 1767225000,\n";
    const QByteArray note =
        "  \"note\": \"slow_samples: D3 (1 Hz) GNSS + yavas telemetri; fix yokken konum alanlari null.\"\n"
        "}";
    QTest::newRow("empty series") << false
                                  << head +
                                         "  \"samples\": [],\n  \"events\": [],\n  \"slow_samples\": [],\n" +
                                         note;
    QTest::newRow("one of each") << true
                                 << head +
                                        "  \"samples\": [\n"
                                        "    {\n"
                                        "      \"t_s\": 0.5,\n"
                                        "      \"altitude_m\": 12.25,\n"
                                        "      \"velocity_ms\": -3.0,\n"
                                        "      \"accel_g\": 1.5,\n"
                                        "      \"velocity_derived\": true\n"
                                        "    },\n"
                                        "    {\n"
                                        "      \"t_s\": 1.0,\n"
                                        "      \"altitude_m\": 13.0,\n"
                                        "      \"velocity_ms\": 1e-05,\n"
                                        "      \"accel_g\": 0.0001\n"
                                        "    }\n"
                                        "  ],\n"
                                        "  \"events\": [\n"
                                        "    {\n"
                                        "      \"t_s\": 0.25,\n"
                                        "      \"label\": \"LIFTOFF\",\n"
                                        "      \"event_flag\": 2,\n"
                                        "      \"flight_state\": 3,\n"
                                        "      \"counter\": 1,\n"
                                        "      \"source\": \"recorded\"\n"
                                        "    }\n"
                                        "  ],\n"
                                        "  \"slow_samples\": [\n"
                                        "    {\n"
                                        "      \"t_s\": 1.0,\n"
                                        "      \"vspeed_ms\": 0.0,\n"
                                        "      \"temp_c\": 21.5,\n"
                                        "      \"batt_mv\": 3950.0,\n"
                                        "      \"current_ma\": -120.0,\n"
                                        "      \"soc\": 87.0,\n"
                                        "      \"sats\": 0.0,\n"
                                        "      \"hdop\": 2.5,\n"
                                        "      \"lat\": null,\n"
                                        "      \"lon\": null,\n"
                                        "      \"gnss_alt_m\": null\n"
                                        "    }\n"
                                        "  ],\n" +
                                        note;
}

void TstFlightExport::rawJsonBytes()
{
    QFETCH(bool, withSeries);
    QFETCH(QByteArray, expected);
    QCOMPARE(raw_export_document(rawRecord(withSeries)), expected);
}

void TstFlightExport::numberTexts_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("whole") << 3950.0 << QByteArray("3950.0");
    QTest::newRow("zero") << 0.0 << QByteArray("0.0");
    QTest::newRow("negative zero") << -0.0 << QByteArray("-0.0");
    QTest::newRow("shortest") << 0.1 << QByteArray("0.1");
    QTest::newRow("download time") << 1767225600.73 << QByteArray("1767225600.73");
    QTest::newRow("small fixed") << 0.0001 << QByteArray("0.0001");
    QTest::newRow("small exponent") << 0.00001234 << QByteArray("1.234e-05");
    QTest::newRow("large fixed") << 123456789012345.6 << QByteArray("123456789012345.6");
    QTest::newRow("large exponent") << 1e16 << QByteArray("1e+16");
    QTest::newRow("largest") << 1.7976931348623157e308 << QByteArray("1.7976931348623157e+308");
    QTest::newRow("not finite") << std::nan("") << QByteArray("null");
}

void TstFlightExport::numberTexts()
{
    QFETCH(double, value);
    QFETCH(QByteArray, text);
    const QByteArray got = json_number_text(value);
    QCOMPARE(got, text);
    if (std::isfinite(value)) {
        bool ok = false;
        QCOMPARE(got.toDouble(&ok), value); // reads back as the same double
        QVERIFY(ok);
    }
}

void TstFlightExport::kmlTrackAndEvents()
{
    QString error;
    const QList<XmlElement> xml = readXml(kml_document(trackRecord()), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(xml.front().name, u"kml"_s);
    for (const XmlElement &e : xml)
        QCOMPARE(e.ns, u"http://www.opengis.net/kml/2.2"_s);
    QCOMPARE(withPath(xml, u"kml/Document/name"_s).front().text, u"Halvek <&> \"β\" #0004B0"_s);

    const QList<XmlElement> placemarks = withPath(xml, u"kml/Document/Placemark/name"_s);
    QStringList names;
    for (const XmlElement &e : placemarks)
        names << e.text;
    QCOMPARE(names, (QStringList{u"GNSS track"_s, u"LIFTOFF"_s, u"APOGEE"_s, u"MAIN"_s}));

    const QList<XmlElement> line = withPath(xml, u"kml/Document/Placemark/LineString/coordinates"_s);
    QCOMPARE(line.size(), 1);
    QCOMPARE(line.front().text.split(u' '),
             (QStringList{u"32.7331000,39.8254000,1050.00"_s, u"32.7335000,39.8260000,1700.50"_s,
                          u"32.7340000,39.8270000,1150.25"_s}));
    QCOMPARE(withPath(xml, u"kml/Document/Placemark/LineString/altitudeMode"_s).front().text, u"absolute"_s);

    // Each event at the fix nearest in time: lift-off (0.2 s) at the 1 s fix,
    // the calculated apogee (2.5 s) at the 2 s fix, and MAIN (3.0 s), as far
    // from the 2 s fix as from the 4 s fix, at the earlier one.
    QStringList points;
    for (const XmlElement &e : withPath(xml, u"kml/Document/Placemark/Point/coordinates"_s))
        points << e.text;
    QCOMPARE(points, (QStringList{u"32.7331000,39.8254000,1050.00"_s, u"32.7335000,39.8260000,1700.50"_s,
                                  u"32.7335000,39.8260000,1700.50"_s}));
    QStringList whens;
    for (const XmlElement &e : withPath(xml, u"kml/Document/Placemark/TimeStamp/when"_s))
        whens << e.text;
    QCOMPARE(whens, (QStringList{u"2026-01-01T00:00:00.200Z"_s, u"2026-01-01T00:00:02.500Z"_s,
                                 u"2026-01-01T00:00:03.000Z"_s}));
    QVERIFY(withPath(xml, u"kml/Document/Placemark/description"_s).at(1).text.contains(u"calculated"_s));
}

void TstFlightExport::gpxTrackAndWaypoints()
{
    QString error;
    const QList<XmlElement> xml = readXml(gpx_document(trackRecord()), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(xml.front().name, u"gpx"_s);
    QCOMPARE(xml.front().attributes.value(u"version"_s), u"1.1"_s);
    for (const XmlElement &e : xml)
        QCOMPARE(e.ns, u"http://www.topografix.com/GPX/1/1"_s);
    QCOMPARE(withPath(xml, u"gpx/metadata/time"_s).front().text, u"2026-01-01T00:00:00.000Z"_s);

    const QList<XmlElement> points = withPath(xml, u"gpx/trk/trkseg/trkpt"_s);
    QCOMPARE(points.size(), 3);
    QCOMPARE(points[1].attributes.value(u"lat"_s), u"39.8260000"_s);
    QCOMPARE(points[1].attributes.value(u"lon"_s), u"32.7335000"_s);
    QStringList ele, time;
    for (const XmlElement &e : withPath(xml, u"gpx/trk/trkseg/trkpt/ele"_s))
        ele << e.text;
    for (const XmlElement &e : withPath(xml, u"gpx/trk/trkseg/trkpt/time"_s))
        time << e.text;
    QCOMPARE(ele, (QStringList{u"1050.00"_s, u"1700.50"_s, u"1150.25"_s}));
    QCOMPARE(time, (QStringList{u"2026-01-01T00:00:01.000Z"_s, u"2026-01-01T00:00:02.000Z"_s,
                                u"2026-01-01T00:00:04.000Z"_s}));

    // Waypoints come before the track (the schema's order), one per event.
    qsizetype firstWpt = -1, trk = -1;
    for (qsizetype i = 0; i < xml.size(); ++i) {
        if (xml[i].path == u"gpx/wpt"_s && firstWpt < 0)
            firstWpt = i;
        if (xml[i].path == u"gpx/trk"_s)
            trk = i;
    }
    QVERIFY(firstWpt >= 0 && firstWpt < trk);
    QStringList names, types, lats;
    for (const XmlElement &e : withPath(xml, u"gpx/wpt/name"_s))
        names << e.text;
    for (const XmlElement &e : withPath(xml, u"gpx/wpt/type"_s))
        types << e.text;
    for (const XmlElement &e : withPath(xml, u"gpx/wpt"_s))
        lats << e.attributes.value(u"lat"_s).toString();
    QCOMPARE(names, (QStringList{u"LIFTOFF"_s, u"APOGEE"_s, u"MAIN"_s}));
    QCOMPARE(types, (QStringList{u"recorded"_s, u"calculated"_s, u"recorded"_s}));
    QCOMPARE(lats, (QStringList{u"39.8254000"_s, u"39.8260000"_s, u"39.8260000"_s}));
    QCOMPARE(withPath(xml, u"gpx/wpt/time"_s).at(1).text, u"2026-01-01T00:00:02.500Z"_s);
}

void TstFlightExport::withoutFix_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("geometry");
    QTest::addColumn<QString>("description");
    QTest::newRow("kml") << int(ExportFormat::Kml) << u"kml/Document/Placemark/LineString"_s
                         << u"kml/Document/description"_s;
    QTest::newRow("gpx") << int(ExportFormat::Gpx) << u"gpx/trk/trkseg/trkpt"_s << u"gpx/metadata/desc"_s;
}

void TstFlightExport::withoutFix()
{
    QFETCH(int, format);
    QFETCH(QString, geometry);
    QFETCH(QString, description);
    QString error;
    const QList<XmlElement> xml = readXml(export_document(noFixRecord(), ExportFormat(format)), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(withPath(xml, geometry).isEmpty());
    QVERIFY(!withPath(xml, u"gpx/trk/trkseg"_s).isEmpty() || format == int(ExportFormat::Kml));
    QVERIFY(withPath(xml, u"gpx/wpt"_s).isEmpty());
    QVERIFY(withPath(xml, u"kml/Document/Placemark/Point"_s).isEmpty());
    QVERIFY(withPath(xml, description).front().text.contains(u"No GNSS fix"_s));

    QTemporaryDir dir;
    const ExportResult result = export_record(noFixRecord(), ExportFormat(format), dir.filePath(u"track"_s));
    QVERIFY(result.ok());
    QVERIFY(result.track_empty);
    QVERIFY(!export_record(trackRecord(), ExportFormat(format), dir.filePath(u"track"_s)).track_empty);
}

void TstFlightExport::exportToFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"ucus_007.csv"_s);
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older, longer export that must be replaced entirely");
    }
    const ExportResult result = export_record(csvRecord(false), ExportFormat::Csv, path);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), csv_document(csvRecord(false)));
    f.close();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"ucus_007.csv"_s});

    const ExportResult failed =
        export_record(csvRecord(false), ExportFormat::Json, dir.filePath(u"missing/x.json"_s));
    QVERIFY(!failed.ok());
    QVERIFY(!failed.error.isEmpty());

    QCOMPARE(export_format_from_name(u"gpx"_s), std::optional<ExportFormat>(ExportFormat::Gpx));
    QVERIFY(!export_format_from_name(u"GPX"_s));
}

QTEST_GUILESS_MAIN(TstFlightExport)
#include "tst_flight_export.moc"
