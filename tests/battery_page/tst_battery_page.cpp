#include "core/device_service.h"
#include "sim/sim_server.h"
#include "tests/support/dialog_answerer.h"
#include "tests/support/service_timing.h"
#include "text/i18n.h"
#include "ui/pages/battery.h"
#include "ui/widgets/battery.h"
#include "ui/widgets/battery_chart.h"
#include "ui/widgets/dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;
using namespace tolvane;
using tolvane::test::DialogAnswerer;

namespace {

constexpr int WAIT_MS = 15000;

DeviceService::Timing quick_timing()
{
    return test::fast_timing(2.0, 0.1);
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
                // Looked at before the refresh, so the page has read at least this.
                const bool fresh = service.snapshot().battery.last_update > since;
                page->refresh();
                return fresh && page->view().has_data;
            },
            WAIT_MS);
    }

    // Waits until the configuration has been read on this connection.
    bool wait_config()
    {
        return QTest::qWaitFor(
            [&] {
                page->refresh();
                return service.snapshot().is_fresh(Section::Config);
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
        for (BatteryInfoRow *row :
             {rig.page->voltage_row, rig.page->current_row, rig.page->power_row, rig.page->average_row})
            QCOMPARE(row->value->text(), u"—"_s);
        QCOMPARE(rig.page->mode_box->currentIndex(), -1);
        QCOMPARE(rig.page->capacity_box->text(), u"—"_s);
        for (QWidget *w : std::initializer_list<QWidget *>{rig.page->mode_box, rig.page->capacity_box,
                                                           rig.page->read_button, rig.page->send_button})
            QVERIFY(!w->isEnabled());
        QCOMPARE(rig.page->voltage_chart->empty_text(), u"Bağlantı yok"_s);
        QCOMPARE(rig.page->flow->flow_text(), u"USB · Sistem · Batarya"_s);
    }

    // A refresh that brings nothing new (the window refreshes twice a second
    // besides every state update) repaints nothing.
    void unchanged_refresh_repaints_nothing()
    {
        Rig rig;
        rig.page->refresh();
        QVERIFY(QTest::qWaitForWindowExposed(rig.page.get()));
        QTest::qWait(100);
        struct PaintCounter : QObject {
            QStringList painted;
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                if (event->type() == QEvent::Paint)
                    painted << QString::fromLatin1(watched->metaObject()->className()) + u'#' +
                                   watched->objectName();
                return false;
            }
        } paints;
        qApp->installEventFilter(&paints);
        for (int i = 0; i < 4; ++i) {
            rig.page->refresh();
            QTest::qWait(30);
        }
        qApp->removeEventFilter(&paints);
        QVERIFY2(paints.painted.isEmpty(), qPrintable(paints.painted.join(u", "_s)));
    }

    // Readings change several times a second: each one repaints its values,
    // and none asks the page's layouts for room again.
    void new_readings_lay_out_nothing()
    {
        BatteryPage page(PageContext{});
        page.attach_palette(LIGHT);
        page.resize(1100, 760);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        int i = 0;
        page.set_clock([&i] { return i * 0.25; });
        const auto reading = [](int n) {
            DeviceState s;
            s.connection.connected = true;
            s.info.proto_version = 2;
            s.session = 1;
            s.section_session[size_t(Section::Power)] = 1;
            s.section_read_at[size_t(Section::Power)] = n * 0.25;
            s.battery.soc_percent = 70;
            s.battery.soh_percent = 96;
            s.battery.voltage_mv = 3900 + (n % 7) * 3;
            s.battery.current_ma = -140 - (n % 5) * 7;
            s.battery.remaining_mah = 3000;
            s.battery.full_mah = 4800;
            s.battery.last_update = 1'700'000'000.0 + n * 0.25;
            return s;
        };
        // A first round of readings: the values replace the dashes and take
        // the room of the widest.
        for (; i < 35; ++i) {
            page.refresh_from(reading(i));
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }

        struct LayoutCounter : QObject {
            QStringList asked;
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                if (event->type() == QEvent::LayoutRequest)
                    asked << QString::fromLatin1(watched->metaObject()->className()) + u'#' +
                                 watched->objectName();
                return false;
            }
        } layouts;
        qApp->installEventFilter(&layouts);
        QStringList voltages;
        for (; i < 70; ++i) {
            page.refresh_from(reading(i));
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            voltages << page.voltage_row->value->text();
        }
        qApp->removeEventFilter(&layouts);
        voltages.removeDuplicates();
        QVERIFY2(voltages.size() > 3, qPrintable(voltages.join(u", "_s)));
        QVERIFY2(layouts.asked.isEmpty(), qPrintable(layouts.asked.join(u", "_s)));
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
        QCOMPARE(page.mode_box->currentText(), charge_mode_name(s.config.charge_mode));
        QCOMPARE(page.capacity_box->value(), s.config.battery_capacity_mah);
        QCOMPARE(page.flow->flow_text(), u"USB → Sistem → Batarya"_s);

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
        // Wait on what the page itself last read: the service's state may
        // change between a refresh and a look at it.
        QVERIFY(QTest::qWaitFor(
            [&] {
                rig.page->refresh();
                return rig.page->view().has_data && !rig.page->view().usb_present;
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
        page.set_clock(
            [service] { return service->snapshot().section_read_at[size_t(Section::Power)] + 4.0; });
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

    void capacity_write_is_verified()
    {
        auto sim = SimServer::start_pty();
        Rig rig(sim.get());
        QVERIFY(rig.wait_connected());
        QVERIFY(rig.wait_config());
        BatteryPage &page = *rig.page;
        const int mode_before = rig.service.snapshot().config.charge_mode;
        QVERIFY(page.capacity_box->isEnabled());
        QVERIFY(!page.send_button->isEnabled());
        page.capacity_box->setValue(3200);
        QVERIFY(page.is_dirty());
        QVERIFY(rig.service.has_unsent(BatteryPage::EDIT_SOURCE));
        QVERIFY(rig.service.snapshot().config_dirty);
        QVERIFY(page.capacity_box->property("dirty").toBool());
        // A configuration read in between does not take the edit away.
        rig.service.request_read_config();
        QVERIFY(QTest::qWaitFor([&] { return rig.service.pending_jobs() == 0; }, WAIT_MS));
        page.refresh();
        QCOMPARE(page.capacity_box->value(), 3200);
        QVERIFY(page.send_button->isEnabled());
        page.send_button->click();
        QVERIFY(page.is_sending());
        QVERIFY(!page.send_button->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return !page.is_sending(); }, WAIT_MS));
        QVERIFY(!page.is_dirty());
        QVERIFY(!rig.service.snapshot().config_dirty);
        QVERIFY(!page.capacity_box->property("dirty").toBool());
        // Read back from the device by the verified write.
        QCOMPARE(rig.service.snapshot().config.battery_capacity_mah, 3200);
        QCOMPARE(rig.service.snapshot().config.charge_mode, mode_before);
        QVERIFY(page.send_button->toolTip().isEmpty());
    }

    void mismatch_is_named_and_edit_kept()
    {
        auto sim = SimServer::start_pty();
        sim->update_faults([](SimFaults &f) { f.skew_field = u"battery_capacity_mah"_s; });
        Rig rig(sim.get());
        QVERIFY(rig.wait_connected());
        QVERIFY(rig.wait_config());
        BatteryPage &page = *rig.page;
        page.mode_box->setCurrentIndex(2);
        page.capacity_box->setValue(4100);
        page.send_settings();
        QVERIFY(QTest::qWaitFor([&] { return !page.is_sending(); }, WAIT_MS));
        QVERIFY(page.is_dirty());
        QVERIFY2(page.send_button->toolTip().contains(u"battery_capacity_mah"_s),
                 qPrintable(page.send_button->toolTip()));
        QVERIFY(page.send_button->isEnabled());
        QCOMPARE(page.capacity_box->value(), 4100);
        QCOMPARE(page.mode_box->currentIndex(), 2);
    }

    void failed_read_keeps_the_edit()
    {
        auto sim = SimServer::start_pty();
        Rig rig(sim.get());
        QVERIFY(rig.wait_connected());
        QVERIFY(rig.wait_config());
        BatteryPage &page = *rig.page;
        page.capacity_box->setValue(2500);
        sim->update_faults([](SimFaults &f) { f.refuse_cmd = int(Cmd::GET_CONFIG); });
        page.read_button->click();
        QVERIFY(page.is_reading());
        QVERIFY(QTest::qWaitFor([&] { return !page.is_reading(); }, WAIT_MS));
        QVERIFY(page.is_dirty());
        QCOMPARE(page.capacity_box->value(), 2500);
        QVERIFY(!page.read_button->toolTip().isEmpty());
        // A successful read replaces the edit with the device's value.
        sim->update_faults([](SimFaults &f) { f.refuse_cmd = -1; });
        page.read_settings();
        QVERIFY(QTest::qWaitFor([&] { return !page.is_reading(); }, WAIT_MS));
        QVERIFY(!page.is_dirty());
        QVERIFY(!rig.service.has_unsent(BatteryPage::EDIT_SOURCE));
        QCOMPARE(page.capacity_box->value(), rig.service.snapshot().config.battery_capacity_mah);
    }

    void unknown_mode_and_version_one_board()
    {
        SimDeviceConfig cfg;
        cfg.proto_ver = 1;
        auto sim = SimServer::start_pty(cfg);
        sim->with_device([](SimulatedDevice &d) { d.set_config_value(u"charge_mode"_s, 5); });
        Rig rig(sim.get());
        QVERIFY(rig.wait_connected());
        QVERIFY(rig.wait_config());
        BatteryPage &page = *rig.page;
        QCOMPARE(page.mode_box->currentIndex(), -1);
        QVERIFY(page.mode_box->isEnabled());
        // A version-1 board has no capacity field: nothing to edit or send.
        QVERIFY(!page.capacity_box->isEnabled());
        QCOMPARE(page.capacity_box->text(), u"—"_s);
    }

    void leave_guard_asks_while_dirty()
    {
        auto sim = SimServer::start_pty();
        Rig rig(sim.get());
        QVERIFY(rig.wait_connected());
        QVERIFY(rig.wait_config());
        BatteryPage &page = *rig.page;
        QVERIFY(page.can_navigate_away());
        page.mode_box->setCurrentIndex(0);
        {
            DialogAnswerer answer(false);
            QVERIFY(!page.can_navigate_away());
            QCOMPARE(answer.seen.title, u"Kaydedilmemiş batarya ayarı"_s);
            QCOMPARE(answer.seen.severity, u"warn"_s);
        }
        DialogAnswerer answer(true);
        QVERIFY(page.can_navigate_away());
        // Disconnecting ends nothing but the waiting: the edit stays marked.
        // The board holds its answer back, so the write is still waiting
        // when the connection ends, however busy this machine is.
        sim->update_faults([](SimFaults &f) {
            f.late_ms = 10000;
            f.late_cmd = int(Cmd::SET_CONFIG);
        });
        page.send_settings();
        QVERIFY(page.is_sending());
        rig.service.disconnect();
        QVERIFY(QTest::qWaitFor([&] { return !rig.service.snapshot().connection.connected; }, WAIT_MS));
        page.refresh();
        QVERIFY(!page.is_sending());
        QVERIFY(page.is_dirty());
        QVERIFY(!page.send_button->isEnabled());
    }
};

QTEST_MAIN(TestBatteryPage)
#include "tst_battery_page.moc"
