// The flight records page against a simulated Halvek over a pseudo-terminal:
// the list of the board's flights beside the archive, downloads into the
// archive (and their failures, cancelling, and the connection ending under
// them), a download with damaged records, a reused flight number (also with
// the board's clock unset), a board without a signature serial across a
// restart, the analysis view and the exports; the library without a device
// (every archived flight, the empty state, the analysis view after a
// disconnect), the keyboard on the list, and the choice of flights to
// compare. Widgets are found as a user's tools find them: by object name or
// accessible name.

#include "core/device_service.h"
#include "prefs/app_settings.h"
#include "prefs/settings_model.h"
#include "records/flight_archive.h"
#include "records/flight_export.h"
#include "sim/sim_server.h"
#include "tests/support/accessibility.h"
#include "tests/support/service_timing.h"
#include "text/i18n.h"
#include "ui/pages/logs.h"
#include "ui/theme.h"
#include "ui/widgets/flight_chart.h"
#include "ui/widgets/flight_gnss_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace tolvane;

namespace {

constexpr int WAIT_MS = 30000;

DeviceService::Timing test_timing()
{
    DeviceService::Timing t = test::fast_timing(2.0, 0.1);
    t.stream_timeout = 2.0;
    return t;
}

struct Notice {
    QString title, message, severity;
};

// A records page over a real service and a simulated board, with the
// archive in a folder of its own and the dialogs answered in place.
struct Rig {
    explicit Rig(SimDeviceConfig cfg = {}, bool auto_archive = true)
        : store(dir.filePath(u"prefs.ini"_s), QSettings::IniFormat), prefs(&store)
    {
        qputenv("LOCALAPPDATA", dir.path().toLocal8Bit());
        prefs.set_value(QLatin1StringView(KEY_AUTO_ARCHIVE_FLIGHTS), auto_archive);
        sim = SimServer::start_pty(cfg);
        service.set_timing(test_timing());
        make_page();
    }
    // A new page over the same archive, as after a restart of the application.
    void make_page()
    {
        page = std::make_unique<LogsPage>(
            PageContext{.service = &service, .language_manager = &language, .app_settings = &prefs});
        page->set_notifier([this](const QString &t, const QString &m, const QString &s) {
            notices.append({t, m, s});
        });
        page->set_save_chooser([this](const QString &, const QString &proposed, const QString &) {
            proposals.append(proposed);
            return dir.filePath(proposed);
        });
        page->attach_palette(LIGHT);
        page->resize(1200, 800);
        page->show();
    }
    ~Rig()
    {
        service.disconnect();
        page.reset();
        qunsetenv("LOCALAPPDATA");
    }
    bool connect_and_list()
    {
        const int stored = sim->with_device([](SimulatedDevice &d) { return int(d.flights().size()); });
        service.connect_serial(sim->port_path());
        return QTest::qWaitFor([&] { return page->library().device_count() == stored; }, WAIT_MS);
    }
    bool disconnect()
    {
        service.disconnect();
        return QTest::qWaitFor([&] { return page->library().device_count() == 0; }, WAIT_MS);
    }
    // The row key of the board's flight of that number.
    QString key(qint64 flight) const { return page->library().device_key(flight); }
    // The row of the board's flight of that number.
    FlightListRow *row(qint64 flight) const { return page->row_widget(key(flight)); }
    FlightListRow::State state(qint64 flight) const { return row(flight)->state(); }
    template <typename T = QWidget> T *child(const QString &object_name) const
    {
        return page->findChild<T *>(object_name);
    }
    // The control a screen reader names so.
    QPushButton *button(const QString &accessible_name) const
    {
        for (QPushButton *b : page->findChildren<QPushButton *>()) {
            if (b->accessibleName() == accessible_name)
                return b;
        }
        return nullptr;
    }
    QString count_text() const { return child<QLabel>(u"flightListCount"_s)->text(); }
    bool progress_shown() const { return child(u"flightProgressBox"_s)->isVisibleTo(page.get()); }
    QPushButton *refresh_button() const { return button(u"Uçuş listesini yenile"_s); }
    QPushButton *csv_button() const { return button(u"Seçili uçuşu CSV olarak dışa aktar"_s); }
    QList<FlightMetric *> metrics() const { return page->findChildren<FlightMetric *>(); }
    QString archive_root() const { return dir.filePath(u"Tolvane/flight_records"_s); }
    QStringList archive_files() const
    {
        return QDir(archive_root()).entryList({u"*.json"_s}, QDir::Files, QDir::Name);
    }
    qint64 start_of(int flight) const { return page->library().row(key(flight))->entry.start_unix; }

    QTemporaryDir dir;
    QSettings store;
    AppSettings prefs;
    LanguageManager language;
    std::unique_ptr<SimServer> sim;
    DeviceService service;
    std::unique_ptr<LogsPage> page;
    QList<Notice> notices;
    QStringList proposals;
};

} // namespace

class TestRecordsPage : public QObject {
    Q_OBJECT

private slots:
    void texts_data();
    void texts();
    void formatting();
    void list_then_download_into_archive();
    void failed_download_restores_the_list();
    void cancel_stores_nothing();
    void another_callers_download_is_not_taken();
    void disconnect_ends_the_download();
    void reused_flight_number_is_not_the_old_copy();
    void clock_unset_matches_on_the_flight_figures();
    void board_without_serial_keeps_its_copy();
    void incomplete_download_is_marked_and_offered_again();
    void without_archiving_the_copy_is_in_memory();
    void analysis_view_and_exports();
    void library_offline();
    void analysis_stays_after_a_disconnect();
    void keyboard_on_the_list();
    void compare_selection();
};

void TestRecordsPage::texts_data()
{
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QString>("text");
    QTest::newRow("small") << qint64(7) << u"007"_s;
    QTest::newRow("999") << qint64(999) << u"999"_s;
    QTest::newRow("hex from 1000") << qint64(1200) << u"0004B0"_s;
}

void TestRecordsPage::texts()
{
    QFETCH(qint64, id);
    QFETCH(QString, text);
    QCOMPARE(logs_flight_id_text(id), text);
}

void TestRecordsPage::formatting()
{
    QCOMPARE(LogsPage::export_file_name(1200, ExportFormat::Csv), u"ucus_0004B0.csv"_s);
    QCOMPARE(LogsPage::export_file_name(7, ExportFormat::Json), u"ucus_007_ham.json"_s);
    QCOMPARE(logs_datetime_text(0, u"tr"_s), u"—"_s);
    QCOMPARE(logs_metric_text(std::nullopt, u"m"_s, 1, u"tr"_s), u"—"_s);
    QCOMPARE(logs_metric_text(12.24, u"sn"_s, 1, u"en"_s), u"12.2 s"_s);
    QCOMPARE(logs_metric_text(1234.5, u"m"_s, 1, u"tr"_s), u"1.234,5 m"_s);
    QCOMPARE(logs_bytes_text(4 * 1024 * 1024, u"en"_s), u"4.00 MiB"_s);
}

void TestRecordsPage::list_then_download_into_archive()
{
    Rig rig;
    // Nothing connected and nothing archived: an empty list.
    QCOMPARE(rig.count_text(), u"0 gösteriliyor · 0 yerel · 0 cihaz"_s);
    QVERIFY(rig.connect_and_list());
    QCOMPARE(rig.page->library().rows().size(), 5);
    // Newest start first, in the order shown.
    qint64 previous = std::numeric_limits<qint64>::max();
    int previous_y = -1;
    for (const FlightLibrary::Row &r : rig.page->library().rows()) {
        QVERIFY(r.entry.start_unix <= previous);
        previous = r.entry.start_unix;
        FlightListRow *row = rig.page->row_widget(r.key);
        QVERIFY(row && row->isVisibleTo(rig.page.get()));
        QTRY_VERIFY(row->y() > previous_y);
        previous_y = row->y();
    }
    QCOMPARE(rig.count_text(), u"5 gösteriliyor · 0 yerel · 5 cihaz"_s);
    FlightListRow *row = rig.row(2);
    QVERIFY(row);
    QCOMPARE(row->findChild<QLabel *>(u"flightListTitle"_s)->text(), u"Uçuş #002"_s);
    QVERIFY(!row->findChild<QFrame *>(u"flightRowChip"_s)->isVisibleTo(row));
    // The board is named on the row.
    const qint64 serial = rig.service.snapshot().info.sig_serial.value_or(0);
    QVERIFY(row->findChild<QLabel *>(u"flightListDate"_s)
                ->text()
                .endsWith(u"Halvek · Kart "_s + u"%1"_s.arg(serial, 4, 10, QLatin1Char('0'))));

    // Started from the keyboard: the button gives way to its row while it
    // waits, not to whatever comes next in the window.
    rig.page->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(rig.page.get()));
    QPushButton *download = row->findChild<QPushButton *>(u"flightRowDownload"_s);
    download->setFocus(Qt::TabFocusReason);
    download->click();
    QVERIFY(rig.page->downloading_flight() == 2);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(row));
    QVERIFY(!rig.refresh_button()->isEnabled());
    QVERIFY(rig.progress_shown());
    // Every download button waits while one runs.
    for (qint64 id : {1, 3, 5})
        QVERIFY(!rig.row(id)->findChild<QPushButton *>(u"flightRowDownload"_s)->isEnabled());
    rig.page->download_flight(rig.key(3)); // ignored
    QCOMPARE(rig.page->downloading_flight(), std::optional<qint64>(2));

    QVERIFY(QTest::qWaitFor([&] { return !rig.page->downloading_flight(); }, WAIT_MS));
    QVERIFY2(rig.notices.isEmpty(), rig.notices.isEmpty() ? "" : qPrintable(rig.notices.first().message));
    QCOMPARE(rig.archive_files().size(), 1);
    QVERIFY(rig.state(2) == FlightListRow::State::Local);
    QVERIFY(rig.row(2)->findChild<QFrame *>(u"flightRowChip"_s)->isVisibleTo(rig.row(2)));
    QCOMPARE(rig.row(2)->findChild<QLabel *>(u"flightRowChipText"_s)->text(), u"İndirildi"_s);
    QVERIFY(rig.page->analysis_shown());
    QCOMPARE(QApplication::focusWidget()->accessibleName(), u"Uçuş listesine dön"_s);
    QVERIFY(!rig.progress_shown());
    QCOMPARE(rig.count_text(), u"5 gösteriliyor · 1 yerel · 5 cihaz"_s);
    QVERIFY(rig.refresh_button()->isEnabled());
    QVERIFY(rig.row(3)->findChild<QPushButton *>(u"flightRowDownload"_s)->isEnabled());
    // The stored record is the board's flight.
    const auto shown = rig.page->shown_record();
    QVERIFY(shown);
    QCOMPARE(shown->flight_id(), 2);
    QCOMPARE(shown->start_unix(), rig.start_of(2));
    QVERIFY(shown->board_serial() > 0);
    QVERIFY(!shown->samples().isEmpty());
    QCOMPARE(QFileInfo(shown->file_path()).fileName(), rig.archive_files().first());
}

void TestRecordsPage::failed_download_restores_the_list()
{
    Rig rig;
    rig.sim->update_faults([](SimFaults &f) { f.download_error_at = 2; });
    QVERIFY(rig.connect_and_list());
    testing::EventRecorder recorder;
    rig.page->download_flight(rig.key(2));
    QVERIFY(QTest::qWaitFor([&] { return !rig.notices.isEmpty(); }, WAIT_MS));
    QCOMPARE(rig.notices.first().title, u"İndirme başarısız"_s);
    QCOMPARE(rig.notices.first().severity, u"warn"_s);
    QVERIFY(!rig.page->downloading_flight());
    QPushButton *download = rig.row(2)->findChild<QPushButton *>(u"flightRowDownload"_s);
    QVERIFY(download->isEnabled());
    QCOMPARE(download->text(), u"İndir"_s);
    QVERIFY(rig.refresh_button()->isEnabled());
    QVERIFY(!rig.progress_shown());
    QVERIFY(rig.archive_files().isEmpty());
    // A screen reader hears the failure at once.
    QWidget *status = rig.child(u"flightDownloadStatus"_s);
    const QStringList alerts = recorder.heard(status, QAccessible::Alert);
    QCOMPARE(alerts.size(), 1);
    QVERIFY2(alerts.first().startsWith(u"İndirme başarısız: "_s), qPrintable(alerts.first()));
}

void TestRecordsPage::cancel_stores_nothing()
{
    Rig rig;
    QVERIFY(rig.connect_and_list());
    rig.page->download_flight(rig.key(4));
    QPushButton *cancel = rig.button(u"İndirmeyi durdur; hiçbir şey kaydedilmez"_s);
    QVERIFY(cancel && cancel->isEnabled());
    cancel->click();
    QVERIFY(!rig.page->downloading_flight());
    QVERIFY(!rig.progress_shown());
    // The board finishes its stream; the page drops it.
    bool delivered = false;
    QObject::connect(&rig.service, &DeviceService::flightDownloaded, rig.page.get(),
                     [&] { delivered = true; });
    QObject::connect(&rig.service, &DeviceService::downloadFailed, rig.page.get(), [&] { delivered = true; });
    QVERIFY(QTest::qWaitFor([&] { return delivered; }, WAIT_MS));
    // Downloads wait until the given-up one has ended with its completion.
    QVERIFY(QTest::qWaitFor(
        [&] { return rig.row(4)->findChild<QPushButton *>(u"flightRowDownload"_s)->isEnabled(); }, WAIT_MS));
    QVERIFY(rig.archive_files().isEmpty());
    QVERIFY(rig.notices.isEmpty());
    QVERIFY(rig.state(4) == FlightListRow::State::Device);
}

void TestRecordsPage::another_callers_download_is_not_taken()
{
    Rig rig;
    QVERIFY(rig.connect_and_list());
    // A download the page did not ask for (another window, a script).
    const RequestId theirs = rig.service.request_download_flight(4);
    bool finished = false;
    QObject::connect(&rig.service, &DeviceService::requestFinished, rig.page.get(),
                     [&](const RequestResult &r) { finished = finished || r.id == theirs; });
    QVERIFY(QTest::qWaitFor([&] { return finished; }, WAIT_MS));
    QVERIFY(!rig.page->downloading_flight());
    QVERIFY(rig.archive_files().isEmpty());
    QVERIFY(rig.state(4) == FlightListRow::State::Device);
    // The page's own download right after it is stored.
    rig.page->download_flight(rig.key(4));
    QVERIFY(QTest::qWaitFor([&] { return !rig.archive_files().isEmpty(); }, WAIT_MS));
    QVERIFY(rig.notices.isEmpty());
}

void TestRecordsPage::disconnect_ends_the_download()
{
    Rig rig;
    rig.sim->update_faults([](SimFaults &f) {
        f.download_stall_after = 1;
        f.download_stall_ms = 20000;
    });
    QVERIFY(rig.connect_and_list());
    rig.page->download_flight(rig.key(5));
    QVERIFY(rig.page->downloading_flight());
    rig.service.disconnect();
    QVERIFY(QTest::qWaitFor([&] { return !rig.page->downloading_flight(); }, WAIT_MS));
    QVERIFY(!rig.progress_shown());
    // Nothing was archived: nothing is listed, and the page says what to do.
    QVERIFY(rig.page->library().rows().isEmpty());
    QVERIFY(rig.child(u"flightEmpty"_s)->isVisibleTo(rig.page.get()));
    QCOMPARE(rig.child<QLabel>(u"flightRecordTitle"_s)->text(), u"Bir uçuş seçin"_s);
    QVERIFY(rig.archive_files().isEmpty());
}

void TestRecordsPage::reused_flight_number_is_not_the_old_copy()
{
    Rig rig;
    QVERIFY(rig.connect_and_list());
    const qint64 serial = rig.service.snapshot().info.sig_serial.value_or(0);
    QVERIFY(serial > 0);
    // An older flight 2 of this board, recorded before an erase.
    FlightListEntry old{2, rig.start_of(2) - 86400, 30, 500, 0};
    FlightSampleList samples = {{0.0, 0.0, 0.0, 1.0, false}, {1.0, 500.0, 0.0, 1.0, false}};
    QVERIFY(rig.page->archive().save(old, samples, u"Halvek"_s, {}, {}, serial).ok());
    // A copy of flight 3 as the board lists it.
    FlightListEntry same{3, rig.start_of(3), 30, 500, 0};
    QVERIFY(rig.page->archive().save(same, samples, u"Halvek"_s, {}, {}, serial).ok());
    rig.page->refresh_list();
    QVERIFY(rig.state(2) == FlightListRow::State::Device);
    QVERIFY(rig.state(3) == FlightListRow::State::Local);
    rig.page->select_flight(rig.key(2));
    QCOMPARE(rig.child<QLabel>(u"flightRecordBadge"_s)->text(), u"CİHAZDA"_s);
    QVERIFY(!rig.csv_button()->isEnabled());
    // The older flight is in the library as a flight of its own.
    const auto &rows = rig.page->library().rows();
    QVERIFY(std::any_of(rows.begin(), rows.end(), [&](const FlightLibrary::Row &r) {
        return !r.on_device && r.entry.flight_id == 2 && r.entry.start_unix == old.start_unix;
    }));
}

void TestRecordsPage::clock_unset_matches_on_the_flight_figures()
{
    SimDeviceConfig cfg;
    cfg.flight_clock_unset = true;
    Rig rig(cfg);
    QVERIFY(rig.connect_and_list());
    const qint64 serial = rig.service.snapshot().info.sig_serial.value_or(0);
    QVERIFY(serial > 0);
    const FlightListEntry two = rig.page->library().row(rig.key(2))->entry;
    const FlightListEntry three = rig.page->library().row(rig.key(3))->entry;
    QCOMPARE(two.start_unix, 0);
    QVERIFY(two.duration_s > 0 && two.max_alt_m > 0);
    FlightSampleList samples = {{0.0, 0.0, 0.0, 1.0, false}, {1.0, 500.0, 0.0, 1.0, false}};
    // Flight 2 of an earlier recording (before an erase), also without a
    // clock: same number, other figures.
    QVERIFY(
        rig.page->archive()
            .save({2, 0, two.duration_s + 40, two.max_alt_m + 300, 0}, samples, u"Halvek"_s, {}, {}, serial)
            .ok());
    // A copy of flight 3 with the figures the board lists.
    QVERIFY(rig.page->archive()
                .save({3, 0, three.duration_s, three.max_alt_m, 0}, samples, u"Halvek"_s, {}, {}, serial)
                .ok());
    rig.page->refresh_list();
    QVERIFY(rig.state(2) == FlightListRow::State::Device);
    QVERIFY(rig.state(3) == FlightListRow::State::Local);
    // Downloading flight 2 gives it a copy of its own.
    rig.page->download_flight(rig.key(2));
    QVERIFY(QTest::qWaitFor([&] { return !rig.page->downloading_flight(); }, WAIT_MS));
    QVERIFY(rig.notices.isEmpty());
    QVERIFY(rig.state(2) == FlightListRow::State::Local);
    QCOMPARE(rig.page->shown_record()->duration_s(), two.duration_s);
}

void TestRecordsPage::board_without_serial_keeps_its_copy()
{
    SimDeviceConfig cfg;
    cfg.signed_device = false;
    Rig rig(cfg);
    QVERIFY(rig.connect_and_list());
    rig.page->download_flight(rig.key(2));
    QVERIFY(QTest::qWaitFor([&] { return !rig.page->downloading_flight(); }, WAIT_MS));
    QVERIFY(rig.notices.isEmpty());
    QCOMPARE(rig.archive_files().size(), 1);
    QVERIFY(rig.state(2) == FlightListRow::State::Local);
    QVERIFY(rig.page->analysis_shown());
    QVERIFY(rig.page->shown_record());
    QCOMPARE(rig.page->shown_record()->board_serial(), 0);
    const QString device_id = rig.service.snapshot().info.device_id;
    QVERIFY(!device_id.isEmpty());
    QCOMPARE(rig.page->shown_record()->device_id(), device_id);
    QVERIFY(rig.csv_button()->isEnabled());

    // After a restart the copy is found again by the board's identifier:
    // listed as local, nothing to download twice.
    QVERIFY(rig.disconnect());
    rig.make_page();
    QVERIFY(rig.connect_and_list());
    QVERIFY(rig.state(2) == FlightListRow::State::Local);
    QVERIFY(rig.state(3) == FlightListRow::State::Device);
    QCOMPARE(rig.count_text(), u"5 gösteriliyor · 1 yerel · 5 cihaz"_s);
    QCOMPARE(rig.archive_files().size(), 1);

    // Another unsigned board does not see it as its own.
    QVERIFY(rig.disconnect());
    cfg.device_id = QByteArray(12, '\x5A');
    rig.sim = SimServer::start_pty(cfg);
    QVERIFY(rig.connect_and_list());
    QVERIFY(rig.service.snapshot().info.device_id != device_id);
    QVERIFY(rig.state(2) == FlightListRow::State::Device);
}

void TestRecordsPage::incomplete_download_is_marked_and_offered_again()
{
    Rig rig;
    QVERIFY(rig.connect_and_list());
    testing::EventRecorder recorder;
    // Flight 4 of the simulated board has records that fail their check.
    rig.page->download_flight(rig.key(4));
    QVERIFY(QTest::qWaitFor([&] { return !rig.page->downloading_flight(); }, WAIT_MS));
    QVERIFY(rig.notices.isEmpty());
    const auto record = rig.page->shown_record();
    QVERIFY(record && record->integrity());
    const qint64 lost = record->integrity()->unreadable_records();
    QVERIFY(lost > 0);
    const QString warning = u"Kayıt eksik: %1 kayıt okunamadı"_s.arg(lost);
    // The end of the download is not told as a whole flight: a screen reader
    // hears at once what is missing.
    QWidget *status = rig.child(u"flightDownloadStatus"_s);
    const QStringList alerts = recorder.heard(status, QAccessible::Alert);
    QCOMPARE(alerts.size(), 1);
    QCOMPARE(alerts.first(), u"İndirme tamamlandı: Uçuş #004 · "_s + warning);

    // The row: the warning in its chip and for screen readers, and the offer
    // to download it again.
    FlightListRow *row = rig.row(4);
    QVERIFY(row->state() == FlightListRow::State::Local);
    QCOMPARE(row->findChild<QLabel *>(u"flightRowChipText"_s)->text(), warning);
    QCOMPARE(row->accessibleDescription(), warning);
    QCOMPARE(row->findChild<QFrame *>(u"flightRowChip"_s)->accessibleName(), warning);
    QVERIFY(row->accessibleName().endsWith(u", "_s + warning));
    QPushButton *again = row->findChild<QPushButton *>(u"flightRowDownload"_s);
    QVERIFY(again->isVisibleTo(row));
    QCOMPARE(again->text(), u"Yeniden indir"_s);
    QVERIFY(again->isEnabled());
    // The analysis view.
    QWidget *box = rig.child(u"flightIntegrityWarning"_s);
    QLabel *label = rig.child<QLabel>(u"flightIntegrityText"_s);
    QPushButton *redownload = box->findChild<QPushButton *>();
    QVERIFY(box->isVisibleTo(rig.page.get()));
    QCOMPARE(label->text(), warning);
    QCOMPARE(label->accessibleName(), warning);
    QVERIFY(redownload->isEnabled());
    // A complete flight shows no warning.
    rig.page->select_flight(rig.key(2));
    QVERIFY(!box->isVisibleTo(rig.page.get()));
    QVERIFY(!rig.row(2)->incomplete());
    rig.page->select_flight(rig.key(4));

    rig.language.set_language(u"en"_s);
    rig.page->refresh();
    const QString english = u"Incomplete: %1 records unreadable"_s.arg(lost);
    QCOMPARE(label->text(), english);
    QCOMPARE(rig.row(4)->findChild<QLabel *>(u"flightRowChipText"_s)->text(), english);
    QCOMPARE(rig.row(4)->findChild<QPushButton *>(u"flightRowDownload"_s)->text(), u"Download again"_s);
    rig.language.set_language(u"tr"_s);
    rig.page->refresh();

    // Stored with the record: a restart shows it again.
    QVERIFY(rig.disconnect());
    rig.make_page();
    QVERIFY(rig.connect_and_list());
    QCOMPARE(rig.row(4)->findChild<QLabel *>(u"flightRowChipText"_s)->text(), warning);

    // Downloading again stores a new copy; the list shows it.
    rig.page->select_flight(rig.key(4));
    QSignalSpy delivered(&rig.service, &DeviceService::flightDownloaded);
    rig.child(u"flightIntegrityWarning"_s)->findChild<QPushButton *>()->click();
    QVERIFY(rig.page->downloading_flight() == 4);
    QVERIFY(QTest::qWaitFor([&] { return !rig.page->downloading_flight(); }, WAIT_MS));
    QCOMPARE(delivered.size(), 1);
    QVERIFY(rig.notices.isEmpty());
    QVERIFY(rig.page->shown_record()->downloaded_at() > record->downloaded_at());
}

void TestRecordsPage::without_archiving_the_copy_is_in_memory()
{
    Rig rig({}, false);
    QVERIFY(rig.connect_and_list());
    rig.page->download_flight(rig.key(1));
    QVERIFY(QTest::qWaitFor([&] { return !rig.page->downloading_flight(); }, WAIT_MS));
    QVERIFY(rig.archive_files().isEmpty());
    QVERIFY(rig.page->analysis_shown());
    QVERIFY(rig.state(1) == FlightListRow::State::Local);
    rig.page->refresh_list();
    QVERIFY(rig.state(1) == FlightListRow::State::Device);
}

void TestRecordsPage::analysis_view_and_exports()
{
    Rig rig;
    QVERIFY(rig.connect_and_list());
    rig.page->download_flight(rig.key(2));
    QVERIFY(QTest::qWaitFor([&] { return !rig.page->downloading_flight(); }, WAIT_MS));
    const LocalFlightRecord record = *rig.page->shown_record();

    QCOMPARE(rig.child<QLabel>(u"flightRecordBadge"_s)->text(), u"YEREL KOPYA"_s);
    QVERIFY(rig.child<QLabel>(u"flightRecordDetail"_s)->text().startsWith(u"Kayıt kaynağı: Halvek  •  "_s));
    QCOMPARE(rig.metrics().size(), 4);
    QVERIFY(rig.metrics()[0]->value().endsWith(u" m"_s));
    auto *chart = rig.page->findChild<FlightTelemetryChart *>();
    QCOMPARE(chart->sample_count(), record.samples().size());
    // The legend follows the display events; a label switched off stays off.
    const FlightEventList events = display_events(record);
    QVERIFY(!events.isEmpty());
    QCheckBox *first = nullptr;
    for (QCheckBox *box : rig.page->findChildren<QCheckBox *>(u"flightEventToggle"_s)) {
        const QString label = box->property("eventLabel").toString();
        const bool has =
            std::any_of(events.begin(), events.end(), [&](const FlightEvent &e) { return e.label == label; });
        QCOMPARE(box->isEnabled(), has);
        if (has && !first)
            first = box;
    }
    QVERIFY(first);
    first->setChecked(false);
    QVERIFY(!chart->event_visible(first->property("eventLabel").toString()));
    rig.page->select_flight(rig.key(3));
    rig.page->select_flight(rig.key(2));
    QVERIFY(!first->isChecked());

    // The GNSS tab shows the track of this flight.
    auto *tabs = rig.child<QTabBar>(u"flightTabs"_s);
    tabs->setCurrentIndex(3);
    QCOMPARE(rig.child<QStackedWidget>(u"flightAnalysisStack"_s)->currentIndex(),
             rig.page->findChild<FlightGnssView *>()->has_track() ? 2 : 1);
    QVERIFY(rig.child(u"flightEventLegend"_s)->isHidden());
    tabs->setCurrentIndex(1);
    QVERIFY(chart->mode() == FlightChartMode::Velocity);

    // Exports: the library's bytes, under the proposed names.
    for (const ExportFormat format :
         {ExportFormat::Csv, ExportFormat::Json, ExportFormat::Kml, ExportFormat::Gpx}) {
        rig.notices.clear();
        rig.page->export_record(format);
        QCOMPARE(rig.notices.size(), 1);
        // The simulated flight lifts off before its receiver has a fix: the
        // track files leave those events out and say so.
        const bool track = format == ExportFormat::Kml || format == ExportFormat::Gpx;
        QVERIFY2(rig.notices.first().severity == (track ? u"warn"_s : u"ok"_s),
                 qPrintable(rig.notices.first().message));
        QCOMPARE(rig.notices.first().message.contains(u"LIFTOFF"_s), track);
        QFile f(rig.dir.filePath(LogsPage::export_file_name(2, format)));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == export_document(record, format));
    }
    QCOMPARE(rig.proposals.first(), u"ucus_002.csv"_s);
    // A file system error is reported, not written.
    rig.page->set_save_chooser([&](const QString &, const QString &, const QString &) {
        return rig.dir.filePath(u"no/such/folder/x.csv"_s);
    });
    rig.notices.clear();
    rig.page->export_record(ExportFormat::Csv);
    QCOMPARE(rig.notices.size(), 1);
    QCOMPARE(rig.notices.first().severity, u"crit"_s);

    // English.
    rig.language.set_language(u"en"_s);
    rig.page->refresh();
    QVERIFY(rig.child<QLabel>(u"flightRecordDetail"_s)->text().contains(u" samples"_s));
    QVERIFY(rig.count_text().endsWith(u" device"_s));
    QVERIFY(rig.metrics()[3]->value().endsWith(u" s"_s));
}

void TestRecordsPage::library_offline()
{
    Rig rig;
    // Nothing archived, nothing connected: the empty state says what to do.
    QWidget *empty = rig.child(u"flightEmpty"_s);
    QVERIFY(empty->isVisibleTo(rig.page.get()));
    QCOMPARE(rig.child<QLabel>(u"flightEmptyTitle"_s)->text(), u"Henüz uçuş kaydı yok"_s);
    QVERIFY(rig.child<QLabel>(u"flightEmptyText"_s)->text().startsWith(u"Uçuşları indirmek için"_s));

    // Downloads of two boards, made on earlier days.
    FlightArchive &archive = rig.page->archive();
    const FlightSampleList samples = {{0.0, 0.0, 0.0, 1.0, false}, {2.0, 640.0, 30.0, 4.0, false}};
    const auto older = archive.save({7, 1767000000, 40, 640, 0}, samples, u"Halvek"_s, {}, {}, 42);
    const auto newer = archive.save({3, 1767100000, 35, 600, 0}, samples, u"Halvek"_s, {}, {}, 77);
    QVERIFY(older.ok() && newer.ok());
    rig.page->refresh_list();
    QVERIFY(!empty->isVisibleTo(rig.page.get()));
    QCOMPARE(rig.count_text(), u"2 gösteriliyor · 2 yerel · 0 cihaz"_s);
    const auto &rows = rig.page->library().rows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].record->key(), newer.record->key()); // newest first
    FlightListRow *first = rig.page->row_widget(rows[0].key);
    FlightListRow *second = rig.page->row_widget(rows[1].key);
    QVERIFY(first->findChild<QLabel *>(u"flightListDate"_s)->text().endsWith(u"Halvek · Kart 0077"_s));
    QVERIFY(second->findChild<QLabel *>(u"flightListDate"_s)->text().endsWith(u"Halvek · Kart 0042"_s));
    QVERIFY(first->state() == FlightListRow::State::Local);
    QVERIFY(!first->findChild<QPushButton *>(u"flightRowDownload"_s)->isVisibleTo(first));

    // Opened and exported without a device.
    second->findChild<QPushButton *>(u"flightRowInspect"_s)->click();
    QVERIFY(rig.page->analysis_shown());
    QCOMPARE(rig.page->shown_record()->key(), older.record->key());
    QVERIFY(rig.csv_button()->isEnabled());
    rig.page->export_record(ExportFormat::Csv);
    QCOMPARE(rig.notices.size(), 1);
    QCOMPARE(rig.notices.first().severity, u"ok"_s);
    QFile csv(rig.dir.filePath(u"ucus_007.csv"_s));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QCOMPARE(csv.readAll(), export_document(*older.record, ExportFormat::Csv));

    // In English.
    rig.language.set_language(u"en"_s);
    rig.page->refresh();
    QCOMPARE(rig.count_text(), u"2 shown · 2 local · 0 device"_s);
    QVERIFY(rig.page->row_widget(rig.page->library().rows()[0].key)
                ->findChild<QLabel *>(u"flightListDate"_s)
                ->text()
                .endsWith(u"Halvek · Board 0077"_s));
}

void TestRecordsPage::analysis_stays_after_a_disconnect()
{
    Rig rig;
    QVERIFY(rig.connect_and_list());
    rig.page->download_flight(rig.key(2));
    QVERIFY(QTest::qWaitFor([&] { return !rig.page->downloading_flight(); }, WAIT_MS));
    QVERIFY(rig.page->analysis_shown());
    const QString key = *rig.page->selected_key();
    const LocalFlightRecord record = *rig.page->shown_record();

    QVERIFY(rig.disconnect());
    // The local record stays in view and usable; only the board's other
    // flights leave the list.
    QVERIFY(rig.page->analysis_shown());
    QCOMPARE(rig.page->selected_key(), std::optional<QString>(key));
    QCOMPARE(rig.page->shown_record()->key(), record.key());
    QCOMPARE(rig.child<QLabel>(u"flightRecordBadge"_s)->text(), u"YEREL KOPYA"_s);
    QCOMPARE(rig.page->library().rows().size(), 1);
    QCOMPARE(rig.count_text(), u"1 gösteriliyor · 1 yerel · 0 cihaz"_s);
    QVERIFY(rig.csv_button()->isEnabled());
    rig.page->export_record(ExportFormat::Json);
    QCOMPARE(rig.notices.size(), 1);
    QCOMPARE(rig.notices.first().severity, u"ok"_s);
    // Nothing to download again without the board.
    QVERIFY(!rig.page->row_widget(key)
                 ->findChild<QPushButton *>(u"flightRowDownload"_s)
                 ->isVisibleTo(rig.page.get()));

    // Connected again, the same flight is the board's again, still selected.
    QVERIFY(rig.connect_and_list());
    QCOMPARE(rig.page->selected_key(), std::optional<QString>(key));
    QCOMPARE(rig.key(2), key);
}

void TestRecordsPage::keyboard_on_the_list()
{
    Rig rig;
    FlightArchive &archive = rig.page->archive();
    const FlightSampleList samples = {{0.0, 0.0, 0.0, 1.0, false}, {2.0, 640.0, 30.0, 4.0, false}};
    for (int i = 1; i <= 3; ++i)
        QVERIFY(archive.save({i, 1767000000 + i * 1000, 40, 640, 0}, samples, u"Halvek"_s, {}, {}, 42).ok());
    rig.page->refresh_list();
    rig.page->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(rig.page.get()));
    const auto &rows = rig.page->library().rows();
    QCOMPARE(rows.size(), 3);
    FlightListRow *top = rig.page->row_widget(rows[0].key);
    top->setFocus(Qt::TabFocusReason);
    QCOMPARE(rig.page->selected_key(), std::optional<QString>(rows[0].key));

    // The arrow keys go from row to row and select.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(rig.page->row_widget(rows[1].key)));
    QCOMPARE(rig.page->selected_key(), std::optional<QString>(rows[1].key));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); // stays on the last
    QCOMPARE(rig.page->selected_key(), std::optional<QString>(rows[2].key));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QCOMPARE(rig.page->selected_key(), std::optional<QString>(rows[1].key));

    // Tab reaches the row's buttons before the next row.
    FlightListRow *middle = rig.page->row_widget(rows[1].key);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(),
             static_cast<QWidget *>(middle->findChild<QPushButton *>(u"flightRowInspect"_s)));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(),
             static_cast<QWidget *>(middle->findChild<QCheckBox *>(u"flightRowCompare"_s)));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(rig.page->row_widget(rows[2].key)));

    // Enter runs the main action: a local copy opens.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(rig.page->analysis_shown());
    QCOMPARE(rig.page->shown_record()->key(), rows[1].record->key());
    // The keyboard goes with the view, and comes back to the row.
    QCOMPARE(QApplication::focusWidget()->accessibleName(), u"Uçuş listesine dön"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTRY_VERIFY(!rig.page->analysis_shown());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(rig.page->row_widget(rows[1].key)));
}

void TestRecordsPage::compare_selection()
{
    Rig rig;
    FlightArchive &archive = rig.page->archive();
    const FlightSampleList samples = {{0.0, 0.0, 0.0, 1.0, false}, {2.0, 640.0, 30.0, 4.0, false}};
    QStringList archive_keys;
    for (int i = 1; i <= 5; ++i) {
        const auto saved =
            archive.save({i, 1767000000 + i * 1000, 40, 640, 0}, samples, u"Halvek"_s, {}, {}, 42);
        QVERIFY(saved.ok());
        archive_keys << saved.record->key();
    }
    rig.page->refresh_list();
    QSignalSpy requested(rig.page.get(), &LogsPage::compare_requested);
    QPushButton *compare = rig.button(u"Karşılaştır"_s);
    QVERIFY(compare);
    QVERIFY(!compare->isEnabled());
    auto box = [&](int flight) {
        const QString key = rig.page->library().key_of_record(archive_keys[flight - 1]);
        return rig.page->row_widget(key)->findChild<QCheckBox *>(u"flightRowCompare"_s);
    };
    QVERIFY(box(1)->isVisibleTo(rig.page.get()));
    QCOMPARE(box(1)->accessibleName(), u"Karşılaştırmaya ekle"_s);
    box(4)->click();
    QVERIFY(!compare->isEnabled()); // one is not a comparison
    box(2)->click();
    QVERIFY(compare->isEnabled());
    box(5)->click();
    box(1)->click();
    // Four chosen: the fifth cannot be added.
    QVERIFY(!box(3)->isEnabled());
    QVERIFY(box(1)->isEnabled());
    compare->click();
    QCOMPARE(requested.size(), 1);
    QCOMPARE(requested.first().first().toStringList(),
             (QStringList{archive_keys[3], archive_keys[1], archive_keys[4], archive_keys[0]}));
    // Dropping one frees the fifth; the order stays as chosen.
    box(2)->click();
    QVERIFY(box(3)->isEnabled());
    compare->click();
    QCOMPARE(requested.last().first().toStringList(),
             (QStringList{archive_keys[3], archive_keys[4], archive_keys[0]}));
}

QTEST_MAIN(TestRecordsPage)
#include "tst_records_page.moc"
