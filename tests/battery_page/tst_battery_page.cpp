#include "core/device_service.h"
#include "sim/sim_server.h"
#include "text/i18n.h"
#include "ui/pages/battery.h"
#include "ui/widgets/battery.h"
#include "ui/widgets/battery_chart.h"

#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace tolvane;

namespace {

constexpr int WAIT_MS = 15000;

DeviceService::Timing quick_timing()
{
    DeviceService::Timing t;
    t.request_timeout = 2.0;
    t.settle_initial = 0.02;
    t.settle_step = 0.005;
    t.identify_retry_wait = 0.05;
    t.poll_interval = 0.1;
    t.idle_sleep = 0.005;
    return t;
}

// A battery page on a service, refreshed on every state update as the main
// window does.
struct Rig {
    explicit Rig(SimServer *sim = nullptr)
    {
        service.set_timing(quick_timing());
        page = std::make_unique<BatteryPage>(PageContext{.service = &service, .language_manager = &language});
        QObject::connect(&service, &DeviceService::stateUpdated, page.get(), &BatteryPage::refresh);
        QObject::connect(&service, &DeviceService::connectionChanged, page.get(), &BatteryPage::refresh);
        page->attach_palette(LIGHT);
        page->resize(1100, 760);
        page->show();
        if (sim)
            service.connect_serial(sim->port_path());
    }
    ~Rig()
    {
        service.disconnect();
        page.reset();
    }
    bool wait_connected()
    {
        return QTest::qWaitFor([&] { return service.snapshot().connection.connected; }, WAIT_MS);
    }
    // Waits until the page shows a power reading taken after `since`.
    bool wait_reading(double since = 0.0)
    {
        return QTest::qWaitFor(
            [&] {
                page->refresh();
                return page->view().has_data && service.snapshot().battery.last_update > since;
            },
            WAIT_MS);
    }

    LanguageManager language;
    DeviceService service;
    std::unique_ptr<BatteryPage> page;
};

} // namespace

class TestBatteryPage : public QObject {
    Q_OBJECT
private slots:
    void disconnected_page_shows_dashes()
    {
        Rig rig;
        rig.page->refresh();
        QCOMPARE(rig.page->gauge->target(), std::nullopt);
        QCOMPARE(rig.page->ring->center_text(), u"—"_s);
        QCOMPARE(rig.page->level_chip->text(), u"Cihaz Bağlı Değil"_s);
        for (BatteryInfoRow *row : {rig.page->voltage_row, rig.page->current_row, rig.page->power_row,
                                    rig.page->mode_row, rig.page->capacity_row, rig.page->average_row})
            QCOMPARE(row->value->text(), u"—"_s);
        QCOMPARE(rig.page->voltage_chart->empty_text(), u"Bağlantı yok"_s);
        QCOMPARE(rig.page->flow->flow_text(), u"USB · Sistem · Batarya"_s);
    }

    void readings_of_a_charging_board()
    {
        auto sim = SimServer::start_pty();
        sim->with_device([](SimulatedDevice &d) {
            d.set_battery_soc(64);
            d.set_usb_power(true);
        });
        Rig rig(sim.get());
        QVERIFY(rig.wait_connected());
        QVERIFY(rig.wait_reading());

        const DeviceState s = rig.service.snapshot();
        BatteryPage &page = *rig.page;
        QCOMPARE(page.gauge->target(), std::optional<double>(64));
        QVERIFY(page.gauge->charging());
        QCOMPARE(page.level_chip->text(), u"Şarj Oluyor"_s);
        QCOMPARE(page.ring->center_text(), u"%96"_s);
        QCOMPARE(page.health_chip->text(), u"İyi"_s);
        QVERIFY2(page.voltage_row->value->text().endsWith(u" V"_s),
                 qPrintable(page.voltage_row->value->text()));
        QVERIFY(page.current_row->value->text().startsWith(u'+'));
        QCOMPARE(page.mode_row->value->text(), charge_mode_name(s.config.charge_mode));
        QCOMPARE(page.capacity_row->value->text(),
                 QString::number(s.config.battery_capacity_mah) + u" mAh"_s);
        QCOMPARE(page.flow->flow_text(), u"USB → Sistem → Batarya"_s);
        QCOMPARE(page.source_row->value->text(), u"USB"_s);

        // The charts fill as readings arrive, one sample per reading.
        QVERIFY(QTest::qWaitFor(
            [&] {
                page.refresh();
                return page.voltage_chart->samples().size() >= 5;
            },
            WAIT_MS));
        QCOMPARE(page.current_chart->samples(), page.voltage_chart->samples());
        QVERIFY(page.history().size() >= 5);
        QVERIFY(page.average_row->value->text().startsWith(u'+'));
        const qsizetype before = page.history().size();
        page.refresh();
        page.refresh();
        QVERIFY(page.history().size() <= before + 1);
    }

    void unplugging_usb_shows_discharge_even_when_low()
    {
        auto sim = SimServer::start_pty();
        sim->with_device([](SimulatedDevice &d) { d.set_battery_soc(25); });
        Rig rig(sim.get());
        QVERIFY(rig.wait_connected());
        QVERIFY(rig.wait_reading());
        sim->with_device([](SimulatedDevice &d) { d.set_usb_power(false); });
        QVERIFY(QTest::qWaitFor(
            [&] {
                rig.page->refresh();
                return !rig.service.snapshot().battery.usb_present && rig.page->view().has_data;
            },
            WAIT_MS));
        BatteryPage &page = *rig.page;
        // The status says low battery; the charge path still shows the drain.
        QCOMPARE(page.view().status, u"Düşük Batarya"_s);
        QCOMPARE(page.level_chip->text(), u"Düşük Batarya"_s);
        QCOMPARE(page.level_chip->property("severity").toString(), u"warn"_s);
        QCOMPARE(page.flow->flow_text(), u"USB · Sistem ← Batarya"_s);
        QVERIFY(page.current_row->value->text().startsWith(u'-'));
    }

    void refused_power_reading_shows_dashes()
    {
        auto sim = SimServer::start_pty();
        sim->update_faults([](SimFaults &f) { f.refuse_cmd = int(Cmd::GET_POWER); });
        Rig rig(sim.get());
        QVERIFY(rig.wait_connected());
        // Polls go on (sensors are read) while every power reading is refused.
        QVERIFY(QTest::qWaitFor([&] { return rig.service.snapshot().sensors.last_update > 0; }, WAIT_MS));
        const double sensors_at = rig.service.snapshot().sensors.last_update;
        QVERIFY(QTest::qWaitFor([&] { return rig.service.snapshot().sensors.last_update > sensors_at; },
                                WAIT_MS));
        rig.page->refresh();
        BatteryPage &page = *rig.page;
        QCOMPARE(page.level_chip->text(), u"Batarya Verileri Okunuyor"_s);
        QCOMPARE(page.gauge->target(), std::nullopt);
        QCOMPARE(page.ring->center_text(), u"—"_s);
        for (BatteryInfoRow *row : {page.voltage_row, page.current_row, page.power_row, page.remaining_row,
                                    page.full_row, page.average_row})
            QCOMPARE(row->value->text(), u"—"_s);
        QCOMPARE(page.voltage_chart->empty_text(), u"Veri toplanıyor"_s);
        QVERIFY(page.history().isEmpty());
    }

    void stale_reading_and_disconnection()
    {
        auto sim = SimServer::start_pty();
        Rig rig(sim.get());
        QVERIFY(rig.wait_connected());
        QVERIFY(rig.wait_reading());
        BatteryPage &page = *rig.page;
        // Four seconds after the last reading: stale, but still shown.
        DeviceService *service = &rig.service;
        page.set_clock([service] { return service->snapshot().battery.last_update + 4.0; });
        page.refresh();
        QCOMPARE(page.level_chip->text(), u"Güncel Değil"_s);
        QCOMPARE(page.level_chip->property("severity").toString(), u"warn"_s);
        QVERIFY(page.gauge->target().has_value());
        QVERIFY(page.voltage_row->value->text() != u"—"_s);

        rig.service.disconnect();
        QVERIFY(QTest::qWaitFor([&] { return !rig.service.snapshot().connection.connected; }, WAIT_MS));
        page.refresh();
        QCOMPARE(page.level_chip->text(), u"Cihaz Bağlı Değil"_s);
        QCOMPARE(page.gauge->target(), std::nullopt);
        QCOMPARE(page.voltage_row->value->text(), u"—"_s);
        QCOMPARE(page.voltage_chart->empty_text(), u"Bağlantı yok"_s);
        QVERIFY(page.voltage_chart->samples().isEmpty());
        // The history outlives the connection.
        QVERIFY(!page.history().isEmpty());
    }

    void density_switches_at_700_px()
    {
        Rig rig;
        rig.page->resize(1100, 699);
        QVERIFY(rig.page->is_compact());
        QCOMPARE(rig.page->gauge->height(), 88);
        QCOMPARE(rig.page->ring->width(), 86);
        QCOMPARE(rig.page->flow->height(), 48);
        QCOMPARE(rig.page->voltage_chart->minimumHeight(), 96);
        rig.page->resize(1100, 700);
        QVERIFY(!rig.page->is_compact());
        QCOMPARE(rig.page->gauge->height(), 112);
        QCOMPARE(rig.page->ring->width(), 108);
        QCOMPARE(rig.page->voltage_chart->minimumHeight(), 150);
    }

    void painted_texts_follow_language()
    {
        Rig rig;
        rig.page->refresh();
        rig.language.set_language(u"en"_s);
        QCOMPARE(rig.page->flow->labels(), (QStringList{u"USB"_s, u"System"_s, u"Battery"_s}));
        QCOMPARE(rig.page->voltage_chart->empty_text(), u"No connection"_s);
        rig.page->retranslate();
        QCOMPARE(rig.page->level_chip->text(), u"Device not connected"_s);
        rig.language.set_language(u"tr"_s);
        rig.page->retranslate();
        QCOMPARE(rig.page->flow->labels(), EnergyFlow::SOURCE_LABELS);
        QCOMPARE(rig.page->level_chip->text(), u"Cihaz Bağlı Değil"_s);
    }
};

QTEST_MAIN(TestBatteryPage)
#include "tst_battery_page.moc"
