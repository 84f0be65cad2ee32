// The local flight archive: files written and read back (member order,
// types, nullable positions, non-ASCII text), one file per download, the
// listing with its cache, damaged and foreign files, older-schema files
// moved aside, deletion by the file a record came from, and a folder that
// cannot be created.

#include "records/flight_archive.h"
#include "records/record_json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace tolvane;
using namespace Qt::StringLiterals;
using ordered_json = nlohmann::ordered_json;

namespace {

// A clock that tests set by hand.
struct ManualClock {
    // The starting time has a fractional quarter second. Saved file names use this time truncated
    // to whole seconds, while downloaded_at keeps the fraction, so tests can tell the two apart.
    double now = 1767225600.25;
    // The returned function captures this clock by address and reads now on every call. Changes
    // made to now after set_clock therefore reach the archive, and the clock must outlive any
    // archive holding the function.
    std::function<double()> fn()
    {
        return [this] { return now; };
    }
};

FlightSampleList someSamples()
{
    // The largest time here is 1.0 s and the highest altitude is 3950.0 m. When the list entry
    // passes zeros, save derives duration_s 1 and max_alt_m 3950 from these samples.
    return {{0.0, 0.0, 0.0, 1.0, true}, {0.5, 12.25, 24.5, 6.0, true}, {1.0, 3950.0, -3.0, 0.75, true}};
}

SlowSampleList someSlow()
{
    // The first slow sample has no position fix, so its lat, lon and gnss_alt_m are written as
    // null. Only the second carries a fix, which makes the GNSS track one point long.
    SlowSample noFix{0.0, std::nullopt, std::nullopt, std::nullopt, 0.5, 21.5, 3950, -120, 87, 0, 2.5};
    SlowSample fix{1.0, 39.8254, 32.7331, 1050.0, -1.5, 21.25, 3940, -118, 86, 9, 1.1};
    return {noFix, fix};
}

FlightEventList someEvents()
{
    // Events are compared whole after the write and read-back, so every field of both events takes
    // part in the round trip.
    return {{0.25, u"LIFTOFF"_s, 2, 3, 1, u"recorded"_s}, {0.75, u"APOGEE"_s, 8, 5, 2, u"recorded"_s}};
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // Returns an empty array when the file cannot be opened, so a missing file never equals
    // expected non-empty content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Truncate makes a shorter rewrite fully replace longer earlier content. Success requires
    // every byte to be written.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QStringList memberNames(const ordered_json &object)
{
    QStringList names;
    // ordered_json keeps members in the order they were parsed. This lets tests compare the member
    // order of the written file, not just the member set.
    for (auto it = object.begin(); it != object.end(); ++it)
        names << QString::fromStdString(it.key());
    return names;
}

// A small valid archive document, with one member replaced or removed.
QByteArray document(const QByteArray &replace = {}, const QByteArray &with = {})
{
    // The base document is schema 2, flight 7 on board 42, with one sample, one event and no slow
    // samples. Replace changes every occurrence of its target, and each target the tests use
    // appears once in this text.
    QByteArray doc = R"({"schema":2,"flight_id":7,"start_unix":1767225000,"duration_s":30,"max_alt_m":812,)"
                     R"("status":0,"source":"Halvek","downloaded_at":1767225600.5,)"
                     R"("samples":[{"t_s":0.0,"altitude_m":1.0,"velocity_ms":0.0,"accel_g":1.0}],)"
                     R"("board_serial":42,"events":[{"t_s":1.0,"label":"LIFTOFF","event_flag":2,)"
                     R"("flight_state":3,"counter":1,"source":"recorded"}],"slow_samples":[]})";
    // An empty target leaves the document unchanged, which calls with no arguments rely on.
    if (!replace.isEmpty())
        doc.replace(replace, with);
    return doc;
}

QStringList dirEntries(const QString &path)
{
    // Hidden files are listed too, so a leftover temporary would show up in the counts. Sorting by
    // name gives stable comparisons.
    return QDir(path).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TstFlightArchive : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void fileWrittenAndReadBack();
    void oneFilePerDownload();
    void sameSecondReplaces();
    void damagedAndForeignFiles_data();
    void damagedAndForeignFiles();
    void acceptedLooseFiles_data();
    void acceptedLooseFiles();
    void jsonSyntax_data();
    void jsonSyntax();
    void textAndNumbersDecoded();
    void missingDownloadTimeTakesModificationTime();
    void boardFilterAndLegacyFiles();
    void integrityAndDeviceIdKept();
    void boardWithoutSerialListedByDeviceId();
    void copyMatchesEntry_data();
    void copyMatchesEntry();
    void listingFollowsTheDisk();
    void deleteByTheFileReadFrom();
    void unusableFolder();
    void saveRefusesValuesItCannotReadBack();
    void defaultLocation();

private:
    // Each test function gets a fresh temporary directory, so neither files nor listing caches
    // carry over between tests.
    std::unique_ptr<QTemporaryDir> _tmp;
    QString _root;
    ManualClock _clock;
};

void TstFlightArchive::init()
{
    _tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(_tmp->isValid());
    // The root lies below folders that do not exist yet, so every test that constructs an archive
    // also depends on it creating the parents.
    _root = _tmp->filePath(u"archive/Tolvane/flight_records"_s);
    // Resets the time to its starting value while keeping _clock at the same address, so functions
    // from fn() stay valid.
    _clock = ManualClock{};
}

void TstFlightArchive::cleanup()
{
    // Destroying the temporary directory removes everything the test wrote.
    _tmp.reset();
}

void TstFlightArchive::fileWrittenAndReadBack()
{
    FlightArchive archive(_root);
    QVERIFY(QFileInfo(_root).isDir()); // created with its parents
    archive.set_clock(_clock.fn());
    const QString source = u"Halvek Ö-ğ \"q\""_s;
    // The entry passes duration 0 and maximum altitude 0; the checks below expect both to be
    // filled from the samples.
    const FlightArchive::SaveResult saved =
        archive.save({42, 1767225000, 0, 0, 1}, someSamples(), source, someEvents(), someSlow(), 42);
    QVERIFY2(saved.ok(), qPrintable(saved.error));
    // Worked name: serial 42 as four decimal digits gives 0042; flight id 42 as six hex digits
    // gives 00002A; the clock's 1767225600.25 is truncated to 1767225600.
    const QString path = QDir(_root).filePath(u"flight_s0042_00002A_1767225600.json"_s);
    QCOMPARE(saved.record->file_path(), path);
    QCOMPARE(dirEntries(_root), QStringList{u"flight_s0042_00002A_1767225600.json"_s}); // no temporary left

    const QByteArray bytes = readAll(path);
    // The writer produces compact output on one line, with no blank after commas or colons.
    QVERIFY(!bytes.contains('\n'));
    QVERIFY(!bytes.contains(", ") && !bytes.contains(": "));
    QVERIFY(bytes.contains(source.toUtf8().replace("\"", "\\\""))); // not escaped to \u sequences
    // batt_mv is the integer 3950 in the slow sample but is written with a decimal point.
    QVERIFY(bytes.contains(R"("batt_mv":3950.0)"));
    QVERIFY(bytes.contains(R"("lat":null,"lon":null,"gnss_alt_m":null)"));

    const ordered_json doc = ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size());
    QCOMPARE(memberNames(doc),
             (QStringList{u"schema"_s, u"flight_id"_s, u"start_unix"_s, u"duration_s"_s, u"max_alt_m"_s,
                          u"status"_s, u"source"_s, u"downloaded_at"_s, u"samples"_s, u"board_serial"_s,
                          u"events"_s, u"slow_samples"_s}));
    // schema must be an integer member, not a float such as 2.0.
    QVERIFY(doc["schema"].is_number_integer() && doc["schema"] == 2);
    for (const char *member :
         {"flight_id", "start_unix", "duration_s", "max_alt_m", "status", "board_serial"})
        QVERIFY2(doc[member].is_number_integer(), member);
    // downloaded_at stays a float with its fraction, unlike the whole second in the file name.
    QVERIFY(doc["downloaded_at"].is_number_float());
    QCOMPARE(doc["downloaded_at"].get<double>(), 1767225600.25);
    // The entry gave 0, so these values can only come from the samples.
    QCOMPARE(doc["duration_s"].get<int>(), 1);   // from the samples: 1.0 s
    QCOMPARE(doc["max_alt_m"].get<int>(), 3950); // and 3950.0 m
    QCOMPARE(memberNames(doc["samples"][0]),
             (QStringList{u"t_s"_s, u"altitude_m"_s, u"velocity_ms"_s, u"accel_g"_s, u"velocity_derived"_s}));
    for (const char *member : {"t_s", "altitude_m", "velocity_ms", "accel_g"})
        QVERIFY2(doc["samples"][0][member].is_number_float(), member);
    QCOMPARE(memberNames(doc["events"][0]), (QStringList{u"t_s"_s, u"label"_s, u"event_flag"_s,
                                                         u"flight_state"_s, u"counter"_s, u"source"_s}));
    QVERIFY(doc["events"][0]["counter"].is_number_integer());
    QCOMPARE(memberNames(doc["slow_samples"][1]),
             (QStringList{u"t_s"_s, u"vspeed_ms"_s, u"temp_c"_s, u"batt_mv"_s, u"current_ma"_s, u"soc"_s,
                          u"sats"_s, u"hdop"_s, u"lat"_s, u"lon"_s, u"gnss_alt_m"_s}));
    // sats is 9 in the sample yet stored as a float, while an event counter stays an integer.
    QVERIFY(doc["slow_samples"][1]["sats"].is_number_float());

    // A fresh archive object (no cache) reads the same record back.
    FlightArchive reader(_root);
    const FlightRecordListing listing = reader.records();
    // The key joins the file name's serial, flight and time parts with hyphens:
    // 0042-00002A-1767225600.
    QCOMPARE(listing.keys(), QStringList{u"0042-00002A-1767225600"_s});
    const LocalFlightRecord back = *listing.value(u"0042-00002A-1767225600"_s);
    const FlightRecordFields &a = back.fields(), &b = saved.record->fields();
    QCOMPARE(a.flight_id, 42);
    QCOMPARE(a.start_unix, 1767225000);
    QCOMPARE(a.status, 1);
    QCOMPARE(a.source, source);
    QCOMPARE(a.downloaded_at, b.downloaded_at);
    QCOMPARE(a.board_serial, 42);
    QVERIFY(a.samples == b.samples);
    QVERIFY(a.events == b.events);
    QVERIFY(a.slow_samples == b.slow_samples);
    // Only one of the two slow samples has a fix, so the track holds one point.
    QCOMPARE(back.gnss_track().size(), 1);
    QCOMPARE(back.metrics(), saved.record->metrics());
    QCOMPARE(back.file_path(), path);
}

void TstFlightArchive::oneFilePerDownload()
{
    FlightArchive archive(_root);
    archive.set_clock(_clock.fn());
    // Download times: the first save is at 1767225600, plus 60 gives 1767225660, plus 5 gives
    // 1767225665. The fourth save shares that last second but uses board serial 4, so it still
    // gets its own file.
    QVERIFY(archive.save({7, 100, 10, 50, 0}, someSamples(), u"Halvek"_s, {}, {}, 3).ok());
    _clock.now += 60.0;
    QVERIFY(archive.save({7, 100, 10, 50, 0}, someSamples(), u"Halvek"_s, {}, {}, 3).ok());
    _clock.now += 5.0;
    QVERIFY(archive.save({8, 200, 10, 50, 0}, someSamples(), u"Halvek"_s, {}, {}, 3).ok());
    QVERIFY(archive.save({7, 300, 10, 50, 0}, someSamples(), u"Halvek"_s, {}, {}, 4).ok());

    QCOMPARE(dirEntries(_root).size(), 4);
    // Filtering by board 3 leaves out the board 4 copy.
    QCOMPARE(archive.records(3).keys(), (QStringList{u"0003-000007-1767225600"_s, u"0003-000007-1767225660"_s,
                                                     u"0003-000008-1767225665"_s}));
    // Of the two downloads of flight 7 on board 3, the one with the later download time is
    // returned.
    const std::optional<LocalFlightRecord> latest = archive.latest_for_flight(3, 7);
    QVERIFY(latest);
    QCOMPARE(latest->key(), u"0003-000007-1767225660"_s);
    QVERIFY(!archive.latest_for_flight(3, 9));
    // Start time 300 shows the board 4 copy was chosen, not either board 3 copy of flight 7.
    QCOMPARE(archive.latest_for_flight(4, 7)->start_unix(), 300);
}

void TstFlightArchive::sameSecondReplaces()
{
    FlightArchive archive(_root);
    archive.set_clock(_clock.fn());
    QVERIFY(archive.save({7, 100, 10, 50, 0}, someSamples(), u"First"_s, {}, {}, 3).ok());
    // 0.25 plus 0.5 is 0.75, still inside second 1767225600, so the second save targets the same
    // file name.
    _clock.now += 0.5; // same whole second
    const FlightArchive::SaveResult second = archive.save({7, 100, 10, 50, 0}, {}, u"Second"_s, {}, {}, 3);
    QVERIFY2(second.ok(), qPrintable(second.error)); // the existing file is replaced, not refused
    QCOMPARE(dirEntries(_root).size(), 1);
    // A new archive object reads from disk, so the check does not depend on the first object's
    // cache.
    const FlightRecordListing listing = FlightArchive(_root).records();
    QCOMPARE(listing.size(), 1);
    QCOMPARE(listing.items().front().second.source(), u"Second"_s);
    QVERIFY(listing.items().front().second.samples().isEmpty());
}

void TstFlightArchive::damagedAndForeignFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Each row is a file that must be refused while a valid neighbour is still listed.
    QTest::newRow("no schema") << document(R"("schema":2,)", "");
    QTest::newRow("schema 3") << document(R"("schema":2)", R"("schema":3)");
    QTest::newRow("schema as text") << document(R"("schema":2)", R"("schema":"2")");
    QTest::newRow("top-level array") << QByteArray("[" + document() + "]");
    QTest::newRow("broken JSON") << document().chopped(1);
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("not UTF-8") << document("Halvek", "Halv\xff\xfe");
    QTest::newRow("no flight_id") << document(R"("flight_id":7,)", "");
    QTest::newRow("flight_id null") << document(R"("flight_id":7)", R"("flight_id":null)");
    // 16777216 is 2 to the 24th, one past the largest 24-bit value.
    QTest::newRow("flight_id beyond 24 bits") << document(R"("flight_id":7)", R"("flight_id":16777216)");
    QTest::newRow("flight_id negative") << document(R"("flight_id":7)", R"("flight_id":-1)");
    // 4294967296 is 2 to the 32nd. The accepted-files table shows that 4294967295 still loads.
    QTest::newRow("board_serial beyond 32 bits")
        << document(R"("board_serial":42)", R"("board_serial":4294967296)");
    QTest::newRow("board_serial negative") << document(R"("board_serial":42)", R"("board_serial":-42)");
    QTest::newRow("start_unix beyond 64 bits")
        << document(R"("start_unix":1767225000)", R"("start_unix":1e300)");
    // 18446744073709551615 is the largest unsigned 64-bit value, and a status this large is
    // refused.
    QTest::newRow("status huge unsigned") << document(R"("status":0)", R"("status":18446744073709551615)");
    QTest::newRow("duration text") << document(R"("duration_s":30)", R"("duration_s":"long")");
    QTest::newRow("event counter text") << document(R"("counter":1)", R"("counter":"one")");
    QTest::newRow("event flag null") << document(R"("event_flag":2)", R"("event_flag":null)");
    // Turns samples into a number and moves the original list under an extra member x, so the
    // document stays valid JSON.
    QTest::newRow("samples not a list") << document(R"("samples":[)", R"("samples":5,"x":[)");
}

void TstFlightArchive::damagedAndForeignFiles()
{
    QFETCH(QByteArray, bytes);
    FlightArchive archive(_root);
    // The bad and good files share board and download second and differ only in flight id.
    const QString bad = QDir(_root).filePath(u"flight_s0042_000007_1767225600.json"_s);
    const QString good = QDir(_root).filePath(u"flight_s0042_000008_1767225600.json"_s);
    QVERIFY(writeFile(bad, bytes));
    QVERIFY(writeFile(good, document(R"("flight_id":7)", R"("flight_id":8)")));

    QString error;
    // read_file signals failure with an empty result and puts a message into error.
    QVERIFY(!FlightArchive::read_file(bad, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(archive.records().keys(), QStringList{u"0042-000008-1767225600"_s});
    // A repeated listing must still exclude the bad file.
    QCOMPARE(archive.records().keys(), QStringList{u"0042-000008-1767225600"_s}); // again, from the cache
    // An unreadable file does not count as an older-schema file, so nothing is moved and its bytes
    // stay as written.
    QCOMPARE(archive.move_legacy(), 0);
    QVERIFY(QFile::exists(bad)); // left in place
    QCOMPARE(readAll(bad), bytes);
}

void TstFlightArchive::acceptedLooseFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("flightId");
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("samples");
    QTest::newRow("fractional flight_id truncated")
        << document(R"("flight_id":7)", R"("flight_id":7.9)") << qint64(7) << u"Halvek"_s << 1;
    // An empty source string reads back as Halvek, the value expected in the source column.
    QTest::newRow("empty source") << document(R"("source":"Halvek")", R"("source":"")") << qint64(7)
                                  << u"Halvek"_s << 1;
    // Removing samples together with its trailing comma yields a record with zero samples, not a
    // refused file.
    QTest::newRow("series missing")
        << document(R"("samples":[{"t_s":0.0,"altitude_m":1.0,"velocity_ms":0.0,"accel_g":1.0}],)", "")
        << qint64(7) << u"Halvek"_s << 0;
    // A sample whose altitude is text is still kept; the test's loop checks that its altitude
    // became a finite number.
    QTest::newRow("bad sample values")
        << document(R"("altitude_m":1.0)", R"("altitude_m":"high")") << qint64(7) << u"Halvek"_s << 1;
    // 4294967295, the largest 32-bit unsigned value, is the highest serial that still loads.
    QTest::newRow("largest board serial")
        << document(R"("board_serial":42)", R"("board_serial":4294967295)") << qint64(7) << u"Halvek"_s << 1;
}

void TstFlightArchive::acceptedLooseFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, flightId);
    QFETCH(QString, source);
    QFETCH(int, samples);
    // Parses bytes directly, with no file involved.
    const std::optional<ParsedArchiveFile> parsed = parse_archive_document(bytes, 5.0);
    QVERIFY(parsed);
    QCOMPARE(parsed->record.flight_id(), flightId);
    QCOMPARE(parsed->record.source(), source);
    QCOMPARE(parsed->record.samples().size(), samples);
    for (const FlightSample &s : parsed->record.samples())
        QVERIFY(std::isfinite(s.altitude_m));
}

void TstFlightArchive::jsonSyntax_data()
{
    // The reader takes standard JSON and nothing else: every broken form
    // makes the file unreadable rather than half-read.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("readable");
    QByteArray pretty = document();
    // Puts blanks, tabs and CRLF around every comma, colon and bracket. The base document has none
    // of these characters inside strings, so only whitespace between tokens changes.
    pretty.replace(",", " ,\r\n\t ").replace(":", " : ").replace("[", "[ ").replace("{", " { ");
    QTest::newRow("blanks everywhere") << QByteArray(pretty + "\n") << true;
    // A UTF-8 byte-order mark before the document is accepted.
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF" + document()) << true;
    QTest::newRow("exponent and escapes") << document(R"("altitude_m":1.0)", R"("altitude_m":1E-400)")
                                                 .replace("\"Halvek\"", R"("Hal\/vek\u0021")")
                                          << true;
    QTest::newRow("trailing comma in object")
        << document(R"("slow_samples":[]})", R"("slow_samples":[],})") << false;
    QTest::newRow("trailing comma in list") << document(R"("accel_g":1.0}])", R"("accel_g":1.0},])") << false;
    QTest::newRow("single quotes") << document(R"("source":"Halvek")", R"("source":'Halvek')") << false;
    QTest::newRow("leading zero") << document(R"("status":0)", R"("status":00)") << false;
    QTest::newRow("bare point") << document(R"("t_s":0.0)", R"("t_s":0.)") << false;
    QTest::newRow("no integer part") << document(R"("t_s":0.0)", R"("t_s":.5)") << false;
    QTest::newRow("plus sign") << document(R"("status":0)", R"("status":+0)") << false;
    QTest::newRow("NaN literal") << document(R"("t_s":0.0)", R"("t_s":NaN)") << false;
    // Overflow beyond the double range is refused, unlike the underflow row above.
    QTest::newRow("number too large") << document(R"("altitude_m":1.0)", R"("altitude_m":1e400)") << false;
    QTest::newRow("raw line break in text") << document("Halvek", "Hal\nvek") << false;
    QTest::newRow("unknown escape") << document("Halvek", R"(Hal\xvek)") << false;
    QTest::newRow("lone high surrogate") << document("Halvek", R"(Hal\ud800vek)") << false;
    QTest::newRow("lone low surrogate") << document("Halvek", R"(Hal\udc00vek)") << false;
    QTest::newRow("overlong UTF-8") << document("Halvek", "Hal\xC0\xAFvek") << false;
    QTest::newRow("UTF-8 surrogate") << document("Halvek", "Hal\xED\xA0\x80vek") << false;
    QTest::newRow("garbage after") << QByteArray(document() + "x") << false;
    QTest::newRow("two documents") << QByteArray(document() + document()) << false;
    QTest::newRow("comment") << QByteArray("/* x */" + document()) << false;
    QTest::newRow("missing colon") << document(R"("status":0)", R"("status" 0)") << false;
    QTest::newRow("cut literal") << document(R"("slow_samples":[])", R"("slow_samples":nul)") << false;
    // The first 40 bytes end partway through the document.
    QTest::newRow("cut short") << document().left(40) << false;
}

void TstFlightArchive::jsonSyntax()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, readable);
    // Checks each fixture with a separate strict JSON parser first. A row whose bytes were built
    // wrong then fails here instead of passing for the wrong reason.
    const bool valid = nlohmann::json::accept(bytes.constData(), bytes.constData() + bytes.size());
    QCOMPARE(valid, readable); // the fixture itself is (in)valid JSON
    QCOMPARE(parse_archive_document(bytes, 0.0).has_value(), readable);
}

void TstFlightArchive::textAndNumbersDecoded()
{
    const QByteArray bytes = document(R"("source":"Halvek")", R"("source":"\u00d6\ud83d\ude00\t\"x\"\\")")
                                 .replace(R"("start_unix":1767225000)", R"("start_unix":9007199254740993)")
                                 .replace(R"("altitude_m":1.0)", R"("altitude_m":-0.5e1)")
                                 .replace(R"("accel_g":1.0)", R"("accel_g":1e-400)");
    const std::optional<ParsedArchiveFile> parsed = parse_archive_document(bytes, 0.0);
    QVERIFY(parsed);
    QCOMPARE(parsed->record.source(), u"Ö\U0001F600\t\"x\"\\"_s);
    QCOMPARE(parsed->record.start_unix(), Q_INT64_C(9007199254740993)); // beyond a double's exact range
    QCOMPARE(parsed->record.samples().front().altitude_m, -5.0);
    QCOMPARE(parsed->record.samples().front().accel_g, 0.0);
    // Written back, the text survives as it was read.
    const std::optional<ParsedArchiveFile> again =
        parse_archive_document(archive_document(parsed->record), 0.0);
    QVERIFY(again);
    QCOMPARE(again->record.source(), parsed->record.source());
    QCOMPARE(again->record.start_unix(), parsed->record.start_unix());
}

void TstFlightArchive::missingDownloadTimeTakesModificationTime()
{
    FlightArchive archive(_root);
    // The time part of this name is 1. The key below takes its time from the modification time
    // instead.
    const QString path = QDir(_root).filePath(u"flight_s0042_000007_1.json"_s);
    // Drops downloaded_at together with its comma.
    QVERIFY(writeFile(path, document(R"("downloaded_at":1767225600.5,)", "")));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    const QDateTime mtime = QDateTime::fromSecsSinceEpoch(1700000123, Qt::UTC);
    QVERIFY(f.setFileTime(mtime, QFileDevice::FileModificationTime));
    f.close();
    // Without downloaded_at, both the key time and downloaded_at come from the modification time
    // 1700000123.
    const FlightRecordListing listing = archive.records(42);
    QCOMPARE(listing.keys(), QStringList{u"0042-000007-1700000123"_s});
    QCOMPARE(listing.items().front().second.downloaded_at(), 1700000123.0);
}

void TstFlightArchive::boardFilterAndLegacyFiles()
{
    FlightArchive archive(_root);
    const QDir dir(_root);
    // Schema 1 carries no board serial (and one stored there is ignored).
    QVERIFY(writeFile(dir.filePath(u"flight_000007_1767225000.json"_s),
                      document(R"("schema":2)", R"("schema":1)").replace(R"("board_serial":42,)", "")));
    // A second schema 1 file that still stores board_serial 42. That serial is ignored, so the
    // file lists under board 0.
    QVERIFY(writeFile(
        dir.filePath(u"flight_000009_1767225000.json"_s),
        document(R"("schema":2)", R"("schema":1)").replace(R"("flight_id":7)", R"("flight_id":9)")));
    // A schema 2 file with serial 0. It lists under board 0 and must not be moved.
    QVERIFY(writeFile(dir.filePath(u"flight_s0000_000008_1767225600.json"_s),
                      document(R"("board_serial":42)", R"("board_serial":0)")
                          .replace(R"("flight_id":7)", R"("flight_id":8)")));
    QVERIFY(writeFile(dir.filePath(u"flight_s0042_000007_1767225600.json"_s), document()));
    // A damaged file with a flight_ name is neither listed nor moved.
    QVERIFY(writeFile(dir.filePath(u"flight_broken.json"_s), "{"));
    // A valid document under a name not starting with flight_ is not listed: records() totals 4
    // below, the four flight files that parse.
    QVERIFY(writeFile(dir.filePath(u"notes.json"_s), document(R"("flight_id":7)", R"("flight_id":5)")));
    // An earlier move left a file of the same name in the legacy folder.
    QVERIFY(dir.mkpath(u"legacy"_s));
    // Occupies the name the first legacy file will need.
    QVERIFY(writeFile(dir.filePath(u"legacy/flight_000007_1767225000.json"_s), "kept"));

    // The schema 1 file that stores serial 42 does not appear under board 42.
    QCOMPARE(archive.records(42).keys(), QStringList{u"0042-000007-1767225600"_s});
    // The legacy keys take their time from downloaded_at 1767225600.5, not from 1767225000 in the
    // names. The expected order matches the file names, where flight_0 sorts before flight_s, not
    // the keys.
    QCOMPARE(archive.records(0).keys(), (QStringList{u"0000-000007-1767225600"_s, u"0000-000009-1767225600"_s,
                                                     u"0000-000008-1767225600"_s}));
    QCOMPARE(archive.records().size(), 4);

    // Only the two schema 1 files move.
    QCOMPARE(archive.move_legacy(), 2);
    QCOMPARE(archive.records(0).keys(),
             QStringList{u"0000-000008-1767225600"_s}); // schema 2 with serial 0 stays
    QCOMPARE(archive.records().size(), 2);
    // The clash in the legacy folder adds ~2 before the extension, and the earlier file keeps its
    // content.
    QCOMPARE(dirEntries(dir.filePath(u"legacy"_s)),
             (QStringList{u"flight_000007_1767225000.json"_s, u"flight_000007_1767225000~2.json"_s,
                          u"flight_000009_1767225000.json"_s}));
    QCOMPARE(readAll(dir.filePath(u"legacy/flight_000007_1767225000.json"_s)), QByteArray("kept"));
    QVERIFY(QFile::exists(dir.filePath(u"flight_broken.json"_s)));
    // A second call finds nothing left to move.
    QCOMPARE(archive.move_legacy(), 0);
}

void TstFlightArchive::integrityAndDeviceIdKept()
{
    FlightArchive archive(_root);
    archive.set_clock(_clock.fn());
    DownloadProvenance provenance;
    provenance.device_id = u"0A1B2C3D4E5F60718293A4B5"_s;
    // Five counts, in the same order as the integrity members listed below.
    provenance.integrity = FlightIntegrity{40, 3, 2, 0, 1};
    const FlightArchive::SaveResult saved = archive.save(
        {7, 1767225000, 30, 812, 0}, someSamples(), u"Halvek"_s, someEvents(), someSlow(), 0, provenance);
    QVERIFY2(saved.ok(), qPrintable(saved.error));
    // Dropped and missing counts above zero mark the record incomplete.
    QVERIFY(saved.record->incomplete());
    const QByteArray bytes = readAll(saved.record->file_path());
    // Added after the members of the earlier form, in this order.
    const ordered_json doc = ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size());
    // mid(12) skips the twelve members of the schema 2 form checked in fileWrittenAndReadBack.
    QCOMPARE(memberNames(doc).mid(12), (QStringList{u"device_id"_s, u"integrity"_s}));
    QCOMPARE(memberNames(doc["integrity"]),
             (QStringList{u"announced_records"_s, u"dropped_records"_s, u"missing_records"_s,
                          u"missing_chunks"_s, u"repeated_chunks"_s}));
    const auto back = FlightArchive::read_file(saved.record->file_path());
    QVERIFY(back);
    QCOMPARE(back->device_id(), provenance.device_id);
    QVERIFY(back->integrity() == provenance.integrity);
    // The 5 in the expected text matches the 3 dropped plus 2 missing records given in the
    // provenance.
    QCOMPARE(integrity_warning_text(back->integrity()), u"Kayıt eksik: 5 kayıt okunamadı"_s);

    // Files written before downloads were checked still load, with nothing
    // known about their integrity (no warning, not "complete").
    const auto old = parse_archive_document(document(), 0.0);
    QVERIFY(old);
    QVERIFY(!old->record.integrity());
    QVERIFY(!old->record.incomplete());
    QVERIFY(old->record.device_id().isEmpty());
    QVERIFY(integrity_warning_text(old->record.integrity()).isEmpty());
    // A complete download says nothing either; a damaged count is a loss.
    QVERIFY(integrity_warning_text(FlightIntegrity{40, 0, 0, 0, 1}).isEmpty());
    const auto damaged = parse_archive_document(
        document(R"("slow_samples":[])", R"("slow_samples":[],"integrity":{"dropped_records":"x"})"), 0.0);
    QVERIFY(damaged);
    QVERIFY(damaged->record.incomplete());
    const auto notObject =
        parse_archive_document(document(R"("slow_samples":[])", R"("slow_samples":[],"integrity":7)"), 0.0);
    // An integrity member that is not an object is treated as absent.
    QVERIFY(notObject && !notObject->record.integrity());
}

void TstFlightArchive::boardWithoutSerialListedByDeviceId()
{
    FlightArchive archive(_root);
    archive.set_clock(_clock.fn());
    const FlightListEntry entry{7, 1767225000, 30, 812, 0};
    // Each save moves the clock forward 10 s, so every download gets its own file name and key.
    auto save = [&](qint64 serial, const QString &device_id) {
        DownloadProvenance p;
        p.device_id = device_id;
        _clock.now += 10;
        return archive.save(entry, someSamples(), u"Halvek"_s, {}, {}, serial, p).record->key();
    };
    const QString a = save(0, u"AAAA"_s);
    save(0, u"BBBB"_s);
    save(0, QString()); // an older download without an identifier
    const QString signed_copy = save(42, u"AAAA"_s);
    // With board serial 0, only copies carrying the same device id are returned.
    QCOMPARE(archive.board_records(0, u"AAAA"_s).keys(), QStringList{a});
    // An empty device id matches nothing, not even the copy saved without one.
    QVERIFY(archive.board_records(0, QString()).isEmpty());
    // With a nonzero serial, the device id plays no part in the lookup.
    QCOMPARE(archive.board_records(42, u"anything"_s).keys(), QStringList{signed_copy});
    // A fresh archive object (after a restart) finds it the same way.
    FlightArchive restarted(_root);
    QCOMPARE(restarted.board_records(0, u"AAAA"_s).keys(), QStringList{a});
}

void TstFlightArchive::copyMatchesEntry_data()
{
    QTest::addColumn<qint64>("copyStart");
    QTest::addColumn<qint64>("copyDuration");
    QTest::addColumn<qint64>("copyAltitude");
    QTest::addColumn<qint64>("entryStart");
    QTest::addColumn<qint64>("entryDuration");
    QTest::addColumn<qint64>("entryAltitude");
    QTest::addColumn<bool>("matches");
    // Equal nonzero starts match even when duration and altitude differ.
    QTest::newRow("same start") << qint64(1767225000) << qint64(30) << qint64(800) << qint64(1767225000)
                                << qint64(31) << qint64(900) << true;
    QTest::newRow("other start") << qint64(1767225000) << qint64(30) << qint64(800) << qint64(1767225001)
                                 << qint64(30) << qint64(800) << false;
    // When both starts are 0, duration and altitude decide the match.
    QTest::newRow("clock unset, same figures")
        << qint64(0) << qint64(30) << qint64(800) << qint64(0) << qint64(30) << qint64(800) << true;
    QTest::newRow("clock unset, other duration")
        << qint64(0) << qint64(30) << qint64(800) << qint64(0) << qint64(45) << qint64(800) << false;
    QTest::newRow("clock unset, other altitude")
        << qint64(0) << qint64(30) << qint64(800) << qint64(0) << qint64(30) << qint64(1200) << false;
    // An entry altitude of 0 is not compared, so duration 30 alone decides here.
    QTest::newRow("clock unset, entry gives only a duration")
        << qint64(0) << qint64(30) << qint64(800) << qint64(0) << qint64(30) << qint64(0) << true;
    // An entry with start, duration and altitude all 0 matches nothing.
    QTest::newRow("clock unset, entry gives nothing")
        << qint64(0) << qint64(30) << qint64(800) << qint64(0) << qint64(0) << qint64(0) << false;
    // A copy that has a start does not match an entry whose start is 0.
    QTest::newRow("clock unset now, copy has a start")
        << qint64(1767225000) << qint64(30) << qint64(800) << qint64(0) << qint64(30) << qint64(800) << false;
}

void TstFlightArchive::copyMatchesEntry()
{
    QFETCH(qint64, copyStart);
    QFETCH(qint64, copyDuration);
    QFETCH(qint64, copyAltitude);
    QFETCH(qint64, entryStart);
    QFETCH(qint64, entryDuration);
    QFETCH(qint64, entryAltitude);
    QFETCH(bool, matches);
    FlightRecordFields f;
    f.flight_id = 7;
    f.start_unix = copyStart;
    f.duration_s = copyDuration;
    f.max_alt_m = copyAltitude;
    // The record is built from its fields alone, with no file behind it.
    const LocalFlightRecord copy(f);
    QCOMPARE(copy_matches_entry(copy, {7, entryStart, entryDuration, entryAltitude, 0}), matches);
    // A different flight id never matches, even when every other figure is identical.
    QVERIFY(!copy_matches_entry(copy, {8, copyStart, copyDuration, copyAltitude, 0}));
}

void TstFlightArchive::listingFollowsTheDisk()
{
    FlightArchive archive(_root);
    archive.set_clock(_clock.fn());
    const FlightArchive::SaveResult saved =
        archive.save({7, 100, 10, 50, 0}, someSamples(), u"Halvek"_s, {}, {}, 3);
    QVERIFY(saved.ok());
    const QString path = saved.record->file_path();
    QCOMPARE(archive.records(3).items().front().second.source(), u"Halvek"_s);

    // Another program rewrites the file with the same size and a new time.
    QByteArray bytes = readAll(path);
    // Halvek and Kestra have the same length, so the file size stays the same. The listing must
    // still notice the new content.
    bytes.replace("\"Halvek\"", "\"Kestra\"");
    QVERIFY(writeFile(path, bytes));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    // The modification time is moved 30 s into the future, so it differs from the time of the
    // first write.
    QVERIFY(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(30), QFileDevice::FileModificationTime));
    f.close();
    QCOMPARE(archive.records(3).items().front().second.source(), u"Kestra"_s);

    // A damaged rewrite drops it, a repaired one brings it back, removal ends it.
    QVERIFY(writeFile(path, "{\"schema\":2"));
    QVERIFY(archive.records(3).isEmpty());
    QVERIFY(writeFile(path, bytes));
    // Restoring the content lists the record again on the same archive object.
    QCOMPARE(archive.records(3).size(), 1);
    QVERIFY(QFile::remove(path));
    QVERIFY(archive.records(3).isEmpty());
}

void TstFlightArchive::deleteByTheFileReadFrom()
{
    const QDir dir(_root);
    QVERIFY(dir.mkpath(u"."_s));
    // A copy without a download time: its contents would name the file
    // flight_s0042_000007_1700000200.json, which is another download.
    const QString own = dir.filePath(u"flight_s0042_000007_1700000100.json"_s);
    const QString other = dir.filePath(u"flight_s0042_000007_1700000200.json"_s);
    // This copy has no downloaded_at, so its mtime of 1700000200 gives it the same key as the
    // other file.
    QVERIFY(writeFile(own, document(R"("downloaded_at":1767225600.5,)", "")));
    QFile f(own);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(
        f.setFileTime(QDateTime::fromSecsSinceEpoch(1700000200, Qt::UTC), QFileDevice::FileModificationTime));
    f.close();
    // The other file states downloaded_at 1700000200.0 outright and uses a different source.
    QVERIFY(writeFile(other, document(R"("downloaded_at":1767225600.5)", R"("downloaded_at":1700000200.0)")
                                 .replace(R"("source":"Halvek")", R"("source":"Other")")));

    FlightArchive archive(_root);
    const std::optional<LocalFlightRecord> copy = FlightArchive::read_file(own);
    QVERIFY(copy);
    QCOMPARE(copy->file_path(), own);
    // Both files yield key 0042-000007-1700000200.
    QCOMPARE(copy->key(), archive.records(42).keys().value(0)); // same identity as the other file

    // Deletion goes by the path the record was read from, so own is removed and other remains.
    QVERIFY(archive.delete_record(*copy));
    QVERIFY(!QFile::exists(own));
    QVERIFY(QFile::exists(other));
    QVERIFY(!archive.delete_record(*copy)); // already gone
    // The listing still holds the other file.
    QCOMPARE(archive.records(42).size(), 1);

    // A record that was never archived, or filed elsewhere, deletes nothing.
    QVERIFY(!archive.delete_record(LocalFlightRecord()));
    const QString outside = _tmp->filePath(u"flight_s0042_000007_1700000200.json"_s);
    QVERIFY(QFile::copy(other, outside));
    // A path outside the archive root is refused, even though a file exists there.
    QVERIFY(!archive.delete_record(LocalFlightRecord(FlightRecordFields{}, outside)));
    QVERIFY(QFile::exists(outside));
}

void TstFlightArchive::unusableFolder()
{
    // The archive folder would have to be created below a plain file.
    const QString blocker = _tmp->filePath(u"blocker"_s);
    QVERIFY(writeFile(blocker, "file"));
    // This root cannot be created because blocker is a plain file.
    FlightArchive archive(blocker + u"/Tolvane/flight_records"_s);
    QVERIFY(!archive.root_error().isEmpty());
    // With no usable root, queries return empty results instead of failing.
    QVERIFY(archive.records().isEmpty());
    QVERIFY(!archive.latest_for_flight(0, 1));
    QCOMPARE(archive.move_legacy(), 0);
    // Saves with only the entry and samples, leaving the other arguments at their defaults.
    const FlightArchive::SaveResult saved = archive.save({7, 100, 10, 50, 0}, someSamples());
    QVERIFY(!saved.ok());
    QVERIFY(!saved.error.isEmpty());
}

void TstFlightArchive::saveRefusesValuesItCannotReadBack()
{
    FlightArchive archive(_root);
    // An id one past MAX_FLIGHT_ID is refused before any file is written.
    QVERIFY(!archive.save({MAX_FLIGHT_ID + 1, 0, 0, 0, 0}, someSamples()).ok());
    QVERIFY(!archive.save({1, 0, 0, 0, 0}, someSamples(), u"Halvek"_s, {}, {}, MAX_BOARD_SERIAL + 1).ok());
    // Neither refused save left a file or temporary behind.
    QVERIFY(dirEntries(_root).isEmpty());
}

void TstFlightArchive::defaultLocation()
{
    // Saves both variables so the guard can set them back after the test.
    const QByteArray local = qgetenv("LOCALAPPDATA"), data = qgetenv("XDG_DATA_HOME");
    const auto restore = qScopeGuard([&] {
        qputenv("LOCALAPPDATA", local);
        qputenv("XDG_DATA_HOME", data);
    });
    qputenv("LOCALAPPDATA", _tmp->filePath(u"local"_s).toUtf8());
    // A non-empty LOCALAPPDATA decides the root, with Tolvane/flight_records appended.
    QCOMPARE(FlightArchive::default_root(), _tmp->filePath(u"local/Tolvane/flight_records"_s));
    // With LOCALAPPDATA empty, XDG_DATA_HOME decides instead.
    qputenv("LOCALAPPDATA", "");
    qputenv("XDG_DATA_HOME", _tmp->filePath(u"xdg"_s).toUtf8());
    QCOMPARE(FlightArchive::default_root(), _tmp->filePath(u"xdg/Tolvane/flight_records"_s));
    // The default constructor uses default_root and creates that folder.
    FlightArchive archive;
    QVERIFY(QFileInfo(_tmp->filePath(u"xdg/Tolvane/flight_records"_s)).isDir());
}

// The tests need no GUI, so the headless main suffices.
QTEST_GUILESS_MAIN(TstFlightArchive)
#include "tst_flight_archive.moc"
