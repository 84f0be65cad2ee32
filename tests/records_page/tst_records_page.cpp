// The flight records page against a simulated Halvek over a pseudo-terminal:
// the list of the board's flights beside the archive, downloads into the
// archive (and their failures, cancelling, and the connection ending under
// them), a download with damaged records, a reused flight number (also with
// the board's clock unset), a board without a signature serial across a
// restart, the analysis view and the exports.

#include "core/device_service.h"
#include "prefs/app_settings.h"
#include "prefs/settings_model.h"
#include "records/flight_archive.h"
#include "records/flight_export.h"
#include "sim/sim_server.h"
#include "tests/support/service_timing.h"
#include "text/i18n.h"
#include "ui/pages/logs.h"
#include "ui/theme.h"
#include "ui/widgets/flight_chart.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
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
        return QTest::qWaitFor([&] { return page->combined().size() == stored; }, WAIT_MS);
    }
    QString archive_root() const { return dir.filePath(u"Tolvane/flight_records"_s); }
    QStringList archive_files() const
    {
        return QDir(archive_root()).entryList({u"*.json"_s}, QDir::Files, QDir::Name);
    }
    qint64 start_of(int flight) const { return page->combined().value(flight).entry.start_unix; }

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
    // Nothing connected: an empty list.
    QCOMPARE(rig.page->count_label->text(), u"0 gösteriliyor · 0 yerel · 0 cihaz"_s);
    QVERIFY(rig.connect_and_list());
    QCOMPARE(rig.page->flight_list->count(), 5);
    // Newest start first.
    qint64 previous = std::numeric_limits<qint64>::max();
    for (int i = 0; i < rig.page->flight_list->count(); ++i) {
        const qint64 id = rig.page->flight_list->item(i)->data(Qt::UserRole).toLongLong();
        QVERIFY(rig.start_of(int(id)) <= previous);
        previous = rig.start_of(int(id));
    }
    QCOMPARE(rig.page->count_label->text(), u"5 gösteriliyor · 0 yerel · 5 cihaz"_s);
    FlightListRow *row = rig.page->row_for(2);
    QVERIFY(row);
    QCOMPARE(row->title->text(), u"Uçuş #002"_s);
    QVERIFY(!row->chip->isVisibleTo(row));

    row->download_button->click();
    QVERIFY(rig.page->downloading_flight() == 2);
    QVERIFY(!rig.page->refresh_button->isEnabled());
    QVERIFY(rig.page->progress_box->isVisibleTo(rig.page.get()));
    // Every download button waits while one runs.
    for (qint64 id : {1, 3, 5})
        QVERIFY(!rig.page->row_for(id)->download_button->isEnabled());
    rig.page->download_flight(3); // ignored
    QCOMPARE(rig.page->downloading_flight(), std::optional<qint64>(2));

    QVERIFY(QTest::qWaitFor([&] { return !rig.page->downloading_flight(); }, WAIT_MS));
    QVERIFY2(rig.notices.isEmpty(), rig.notices.isEmpty() ? "" : qPrintable(rig.notices.first().message));
    QCOMPARE(rig.archive_files().size(), 1);
    QVERIFY(rig.page->row_for(2)->state() == FlightListRow::State::Local);
    QVERIFY(rig.page->row_for(2)->chip->isVisibleTo(rig.page->row_for(2)));
    QCOMPARE(rig.page->row_for(2)->chip_text->text(), u"İndirildi"_s);
    QVERIFY(rig.page->analysis_shown());
    QVERIFY(!rig.page->progress_box->isVisibleTo(rig.page.get()));
    QCOMPARE(rig.page->count_label->text(), u"5 gösteriliyor · 1 yerel · 5 cihaz"_s);
    QVERIFY(rig.page->refresh_button->isEnabled());
    QVERIFY(rig.page->row_for(3)->download_button->isEnabled());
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
    rig.page->download_flight(2);
    QVERIFY(QTest::qWaitFor([&] { return !rig.notices.isEmpty(); }, WAIT_MS));
    QCOMPARE(rig.notices.first().title, u"İndirme başarısız"_s);
    QCOMPARE(rig.notices.first().severity, u"warn"_s);
    QVERIFY(!rig.page->downloading_flight());
    QVERIFY(rig.page->row_for(2)->download_button->isEnabled());
    QCOMPARE(rig.page->row_for(2)->download_button->text(), u"İndir"_s);
    QVERIFY(rig.page->refresh_button->isEnabled());
    QVERIFY(!rig.page->progress_box->isVisibleTo(rig.page.get()));
    QVERIFY(rig.archive_files().isEmpty());
}

void TestRecordsPage::cancel_stores_nothing()
{
    Rig rig;
    QVERIFY(rig.connect_and_list());
    QList<std::pair<qint64, qint64>> progress;
    QObject::connect(&rig.service, &DeviceService::downloadProgress, rig.page.get(),
                     [&](qint64 received, qint64 total) {
                         progress.append({received, total});
                     });
    rig.page->download_flight(4);
    QVERIFY(rig.page->cancel_button->isEnabled());
    rig.page->cancel_download();
    QVERIFY(!rig.page->downloading_flight());
    QVERIFY(!rig.page->progress_box->isVisibleTo(rig.page.get()));
    // The board finishes its stream; the page drops it.
    bool delivered = false;
    QObject::connect(&rig.service, &DeviceService::flightDownloaded, rig.page.get(),
                     [&] { delivered = true; });
    QObject::connect(&rig.service, &DeviceService::downloadFailed, rig.page.get(), [&] { delivered = true; });
    QVERIFY(QTest::qWaitFor([&] { return delivered; }, WAIT_MS));
    // Downloads wait until the given-up one has ended with its completion.
    QVERIFY(QTest::qWaitFor([&] { return rig.page->row_for(4)->download_button->isEnabled(); }, WAIT_MS));
    QVERIFY(rig.archive_files().isEmpty());
    QVERIFY(rig.notices.isEmpty());
    QVERIFY(rig.page->row_for(4)->state() == FlightListRow::State::Device);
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
    QVERIFY(rig.page->row_for(4)->state() == FlightListRow::State::Device);
    // The page's own download right after it is stored.
    rig.page->download_flight(4);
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
    rig.page->download_flight(5);
    QVERIFY(rig.page->downloading_flight());
    rig.service.disconnect();
    QVERIFY(QTest::qWaitFor([&] { return !rig.page->downloading_flight(); }, WAIT_MS));
    QVERIFY(!rig.page->progress_box->isVisibleTo(rig.page.get()));
    QCOMPARE(rig.page->flight_list->count(), 0);
    QCOMPARE(rig.page->record_title->text(), u"Bir uçuş seçin"_s);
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
    QVERIFY(rig.page->row_for(2)->state() == FlightListRow::State::Device);
    QVERIFY(rig.page->row_for(3)->state() == FlightListRow::State::Local);
    rig.page->select_flight(2);
    QCOMPARE(rig.page->record_badge->text(), u"CİHAZDA"_s);
    QVERIFY(!rig.page->csv_button->isEnabled());
}

void TestRecordsPage::clock_unset_matches_on_the_flight_figures()
{
    SimDeviceConfig cfg;
    cfg.flight_clock_unset = true;
    Rig rig(cfg);
    QVERIFY(rig.connect_and_list());
    const qint64 serial = rig.service.snapshot().info.sig_serial.value_or(0);
    QVERIFY(serial > 0);
    const FlightLogEntry two = rig.page->combined().value(2).entry;
    const FlightLogEntry three = rig.page->combined().value(3).entry;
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
    QVERIFY(rig.page->row_for(2)->state() == FlightListRow::State::Device);
    QVERIFY(rig.page->row_for(3)->state() == FlightListRow::State::Local);
    // Downloading flight 2 gives it a copy of its own.
    rig.page->download_flight(2);
    QVERIFY(QTest::qWaitFor([&] { return !rig.page->downloading_flight(); }, WAIT_MS));
    QVERIFY(rig.notices.isEmpty());
    QVERIFY(rig.page->row_for(2)->state() == FlightListRow::State::Local);
    QCOMPARE(rig.page->shown_record()->duration_s(), two.duration_s);
}

void TestRecordsPage::board_without_serial_keeps_its_copy()
{
    SimDeviceConfig cfg;
    cfg.signed_device = false;
    Rig rig(cfg);
    QVERIFY(rig.connect_and_list());
    rig.page->download_flight(2);
    QVERIFY(QTest::qWaitFor([&] { return !rig.page->downloading_flight(); }, WAIT_MS));
    QVERIFY(rig.notices.isEmpty());
    QCOMPARE(rig.archive_files().size(), 1);
    QVERIFY(rig.page->row_for(2)->state() == FlightListRow::State::Local);
    QVERIFY(rig.page->analysis_shown());
    QVERIFY(rig.page->shown_record());
    QCOMPARE(rig.page->shown_record()->board_serial(), 0);
    const QString device_id = rig.service.snapshot().info.device_id;
    QVERIFY(!device_id.isEmpty());
    QCOMPARE(rig.page->shown_record()->device_id(), device_id);
    QVERIFY(rig.page->csv_button->isEnabled());

    // After a restart the copy is found again by the board's identifier:
    // listed as local, nothing to download twice.
    rig.service.disconnect();
    QVERIFY(QTest::qWaitFor([&] { return rig.page->combined().isEmpty(); }, WAIT_MS));
    rig.make_page();
    QVERIFY(rig.connect_and_list());
    QVERIFY(rig.page->row_for(2)->state() == FlightListRow::State::Local);
    QVERIFY(rig.page->row_for(3)->state() == FlightListRow::State::Device);
    QCOMPARE(rig.page->count_label->text(), u"5 gösteriliyor · 1 yerel · 5 cihaz"_s);
    QCOMPARE(rig.archive_files().size(), 1);

    // Another unsigned board does not see it.
    rig.service.disconnect();
    QVERIFY(QTest::qWaitFor([&] { return rig.page->combined().isEmpty(); }, WAIT_MS));
    cfg.device_id = QByteArray(12, '\x5A');
    rig.sim = SimServer::start_pty(cfg);
    QVERIFY(rig.connect_and_list());
    QVERIFY(rig.service.snapshot().info.device_id != device_id);
    QVERIFY(rig.page->row_for(2)->state() == FlightListRow::State::Device);
}

void TestRecordsPage::incomplete_download_is_marked_and_offered_again()
{
    Rig rig;
    QVERIFY(rig.connect_and_list());
    // Flight 4 of the simulated board has records that fail their check.
    rig.page->download_flight(4);
    QVERIFY(QTest::qWaitFor([&] { return !rig.page->downloading_flight(); }, WAIT_MS));
    QVERIFY(rig.notices.isEmpty());
    const auto record = rig.page->shown_record();
    QVERIFY(record && record->integrity());
    const qint64 lost = record->integrity()->unreadable_records();
    QVERIFY(lost > 0);
    const QString warning = u"Kayıt eksik: %1 kayıt okunamadı"_s.arg(lost);

    // The row: the warning in its chip and for screen readers, and the offer
    // to download it again.
    FlightListRow *row = rig.page->row_for(4);
    QVERIFY(row->state() == FlightListRow::State::Local);
    QCOMPARE(row->chip_text->text(), warning);
    QCOMPARE(row->accessibleDescription(), warning);
    QCOMPARE(row->chip->accessibleName(), warning);
    bool announced = false;
    for (int i = 0; i < rig.page->flight_list->count(); ++i) {
        const QListWidgetItem *item = rig.page->flight_list->item(i);
        if (item->data(Qt::UserRole).toLongLong() == 4)
            announced = item->data(Qt::AccessibleTextRole).toString().endsWith(u", "_s + warning);
    }
    QVERIFY(announced);
    QVERIFY(row->download_button->isVisibleTo(row));
    QCOMPARE(row->download_button->text(), u"Yeniden indir"_s);
    QVERIFY(row->download_button->isEnabled());
    // The analysis view.
    QVERIFY(rig.page->integrity_box->isVisibleTo(rig.page.get()));
    QCOMPARE(rig.page->integrity_label->text(), warning);
    QCOMPARE(rig.page->integrity_label->accessibleName(), warning);
    QVERIFY(rig.page->redownload_button->isEnabled());
    // A complete flight shows no warning.
    rig.page->select_flight(2);
    QVERIFY(!rig.page->integrity_box->isVisibleTo(rig.page.get()));
    QVERIFY(!rig.page->row_for(2)->incomplete());
    rig.page->select_flight(4);

    rig.language.set_language(u"en"_s);
    rig.page->refresh();
    const QString english = u"Incomplete: %1 records unreadable"_s.arg(lost);
    QCOMPARE(rig.page->integrity_label->text(), english);
    QCOMPARE(rig.page->row_for(4)->chip_text->text(), english);
    QCOMPARE(rig.page->row_for(4)->download_button->text(), u"Download again"_s);
    rig.language.set_language(u"tr"_s);
    rig.page->refresh();

    // Stored with the record: a restart shows it again.
    rig.service.disconnect();
    QVERIFY(QTest::qWaitFor([&] { return rig.page->combined().isEmpty(); }, WAIT_MS));
    rig.make_page();
    QVERIFY(rig.connect_and_list());
    QCOMPARE(rig.page->row_for(4)->chip_text->text(), warning);

    // Downloading again makes a second copy; the list shows the later one.
    // Downloading again stores a new copy; the list shows it.
    rig.page->select_flight(4);
    QSignalSpy delivered(&rig.service, &DeviceService::flightDownloaded);
    rig.page->redownload_button->click();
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
    rig.page->download_flight(1);
    QVERIFY(QTest::qWaitFor([&] { return !rig.page->downloading_flight(); }, WAIT_MS));
    QVERIFY(rig.archive_files().isEmpty());
    QVERIFY(rig.page->analysis_shown());
    QVERIFY(rig.page->row_for(1)->state() == FlightListRow::State::Local);
    rig.page->refresh_list();
    QVERIFY(rig.page->row_for(1)->state() == FlightListRow::State::Device);
}

void TestRecordsPage::analysis_view_and_exports()
{
    Rig rig;
    QVERIFY(rig.connect_and_list());
    rig.page->download_flight(2);
    QVERIFY(QTest::qWaitFor([&] { return !rig.page->downloading_flight(); }, WAIT_MS));
    const LocalFlightRecord record = *rig.page->shown_record();

    QCOMPARE(rig.page->record_badge->text(), u"YEREL KOPYA"_s);
    QVERIFY(rig.page->record_detail->text().startsWith(u"Kayıt kaynağı: Halvek  •  "_s));
    QVERIFY(rig.page->metrics[0]->value().endsWith(u" m"_s));
    QCOMPARE(rig.page->chart->sample_count(), record.samples().size());
    // The legend follows the display events; a label switched off stays off.
    const FlightEventList events = display_events(record);
    QVERIFY(!events.isEmpty());
    QCheckBox *first = nullptr;
    for (QCheckBox *box : rig.page->event_toggles) {
        const QString label = box->property("eventLabel").toString();
        const bool has =
            std::any_of(events.begin(), events.end(), [&](const FlightEvent &e) { return e.label == label; });
        QCOMPARE(box->isEnabled(), has);
        if (has && !first)
            first = box;
    }
    QVERIFY(first);
    first->setChecked(false);
    QVERIFY(!rig.page->chart->event_visible(first->property("eventLabel").toString()));
    rig.page->select_flight(3);
    rig.page->select_flight(2);
    QVERIFY(!first->isChecked());

    // The GNSS tab shows the track of this flight.
    rig.page->tabs->setCurrentIndex(3);
    QCOMPARE(rig.page->analysis_stack->currentIndex(), rig.page->gnss_view->has_track() ? 2 : 1);
    QVERIFY(rig.page->legend->isHidden());
    rig.page->tabs->setCurrentIndex(1);
    QVERIFY(rig.page->chart->mode() == FlightChartMode::Velocity);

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
    QVERIFY(rig.page->record_detail->text().contains(u" samples"_s));
    QVERIFY(rig.page->count_label->text().endsWith(u" device"_s));
    QVERIFY(rig.page->metrics[3]->value().endsWith(u" s"_s));
}

QTEST_MAIN(TestRecordsPage)
#include "tst_records_page.moc"
