// `tolvane-cli archive compare` against a scratch archive (no device): the
// JSON document field by field for two small flights and a simulation, the
// text table, the alignment on the apogee, and the failures: an unknown key,
// a missing or malformed simulation file, and the usage errors of the
// command line.

#include "cli/cli_archive.h"
#include "cli/cli_options.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace tolvane;
using namespace Qt::StringLiterals;

// A member of a JSON document equals a value; the document is named on failure.
#define JSON_EQ(json, value) QVERIFY2((json) == (value), (json).dump().c_str())

namespace {

// The outcome of one command run: its exit status and every byte it wrote to the output and error
// streams.
struct Run {
    int status = 0;
    QByteArray out;
    QByteArray err;
};

// Reads back what the command wrote through this stream. The flush pushes buffered bytes to the
// file, and the rewind moves back to its start, since writing left the position at the end. Bytes
// are copied in 4096-byte chunks until fread gives 0. The stream is closed here, so it must not be
// used afterwards.
QByteArray read_all(FILE *f)
{
    std::fflush(f);
    std::rewind(f);
    QByteArray bytes;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, qsizetype(n));
    std::fclose(f);
    return bytes;
}

// Runs one command line the way the executable would, with two temporary files as the output and
// error streams, so both can be compared byte for byte. The arguments go through parse_cli_args
// first, which throws UsageError on a bad command line. That is not caught here, so only command
// lines expected to parse belong in this helper.
Run run(const QStringList &args, const QString &root)
{
    FILE *out = std::tmpfile();
    FILE *err = std::tmpfile();
    Run r;
    r.status = run_archive_command(parse_cli_args(args), out, err, root);
    r.out = read_all(out);
    r.err = read_all(err);
    return r;
}

// Builds a flight event at t seconds. A's LIFTOFF event at 0.5 s is what gives A its liftoff
// alignment time of 0.5 s in the comparisons below.
FlightEvent make_event(double t, const QString &label, qint64 counter)
{
    FlightEvent e;
    e.t_s = t;
    e.label = label;
    e.counter = counter;
    return e;
}

} // namespace

// initTestCase runs once before every other slot and fills the archive they all read. The slots
// therefore share _root, the two keys and the simulation file, and must not change them.
class TstCliCompare : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void jsonFieldByField();
    void textTableAndApogee();
    void failures();
    void usageErrors_data();
    void usageErrors();

private:
    // The scratch directory holding the archive and the CSV files; it and its contents are removed
    // when the test object is destroyed.
    QTemporaryDir _dir;
    QString _root;
    QString _keyA, _keyB, _sim;
};

void TstCliCompare::initTestCase()
{
    QVERIFY(_dir.isValid());
    _root = _dir.filePath(u"archive"_s);
    FlightArchive archive(_root);
    // A fixed clock makes the keys predictable: the key records the whole seconds of this value,
    // as the check on _keyA shows.
    double now = 1767225600.25;
    // The clock captures now by reference, so moving now forward before B's save gives B a later
    // time and a key different from A's.
    archive.set_clock([&now] { return now; });
    // A: highest 50 m at 2 s, |speed| 30, |accel| 6, last sample 4 s, LIFTOFF 0.5 s.
    const auto a = archive.save({7, 1767225000, 4, 50, 0},
                                {{0, 0, 0, 1, false},
                                 {1, 10, 20, 5, false},
                                 {2, 50, 30, -6, false},
                                 {3, 40, -10, 1, false},
                                 {4, 5, -20, 1, false}},
                                u"Halvek"_s, {make_event(0.5, u"LIFTOFF"_s, 1)}, {}, 42);
    now += 3600;
    // B: highest 60 m first at 1.5 s, |speed| 40, 4 g, last 2.5 s, no LIFTOFF.
    const auto b = archive.save({9, 1767228000, 3, 60, 0},
                                {{0, 0, 0, 2, false},
                                 {0.5, 5, 10, 3, false},
                                 {1.0, 20, -40, 4, false},
                                 {1.5, 60, 20, 1, false},
                                 {2.0, 60, 0, 1, false},
                                 {2.5, 10, -5, 1, false}},
                                u"Halvek"_s, {}, {}, 42);
    // Both saves must succeed before record is read for the keys.
    QVERIFY(a.ok() && b.ok());
    _keyA = a.record->key();
    _keyB = b.record->key();
    // The key is built from the board number 42, the flight number 7 padded to six digits, and the
    // clock's whole seconds.
    QCOMPARE(_keyA, u"0042-000007-1767225600"_s);

    // The simulation: 100 ft at 1 s (30.48 m), liftoff at 0.25 s.
    _sim = _dir.filePath(u"sim.csv"_s);
    // The simulation is in feet and carries its launch time in a comment line. That 0.25 s becomes
    // its liftoff alignment time, and 100 ft becomes 30.48 m.
    QFile f(_sim);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("# Event LAUNCH occurred at t=0.25 seconds\n"
            "# Time (s),Altitude (ft),Vertical velocity (ft/s),Total acceleration (G)\n"
            "0,0,0,1\n1,100,10,3\n2,50,-10,1\n");
}

// With no --align the comparison is aligned on liftoff. Differences are each flight minus the
// first. For B: 60−50 = 10 m, 40−30 = 10 m/s, 4−6 = −2 g, 2.5−4 = −1.5 s, 6−5 = 1 sample, and
// apogee 1.5−2.0 = −0.5 s. B has no LIFTOFF event, so its alignment time is 0.
void TstCliCompare::jsonFieldByField()
{
    const Run r =
        run({u"archive"_s, u"compare"_s, _keyA, _keyB, u"--sim"_s, _sim, u"--format"_s, u"json"_s}, _root);
    QVERIFY2(r.status == EXIT_OK, r.err.constData());
    QVERIFY(r.out.endsWith('\n') && r.out.count('\n') == 1); // one document on one line
    const CliJson doc = CliJson::parse(r.out.toStdString());
    // The document holds exactly two members, the alignment and the flights.
    QCOMPARE(doc.size(), size_t(2));
    JSON_EQ(doc["align"], "liftoff");
    const CliJson &flights = doc["flights"];
    QCOMPARE(flights.size(), size_t(3));
    const std::vector<std::string> members = {"key",          "flight_id", "simulation",
                                              "align_time_s", "metrics",   "delta"};
    const std::vector<std::string> metrics = {"maximum_altitude_m",     "maximum_speed_ms",
                                              "maximum_acceleration_g", "duration_s",
                                              "sample_count",           "apogee_time_s"};
    // The member names are compared as sequences, so the order they are written in is checked too,
    // not only their presence. The metrics and delta objects share one list of names.
    for (const CliJson &f : flights) {
        std::vector<std::string> keys, mkeys, dkeys;
        for (const auto &[k, v] : f.items())
            keys.push_back(k);
        for (const auto &[k, v] : f["metrics"].items())
            mkeys.push_back(k);
        for (const auto &[k, v] : f["delta"].items())
            dkeys.push_back(k);
        QVERIFY(keys == members);
        QVERIFY(mkeys == metrics);
        QVERIFY(dkeys == metrics);
    }
    const CliJson &a = flights[0], &b = flights[1], &s = flights[2];
    JSON_EQ(a["key"], _keyA.toStdString());
    JSON_EQ(a["flight_id"], 7);
    JSON_EQ(a["simulation"], false);
    JSON_EQ(a["align_time_s"], 0.5);
    JSON_EQ(a["metrics"]["maximum_altitude_m"], 50.0);
    JSON_EQ(a["metrics"]["maximum_acceleration_g"], 6.0);
    JSON_EQ(a["metrics"]["sample_count"], 5);
    // The sample count and its difference must be written as JSON integers, not as 5.0.
    QVERIFY(a["metrics"]["sample_count"].is_number_integer());
    JSON_EQ(a["delta"]["maximum_altitude_m"], 0.0);
    JSON_EQ(b["key"], _keyB.toStdString());
    JSON_EQ(b["flight_id"], 9);
    JSON_EQ(b["align_time_s"], 0.0);
    JSON_EQ(b["metrics"]["apogee_time_s"], 1.5);
    JSON_EQ(b["delta"]["maximum_altitude_m"], 10.0);
    JSON_EQ(b["delta"]["maximum_speed_ms"], 10.0);
    JSON_EQ(b["delta"]["maximum_acceleration_g"], -2.0);
    JSON_EQ(b["delta"]["duration_s"], -1.5);
    JSON_EQ(b["delta"]["sample_count"], 1);
    QVERIFY(b["delta"]["sample_count"].is_number_integer());
    JSON_EQ(b["delta"]["apogee_time_s"], -0.5);
    // The simulation comes last, with its file as key and no flight number;
    // feet are converted.
    JSON_EQ(s["key"], _sim.toStdString());
    QVERIFY(s["flight_id"].is_null());
    JSON_EQ(s["simulation"], true);
    JSON_EQ(s["align_time_s"], 0.25);
    // QCOMPARE compares doubles with a tolerance, so 100 × 0.3048 needs no exact binary match with
    // 30.48.
    QCOMPARE(s["metrics"]["maximum_altitude_m"].get<double>(), 30.48);
    // The simulation's difference is taken against the first flight, A, just as B's is.
    QCOMPARE(s["delta"]["maximum_altitude_m"].get<double>(), 30.48 - 50.0);
    // Numbers as `archive show` writes them.
    const Run show = run({u"--json"_s, u"archive"_s, u"show"_s, _keyA}, _root);
    // Dumping both metrics objects compares the numbers in their written form, so compare and show
    // must format them alike.
    QCOMPARE(CliJson::parse(show.out.toStdString())["metrics"].dump(), a["metrics"].dump());
    // --json says the same as --format json.
    QCOMPARE(run({u"--json"_s, u"archive"_s, u"compare"_s, _keyA, _keyB, u"--sim"_s, _sim}, _root).out,
             r.out);
}

void TstCliCompare::textTableAndApogee()
{
    // B is listed first, so differences are A minus B: 50−60 = −10 m, 5−6 = −1 sample, and apogee
    // 2.0−1.5 = +0.5 s. Aligned on apogee, A's alignment time is its apogee at 2.0 s.
    const Run r = run({u"archive"_s, u"compare"_s, _keyB, _keyA, u"--align"_s, u"apogee"_s}, _root);
    QVERIFY2(r.status == EXIT_OK, r.err.constData());
    const QList<QByteArray> lines = r.out.split('\n');
    // Splitting on '\n' leaves an empty last element after the final newline, so ten lines of text
    // give 11 parts.
    QCOMPARE(lines.size(), 11); // header, key, flight_id, align time, six metrics, and the last newline
    QVERIFY(lines[0].startsWith("align: apogee"));
    // Columns line up: every flight's column starts where its heading does.
    const qsizetype column = lines[0].indexOf(_keyA.toUtf8());
    QVERIFY(column > 0);
    QVERIFY(lines[3].startsWith("align_time_s"));
    QCOMPARE(lines[3].mid(column).trimmed(), QByteArray("2.0"));
    QVERIFY(lines[4].startsWith("maximum_altitude_m"));
    QCOMPARE(lines[4].mid(column).trimmed(), QByteArray("50.0 (-10.0)"));
    QVERIFY(lines[8].startsWith("sample_count"));
    QCOMPARE(lines[8].mid(column).trimmed(), QByteArray("5 (-1)"));
    QVERIFY(lines[9].startsWith("apogee_time_s"));
    QCOMPARE(lines[9].mid(column).trimmed(), QByteArray("2.0 (+0.5)"));
}

void TstCliCompare::failures()
{
    // A well-formed key that is not in the archive fails the run with one error line and nothing
    // on standard output.
    Run r = run({u"archive"_s, u"compare"_s, _keyA, u"0042-00000A-1"_s}, _root);
    QCOMPARE(r.status, EXIT_FAILED);
    QCOMPARE(r.err, QByteArray("no archived record 0042-00000A-1\n"));
    QVERIFY(r.out.isEmpty());

    // One flight plus a simulation counts as two, so this command line parses and fails only when
    // the file cannot be read. The error names both the simulation and the file-level cause.
    r = run({u"archive"_s, u"compare"_s, _keyA, u"--sim"_s, _dir.filePath(u"none.csv"_s)}, _root);
    QCOMPARE(r.status, EXIT_FAILED);
    QVERIFY2(r.err.startsWith("cannot read the simulation ") && r.err.contains("cannot read the file"),
             r.err.constData());

    const QString bad = _dir.filePath(u"bad.csv"_s);
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The third line has a non-number in the altitude column. The error names that line and
    // column, and even with --json no partial document is written.
    f.write("Time (s),Altitude (m),Vertical velocity (m/s),Total acceleration (G)\n0,0,0,1\n0.1,x,0,1\n");
    f.close();
    r = run({u"--json"_s, u"archive"_s, u"compare"_s, _keyA, _keyB, u"--sim"_s, bad}, _root);
    QCOMPARE(r.status, EXIT_FAILED);
    QVERIFY2(r.err.contains("line 3: column Altitude (m): \"x\" is not a number"), r.err.constData());
    QVERIFY(r.out.isEmpty());
}

// Each row pairs a command line with a piece of text its UsageError must contain. The simulation
// counts toward the two-to-four limit, so four keys and --sim give five, and --sim alone gives
// one.
void TstCliCompare::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("reason");
    const QString k = u"0042-000007-1767225600"_s;
    QTest::newRow("one flight") << QStringList{u"archive"_s, u"compare"_s, k} << u"2 to 4 flights"_s;
    QTest::newRow("five flights") << QStringList{u"archive"_s, u"compare"_s, k, k, k, k,
                                                 u"--sim"_s,   u"s.csv"_s}
                                  << u"(5 given)"_s;
    QTest::newRow("simulation alone")
        << QStringList{u"archive"_s, u"compare"_s, u"--sim"_s, u"s.csv"_s} << u"2 to 4 flights"_s;
    QTest::newRow("bad align") << QStringList{u"archive"_s, u"compare"_s, k, k, u"--align"_s, u"burnout"_s}
                               << u"liftoff or apogee, not burnout"_s;
    QTest::newRow("export format") << QStringList{u"archive"_s, u"compare"_s, k, k, u"--format"_s, u"csv"_s}
                                   << u"text or json, not csv"_s;
    QTest::newRow("json and text") << QStringList{u"--json"_s, u"archive"_s,  u"compare"_s, k,
                                                  k,           u"--format"_s, u"text"_s}
                                   << u"together"_s;
    QTest::newRow("align on show") << QStringList{u"archive"_s, u"show"_s, k, u"--align"_s, u"apogee"_s}
                                   << u"--align applies to archive compare only"_s;
    QTest::newRow("sim on list") << QStringList{u"archive"_s, u"list"_s, u"--sim"_s, u"s.csv"_s}
                                 << u"--sim applies"_s;
    QTest::newRow("text format on export")
        << QStringList{u"archive"_s, u"export"_s, k, u"--format"_s, u"text"_s, u"-o"_s, u"x"_s}
        << u"not text"_s;
    QTest::newRow("format on list") << QStringList{u"archive"_s, u"list"_s, u"--format"_s, u"json"_s}
                                    << u"--format applies"_s;
}

// Only the parse is tested. If it returns instead of throwing UsageError, the command line was
// wrongly accepted and the test fails.
void TstCliCompare::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, reason);
    try {
        parse_cli_args(args);
        QFAIL("the command line was taken");
    } catch (const UsageError &e) {
        QVERIFY2(e.text().contains(reason), qPrintable(e.text()));
    }
}

// No widgets are used here, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TstCliCompare)
#include "tst_cli_compare.moc"
