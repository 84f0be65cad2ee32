// Exports of a flight record: CSV and the decoded-record JSON byte for byte
// against small fixtures (also under a locale with decimal commas), each CSV
// file read back by a strict reader as one rectangular table, the number
// texts of the JSON forms, and KML and GPX read back with an XML reader (and
// by GPSBabel where it is installed), with and without a GNSS fix, with
// events far from any fix and without a known start time.

#include "records/flight_export.h"
#include "records/record_json.h"
#include "tests/support/strict_csv.h"

#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <cmath>

using namespace tolvane;
using namespace Qt::StringLiterals;

namespace {

// Builds the fixture for the CSV byte tests: three samples whose values sit just off the rounding
// steps of the samples file (12.3456 becomes 12.346, 6.54321 becomes 6.5432, 0.0006 becomes
// 0.001), with three slow samples only when withSlow is set.
LocalFlightRecord csvRecord(bool withSlow)
{
    FlightRecordFields f;
    f.flight_id = 7;
    f.samples = {{0.0, 0.0, 0.0, 1.0, true},
                 {0.5, 12.3456, -3.14159, 6.54321, true},
                 {1.25, 1000.0004, 0.0006, 0.125, true}};
    if (withSlow) {
        // Fields in order: time, latitude, longitude, GNSS altitude, vertical speed, temperature,
        // battery, current, charge, satellites, HDOP, the order of the slow CSV columns. Worked
        // ties of the third row: 1.125 and 0.125 become 1.12 and 0.12 at two decimals, 0.25
        // becomes 0.2 at one, 3950.5, -118.5 and 86.5 drop to 3950, -118 and 86, while 9.5 rises
        // to 10.
        f.slow_samples = {
            {0.0, std::nullopt, std::nullopt, std::nullopt, 0.5, 21.5, 3950, -120, 87, 0, 2.5},
            {1.0, 39.8254, 32.7331, 1050.0, -1.5, 21.25, 3940, -118, 86, 9, 1.1},
            // Exact halves round to even, as the fixed formats do everywhere.
            {2.0, -0.5, 0.25, 1.125, 0.25, 0.125, 3950.5, -118.5, 86.5, 9.5, 0.25},
        };
    }
    return LocalFlightRecord(f);
}

// Builds the fixture for the decoded-record JSON: fixed id, start and source, with either all
// three series empty or two samples, one event and one slow sample.
LocalFlightRecord rawRecord(bool withSeries)
{
    FlightRecordFields f;
    f.flight_id = 7;
    f.start_unix = 1767225000;
    // The non-ASCII letter checks that the JSON carries it as raw UTF-8 bytes (C3 96 in the
    // expected head) rather than as an escape.
    f.source = u"Halvek Ö"_s;
    if (withSeries) {
        // The second sample has velocity_derived false, and the expected JSON then leaves that key
        // out; 1e-05 and 0.0001 fall on either side of the switch from fixed to exponent number
        // texts.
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
    // Slow samples without a fix (this one and c at 3 s) carry nullopt in all three position
    // fields; only a, b and d come out as track points.
    SlowSample none{0.0, std::nullopt, std::nullopt, std::nullopt, 0, 20, 3900, 0, 80, 0, 9.9};
    SlowSample a{1.0, 39.8254, 32.7331, 1050.0, 0, 20, 3900, 0, 80, 7, 1.2};
    SlowSample b{2.0, 39.8260, 32.7335, 1700.5, 0, 20, 3900, 0, 80, 8, 1.1};
    SlowSample c{3.0, std::nullopt, std::nullopt, std::nullopt, 0, 20, 3900, 0, 80, 0, 9.9};
    SlowSample d{4.0, 39.8270, 32.7340, 1150.25, 0, 20, 3900, 0, 80, 9, 1.0};
    f.slow_samples = {none, a, b, c, d};
    return LocalFlightRecord(f);
}

// Same flight as trackRecord with every position field cleared, so no slow sample has a fix while
// times and the other telemetry stay as they were.
LocalFlightRecord noFixRecord()
{
    FlightRecordFields f = trackRecord().fields();
    SlowSampleList slow;
    // s is a copy, so the cleared fields go into the new list, which then replaces f.slow_samples
    // as a whole.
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
    // Namespace URI as resolved by the reader, so a default namespace declared on the root is
    // reported for every descendant.
    QString ns;
    QXmlStreamAttributes attributes;
    // All character data met while this element was the innermost open one, including whitespace
    // between its children; the tests compare only the texts of leaf elements.
    QString text;
    QString path; // names of the ancestors and itself, joined by "/"
};

// Flattens an XML document into its elements in start-tag order, each with its path from the root.
// error must not be null; it is written only when the reader reports an error, so callers pass an
// empty string and test it afterwards. On malformed input the elements read before the error are
// still returned.
QList<XmlElement> readXml(const QByteArray &bytes, QString *error)
{
    QList<XmlElement> out;
    QXmlStreamReader r(bytes);
    // stack holds the names of the open elements for building paths; open holds their indices in
    // out, so character data can be added to the innermost one.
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
            // Each end tag closes the innermost start tag, so both stacks pop together.
            stack.removeLast();
            open.removeLast();
        }
    }
    if (r.hasError())
        *error = r.errorString();
    return out;
}

// Elements whose path equals the given one exactly, in document order; deeper descendants sharing
// the prefix are not included.
QList<XmlElement> withPath(const QList<XmlElement> &all, const QString &path)
{
    QList<XmlElement> out;
    for (const XmlElement &e : all)
        if (e.path == path)
            out.append(e);
    return out;
}

// The texts of those elements in document order, so a whole list can be compared at once.
QStringList texts(const QList<XmlElement> &all, const QString &path)
{
    QStringList out;
    for (const XmlElement &e : withPath(all, path))
        out << e.text;
    return out;
}

// A flight whose GNSS fix is lost during the descent: fixes every second
// up to 4 s, then none; the board records LANDED at 60 s.
LocalFlightRecord lostFixRecord(qint64 start_unix)
{
    // Starts from trackRecord, so fixes stop at 4 s and the events at 0.2 and 3.0 s keep their
    // placements; only the start time, the late event and the late sample are new.
    FlightRecordFields f = trackRecord().fields();
    f.start_unix = start_unix;
    f.events.append({60.0, u"LANDED"_s, 512, 9, 3, u"recorded"_s});
    // The sample at 60 s has no fix, so the nearest fix to LANDED stays the one at 4 s, 56 s away.
    SlowSample late{60.0, std::nullopt, std::nullopt, std::nullopt, 0, 20, 3900, 0, 80, 0, 9.9};
    f.slow_samples.append(late);
    return LocalFlightRecord(f);
}

// gpsbabel reading a file of ours in the given format and writing it as
// GPX; empty without gpsbabel on the machine.
std::optional<QByteArray> gpsbabelRead(const QString &path, const QString &format, QString *error)
{
    // Searches the PATH for gpsbabel; when it is absent the caller skips rather than fails.
    const QString program = QStandardPaths::findExecutable(u"gpsbabel"_s);
    if (program.isEmpty())
        return std::nullopt;
    QProcess p;
    // "-F -" sends the GPX to standard output, which is read back below instead of a file.
    p.start(program, {u"-i"_s, format, u"-f"_s, path, u"-o"_s, u"gpx"_s, u"-F"_s, u"-"_s});
    // A timeout after 30 s, a crash or a non-zero exit puts gpsbabel's standard error into error,
    // but whatever it wrote is still returned, so callers must test error as well as the result.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        *error = QString::fromLocal8Bit(p.readAllStandardError());
    return p.readAllStandardOutput();
}

} // namespace

// Each slot is a QTest case; a slot with a matching _data slot runs once per row added there.
class TstFlightExport : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void csvBytes_data();
    void csvBytes();
    void csvFilesAreRectangularTables();
    void rawJsonBytes_data();
    void rawJsonBytes();
    void numberTexts_data();
    void numberTexts();
    void kmlTrackAndEvents();
    void gpxTrackAndWaypoints();
    void eventsFarFromAnyFixAreLeftOut_data();
    void eventsFarFromAnyFixAreLeftOut();
    void unknownStartGivesNoTimes_data();
    void unknownStartGivesNoTimes();
    void gpsbabelReadsTheTrackFiles_data();
    void gpsbabelReadsTheTrackFiles();
    void withoutFix_data();
    void withoutFix();
    void exportToFile();
};

// QTest calls init before every test function; a Turkish default locale writes decimal commas, so
// any export text formatted through the default locale shows up as a byte mismatch.
void TstFlightExport::init()
{
    // Exports never follow the interface locale.
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
}

// cleanup runs after every test function and restores the C locale, so no other code inherits the
// Turkish default.
void TstFlightExport::cleanup()
{
    QLocale::setDefault(QLocale::c());
}

// Expected bytes of the samples and slow CSV files: a UTF-8 byte-order mark, a header, CRLF line
// ends and a point as decimal separator. Samples use three decimals for time, altitude and speed
// and four for acceleration.
void TstFlightExport::csvBytes_data()
{
    QTest::addColumn<bool>("withSlow");
    QTest::addColumn<QByteArray>("samples");
    QTest::addColumn<QByteArray>("slow");
    const QByteArray samples = "\xEF\xBB\xBFzaman_sn,irtifa_m,dikey_hiz_m_sn,ivme_g\r\n"
                               "0.000,0.000,0.000,1.0000\r\n"
                               "0.500,12.346,-3.142,6.5432\r\n"
                               "1.250,1000.000,0.001,0.1250\r\n";
    // Slow columns: three decimals for time, seven for latitude and longitude, two for GNSS
    // altitude and temperature, one for vertical speed and HDOP, whole numbers for battery,
    // current, charge and satellites; positions without a fix are empty cells.
    const QByteArray slowHeader =
        "\xEF\xBB\xBFzaman_sn,enlem_derece,boylam_derece,gnss_irtifa_m,gnss_dikey_hiz_m_sn,sicaklik_c,"
        "batarya_mv,akim_ma,soc_yuzde,uydu_sayisi,hdop\r\n";
    // Without slow samples the slow file is still written, as its header alone.
    QTest::newRow("samples only") << false << samples << slowHeader;
    // The samples file is the same with or without slow samples: they are
    // a table of their own.
    QTest::newRow("samples and slow samples")
        << true << samples
        << slowHeader + "0.000,,,,0.5,21.50,3950,-120,87,0,2.5\r\n"
                        "1.000,39.8254000,32.7331000,1050.00,-1.5,21.25,3940,-118,86,9,1.1\r\n"
                        "2.000,-0.5000000,0.2500000,1.12,0.2,0.12,3950,-118,86,10,0.2\r\n";
}

// Both documents come from a fresh record per row and are compared byte for byte, so a single
// differing separator, digit or line end fails the row.
void TstFlightExport::csvBytes()
{
    QFETCH(bool, withSlow);
    QFETCH(QByteArray, samples);
    QFETCH(QByteArray, slow);
    QCOMPARE(csv_document(csvRecord(withSlow)), samples);
    QCOMPARE(csv_slow_document(csvRecord(withSlow)), slow);
}

// The apogee row sits at 2.5 s, the time of the highest sample (900 m), and sorts between the
// recorded events by time; its flag, state and counter are written as 0.
void TstFlightExport::csvFilesAreRectangularTables()
{
    // The recorded events, and the apogee calculated from the samples, in a
    // table of their own beside the samples.
    QCOMPARE(csv_events_document(trackRecord()),
             QByteArray("\xEF\xBB\xBFzaman_sn,olay,kaynak,olay_kodu,ucus_durumu,sayac\r\n"
                        "0.200,LIFTOFF,recorded,2,3,1\r\n"
                        "2.500,APOGEE,calculated,0,0,0\r\n"
                        "3.000,MAIN,recorded,128,6,2\r\n"));

    QTemporaryDir dir;
    // The base name carries the flight id 1200 in hex; the companions are named by inserting -slow
    // and -events before the extension.
    const QString path = dir.filePath(u"ucus_0004B0.csv"_s);
    const ExportResult result = export_record(trackRecord(), ExportFormat::Csv, path);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.files, (QStringList{path, dir.filePath(u"ucus_0004B0-slow.csv"_s),
                                        dir.filePath(u"ucus_0004B0-events.csv"_s)}));
    // Column counts match the three headers: 4 sample columns, 11 slow columns and 6 event
    // columns.
    const QList<std::pair<QString, qsizetype>> tables = {
        {result.files[0], 4}, {result.files[1], 11}, {result.files[2], 6}};
    for (const auto &[file, columns] : tables) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QString error;
        // A non-empty error from the strict reader fails the test with the file's path in the
        // message.
        const QList<QStringList> rows = test::read_strict_csv(f.readAll(), &error);
        QVERIFY2(error.isEmpty(), qPrintable(file + u": "_s + error));
        // More than one row means a header plus at least one data row, so a file of headers alone
        // fails here.
        QVERIFY(rows.size() > 1);
        QCOMPARE(rows.first().size(), columns);
    }
    // A name without the extension still gets its companions beside it.
    QCOMPARE(csv_companion_path(dir.filePath(u"export"_s), u"events"_s),
             dir.filePath(u"export-events.csv"_s));
}

// The expected JSON pins key order, two-space indentation and a closing brace with no newline
// after it; the note is the same fixed text in both rows.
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
    // Empty series are written as [] on one line rather than left out.
    QTest::newRow("empty series") << false
                                  << head +
                                         "  \"samples\": [],\n  \"events\": [],\n  \"slow_samples\": [],\n" +
                                         note;
    // In slow samples the whole-number fields come out as doubles (3950.0, 0.0), and the three
    // position fields follow the telemetry as null when there is no fix.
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

// Compared whole against the expected bytes, under the Turkish default locale that init sets.
void TstFlightExport::rawJsonBytes()
{
    QFETCH(bool, withSeries);
    QFETCH(QByteArray, expected);
    QCOMPARE(raw_export_document(rawRecord(withSeries)), expected);
}

// Rows pin where json_number_text switches notation: 0.0001 stays fixed while 0.00001234 becomes
// 1.234e-05, and 123456789012345.6 stays fixed while 1e16 becomes 1e+16. Whole values keep a
// trailing .0, the exponent carries a sign and at least two digits, and a non-finite value becomes
// null.
void TstFlightExport::numberTexts_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("whole") << 3950.0 << QByteArray("3950.0");
    QTest::newRow("zero") << 0.0 << QByteArray("0.0");
    // The sign of zero is kept in the text.
    QTest::newRow("negative zero") << -0.0 << QByteArray("-0.0");
    QTest::newRow("shortest") << 0.1 << QByteArray("0.1");
    // A Unix time with hundredths needs all twelve of its significant digits.
    QTest::newRow("download time") << 1767225600.73 << QByteArray("1767225600.73");
    QTest::newRow("small fixed") << 0.0001 << QByteArray("0.0001");
    QTest::newRow("small exponent") << 0.00001234 << QByteArray("1.234e-05");
    QTest::newRow("large fixed") << 123456789012345.6 << QByteArray("123456789012345.6");
    QTest::newRow("large exponent") << 1e16 << QByteArray("1e+16");
    // The largest finite double needs seventeen significant digits to read back unchanged.
    QTest::newRow("largest") << 1.7976931348623157e308 << QByteArray("1.7976931348623157e+308");
    QTest::newRow("not finite") << std::nan("") << QByteArray("null");
}

void TstFlightExport::numberTexts()
{
    QFETCH(double, value);
    QFETCH(QByteArray, text);
    const QByteArray got = json_number_text(value);
    QCOMPARE(got, text);
    // NaN is left out of the read-back check: it never compares equal to itself, and "null" does
    // not parse as a number.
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
    // Every element, not only the root, must resolve to the KML 2.2 namespace, so a child written
    // without it fails.
    for (const XmlElement &e : xml)
        QCOMPARE(e.ns, u"http://www.opengis.net/kml/2.2"_s);
    // The name is the source read back unescaped, markup characters and Greek letter intact, then
    // # and the flight id 1200 in hex.
    QCOMPARE(withPath(xml, u"kml/Document/name"_s).front().text, u"Halvek <&> \"β\" #0004B0"_s);

    const QList<XmlElement> placemarks = withPath(xml, u"kml/Document/Placemark/name"_s);
    QStringList names;
    for (const XmlElement &e : placemarks)
        names << e.text;
    // One Placemark for the track, then one per event in time order, the calculated apogee between
    // the recorded ones.
    QCOMPARE(names, (QStringList{u"GNSS track"_s, u"LIFTOFF"_s, u"APOGEE"_s, u"MAIN"_s}));

    const QList<XmlElement> line = withPath(xml, u"kml/Document/Placemark/LineString/coordinates"_s);
    QCOMPARE(line.size(), 1);
    // Coordinates are longitude, latitude, altitude with seven and two decimals, one tuple per
    // fix, separated by single spaces; the samples at 0 and 3 s add none.
    QCOMPARE(line.front().text.split(u' '),
             (QStringList{u"32.7331000,39.8254000,1050.00"_s, u"32.7335000,39.8260000,1700.50"_s,
                          u"32.7340000,39.8270000,1150.25"_s}));
    QCOMPARE(withPath(xml, u"kml/Document/Placemark/LineString/altitudeMode"_s).front().text, u"absolute"_s);

    // Lift-off (0.2 s) has one fix within 2 s, at 1 s, and lies there; the
    // calculated apogee (2.5 s) and MAIN (3.0 s) lie between the fixes at 2
    // and 4 s that bracket them, a quarter and half of the way.
    QStringList points;
    // Worked from the fixes at 2 s (39.8260, 32.7335, 1700.50) and 4 s (39.8270, 32.7340,
    // 1150.25): at 2.5 s the fraction 0.25 gives 39.82625, 32.733625 and 1700.5 - 0.25 × 550.25 =
    // 1562.9375, written 1562.94; at 3.0 s the fraction 0.5 gives 39.8265, 32.73375 and 1425.375,
    // written 1425.38.
    for (const XmlElement &e : withPath(xml, u"kml/Document/Placemark/Point/coordinates"_s))
        points << e.text;
    QCOMPARE(points, (QStringList{u"32.7331000,39.8254000,1050.00"_s, u"32.7336250,39.8262500,1562.94"_s,
                                  u"32.7337500,39.8265000,1425.38"_s}));
    QStringList whens;
    // Each time is the start plus the event's offset, with milliseconds and a Z suffix.
    for (const XmlElement &e : withPath(xml, u"kml/Document/Placemark/TimeStamp/when"_s))
        whens << e.text;
    QCOMPARE(whens, (QStringList{u"2026-01-01T00:00:00.200Z"_s, u"2026-01-01T00:00:02.500Z"_s,
                                 u"2026-01-01T00:00:03.000Z"_s}));
    // withPath keeps document order, so index 1 is the second Placemark description, which must
    // mention the calculated source.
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
    // The metadata time is the flight's start itself, written with milliseconds.
    QCOMPARE(withPath(xml, u"gpx/metadata/time"_s).front().text, u"2026-01-01T00:00:00.000Z"_s);

    // Track points come only from the three fixes at 1, 2 and 4 s.
    const QList<XmlElement> points = withPath(xml, u"gpx/trk/trkseg/trkpt"_s);
    QCOMPARE(points.size(), 3);
    // Latitude and longitude are attributes with seven decimals; elevation and time are child
    // elements.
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
    // Indices follow document order, so firstWpt < trk means a waypoint is written before the
    // track element.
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
    // Latitudes come from the same placement as the KML points: 39.8254 at the fix for lift-off,
    // 39.82625 and 39.8265 between the fixes at 2 and 4 s.
    for (const XmlElement &e : withPath(xml, u"gpx/wpt"_s))
        lats << e.attributes.value(u"lat"_s).toString();
    QCOMPARE(names, (QStringList{u"LIFTOFF"_s, u"APOGEE"_s, u"MAIN"_s}));
    QCOMPARE(types, (QStringList{u"recorded"_s, u"calculated"_s, u"recorded"_s}));
    QCOMPARE(lats, (QStringList{u"39.8254000"_s, u"39.8262500"_s, u"39.8265000"_s}));
    QCOMPARE(withPath(xml, u"gpx/wpt/time"_s).at(1).text, u"2026-01-01T00:00:02.500Z"_s);
}

// Each row names where that format lists event names and where it keeps the document description.
void TstFlightExport::eventsFarFromAnyFixAreLeftOut_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("names");
    QTest::addColumn<QString>("description");
    QTest::newRow("kml") << int(ExportFormat::Kml) << u"kml/Document/Placemark/name"_s
                         << u"kml/Document/description"_s;
    QTest::newRow("gpx") << int(ExportFormat::Gpx) << u"gpx/wpt/name"_s << u"gpx/metadata/desc"_s;
}

void TstFlightExport::eventsFarFromAnyFixAreLeftOut()
{
    QFETCH(int, format);
    QFETCH(QString, names);
    QFETCH(QString, description);
    // LANDED at 60 s: the last fix is 56 s earlier, kilometres up the
    // descent. It is not placed there; the description says it is missing.
    QString error;
    const QList<XmlElement> xml =
        readXml(export_document(lostFixRecord(1767225600), ExportFormat(format)), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(!texts(xml, names).contains(u"LANDED"_s));
    QVERIFY(texts(xml, names).contains(u"MAIN"_s));
    const QString desc = withPath(xml, description).front().text;
    // The description gives the left-out event's label and its time with two decimals.
    QVERIFY2(desc.contains(u"left out: LANDED (t = 60.00 s)"_s), qPrintable(desc));

    QTemporaryDir dir;
    // Writing to a file reports the same event to the caller through events_left_out.
    const ExportResult result =
        export_record(lostFixRecord(1767225600), ExportFormat(format), dir.filePath(u"track"_s));
    QVERIFY(result.ok());
    QCOMPARE(result.events_left_out.size(), 1);
    QCOMPARE(result.events_left_out.front().label, u"LANDED"_s);

    // The window: a fix 2 s away places an event, 2.5 s away does not.
    const SlowSampleList track = trackRecord().gnss_track();
    // 6.0 s is 2 s after the last fix at 4 s; 6.5 s is 2.5 s after it and -1.5 s is 2.5 s before
    // the first fix at 1 s.
    QVERIFY(place_event(track, 6.0));
    QVERIFY(!place_event(track, 6.5));
    QVERIFY(!place_event(track, -1.5));
    // An event at the time of a fix lies on that fix.
    QCOMPARE(place_event(track, 2.0)->lat, 39.8260);
}

void TstFlightExport::unknownStartGivesNoTimes_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("kml") << int(ExportFormat::Kml);
    QTest::newRow("gpx") << int(ExportFormat::Gpx);
}

void TstFlightExport::unknownStartGivesNoTimes()
{
    QFETCH(int, format);
    // The board's clock was unset (start 0): no time of the flight is known,
    // and none may read 1970.
    const QByteArray doc = export_document(lostFixRecord(0), ExportFormat(format));
    QString error;
    const QList<XmlElement> xml = readXml(doc, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Elements are checked by local name in both formats, so time, TimeStamp and when are absent
    // wherever they would sit.
    for (const XmlElement &e : xml)
        QVERIFY2(e.name != u"time"_s && e.name != u"when"_s && e.name != u"TimeStamp"_s, qPrintable(e.path));
    QVERIFY(!doc.contains("1970"));
    // Positions do not depend on the start: event points or waypoints are still written.
    QVERIFY(
        !withPath(xml, format == int(ExportFormat::Kml) ? u"kml/Document/Placemark/Point"_s : u"gpx/wpt"_s)
             .isEmpty());
    const QString desc =
        texts(xml, format == int(ExportFormat::Kml) ? u"kml/Document/description"_s : u"gpx/metadata/desc"_s)
            .front();
    QVERIFY2(desc.contains(u"start time unknown"_s), qPrintable(desc));
}

void TstFlightExport::gpsbabelReadsTheTrackFiles_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("reader");
    QTest::addColumn<qint64>("start");
    QTest::newRow("kml") << int(ExportFormat::Kml) << u"kml"_s << qint64(1767225600);
    QTest::newRow("gpx") << int(ExportFormat::Gpx) << u"gpx"_s << qint64(1767225600);
    QTest::newRow("kml without times") << int(ExportFormat::Kml) << u"kml"_s << qint64(0);
    QTest::newRow("gpx without times") << int(ExportFormat::Gpx) << u"gpx"_s << qint64(0);
}

void TstFlightExport::gpsbabelReadsTheTrackFiles()
{
    QFETCH(int, format);
    QFETCH(QString, reader);
    QFETCH(qint64, start);
    QTemporaryDir dir;
    // The file extension follows the reader name, kml or gpx.
    const QString path = dir.filePath(u"track."_s + reader);
    QVERIFY(export_record(lostFixRecord(start), ExportFormat(format), path).ok());
    QString error;
    const std::optional<QByteArray> gpx = gpsbabelRead(path, reader, &error);
    // The skip comes after the export, so the export itself is checked even where gpsbabel is
    // absent.
    if (!gpx)
        QSKIP("gpsbabel is not installed (tools/deps.sh installs it)");
    // Tested only once gpsbabel ran, since gpsbabelRead writes error only on a failed run.
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QList<XmlElement> xml = readXml(*gpx, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The three fixes of the track and the three placed events come back.
    QCOMPARE(withPath(xml, u"gpx/trk/trkseg/trkpt"_s).size(), 3);
    QCOMPARE(texts(xml, u"gpx/wpt/name"_s), (QStringList{u"LIFTOFF"_s, u"APOGEE"_s, u"MAIN"_s}));
    // The first track point is the fix at 1 s.
    QCOMPARE(withPath(xml, u"gpx/trk/trkseg/trkpt"_s).front().attributes.value(u"lat"_s).toDouble(), 39.8254);
    // Times where the start is known (a KML track line carries none).
    QCOMPARE(texts(xml, u"gpx/wpt/time"_s).isEmpty(), start == 0);
    if (reader == u"gpx"_s)
        QCOMPARE(texts(xml, u"gpx/trk/trkseg/trkpt/time"_s).size(), start == 0 ? 0 : 3);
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
    // No fix means no track geometry: no LineString in KML and no trkpt in GPX.
    QVERIFY(withPath(xml, geometry).isEmpty());
    // A GPX track still has its segment, empty; the KML row passes this check by its format.
    QVERIFY(!withPath(xml, u"gpx/trk/trkseg"_s).isEmpty() || format == int(ExportFormat::Kml));
    // With no fix no event can be placed, so neither format has waypoints or points; each path is
    // empty by default in the other format.
    QVERIFY(withPath(xml, u"gpx/wpt"_s).isEmpty());
    QVERIFY(withPath(xml, u"kml/Document/Placemark/Point"_s).isEmpty());
    QVERIFY(withPath(xml, description).front().text.contains(u"No GNSS fix"_s));

    QTemporaryDir dir;
    const ExportResult result = export_record(noFixRecord(), ExportFormat(format), dir.filePath(u"track"_s));
    QVERIFY(result.ok());
    // track_empty tells the caller the file has no track; it is false for trackRecord's three
    // fixes.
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
        // Anything left of this content would show in the byte comparison below.
        old.write("an older, longer export that must be replaced entirely");
    }
    const ExportResult result = export_record(csvRecord(false), ExportFormat::Csv, path);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), csv_document(csvRecord(false)));
    f.close();
    // A record without slow samples or events still gets both companion files; QDir lists them
    // sorted by name.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
             (QStringList{u"ucus_007-events.csv"_s, u"ucus_007-slow.csv"_s, u"ucus_007.csv"_s}));

    // The folder missing does not exist in the temporary folder and export_record does not create
    // it, so the export fails with a message.
    const ExportResult failed =
        export_record(csvRecord(false), ExportFormat::Json, dir.filePath(u"missing/x.json"_s));
    QVERIFY(!failed.ok());
    QVERIFY(!failed.error.isEmpty());

    // Format names match only in lower case.
    QCOMPARE(export_format_from_name(u"gpx"_s), std::optional<ExportFormat>(ExportFormat::Gpx));
    QVERIFY(!export_format_from_name(u"GPX"_s));
}

// QTEST_GUILESS_MAIN runs the tests on a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TstFlightExport)
#include "tst_flight_export.moc"
