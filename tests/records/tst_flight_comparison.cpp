// Comparing flights: alignment moments and metric differences of two small
// flights worked out by hand, a flight without samples, the number of
// flights, the CSV table read back by a strict reader; reading simulation
// exports (comments, headings with units in parentheses or brackets, feet
// and G converted, events from comments and lines of their own) and the
// refusal of malformed files, naming the line and the column.

#include "records/flight_comparison.h"
#include "records/simulation_import.h"
#include "tests/support/compare_fixtures.h"
#include "tests/support/strict_csv.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvane;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(tolvane::SimulationImportError::Reason)

namespace {

// Builds a record from identifying fields only, with no samples, so every figure derived from
// samples is absent while its sample count is zero.
LocalFlightRecord emptyFlight()
{
    FlightRecordFields f;
    f.flight_id = 11;
    f.board_serial = 42;
    f.downloaded_at = 1767232800.0;
    return LocalFlightRecord(f);
}

// Wraps a record as comparison input through the shared fixture; flightA and flightB are the two
// hand-worked flights that every comparison here uses.
ComparisonInput input(const LocalFlightRecord &r)
{
    return test::compare_input(r);
}

LocalFlightRecord flightA()
{
    return test::compare_flight_a();
}

LocalFlightRecord flightB()
{
    return test::compare_flight_b();
}

} // namespace

// Each slot is one QTest case; a slot ending in _data supplies rows to the slot of the same name
// without the suffix.
class TstFlightComparison : public QObject {
    Q_OBJECT
private slots:
    void alignmentAndDifferences();
    void flightWithoutSamples();
    void numberOfFlights();
    void csvTable();
    void simulationFiles_data();
    void simulationFiles();
    void simulationWithCommentsAndFeet();
    void malformedFilesRefused_data();
    void malformedFilesRefused();
    void unreadableFile();
};

void TstFlightComparison::alignmentAndDifferences()
{
    // Construction without an alignment picks Liftoff, as checked next; flights()[0] is the
    // reference that every difference is taken against.
    FlightComparison c({input(flightA()), input(flightB())});
    QCOMPARE(c.align(), CompareAlign::Liftoff);
    const auto &a = c.flights()[0];
    const auto &b = c.flights()[1];
    QCOMPARE(a.key, u"0042-000007-1767225600"_s);
    // Liftoff: A's first LIFTOFF at 0.5 s; B has none and keeps its origin.
    QCOMPARE(a.align_time_s, 0.5);
    QCOMPARE(b.align_time_s, 0.0);
    // aligned_time subtracts the alignment moment: 2.0 - 0.5 = 1.5.
    QCOMPARE(a.aligned_time(2.0), 1.5);

    // The six figures come in a fixed order: maximum altitude, maximum speed, maximum
    // acceleration, duration, sample count and apogee time, the same order as the CSV rows.
    const std::array<std::optional<double>, 6> valuesA = {50.0, 30.0, 6.0, 4.0, 5.0, 2.0};
    const std::array<std::optional<double>, 6> valuesB = {60.0, 40.0, 4.0, 2.5, 6.0, 1.5};
    // Each delta is B minus the reference A: 60-50=10, 40-30=10, 4-6=-2, 2.5-4=-1.5, 6-5=1,
    // 1.5-2=-0.5; the reference's own deltas are all zero.
    const std::array<std::optional<double>, 6> deltasB = {10.0, 10.0, -2.0, -1.5, 1.0, -0.5};
    const std::array<std::optional<double>, 6> zeros = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    QCOMPARE(a.values, valuesA);
    QCOMPARE(b.values, valuesB);
    QCOMPARE(b.deltas, deltasB);
    QCOMPARE(a.deltas, zeros);

    // Apogee: each flight's highest altitude; B's apogee is the first of
    // its two equal highest samples, not its APOGEE event. The figures
    // stay the same.
    c.set_align(CompareAlign::Apogee);
    // The Apogee moments equal each flight's apogee_time figure, 2.0 and 1.5, so changing
    // alignment moves only the time axis and leaves values and deltas as they were.
    QCOMPARE(c.flights()[0].align_time_s, 2.0);
    QCOMPARE(c.flights()[1].align_time_s, 1.5);
    QCOMPARE(c.flights()[1].deltas, deltasB);
    // With the order swapped, B becomes the reference and A the compared flight, so every delta
    // flips its sign.
    QCOMPARE(FlightComparison({input(flightB()), input(flightA())}, CompareAlign::Apogee).flights()[1].deltas,
             (std::array<std::optional<double>, 6>{-10.0, -10.0, 2.0, 1.5, -1.0, 0.5}));

    // Names parse to an optional; an unknown name such as burnout gives an empty one.
    QCOMPARE(compare_align_from_name(u"apogee"_s), CompareAlign::Apogee);
    QCOMPARE(compare_align_from_name(u"liftoff"_s), CompareAlign::Liftoff);
    QVERIFY(!compare_align_from_name(u"burnout"_s));
}

void TstFlightComparison::flightWithoutSamples()
{
    // Every figure but the sample count is absent, and so is its
    // difference, whichever side lacks it.
    FlightComparison c({input(emptyFlight()), input(flightA())}, CompareAlign::Apogee);
    const auto &empty = c.flights()[0];
    const auto &a = c.flights()[1];
    // Without samples there is no apogee to align on, so the origin 0.0 stays even under Apogee
    // alignment.
    QCOMPARE(empty.align_time_s, 0.0);
    QCOMPARE(empty.values, (std::array<std::optional<double>, 6>{std::nullopt, std::nullopt, std::nullopt,
                                                                 std::nullopt, 0.0, std::nullopt}));
    // Only the sample count exists on both sides: 5 - 0 = 5 here, and with the empty flight
    // second, 0 - 5 = -5.
    QCOMPARE(a.deltas, (std::array<std::optional<double>, 6>{std::nullopt, std::nullopt, std::nullopt,
                                                             std::nullopt, 5.0, std::nullopt}));
    FlightComparison d({input(flightA()), input(emptyFlight())});
    QCOMPARE(d.flights()[1].deltas,
             (std::array<std::optional<double>, 6>{std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                   -5.0, std::nullopt}));
}

void TstFlightComparison::numberOfFlights()
{
    const ComparisonInput a = input(flightA());
    // Counts of 1 and 5 lie outside the accepted range; refused stays false if the constructor
    // returns, so QVERIFY catches a missing throw as well as a message without the range.
    for (const QList<ComparisonInput> &flights : {QList<ComparisonInput>{a}, QList<ComparisonInput>(5, a)}) {
        bool refused = false;
        try {
            FlightComparison c(flights);
        } catch (const ComparisonError &e) {
            refused = e.text().contains(u"2 to 4"_s);
        }
        QVERIFY(refused);
    }
    // Four, the upper bound, is accepted and keeps all four flights.
    QCOMPARE(FlightComparison(QList<ComparisonInput>(4, a)).flights().size(), 4);
}

void TstFlightComparison::csvTable()
{
    // The third field marks the input as a simulation; its name holds a comma so the CSV quoting
    // is exercised.
    ComparisonInput sim{u"sim, v2.csv"_s, flightB(), true};
    const FlightComparison c({input(flightA()), input(flightB()), sim});
    const QByteArray csv = comparison_csv_document(c);
    // A simulation column has empty flight number and board serial fields, keeps its file name as
    // source, quoted because of the comma, and repeats B's figures and deltas; sample counts are
    // whole numbers, other figures carry three decimals, and each line ends in CR LF.
    QCOMPARE(csv, QByteArray("\xEF\xBB\xBF"
                             "olcum,0042-000007-1767225600,0042-000009-1767229200,simulasyon\r\n"
                             "kaynak,Halvek,Halvek,\"sim, v2.csv\"\r\n"
                             "ucus_no,007,009,\r\n"
                             "kart_seri_no,42,42,\r\n"
                             "hizalama,liftoff,liftoff,liftoff\r\n"
                             "hizalama_ani_sn,0.500,0.000,0.000\r\n"
                             "maximum_altitude_m,50.000,60.000,60.000\r\n"
                             "maximum_speed_ms,30.000,40.000,40.000\r\n"
                             "maximum_acceleration_g,6.000,4.000,4.000\r\n"
                             "duration_s,4.000,2.500,2.500\r\n"
                             "sample_count,5,6,6\r\n"
                             "apogee_time_s,2.000,1.500,1.500\r\n"
                             "maximum_altitude_m_fark,0.000,10.000,10.000\r\n"
                             "maximum_speed_ms_fark,0.000,10.000,10.000\r\n"
                             "maximum_acceleration_g_fark,0.000,-2.000,-2.000\r\n"
                             "duration_s_fark,0.000,-1.500,-1.500\r\n"
                             "sample_count_fark,0,1,1\r\n"
                             "apogee_time_s_fark,0.000,-0.500,-0.500\r\n"));
    QString error;
    // The strict reader reports any quoting or row-shape error, so an empty error means the bytes
    // parse back; the 18 rows are 6 heading rows, 6 figures and 6 differences.
    const QList<QStringList> rows = test::read_strict_csv(csv, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(rows.size(), 18);
    QCOMPARE(rows[1][3], u"sim, v2.csv"_s);

    // An absent figure is an empty field; the table stays rectangular.
    const QList<QStringList> withEmpty = test::read_strict_csv(
        comparison_csv_document(FlightComparison({input(flightA()), input(emptyFlight())})), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Row 6 is maximum altitude, the first figure row; row 16 is sample_count_fark, the fifth
    // difference row, 0 - 5 = -5.
    QCOMPARE(withEmpty[6], (QStringList{u"maximum_altitude_m"_s, u"50.000"_s, QString()}));
    QCOMPARE(withEmpty[16], (QStringList{u"sample_count_fark"_s, u"0"_s, u"-5"_s}));
}

void TstFlightComparison::simulationFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Expected samples list time, altitude, velocity and acceleration in g in that order, as
    // simulationFiles compares them; the trailing flag is not compared.
    QTest::addColumn<FlightSampleList>("samples");

    // A header line of its own, ";" between fields, units in brackets,
    // vertical acceleration in m/s² (converted to g), CR LF, other
    // columns ignored, a trailing separator.
    QTest::newRow("semicolons, brackets, m/s²")
        << QByteArray(
               "Time [s];Mach number [ ];Altitude [m];Vertical speed [m/s];Vertical acceleration [m/s²];\r\n"
               "0.0;0;0.0;0.0;9.80665;\r\n"
               "0.5;0.1;12.5;40.0;-19.6133;\r\n")
        << FlightSampleList{{0.0, 0.0, 0.0, 1.0, false}, {0.5, 12.5, 40.0, -2.0, false}};
    // Upper-case names, the unit in a different case, milliseconds, and rows
    // out of time order (sorted), a Latin-1 "²".
    QTest::newRow("ms, latin-1, unsorted")
        << QByteArray("TIME (MS),ALTITUDE (M),VERTICAL VELOCITY (M/S),TOTAL ACCELERATION (m/s\xB2)\n"
                      "1500,30,2,0\n"
                      "500,10,4,9.80665\n")
        << FlightSampleList{{0.5, 10.0, 4.0, 1.0, false}, {1.5, 30.0, 2.0, 0.0, false}};
}

void TstFlightComparison::simulationFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(FlightSampleList, samples);
    // Worked conversions: 9.80665 m/s² becomes 1.0 g and -19.6133 becomes -2.0 g; 1500 ms and 500
    // ms become 1.5 s and 0.5 s, and the rows come back in time order.
    const SimulatedFlight sim = read_simulation_csv(bytes, u"run.csv"_s);
    QCOMPARE(sim.samples.size(), samples.size());
    for (qsizetype i = 0; i < samples.size(); ++i) {
        QCOMPARE(sim.samples[i].t_s, samples[i].t_s);
        QCOMPARE(sim.samples[i].altitude_m, samples[i].altitude_m);
        QCOMPARE(sim.samples[i].velocity_ms, samples[i].velocity_ms);
        // Acceleration comes from a division by standard gravity, so it is compared within 1e-12;
        // time, altitude and velocity must match exactly.
        QVERIFY2(qAbs(sim.samples[i].accel_g - samples[i].accel_g) < 1e-12,
                 qPrintable(QString::number(sim.samples[i].accel_g)));
    }
    // Neither file has event lines, so no events may appear.
    QVERIFY(sim.events.isEmpty());
}

void TstFlightComparison::simulationWithCommentsAndFeet()
{
    // The column names are in the last comment before the data; feet are
    // converted to metres, G taken as it is (total acceleration wins over
    // vertical); events come from comments before and among the data and
    // from a line of their own; an event without a flight-event label is
    // skipped.
    const QByteArray bytes =
        "# Rocket: Test rocket\n"
        "# Event IGNITION occurred at t=0 seconds\n"
        "# Event LAUNCH occurred at t=0.2 seconds\n"
        "# Time (s),Altitude (ft),Vertical velocity (ft/s),Vertical acceleration (ft/s²),"
        "Total acceleration (G)\n"
        "0,0,0,0,1\n"
        "1,100,50,32.174,2.5\n"
        "# Event APOGEE occurred at t=2 seconds\n"
        "2,200,0,-32.174,1\n"
        "Event GROUND_HIT occurred at t=3.5 seconds\n"
        "3.5,0,-10,0,1\n";
    // Feet to metres by 0.3048: 100 ft = 30.48 m, 200 ft = 60.96 m, 50 ft/s = 15.24 m/s, -10 ft/s
    // = -3.048 m/s.
    const SimulatedFlight sim = read_simulation_csv(bytes, u"test.csv"_s);
    QCOMPARE(sim.samples.size(), 4);
    QCOMPARE(sim.samples[1].altitude_m, 30.48);
    QCOMPARE(sim.samples[2].altitude_m, 60.96);
    QCOMPARE(sim.samples[1].velocity_ms, 15.24);
    QCOMPARE(sim.samples[3].velocity_ms, -3.048);
    // Sample 1 gives 32.174 ft/s² vertically, about 1 g, yet the total acceleration column's 2.5
    // is the value taken.
    QCOMPARE(sim.samples[1].accel_g, 2.5);
    // LAUNCH at 0.2 s becomes LIFTOFF, APOGEE keeps its label, GROUND_HIT at 3.5 s becomes LANDED,
    // and IGNITION is dropped, leaving three.
    QCOMPARE(sim.events.size(), 3);
    QCOMPARE(sim.events[0].label, u"LIFTOFF"_s);
    QCOMPARE(sim.events[0].t_s, 0.2);
    QCOMPARE(sim.events[1].label, u"APOGEE"_s);
    QCOMPARE(sim.events[2].label, u"LANDED"_s);
    QCOMPARE(sim.events[2].t_s, 3.5);
    QCOMPARE(sim.events[0].source, SIMULATION_EVENT_SOURCE);

    // In a comparison the simulation aligns like a flight: its LIFTOFF.
    const LocalFlightRecord record = sim.record();
    QCOMPARE(record.source(), u"test.csv"_s);
    QCOMPARE(record.metrics().apogee_time_s, 2.0);
    const FlightComparison c({input(flightA()), {sim.name, record, true}});
    QVERIFY(c.flights()[1].simulation);
    // The simulation aligns on its LIFTOFF at 0.2 s, taken from the LAUNCH event; deltas[0] is its
    // maximum altitude against flight A's, 60.96 - 50.
    QCOMPARE(c.flights()[1].align_time_s, 0.2);
    QCOMPARE(*c.flights()[1].deltas[0], 60.96 - 50.0);
}

void TstFlightComparison::malformedFilesRefused_data()
{
    using R = SimulationImportError::Reason;
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<R>("reason");
    QTest::addColumn<qint64>("line");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("text");

    // A valid header shared by the rows whose fault lies in the data.
    const QByteArray head = "Time (s),Altitude (m),Vertical velocity (m/s),Total acceleration (G)\n";
    QTest::newRow("empty") << QByteArray() << R::NoHeader << qint64(0) << QString() << u"no line names"_s;
    QTest::newRow("comments only") << QByteArray("# one\n\n# two\n") << R::NoHeader << qint64(0) << QString()
                                   << u"no line names"_s;
    QTest::newRow("data without names") << QByteArray("\n0,1,2,3\n") << R::NoHeader << qint64(2) << QString()
                                        << u"line 2: no line names the columns"_s;
    QTest::newRow("no altitude") << QByteArray(
                                        "Time (s),Vertical velocity (m/s),Total acceleration (G)\n0,0,1\n")
                                 << R::MissingColumn << qint64(1) << u"altitude"_s
                                 << u"line 1: no altitude column"_s;
    QTest::newRow("no acceleration in the comment")
        << QByteArray("# made by hand\n# Time (s),Altitude (m),Vertical velocity (m/s)\n0,1,2\n")
        << R::MissingColumn << qint64(2) << u"acceleration"_s << u"line 2: no acceleration column"_s;
    QTest::newRow("no unit") << QByteArray(
                                    "Time (s),Altitude,Vertical velocity (m/s),Total acceleration (G)\n")
                             << R::BadUnit << qint64(1) << u"Altitude"_s << u"column Altitude has no unit"_s;
    QTest::newRow("unknown unit")
        << QByteArray("Time (s),Altitude (furlong),Vertical velocity (m/s),Total acceleration (G)\n0,0,0,1\n")
        << R::BadUnit << qint64(1) << u"Altitude (furlong)"_s << u"unknown unit \"furlong\""_s;
    QTest::newRow("speed in G") << QByteArray(
                                       "Time (s),Altitude (m),Vertical velocity (G),Total acceleration (G)\n")
                                << R::BadUnit << qint64(1) << u"Vertical velocity (G)"_s << u"\"G\""_s;
    QTest::newRow("not a number") << head + "0,0,0,1\n0.1,abc,0,1\n"
                                  << R::BadNumber << qint64(3) << u"Altitude (m)"_s
                                  << u"line 3: column Altitude (m): \"abc\" is not a number"_s;
    QTest::newRow("empty field") << head + "0,0,,1\n"
                                 << R::BadNumber << qint64(2) << u"Vertical velocity (m/s)"_s
                                 << u"\"\" is not a number"_s;
    QTest::newRow("nan") << head + "0,nan,0,1\n"
                         << R::BadNumber << qint64(2) << u"Altitude (m)"_s << u"nan"_s;
    // 1e999 overflows a double and is refused like nan rather than read as infinity.
    QTest::newRow("too large") << head + "1e999,0,0,1\n"
                               << R::BadNumber << qint64(2) << u"Time (s)"_s << u"1e999"_s;
    // With ";" between fields a decimal comma is not accepted: "0,5" is one field that is not a
    // number.
    QTest::newRow("decimal comma")
        << QByteArray("Time [s];Altitude [m];Vertical velocity [m/s];Total acceleration [G]\n0,5;1;2;3\n")
        << R::BadNumber << qint64(2) << u"Time [s]"_s << u"\"0,5\""_s;
    QTest::newRow("short row") << head + "0,0,0,1\n\n0.1,2\n"
                               << R::BadRow << qint64(4) << QString() << u"line 4: 2 fields"_s;
    // An event comment after the header is not a data line.
    QTest::newRow("header only") << head + "# Event APOGEE occurred at t=1 seconds\n"
                                 << R::NoData << qint64(0) << QString() << u"no data lines"_s;
    QTest::newRow("second header") << head + "0,0,0,1\n" + head << R::BadNumber << qint64(3) << u"Time (s)"_s
                                   << u"line 3"_s;
}

void TstFlightComparison::malformedFilesRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(SimulationImportError::Reason, reason);
    QFETCH(qint64, line);
    QFETCH(QString, column);
    QFETCH(QString, text);
    try {
        read_simulation_csv(bytes);
        QFAIL("the file was taken");
    } catch (const SimulationImportError &e) {
        QCOMPARE(e.reason(), reason);
        QCOMPARE(e.line(), line);
        QCOMPARE(e.column(), column);
        QVERIFY2(e.text().contains(text), qPrintable(e.text()));
        // what() must give the same message as text().
        QCOMPARE(QString::fromStdString(e.what()), e.text());
    }
}

void TstFlightComparison::unreadableFile()
{
    // The temporary directory starts empty, so missing.csv cannot exist.
    QTemporaryDir dir;
    try {
        read_simulation_file(dir.filePath(u"missing.csv"_s));
        QFAIL("a missing file was taken");
    } catch (const SimulationImportError &e) {
        QCOMPARE(e.reason(), SimulationImportError::Reason::Unreadable);
        QVERIFY(e.text().startsWith(u"cannot read the file"_s));
    }
    QFile f(dir.filePath(u"ok.csv"_s));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("Time (s),Altitude (m),Vertical velocity (m/s),Total acceleration (G)\n0,1,2,3\n");
    f.close();
    // The imported flight is named by the file name alone, not by its full path inside the
    // temporary directory.
    QCOMPARE(read_simulation_file(f.fileName()).name, u"ok.csv"_s);
}

// Runs the slots without a GUI application; the moc include is needed because the Q_OBJECT class
// lives in this .cpp file.
QTEST_GUILESS_MAIN(TstFlightComparison)
#include "tst_flight_comparison.moc"
