// The download and export flow without widgets, against a simulated Halvek
// over a pseudo-terminal: the library follows the connection, a download
// lands in the archive and in the library, a failure and an archive that
// cannot be written store nothing, a download given up drains before the
// next one, and exports are planned and worded.

#include "core/device_service.h"
#include "records/flight_archive.h"
#include "records/flight_download.h"
#include "records/flight_library.h"
#include "sim/sim_server.h"
#include "tests/support/service_timing.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tolvane;
using namespace Qt::StringLiterals;

namespace {

// Upper bound for each wait on the simulated board; qWaitFor returns as soon as its condition
// holds.
constexpr int WAIT_MS = 30000;

// Bundles one simulated board with the non-widget stack. Members are built in declaration order,
// so dir exists before archive asks it for a path, and archive, library and service exist before
// downloads receives pointers to them.
struct Rig {
    explicit Rig(const QString &root = {})
        : archive(root.isEmpty() ? dir.filePath(u"archive"_s) : root), library(&archive),
          downloads(&service, &archive, &library)
    {
        sim = SimServer::start_pty();
        // Shortened service timing for tests; the 2 s stream timeout lets a stalled stream end
        // well within WAIT_MS.
        DeviceService::Timing t = test::fast_timing(2.0, 0.1);
        t.stream_timeout = 2.0;
        service.set_timing(t);
    }
    // Disconnects in the destructor body, before any member is destroyed and while the simulator
    // still runs.
    ~Rig() { service.disconnect(); }
    bool connect_and_list()
    {
        // Reads how many flights the simulated board holds, then waits until the library lists as
        // many device flights, which shows that listing after connecting has finished.
        const int stored = sim->with_device([](SimulatedDevice &d) { return int(d.flights().size()); });
        service.connect_serial(sim->port_path());
        return QTest::qWaitFor([&] { return library.device_count() == stored; }, WAIT_MS);
    }
    bool wait_idle()
    {
        // Idle means neither a download nor the draining of a given-up one is in progress.
        return QTest::qWaitFor([&] { return !downloads.downloading() && !downloads.draining(); }, WAIT_MS);
    }

    QTemporaryDir dir;
    FlightArchive archive;
    FlightLibrary library;
    DeviceService service;
    FlightDownloadController downloads;
    std::unique_ptr<SimServer> sim;
};

// A two-sample record used only for the export checks; its KML export reports an empty track.
LocalFlightRecord a_record()
{
    return LocalFlightRecord::from_download({7, 1767225000, 30, 500, 0},
                                            {{0.0, 0.0, 0.0, 1.0, false}, {1.0, 500.0, 20.0, 3.0, false}}, {},
                                            {}, u"Halvek"_s, 42, 1767225600.0);
}

} // namespace

class TestFlightDownload : public QObject {
    Q_OBJECT
private slots:
    void download_into_archive_and_library();
    void failures_store_nothing_data();
    void failures_store_nothing();
    void given_up_download_drains_first();
    void export_plans_and_notices();
};

void TestFlightDownload::download_into_archive_and_library()
{
    Rig rig;
    // start returns false when it refuses: here nothing is connected, later the flight number is
    // not on the board or another download is running.
    QVERIFY(!rig.downloads.start(2)); // nothing connected
    QVERIFY(rig.connect_and_list());
    QVERIFY(rig.downloads.board() && rig.downloads.board()->serial > 0);
    QVERIFY(!rig.downloads.start(4242)); // not on the board
    QSignalSpy stored(&rig.downloads, &FlightDownloadController::downloadStored);
    QSignalSpy failed(&rig.downloads, &FlightDownloadController::downloadFailed);
    QVERIFY(rig.downloads.start(2));
    QCOMPARE(rig.downloads.downloading(), std::optional<qint64>(2));
    QVERIFY(!rig.downloads.can_download());
    QVERIFY(!rig.downloads.start(3)); // one at a time
    // Waits for either outcome, so a failure shows at once instead of after the timeout.
    QVERIFY(QTest::qWaitFor([&] { return !stored.isEmpty() || !failed.isEmpty(); }, WAIT_MS));
    QVERIFY(failed.isEmpty());
    // downloadStored carries the flight number, the library key and whether this controller
    // started the download.
    QCOMPARE(stored.first().at(0).toLongLong(), 2);
    QVERIFY(stored.first().at(2).toBool()); // started here
    const QString key = stored.first().at(1).toString();
    const auto row = rig.library.row(key);
    QVERIFY(row && row->on_device && row->archived());
    QCOMPARE(row->record->board_serial(), rig.downloads.board()->serial);
    QVERIFY(!row->record->samples().isEmpty());
    QVERIFY(QFile::exists(row->record->file_path()));
    QVERIFY(rig.downloads.can_download());

    // Offline the copy stays listed under the same key.
    rig.service.disconnect();
    QVERIFY(QTest::qWaitFor([&] { return rig.library.device_count() == 0; }, WAIT_MS));
    QVERIFY(!rig.downloads.connected());
    QCOMPARE(rig.library.rows().size(), 1);
    QCOMPARE(rig.library.rows().first().key, key);
}

void TestFlightDownload::failures_store_nothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("device error") << u"device"_s;
    QTest::newRow("archive not writable") << u"archive"_s;
}

void TestFlightDownload::failures_store_nothing()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    // An archive "folder" that is a file: nothing can be written there.
    const QString root = dir.filePath(u"archive"_s);
    if (kind == u"archive"_s) {
        QFile blocker(root);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    Rig rig(root);
    if (kind == u"device"_s)
        rig.sim->update_faults([](SimFaults &f) { f.download_error_at = 2; });
    QVERIFY(rig.connect_and_list());
    QSignalSpy failed(&rig.downloads, &FlightDownloadController::downloadFailed);
    QSignalSpy stored(&rig.downloads, &FlightDownloadController::downloadStored);
    QVERIFY(rig.downloads.start(2));
    QVERIFY(QTest::qWaitFor([&] { return !failed.isEmpty(); }, WAIT_MS));
    QVERIFY(stored.isEmpty());
    QCOMPARE(failed.first().at(0).toLongLong(), 2);
    if (kind == u"archive"_s) {
        // An archive failure gives this fixed title with the file system's reason as detail; a
        // device failure only needs some message.
        QCOMPARE(failed.first().at(1).toString(), u"Yerel arşive yazılamadı"_s);
        QVERIFY(!failed.first().at(2).toString().isEmpty()); // the file system's reason
    } else {
        QVERIFY(!failed.first().at(1).toString().isEmpty());
    }
    QVERIFY(!rig.downloads.downloading());
    QVERIFY(rig.downloads.can_download());
    // After either failure nothing reaches the library, and a new download may start.
    QCOMPARE(rig.library.local_count(), 0);
}

void TestFlightDownload::given_up_download_drains_first()
{
    Rig rig;
    QVERIFY(rig.connect_and_list());
    QSignalSpy stored(&rig.downloads, &FlightDownloadController::downloadStored);
    QVERIFY(rig.downloads.start(4));
    // Cancelled right after start: the controller stops reporting a download but keeps draining
    // while the board still streams.
    rig.downloads.cancel();
    QVERIFY(!rig.downloads.downloading());
    // The board is still streaming it: the next download waits.
    QVERIFY(rig.downloads.draining());
    QVERIFY(!rig.downloads.start(3));
    QVERIFY(rig.wait_idle());
    QVERIFY(stored.isEmpty());
    // The given-up flight left no JSON file in the archive.
    QVERIFY(QDir(rig.archive.root()).entryList({u"*.json"_s}, QDir::Files).isEmpty());
    QVERIFY(rig.downloads.start(3));
    QVERIFY(QTest::qWaitFor([&] { return !stored.isEmpty(); }, WAIT_MS));
}

void TestFlightDownload::export_plans_and_notices()
{
    // Flight 1200 appears as 0004B0, since 1200 = 0x4B0 padded to six digits; flight 7 in the CSV
    // name is 007.
    const auto plan = FlightDownloadController::export_plan(1200, ExportFormat::Json);
    QCOMPARE(plan.file_name, u"ucus_0004B0_ham.json"_s);
    QCOMPARE(plan.dialog_title, u"Ham veriyi dışa aktar"_s);
    QCOMPARE(plan.filter, u"JSON (*.json)"_s);
    QCOMPARE(FlightDownloadController::export_file_name(7, ExportFormat::Csv), u"ucus_007.csv"_s);

    QTemporaryDir dir;
    const LocalFlightRecord record = a_record();
    // Translator for export_to that maps one title; the resulting title shows it is applied, and
    // an empty translator is accepted below.
    const auto english = [](const QString &s) { return s == u"Ham veri"_s ? u"Raw data"_s : s; };
    const QString path = dir.filePath(u"ucus_007_ham.json"_s);
    const auto ok = FlightDownloadController::export_to(record, ExportFormat::Json, path, english);
    QCOMPARE(ok.severity, u"ok"_s);
    QCOMPARE(ok.title, u"Raw data"_s);
    QVERIFY(ok.message.endsWith(path));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The written file must equal export_document's bytes for the same record and format.
    QCOMPARE(f.readAll(), export_document(record, ExportFormat::Json));
    // A track without a fix is written, and said to be empty.
    const auto kml =
        FlightDownloadController::export_to(record, ExportFormat::Kml, dir.filePath(u"ucus_007.kml"_s), {});
    // The KML file is still written, but with warn severity.
    QCOMPARE(kml.severity, u"warn"_s);
    QVERIFY(kml.message.contains(u"Bu kayıtta GNSS fix yok: iz boş."_s));
    // A file that cannot be written is the file system's error.
    const auto crit = FlightDownloadController::export_to(record, ExportFormat::Csv,
                                                          dir.filePath(u"no/such/folder/x.csv"_s), {});
    // An unwritable path gives crit with a non-empty message.
    QCOMPARE(crit.severity, u"crit"_s);
    QVERIFY(!crit.message.isEmpty());
}

// Runs the slots without a GUI application; the moc include is needed because the Q_OBJECT class
// lives in this .cpp file.
QTEST_GUILESS_MAIN(TestFlightDownload)
#include "tst_flight_download.moc"
