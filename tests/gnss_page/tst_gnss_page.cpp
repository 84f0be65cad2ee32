// The GNSS page against a simulated flight computer on a real
// pseudo-terminal: the fix states as the device's receiver goes from
// searching to a 3-D fix, data lost, the link dropped with the last position
// kept, and the receiver choice with its verified write.

#include "core/commands.h"
#include "core/device_service.h"
#include "core/state.h"
#include "prefs/app_settings.h"
#include "sim/sim_server.h"
#include "sim/simulated_device.h"
#include "tests/support/dialog_answerer.h"
#include "tests/support/find_named.h"
#include "tests/support/map_parts.h"
#include "tests/support/service_timing.h"
#include "text/i18n.h"
#include "text/units.h"
#include "ui/pages/gnss.h"
#include "ui/theme.h"
#include "ui/translation_pass.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/gnss_map.h"
#include "ui/widgets/settings_controls.h"

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QPaintEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace tolvane;
using tolvane::test::DialogAnswerer;
using tolvane::testing::map_parts;

namespace {

constexpr int WAIT_MS = 20000; // generous: the machine running the tests may be loaded

DeviceService::Timing test_timing()
{
    return test::fast_timing(1.0, 0.05);
}

// The page's parts, found as a user's tools find them: by object name, by
// the names a screen reader reads, the map by type.
struct GnssParts {
    const GnssPage &page;

    template <class T = QWidget> T *named(const QString &name) const
    {
        return tolvane::testing::find_named<T>(&page, name);
    }
    QFrame *fix_tile() const { return named<QFrame>(u"gnssHeroTile"_s); }
    QLabel *tile_kicker() const { return named<QLabel>(u"gnssHeroKicker"_s); }
    QLabel *tile_value() const { return named<QLabel>(u"gnssHeroValue"_s); }
    QLabel *tile_hint() const { return named<QLabel>(u"gnssHeroHint"_s); }
    StatRow *stats() const { return named<StatRow>(u"gnssStatRow"_s); }
    // The caption over a stat's value (the value is named by the caption).
    QLabel *stat_caption(const QString &caption) const
    {
        QLabel *value = named<QLabel>(caption);
        return value ? value->parentWidget()->findChild<QLabel *>(u"gnssStatCaption"_s) : nullptr;
    }
    QWidget *signal_block() const { return named(u"gnssSignalBlock"_s); }
    QProgressBar *quality_bar() const { return named<QProgressBar>(u"gnssQualityBar"_s); }
    QLabel *offline_guidance() const { return named<QLabel>(u"gnssOfflineGuidance"_s); }
    QLabel *receiver_context() const { return named<QLabel>(u"gnssModeContext"_s); }
    QPushButton *read_button() const { return named<QPushButton>(u"GNSS alıcısını cihazdan oku"_s); }
    QPushButton *send_button() const { return named<QPushButton>(u"GNSS alıcısını cihaza gönder"_s); }
    SegmentedControl *receiver_selector() const { return named<SegmentedControl>(u"Takılı GNSS alıcısı"_s); }
    GnssMapView *map() const { return page.findChild<GnssMapView *>(); }
};

GnssParts parts_of(const GnssPage &page)
{
    return GnssParts{page};
}

// A GNSS page over a real service and a simulated board whose uptime (and
// so its receiver: searching below 6 s, a 2-D fix below 9 s, then 3-D) the
// test sets. The page is refreshed every 50 ms, as the window does on each
// state update.
struct GnssRig {
    GnssRig() : store(dir.filePath(u"settings.ini"_s), QSettings::IniFormat), prefs(&store), units(&prefs)
    {
        sim = SimServer::start_pty();
        sim->with_device([this](SimulatedDevice &d) { d.set_clock([this] { return uptime_ms.load(); }); });
        service.set_timing(test_timing());
        page = std::make_unique<GnssPage>(PageContext{
            .service = &service, .app_settings = &prefs, .units = &units, .settings_store = &store});
        page->set_clock([this] { return frozen_clock ? *frozen_clock : steady_seconds() + clock_offset; });
        page->attach_palette(LIGHT);
        page->resize(1200, 800);
        page->show();
        QObject::connect(&tick, &QTimer::timeout, page.get(), [this] {
            if (page->isVisible())
                page->refresh();
        });
        tick.start(50);
    }
    ~GnssRig()
    {
        tick.stop();
        service.disconnect();
        page.reset();
    }
    void set_uptime(double seconds) { uptime_ms = qint64(seconds * 1000); }
    bool connect_device()
    {
        service.connect_serial(sim->port_path());
        return QTest::qWaitFor(
            [this] { return service.is_fresh(Section::Config) && service.is_fresh(Section::Gnss); }, WAIT_MS);
    }
    GnssParts parts() const { return parts_of(*page); }
    tolvane::testing::MapParts map_parts() const { return tolvane::testing::map_parts(parts().map()); }
    QString tile() const { return parts().tile_value()->text(); }
    QString hint() const { return parts().tile_hint()->text(); }

    QTemporaryDir dir;
    QSettings store;
    AppSettings prefs;
    UnitFormatter units;
    std::unique_ptr<SimServer> sim;
    std::atomic<qint64> uptime_ms{1000};
    double clock_offset = 0.0;
    std::optional<double> frozen_clock;
    DeviceService service;
    std::unique_ptr<GnssPage> page;
    QTimer tick;
};

} // namespace

class TestGnssPage : public QObject {
    Q_OBJECT
private slots:
    void disconnected_page();
    void fix_states_follow_the_receiver();
    void not_live_after_the_live_age();
    void link_drop_keeps_last_position();
    void quality_percent_data();
    void quality_percent();
    void elapsed_text_data();
    void elapsed_text();
    void receiver_write_sends_only_the_receiver();
    void receiver_edits_and_their_guard();
    void failed_write_is_reported();
    void width_rule();
    void english_and_accessible();
    void map_repaints_from_its_layer();
};

void TestGnssPage::disconnected_page()
{
    GnssPage page(PageContext{});
    page.resize(1000, 700);
    page.show();
    page.refresh();
    QCOMPARE(parts_of(page).tile_value()->text(), u"BAĞLANTI\nYOK"_s);
    QCOMPARE(parts_of(page).tile_hint()->text(), u"GNSS devre dışı"_s);
    QCOMPARE(parts_of(page).fix_tile()->property("state").toString(), u"neutral"_s);
    QVERIFY(parts_of(page).offline_guidance()->isVisible());
    QVERIFY(!parts_of(page).stats()->isVisible());
    QVERIFY(!parts_of(page).signal_block()->isVisible());
    QCOMPARE(parts_of(page).receiver_context()->property("state").toString(), u"offline"_s);
    QVERIFY(!parts_of(page).read_button()->isEnabled());
    QVERIFY(!parts_of(page).send_button()->isEnabled());
    QCOMPARE(parts_of(page).send_button()->toolTip(), u"Göndermek için cihaz bağlayın"_s);
    QVERIFY(parts_of(page).map()->offline_mode());
    QCOMPARE(map_parts(parts_of(page).map()).empty_title()->text(), u"Cihaz bağlantısı gerekli"_s);

    // The map's connect button asks the window for the connection page.
    QString route;
    connect(&page, &GnssPage::navigate, this, [&](const QString &r) { route = r; });
    map_parts(parts_of(page).map()).connect_button()->click();
    QCOMPARE(route, u"connection"_s);
}

void TestGnssPage::fix_states_follow_the_receiver()
{
    GnssRig rig;
    // The page's clock stands still from here, a second behind the real
    // one: every answer is newer, so the samples stay live, also when the
    // test moves the clock on by a little more than the live age, and the
    // fix time moves only when the test says.
    const double t0 = steady_seconds() - 1.0;
    rig.frozen_clock = t0;
    rig.set_uptime(1.0); // no satellites yet
    QVERIFY(rig.connect_device());
    QTRY_COMPARE_WITH_TIMEOUT(rig.tile(), u"UYDU\nARANIYOR"_s, WAIT_MS);
    QCOMPARE(rig.hint(), u"Fix yok"_s);
    QCOMPARE(rig.parts().fix_tile()->property("state").toString(), u"warn"_s);
    QCOMPARE(rig.map_parts().empty_title()->text(), u"Uydu sinyali aranıyor"_s);
    QVERIFY(!rig.map_parts().connect_button()->isVisibleTo(rig.parts().map()));
    QCOMPARE(rig.parts().stats()->value(GnssPage::SATELLITES), u"0"_s);
    QCOMPARE(rig.parts().stats()->value(GnssPage::FIX_TIME), u"—"_s);
    QCOMPARE(rig.parts().receiver_context()->property("state").toString(), u"synced"_s);

    rig.set_uptime(5.0); // two satellites, no fix
    QTRY_COMPARE_WITH_TIMEOUT(rig.tile(), u"FIX YOK"_s, WAIT_MS);
    QCOMPARE(rig.hint(), u"2 uydu"_s);
    QCOMPARE(rig.parts().stats()->value(GnssPage::HDOP), u"—"_s);
    QCOMPARE(rig.parts().quality_bar()->value(), 0);
    QVERIFY(!rig.parts().map()->has_position());

    rig.set_uptime(7.0); // 2-D fix, HDOP 3.6
    QTRY_COMPARE_WITH_TIMEOUT(rig.tile(), u"2D FIX"_s, WAIT_MS);
    QCOMPARE(rig.hint(), u"İrtifa sınırlı"_s);
    QCOMPARE(rig.parts().fix_tile()->property("state").toString(), u"warn"_s);
    QCOMPARE(rig.parts().stats()->value(GnssPage::HDOP), u"3,6"_s);
    QCOMPARE(rig.parts().quality_bar()->value(), 55);
    QCOMPARE(rig.parts().quality_bar()->property("state").toString(), u"warn"_s);
    QTRY_VERIFY(rig.parts().map()->has_position());
    QVERIFY(rig.map_parts().metric_value(u"altitude"_s)->text().startsWith(u"≈ "_s));
    QCOMPARE(rig.map_parts().status_label()->text(), u"2D fix alındı · İrtifa doğruluğu sınırlı"_s);
    QCOMPARE(rig.map_parts().telemetry_panel()->property("state").toString(), u"live"_s);

    rig.set_uptime(12.0); // 3-D fix
    QTRY_COMPARE_WITH_TIMEOUT(rig.tile(), u"3D FIX"_s, WAIT_MS);
    QCOMPARE(rig.hint(), u"Konum geçerli"_s);
    QCOMPARE(rig.parts().fix_tile()->property("state").toString(), u"ok"_s);
    QTRY_VERIFY(!rig.map_parts().metric_value(u"altitude"_s)->text().startsWith(u"≈ "_s));
    // No tile server answers here: a 3-D fix has no message of its own, so the map says so.
    QTRY_COMPARE_WITH_TIMEOUT(rig.map_parts().status_label()->text(),
                              u"Harita katmanı yüklenemedi · Konum izi kullanılabilir"_s, WAIT_MS);
    QVERIFY(rig.parts().quality_bar()->value() > 55);
    QCOMPARE(rig.parts().quality_bar()->property("state").toString(), u"ok"_s);
    // The fix time counts from the first 2-D fix on the page's clock.
    QCOMPARE(rig.parts().stats()->value(GnssPage::FIX_TIME), u"00:00:00"_s);
    rig.frozen_clock = t0 + 2.2;
    QTRY_COMPARE(rig.parts().stats()->value(GnssPage::FIX_TIME), u"00:00:02"_s);
    // The position is the site's, and the track grows as the board walks.
    const GeoPoint position = *rig.parts().map()->position();
    const DeviceState s = rig.service.snapshot();
    QVERIFY(std::abs(position.latitude - s.gnss.latitude) < 1e-3);
    QVERIFY(std::abs(position.longitude - s.gnss.longitude) < 1e-3);
    rig.set_uptime(40.0);
    QTRY_VERIFY_WITH_TIMEOUT(rig.parts().map()->track_count() >= 2, WAIT_MS);

    // Losing the fix (the board restarts) clears the fix time.
    rig.set_uptime(2.0);
    QTRY_COMPARE_WITH_TIMEOUT(rig.tile(), u"UYDU\nARANIYOR"_s, WAIT_MS);
    QCOMPARE(rig.parts().stats()->value(GnssPage::FIX_TIME), u"—"_s);
    rig.set_uptime(7.0);
    QTRY_COMPARE_WITH_TIMEOUT(rig.tile(), u"2D FIX"_s, WAIT_MS);
    QCOMPARE(rig.parts().stats()->value(GnssPage::FIX_TIME), u"00:00:00"_s);
}

void TestGnssPage::not_live_after_the_live_age()
{
    GnssRig rig;
    rig.set_uptime(20.0);
    QVERIFY(rig.connect_device());
    QTRY_COMPARE_WITH_TIMEOUT(rig.tile(), u"3D FIX"_s, WAIT_MS);

    // The receiver stops answering; the rest of the board goes on.
    rig.sim->update_faults([](SimFaults &f) {
        f.mute = true;
        f.mute_cmd = int(Cmd::GET_GNSS);
    });
    QTRY_COMPARE_WITH_TIMEOUT(rig.tile(), u"VERİ\nKESİLDİ"_s, WAIT_MS);
    QVERIFY(rig.service.snapshot().connection.connected);
    QCOMPARE(rig.parts().fix_tile()->property("state").toString(), u"crit"_s);
    QVERIFY(rig.parts().map()->stale());
    QCOMPARE(rig.map_parts().telemetry_panel()->property("state").toString(), u"stale"_s);
    QCOMPARE(rig.parts().stats()->value(GnssPage::SATELLITES), u"—"_s);
    QVERIFY(rig.map_parts().status_label()->text().startsWith(u"GNSS verisi kesildi · Son veri "_s));

    // The boundary on the page's clock: just within the live age is still
    // live, a tenth of a second more is not.
    rig.tick.stop();
    const double last = rig.service.snapshot().section_read_at[size_t(Section::Gnss)];
    rig.frozen_clock = last + LIVE_MAX_AGE_S - 0.01;
    rig.page->refresh();
    QCOMPARE(rig.tile(), u"3D FIX"_s);
    QVERIFY(!rig.parts().map()->stale());
    rig.frozen_clock = last + LIVE_MAX_AGE_S + 0.1;
    rig.page->refresh();
    QCOMPARE(rig.tile(), u"VERİ\nKESİLDİ"_s);
    QCOMPARE(rig.hint(), u"1,1 sn"_s);
    QCOMPARE(rig.map_parts().status_label()->text(), u"GNSS verisi kesildi · Son veri 1,1 sn önce"_s);
    QVERIFY(rig.parts().map()->stale());

    // Answers again: live.
    rig.frozen_clock.reset();
    rig.tick.start();
    rig.sim->update_faults([](SimFaults &f) { f.mute = false; });
    QTRY_COMPARE_WITH_TIMEOUT(rig.tile(), u"3D FIX"_s, WAIT_MS);
}

void TestGnssPage::link_drop_keeps_last_position()
{
    GnssRig rig;
    rig.set_uptime(20.0);
    QVERIFY(rig.connect_device());
    QTRY_COMPARE_WITH_TIMEOUT(rig.tile(), u"3D FIX"_s, WAIT_MS);
    QTRY_VERIFY(rig.parts().map()->has_position());

    // The operator is on another page when the link drops: the map still
    // takes the positions and keeps the last one.
    rig.page->hide();
    rig.set_uptime(60.0);
    const GeoPoint before = *rig.parts().map()->position();
    QTRY_VERIFY_WITH_TIMEOUT(*rig.parts().map()->position() != before, WAIT_MS);
    rig.sim->stop();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.service.snapshot().connection.connected, WAIT_MS);
    const GeoPoint last = *rig.parts().map()->position();

    rig.page->show();
    rig.page->refresh();
    QCOMPARE(rig.tile(), u"BAĞLANTI\nYOK"_s);
    QVERIFY(rig.parts().map()->offline_mode());
    QCOMPARE(*rig.parts().map()->position(), last);
    QVERIFY(rig.parts().map()->stale());
    QCOMPARE(rig.map_parts().status_label()->text(), u"Çevrimdışı harita · Son konum ve iz gösteriliyor"_s);
    QCOMPARE(rig.map_parts().telemetry_panel()->property("state").toString(), u"stale"_s);
    QVERIFY(!rig.map_parts().empty_panel()->isVisible());
    QVERIFY(rig.map_parts().recovery_panel()->isVisible());
    QVERIFY(rig.map_parts().zoom_in_button()->isEnabled());
}

void TestGnssPage::quality_percent_data()
{
    QTest::addColumn<double>("hdop");
    QTest::addColumn<int>("percent");
    QTest::newRow("excellent") << 0.8 << 90;
    QTest::newRow("middle") << 4.0 << 50;
    QTest::newRow("at the floor") << 8.0 << 0;
    QTest::newRow("beyond the floor") << 25.5 << 0;
    // Exact halves go to the even neighbour.
    QTest::newRow("87.5") << 1.0 << 88;
    QTest::newRow("62.5") << 3.0 << 62;
    QTest::newRow("12.5") << 7.0 << 12;
    QTest::newRow("perfect") << 0.0 << 100;
}

void TestGnssPage::quality_percent()
{
    QFETCH(double, hdop);
    QFETCH(int, percent);
    QCOMPARE(GnssPage::quality_percent(hdop), percent);
}

void TestGnssPage::elapsed_text_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << u"00:00:00"_s;
    QTest::newRow("minutes") << qint64(187) << u"00:03:07"_s;
    QTest::newRow("hours") << qint64(3 * 3600 + 59 * 60 + 59) << u"03:59:59"_s;
    QTest::newRow("over a day") << qint64(27 * 3600 + 5) << u"27:00:05"_s;
    QTest::newRow("negative") << qint64(-4) << u"00:00:00"_s;
}

void TestGnssPage::elapsed_text()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(GnssPage::elapsed_text(seconds), text);
}

void TestGnssPage::receiver_write_sends_only_the_receiver()
{
    GnssRig rig;
    QVERIFY(rig.connect_device());
    QTRY_COMPARE(rig.parts().receiver_context()->property("state").toString(), u"synced"_s);
    QCOMPARE(rig.parts().receiver_selector()->value().toInt(), 0);

    // Another page holds an unsent battery capacity.
    rig.service.mark_unsent(u"battery"_s, FieldMap{{u"battery_capacity_mah"_s, 1234}});
    const qint64 capacity = rig.sim->with_device(
        [](SimulatedDevice &d) { return d.stored_config().value(u"battery_capacity_mah"_s).toLongLong(); });

    rig.parts().receiver_selector()->button(1)->click();
    QVERIFY(rig.page->receiver_dirty());
    QVERIFY(rig.service.has_unsent(GnssPage::EDIT_SOURCE));
    QCOMPARE(rig.parts().receiver_context()->property("state").toString(), u"dirty"_s);

    DialogAnswerer answerer(true);
    rig.parts().send_button()->click();
    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.count, 2, WAIT_MS); // the confirmation, then the result
    QCOMPARE(answerer.seen.title, u"Başarılı"_s);
    QCOMPARE(answerer.seen.severity, u"ok"_s);
    QCOMPARE(rig.parts().receiver_context()->property("state").toString(), u"synced"_s);
    QVERIFY(!rig.page->receiver_dirty());
    QVERIFY(!rig.service.has_unsent(GnssPage::EDIT_SOURCE));

    const FieldMap stored = rig.sim->with_device([](SimulatedDevice &d) { return d.stored_config(); });
    QCOMPARE(stored.value(u"gnss_mode"_s).toInt(), 1);
    QCOMPARE(stored.value(u"battery_capacity_mah"_s).toLongLong(), capacity);
    QVERIFY(rig.service.has_unsent(u"battery"_s)); // still the other page's

    // Sending the receiver the device has writes nothing.
    answerer.seen = {};
    const int pending = rig.service.pending_jobs();
    rig.page->send_receiver();
    QCOMPARE(answerer.seen.title, u"Değişiklik yok"_s);
    QCOMPARE(answerer.seen.message, u"Gönderilecek bir değişiklik yok."_s);
    QCOMPARE(answerer.seen.severity, u"info"_s);
    QVERIFY(!rig.page->sending());
    QCOMPARE(rig.service.pending_jobs(), pending);
}

void TestGnssPage::receiver_edits_and_their_guard()
{
    GnssRig rig;
    QVERIFY(rig.connect_device());
    QTRY_COMPARE(rig.parts().receiver_context()->property("state").toString(), u"synced"_s);

    // The confirmation names the old and the new receiver; declining sends nothing.
    rig.parts().receiver_selector()->button(1)->click();
    QVERIFY(rig.service.snapshot().config_dirty);
    {
        DialogAnswerer answerer(false);
        rig.parts().send_button()->click();
        QTRY_COMPARE(answerer.seen.count, 1);
        QCOMPARE(answerer.seen.title, u"GNSS alıcısını gönder"_s);
        QCOMPARE(answerer.seen.message,
                 u"Aşağıdaki değişiklik cihaza yazılacak ve geri okunarak doğrulanacak:\n\n"
                 u"• Takılı alıcı:  Tessarn  →  Generic GNSS · UART"_s);
        QCOMPARE(answerer.seen.severity, u"warn"_s);
    }
    QVERIFY(!rig.page->sending());

    // Refreshes keep the operator's choice.
    QTest::qWait(200);
    QCOMPARE(rig.parts().receiver_selector()->value().toInt(), 1);

    // The leave guard asks; staying keeps the page.
    {
        DialogAnswerer answerer(false);
        QVERIFY(!rig.page->can_navigate_away());
        QCOMPARE(answerer.seen.title, u"Gönderilmemiş GNSS ayarı"_s);
    }
    {
        DialogAnswerer answerer(true);
        QVERIFY(rig.page->can_navigate_away());
    }

    // Choosing the device's receiver again clears the page's and the shared dirty flag.
    rig.parts().receiver_selector()->button(0)->click();
    QVERIFY(!rig.page->receiver_dirty());
    QVERIFY(!rig.service.snapshot().config_dirty);
    QCOMPARE(rig.parts().receiver_context()->property("state").toString(), u"synced"_s);
    QVERIFY(rig.page->can_navigate_away());

    // Reading from the device drops an edit and shows what the device holds.
    rig.sim->with_device([](SimulatedDevice &d) { d.set_config_value(u"gnss_mode"_s, 1); });
    rig.parts().receiver_selector()->button(1)->click();
    rig.sim->with_device([](SimulatedDevice &d) { d.set_config_value(u"gnss_mode"_s, 0); });
    rig.parts().read_button()->click();
    QVERIFY(rig.page->reading());
    QCOMPARE(rig.parts().receiver_context()->property("state").toString(), u"reading"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.page->reading(), WAIT_MS);
    QCOMPARE(rig.parts().receiver_selector()->value().toInt(), 0);
    QVERIFY(!rig.page->receiver_dirty());
    QVERIFY(!rig.service.has_unsent(GnssPage::EDIT_SOURCE));
}

void TestGnssPage::failed_write_is_reported()
{
    GnssRig rig;
    QVERIFY(rig.connect_device());
    QTRY_COMPARE(rig.parts().receiver_context()->property("state").toString(), u"synced"_s);
    // The board stores the receiver off by one: the read-back differs.
    rig.sim->update_faults([](SimFaults &f) { f.skew_field = u"gnss_mode"_s; });
    rig.parts().receiver_selector()->button(1)->click();
    DialogAnswerer answerer(true);
    rig.parts().send_button()->click();
    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.count, 2, WAIT_MS);
    QCOMPARE(answerer.seen.title, u"Yazma başarısız"_s);
    QCOMPARE(answerer.seen.severity, u"crit"_s);
    QCOMPARE(rig.parts().receiver_context()->property("state").toString(), u"failed"_s);
    QCOMPARE(rig.parts().receiver_context()->text(), answerer.seen.message);
    QVERIFY(!answerer.seen.message.isEmpty());
    QVERIFY(rig.parts().send_button()->isEnabled());
    // The edit is kept for another try.
    QVERIFY(rig.page->receiver_dirty());
}

void TestGnssPage::width_rule()
{
    GnssPage page(PageContext{});
    page.show();
    page.resize(879, 700);
    QTRY_VERIFY(page.narrow());
    QCOMPARE(parts_of(page).read_button()->text(), u"Oku"_s);
    QCOMPARE(parts_of(page).send_button()->text(), u"Gönder"_s);
    page.resize(880, 700);
    QTRY_VERIFY(!page.narrow());
    QCOMPARE(parts_of(page).read_button()->text(), u"Cihazdan oku"_s);
    QCOMPARE(parts_of(page).send_button()->text(), u"Cihaza gönder"_s);
}

void TestGnssPage::english_and_accessible()
{
    GnssRig rig;
    rig.set_uptime(20.0);
    QVERIFY(rig.connect_device());
    QTRY_COMPARE_WITH_TIMEOUT(rig.tile(), u"3D FIX"_s, WAIT_MS);
    rig.tick.stop();
    // Found while the names are Turkish: the translation renames them.
    const GnssParts parts = rig.parts();
    QPushButton *read_button = parts.read_button();
    SegmentedControl *receiver_selector = parts.receiver_selector();
    QLabel *satellites_caption = parts.stat_caption(GnssPage::SATELLITES);
    QVERIFY(read_button && receiver_selector && satellites_caption);
    LanguageManager english(u"en"_s);
    apply_translation(&english, rig.page.get());
    QCOMPARE(parts.tile_kicker()->text(), u"Position solution"_s);
    QCOMPARE(parts.tile_hint()->text(), u"Position valid"_s);
    QCOMPARE(read_button->accessibleName(), u"Read GNSS receiver from device"_s);
    QCOMPARE(parts.receiver_context()->text(), u"Receiver setting matches the device"_s);
    QCOMPARE(satellites_caption->text(), u"Satellite count"_s);
    // Every control a screen reader reaches has a name.
    for (QWidget *w : rig.page->findChildren<QWidget *>()) {
        if (qobject_cast<QAbstractButton *>(w) && w->isVisibleTo(rig.page.get()))
            QVERIFY2(!w->accessibleName().isEmpty() || !static_cast<QAbstractButton *>(w)->text().isEmpty(),
                     qPrintable(w->objectName()));
    }
    QVERIFY(!parts.quality_bar()->accessibleName().isEmpty());
    QVERIFY(!receiver_selector->accessibleName().isEmpty());
}

// A board with a fix: its readings and marker change on every poll, and the
// map repaints those parts by copying its background and tiles from a layer
// that is drawn again only when the view changes.
void TestGnssPage::map_repaints_from_its_layer()
{
    GnssRig rig;
    // The application's style sheet decides what is painted behind a widget.
    rig.page->setStyleSheet(build_qss(LIGHT));
    rig.set_uptime(12.0); // a 3-D fix
    QVERIFY(rig.connect_device());
    QTRY_COMPARE_WITH_TIMEOUT(rig.tile(), u"3D FIX"_s, WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(rig.map_parts().status_label()->text(),
                              u"Harita katmanı yüklenemedi · Konum izi kullanılabilir"_s, WAIT_MS);
    GnssMapView *map = rig.parts().map();
    QTest::qWait(300);
    struct PaintCounter : QObject {
        QWidget *watched_map = nullptr;
        int map_paints = 0;
        QStringList behind; // what lies behind the map, painted again
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && watched == watched_map)
                ++map_paints;
            auto *widget = qobject_cast<QWidget *>(watched);
            if (event->type() == QEvent::Paint && widget && widget != watched_map &&
                widget->isAncestorOf(watched_map)) {
                const QRect under_map(watched_map->mapTo(widget, QPoint(0, 0)), watched_map->size());
                if (static_cast<QPaintEvent *>(event)->region().intersects(under_map))
                    behind << QString::fromLatin1(watched->metaObject()->className()) + u'#' +
                                  watched->objectName();
            }
            return false;
        }
    } paints;
    paints.watched_map = map;
    qApp->installEventFilter(&paints);
    const int draws = map->base_layer_draws();
    const QString latitude = map_parts(map).metric_value(u"latitude"_s)->text();
    QTRY_VERIFY_WITH_TIMEOUT(
        map_parts(map).metric_value(u"latitude"_s)->text() != latitude && paints.map_paints >= 2, WAIT_MS);
    QCOMPARE(map->base_layer_draws(), draws);
    // The moving marker and the new read-outs repaint the map, not the card
    // and page behind it.
    paints.behind.removeDuplicates();
    QVERIFY2(paints.behind.isEmpty(), qPrintable(paints.behind.join(u", "_s)));

    // A new view draws the layer again.
    map->set_zoom(map->zoom() - 1);
    QTRY_VERIFY(map->base_layer_draws() > draws);
    qApp->removeEventFilter(&paints);
}

QTEST_MAIN(TestGnssPage)
#include "tst_gnss_page.moc"
