/*
 * Widget tests for the battery page, run against a DeviceService that talks to a simulated board
 * over a pseudo-terminal, or to no board at all. Rig builds the page on a service with test
 * timing, wires the service's signals to BatteryPage::refresh as the main window does, and finds
 * the page's widgets once through BatteryParts. Its wait helpers refresh the page while polling
 * until a reading or configuration has arrived. Tests drive the simulator (charge, USB power,
 * injected faults) or the page's controls, then check the texts, widgets and edit state the page
 * shows. Event filters on the application count paint and layout events to show that refreshes
 * touch only what changed.
 */
#include "core/device_service.h"
#include "sim/sim_server.h"
#include "tests/support/dialog_answerer.h"
#include "tests/support/find_named.h"
#include "tests/support/service_timing.h"
#include "text/i18n.h"
#include "ui/pages/battery.h"
#include "ui/theme.h"
#include "ui/widgets/battery.h"
#include "ui/widgets/battery_chart.h"
#include "ui/widgets/components.h"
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

// Upper bound for every wait on the simulated board; a wait returns as soon as its condition
// holds.
constexpr int WAIT_MS = 15000;

// Test timing from the support helpers, set on each Rig's service before anything connects.
DeviceService::Timing quick_timing()
{
    return test::fast_timing(2.0, 0.1);
}

// The page's parts, found as a user's tools find them: the painted widgets
// by type, the chips, controls and charts by the names a screen reader
// reads, a reading by the label of its row. Found once, while the names are
// Turkish.
struct BatteryParts {
    // A lookup that matches nothing leaves its pointer null; complete() checks all of them at
    // once.
    static BatteryParts of(const BatteryPage &page)
    {
        BatteryParts p;
        p.gauge = page.findChild<BatteryGauge *>();
        p.ring = page.findChild<HealthRing *>();
        p.flow = page.findChild<EnergyFlow *>();
        p.level_chip = named<QLabel>(page, u"Batarya durumu"_s);
        p.health_chip = named<QLabel>(page, u"Batarya sağlığı"_s);
        p.mode_box = named<QComboBox>(page, u"Şarj modu"_s);
        p.capacity_box = named<QSpinBox>(page, u"Nominal kapasite"_s);
        p.read_button = named<QPushButton>(page, u"Cihazdan oku"_s);
        p.send_button = named<QPushButton>(page, u"Cihaza gönder"_s);
        p.voltage_chart = named<BatteryHistoryChart>(page, u"Voltaj · Son 60 sn"_s);
        p.current_chart = named<BatteryHistoryChart>(page, u"Akım ve Güç · Son 60 sn"_s);
        p.voltage = row_value(page, u"Voltaj"_s);
        p.current = row_value(page, u"Akım"_s);
        p.power = row_value(page, u"Güç"_s);
        p.remaining = row_value(page, u"Kalan kapasite"_s);
        p.full = row_value(page, u"Tam kapasite"_s);
        p.average = row_value(page, u"Ortalama akım"_s);
        return p;
    }
    template <class T> static T *named(const BatteryPage &page, const QString &name)
    {
        return tolvane::testing::find_named<T>(&page, name);
    }
    // The value of the detail row with this label.
    static QLabel *row_value(const BatteryPage &page, const QString &label)
    {
        // The first row whose caption label has exactly this text wins, and its value label is
        // returned; no matching row gives null.
        for (BatteryInfoRow *row : page.findChildren<BatteryInfoRow *>()) {
            const auto *caption = row->findChild<QLabel *>(u"batteryRowLabel"_s);
            if (caption && caption->text() == label)
                return row->findChild<QLabel *>(u"batteryRowValue"_s);
        }
        return nullptr;
    }
    bool complete() const
    {
        return gauge && ring && flow && level_chip && health_chip && mode_box && capacity_box &&
               read_button && send_button && voltage_chart && current_chart && voltage && current && power &&
               remaining && full && average;
    }

    BatteryGauge *gauge = nullptr;
    HealthRing *ring = nullptr;
    EnergyFlow *flow = nullptr;
    QLabel *level_chip = nullptr;
    QLabel *health_chip = nullptr;
    QComboBox *mode_box = nullptr;
    QSpinBox *capacity_box = nullptr;
    QPushButton *read_button = nullptr;
    QPushButton *send_button = nullptr;
    BatteryHistoryChart *voltage_chart = nullptr;
    BatteryHistoryChart *current_chart = nullptr;
    // The readings of the detail rows.
    QLabel *voltage = nullptr;
    QLabel *current = nullptr;
    QLabel *power = nullptr;
    QLabel *remaining = nullptr;
    QLabel *full = nullptr;
    QLabel *average = nullptr;
};

// A battery page on a service, refreshed on every state update as the main
// window does.
struct Rig {
    // Without a simulator nothing connects, which the disconnected tests rely on. The serial
    // connection is opened last, after the signals are wired, so every update from it reaches the
    // page.
    explicit Rig(SimServer *sim = nullptr)
    {
        service.set_timing(quick_timing());
        page = std::make_unique<BatteryPage>(PageContext{.service = &service, .language_manager = &language});
        // connectionChanged is wired as well, so a change of connection refreshes the page on its
        // own.
        QObject::connect(&service, &DeviceService::stateUpdated, page.get(), &BatteryPage::refresh);
        QObject::connect(&service, &DeviceService::connectionChanged, page.get(), &BatteryPage::refresh);
        page->attach_palette(LIGHT);
        page->resize(1100, 760);
        page->show();
        parts = BatteryParts::of(*page);
        if (sim)
            service.connect_serial(sim->port_path());
    }
    // The connection ends while the page still exists, and the page is then destroyed explicitly,
    // before the service and language manager it was given.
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
                // has_data proves the page's own view holds the reading, not just the service.
                return fresh && page->view().has_data;
            },
            WAIT_MS);
    }

    // Waits until the configuration has been read on this connection.
    bool wait_config()
    {
        // Refreshes on each poll so the page takes the configuration as soon as the section is
        // fresh.
        return QTest::qWaitFor(
            [&] {
                page->refresh();
                return service.snapshot().is_fresh(Section::Config);
            },
            WAIT_MS);
    }

    // Members are destroyed in reverse order, so the language manager and service outlive the page
    // that points to them.
    LanguageManager language;
    DeviceService service;
    std::unique_ptr<BatteryPage> page;
    // Pointers into the page's children, valid only while page lives.
    BatteryParts parts;
};

} // namespace

// Each slot builds its own Rig or page and, where it needs a board, its own simulator, so no state
// carries over between slots.
class TestBatteryPage : public QObject {
    Q_OBJECT
private slots:
    void disconnected_page_shows_dashes()
    {
        Rig rig;
        QVERIFY(rig.parts.complete());
        rig.page->refresh();
        QCOMPARE(rig.parts.gauge->target(), std::nullopt);
        QCOMPARE(rig.parts.ring->center_text(), u"—"_s);
        QCOMPARE(rig.parts.level_chip->text(), u"Cihaz Bağlı Değil"_s);
        for (QLabel *value : {rig.parts.voltage, rig.parts.current, rig.parts.power, rig.parts.average})
            QCOMPARE(value->text(), u"—"_s);
        // -1 means no mode is selected, not the first mode.
        QCOMPARE(rig.parts.mode_box->currentIndex(), -1);
        QCOMPARE(rig.parts.capacity_box->text(), u"—"_s);
        for (QWidget *w : std::initializer_list<QWidget *>{rig.parts.mode_box, rig.parts.capacity_box,
                                                           rig.parts.read_button, rig.parts.send_button})
            QVERIFY(!w->isEnabled());
        QCOMPARE(rig.parts.voltage_chart->empty_text(), u"Bağlantı yok"_s);
        QCOMPARE(rig.parts.flow->flow_text(), u"USB · Sistem · Batarya"_s);
    }

    // A refresh that brings nothing new (the window refreshes twice a second
    // besides every state update) repaints nothing.
    void unchanged_refresh_repaints_nothing()
    {
        Rig rig;
        rig.page->refresh();
        // Waits for the first expose and lets pending paints finish before counting, so only
        // paints caused by the refreshes below are seen.
        QVERIFY(QTest::qWaitForWindowExposed(rig.page.get()));
        QTest::qWait(100);
        // Records class#objectName of every widget painted; returning false lets each event
        // through.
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
        // Installed on the application, the filter sees the events of every widget.
        qApp->installEventFilter(&paints);
        for (int i = 0; i < 4; ++i) {
            rig.page->refresh();
            QTest::qWait(30);
        }
        qApp->removeEventFilter(&paints);
        // On failure the message lists what was painted.
        QVERIFY2(paints.painted.isEmpty(), qPrintable(paints.painted.join(u", "_s)));
    }

    // Readings change several times a second: each one repaints its values
    // and the charts, nothing behind them, and none asks the page's layouts
    // for room again. The application's style sheet is on, as it decides
    // what is painted behind a widget.
    void new_readings_touch_only_their_values()
    {
        // No service: a default PageContext, with readings fed straight in through refresh_from
        // and time set by set_clock, so the test controls both.
        BatteryPage page(PageContext{});
        page.attach_palette(LIGHT);
        page.setStyleSheet(build_qss(LIGHT));
        page.resize(1100, 760);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        int i = 0;
        // The clock captures i by reference and returns the same n*0.25 that each reading uses as
        // its power read time, so every reading is judged 0 s old and stays live.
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
            // Voltage cycles over seven values 3 mV apart and current over five values 7 mA apart.
            // The texts change from one reading to the next but keep the same number of digits, so
            // no value should need more room.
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
            // Delivers posted events, layout requests among them, before the next reading, so each
            // round settles.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }

        struct LayoutCounter : QObject {
            QStringList asked;
            QStringList painted; // widgets other than the values and the charts
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                const QString name =
                    QString::fromLatin1(watched->metaObject()->className()) + u'#' + watched->objectName();
                if (event->type() == QEvent::LayoutRequest)
                    asked << name;
                // Paints of value labels and charts are expected; any other painted widget is
                // recorded.
                if (event->type() == QEvent::Paint && !qobject_cast<LiveValueLabel *>(watched) &&
                    !qobject_cast<BatteryHistoryChart *>(watched))
                    painted << name;
                return false;
            }
        } layouts;
        // Looked up by its Turkish row label, as the page was built.
        QLabel *voltage = BatteryParts::of(page).voltage;
        QVERIFY(voltage);
        // The gauge's first fill animates; the charge stays the same after.
        QTRY_VERIFY(!BatteryParts::of(page).gauge->animating());
        // Lets the last animation paint through before counting starts.
        QCoreApplication::processEvents();
        qApp->installEventFilter(&layouts);
        QStringList voltages;
        for (; i < 70; ++i) {
            page.refresh_from(reading(i));
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            // Collected to show the value really changed during the counted round.
            voltages << voltage->text();
        }
        qApp->removeEventFilter(&layouts);
        voltages.removeDuplicates();
        QVERIFY2(voltages.size() > 3, qPrintable(voltages.join(u", "_s)));
        QVERIFY2(layouts.asked.isEmpty(), qPrintable(layouts.asked.join(u", "_s)));
        layouts.painted.removeDuplicates();
        QVERIFY2(layouts.painted.isEmpty(), qPrintable(layouts.painted.join(u", "_s)));
    }

    void readings_of_a_charging_board()
    {
        // A board at 64 % on USB power.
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
        QCOMPARE(rig.parts.gauge->target(), std::optional<double>(64));
        QVERIFY(rig.parts.gauge->charging());
        QCOMPARE(rig.parts.level_chip->text(), u"Şarj Oluyor"_s);
        // The center text for the health the simulator reports, 96, with the percent sign first.
        QCOMPARE(rig.parts.ring->center_text(), u"%96"_s);
        QCOMPARE(rig.parts.health_chip->text(), u"İyi"_s);
        QVERIFY2(rig.parts.voltage->text().endsWith(u" V"_s), qPrintable(rig.parts.voltage->text()));
        QVERIFY(rig.parts.current->text().startsWith(u'+'));
        // Compared with the service's configuration rather than fixed values, so the test holds
        // whatever defaults the simulator uses.
        QCOMPARE(rig.parts.mode_box->currentText(), charge_mode_name(s.config.charge_mode));
        QCOMPARE(rig.parts.capacity_box->value(), s.config.battery_capacity_mah);
        QCOMPARE(rig.parts.flow->flow_text(), u"USB → Sistem → Batarya"_s);

        // The charts fill as readings arrive, one sample per reading.
        QVERIFY(QTest::qWaitFor(
            [&] {
                page.refresh();
                return rig.parts.voltage_chart->samples().size() >= 5;
            },
            WAIT_MS));
        // Both charts are fed the same history samples.
        QCOMPARE(rig.parts.current_chart->samples(), rig.parts.voltage_chart->samples());
        QVERIFY(page.history().size() >= 5);
        QVERIFY(rig.parts.average->text().startsWith(u'+'));
        // Two refreshes add at most one sample, as the history keeps one per reading and a new
        // reading may arrive in between.
        const qsizetype before = page.history().size();
        page.refresh();
        page.refresh();
        QVERIFY(page.history().size() <= before + 1);
    }

    // At 25 % the status is low battery either way; after unplugging, the flow and the sign of the
    // current must still show the drain.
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
        QCOMPARE(rig.parts.level_chip->text(), u"Düşük Batarya"_s);
        // The chip carries its severity in the dynamic "severity" property.
        QCOMPARE(rig.parts.level_chip->property("severity").toString(), u"warn"_s);
        QCOMPARE(rig.parts.flow->flow_text(), u"USB · Sistem ← Batarya"_s);
        QVERIFY(rig.parts.current->text().startsWith(u'-'));
    }

    void refused_power_reading_shows_dashes()
    {
        auto sim = SimServer::start_pty();
        // Every GET_POWER is refused, so the connection stays up and other sections are read, but
        // no power reading ever arrives.
        sim->update_faults([](SimFaults &f) { f.refuse_cmd = int(Cmd::GET_POWER); });
        Rig rig(sim.get());
        QVERIFY(rig.wait_connected());
        // Polls go on (sensors are read) while every power reading is refused.
        QVERIFY(QTest::qWaitFor([&] { return rig.service.snapshot().sensors.last_update > 0; }, WAIT_MS));
        // A second sensor update shows at least one more full poll has passed, so the refused
        // power reads have had their chance.
        const double sensors_at = rig.service.snapshot().sensors.last_update;
        QVERIFY(QTest::qWaitFor([&] { return rig.service.snapshot().sensors.last_update > sensors_at; },
                                WAIT_MS));
        rig.page->refresh();
        BatteryPage &page = *rig.page;
        // Connected without a power reading: the status says data is being read rather than not
        // connected, and the chart shows its collecting text instead of the no-connection one.
        QCOMPARE(rig.parts.level_chip->text(), u"Batarya Verileri Okunuyor"_s);
        QCOMPARE(rig.parts.gauge->target(), std::nullopt);
        QCOMPARE(rig.parts.ring->center_text(), u"—"_s);
        for (QLabel *value : {rig.parts.voltage, rig.parts.current, rig.parts.power, rig.parts.remaining,
                              rig.parts.full, rig.parts.average})
            QCOMPARE(value->text(), u"—"_s);
        QCOMPARE(rig.parts.voltage_chart->empty_text(), u"Veri toplanıyor"_s);
        // No sample is kept without a reading.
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
        // The clock is set four seconds after the power section's read time, so the same reading
        // is judged four seconds old without waiting.
        page.set_clock(
            [service] { return service->snapshot().section_read_at[size_t(Section::Power)] + 4.0; });
        page.refresh();
        QCOMPARE(rig.parts.level_chip->text(), u"Güncel Değil"_s);
        QCOMPARE(rig.parts.level_chip->property("severity").toString(), u"warn"_s);
        QVERIFY(rig.parts.gauge->target().has_value());
        QVERIFY(rig.parts.voltage->text() != u"—"_s);

        // After disconnecting, every value clears and the charts empty, while the page's history
        // is kept.
        rig.service.disconnect();
        QVERIFY(QTest::qWaitFor([&] { return !rig.service.snapshot().connection.connected; }, WAIT_MS));
        page.refresh();
        QCOMPARE(rig.parts.level_chip->text(), u"Cihaz Bağlı Değil"_s);
        QCOMPARE(rig.parts.gauge->target(), std::nullopt);
        QCOMPARE(rig.parts.voltage->text(), u"—"_s);
        QCOMPARE(rig.parts.voltage_chart->empty_text(), u"Bağlantı yok"_s);
        QVERIFY(rig.parts.voltage_chart->samples().isEmpty());
        // The history outlives the connection.
        QVERIFY(!page.history().isEmpty());
    }

    // 699 px tall is compact and 700 px is not; the fixed sizes of the gauge, ring, flow and
    // charts switch with it.
    void density_switches_at_700_px()
    {
        Rig rig;
        rig.page->resize(1100, 699);
        QVERIFY(rig.page->is_compact());
        QCOMPARE(rig.parts.gauge->height(), 88);
        QCOMPARE(rig.parts.ring->width(), 86);
        QCOMPARE(rig.parts.flow->height(), 48);
        QCOMPARE(rig.parts.voltage_chart->minimumHeight(), 96);
        rig.page->resize(1100, 700);
        QVERIFY(!rig.page->is_compact());
        QCOMPARE(rig.parts.gauge->height(), 112);
        QCOMPARE(rig.parts.ring->width(), 108);
        QCOMPARE(rig.parts.voltage_chart->minimumHeight(), 150);
    }

    void painted_texts_follow_language()
    {
        Rig rig;
        rig.page->refresh();
        // The painted flow labels and chart text are checked straight after set_language, with no
        // retranslate(); the chip is checked after retranslate().
        rig.language.set_language(u"en"_s);
        QCOMPARE(rig.parts.flow->labels(), (QStringList{u"USB"_s, u"System"_s, u"Battery"_s}));
        QCOMPARE(rig.parts.voltage_chart->empty_text(), u"No connection"_s);
        rig.page->retranslate();
        QCOMPARE(rig.parts.level_chip->text(), u"Device not connected"_s);
        rig.language.set_language(u"tr"_s);
        rig.page->retranslate();
        QCOMPARE(rig.parts.flow->labels(), EnergyFlow::SOURCE_LABELS);
        QCOMPARE(rig.parts.level_chip->text(), u"Cihaz Bağlı Değil"_s);
    }

    // Editing the capacity marks the page, the service under EDIT_SOURCE, the state and the spin
    // box as dirty. A configuration read in between keeps the edit. Sending disables the button
    // until the write is done, then clears every mark. The board then holds 3200 with its charge
    // mode unchanged.
    void capacity_write_is_verified()
    {
        auto sim = SimServer::start_pty();
        Rig rig(sim.get());
        QVERIFY(rig.wait_connected());
        QVERIFY(rig.wait_config());
        BatteryPage &page = *rig.page;
        const int mode_before = rig.service.snapshot().config.charge_mode;
        QVERIFY(rig.parts.capacity_box->isEnabled());
        // Send stays disabled while there is no edit.
        QVERIFY(!rig.parts.send_button->isEnabled());
        rig.parts.capacity_box->setValue(3200);
        QVERIFY(page.is_dirty());
        QVERIFY(rig.service.has_unsent(BatteryPage::EDIT_SOURCE));
        QVERIFY(rig.service.snapshot().config_dirty);
        QVERIFY(rig.parts.capacity_box->property("dirty").toBool());
        // A configuration read in between does not take the edit away.
        rig.service.request_read_config();
        // No pending job left means the read has finished.
        QVERIFY(QTest::qWaitFor([&] { return rig.service.pending_jobs() == 0; }, WAIT_MS));
        page.refresh();
        QCOMPARE(rig.parts.capacity_box->value(), 3200);
        QVERIFY(rig.parts.send_button->isEnabled());
        rig.parts.send_button->click();
        // is_sending is already true right after the click, before any reply.
        QVERIFY(page.is_sending());
        QVERIFY(!rig.parts.send_button->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return !page.is_sending(); }, WAIT_MS));
        QVERIFY(!page.is_dirty());
        QVERIFY(!rig.service.snapshot().config_dirty);
        QVERIFY(!rig.parts.capacity_box->property("dirty").toBool());
        // Read back from the device by the verified write.
        QCOMPARE(rig.service.snapshot().config.battery_capacity_mah, 3200);
        QCOMPARE(rig.service.snapshot().config.charge_mode, mode_before);
        // An empty tooltip means no error is shown.
        QVERIFY(rig.parts.send_button->toolTip().isEmpty());
    }

    void mismatch_is_named_and_edit_kept()
    {
        auto sim = SimServer::start_pty();
        // The simulator answers a battery_capacity_mah that differs from the one written, so
        // verification fails. The send button's tooltip names the field, both edits stay in their
        // controls and send stays enabled for another try.
        sim->update_faults([](SimFaults &f) { f.skew_field = u"battery_capacity_mah"_s; });
        Rig rig(sim.get());
        QVERIFY(rig.wait_connected());
        QVERIFY(rig.wait_config());
        BatteryPage &page = *rig.page;
        rig.parts.mode_box->setCurrentIndex(2);
        rig.parts.capacity_box->setValue(4100);
        page.send_settings();
        QVERIFY(QTest::qWaitFor([&] { return !page.is_sending(); }, WAIT_MS));
        QVERIFY(page.is_dirty());
        QVERIFY2(rig.parts.send_button->toolTip().contains(u"battery_capacity_mah"_s),
                 qPrintable(rig.parts.send_button->toolTip()));
        QVERIFY(rig.parts.send_button->isEnabled());
        QCOMPARE(rig.parts.capacity_box->value(), 4100);
        QCOMPARE(rig.parts.mode_box->currentIndex(), 2);
    }

    void failed_read_keeps_the_edit()
    {
        auto sim = SimServer::start_pty();
        Rig rig(sim.get());
        QVERIFY(rig.wait_connected());
        QVERIFY(rig.wait_config());
        BatteryPage &page = *rig.page;
        rig.parts.capacity_box->setValue(2500);
        // The refusal is set after the edit, so only the read is refused.
        sim->update_faults([](SimFaults &f) { f.refuse_cmd = int(Cmd::GET_CONFIG); });
        rig.parts.read_button->click();
        QVERIFY(page.is_reading());
        QVERIFY(QTest::qWaitFor([&] { return !page.is_reading(); }, WAIT_MS));
        QVERIFY(page.is_dirty());
        QCOMPARE(rig.parts.capacity_box->value(), 2500);
        // The failed read is reported in the read button's tooltip.
        QVERIFY(!rig.parts.read_button->toolTip().isEmpty());
        // A successful read replaces the edit with the device's value.
        sim->update_faults([](SimFaults &f) { f.refuse_cmd = -1; });
        page.read_settings();
        QVERIFY(QTest::qWaitFor([&] { return !page.is_reading(); }, WAIT_MS));
        QVERIFY(!page.is_dirty());
        QVERIFY(!rig.service.has_unsent(BatteryPage::EDIT_SOURCE));
        QCOMPARE(rig.parts.capacity_box->value(), rig.service.snapshot().config.battery_capacity_mah);
    }

    void unknown_mode_and_version_one_board()
    {
        // A version-1 board with charge mode 5: the mode box selects nothing (-1) yet stays
        // enabled.
        SimDeviceConfig cfg;
        cfg.proto_ver = 1;
        auto sim = SimServer::start_pty(cfg);
        sim->with_device([](SimulatedDevice &d) { d.set_config_value(u"charge_mode"_s, 5); });
        Rig rig(sim.get());
        QVERIFY(rig.wait_connected());
        QVERIFY(rig.wait_config());
        QCOMPARE(rig.parts.mode_box->currentIndex(), -1);
        QVERIFY(rig.parts.mode_box->isEnabled());
        // A version-1 board has no capacity field: nothing to edit or send.
        QVERIFY(!rig.parts.capacity_box->isEnabled());
        QCOMPARE(rig.parts.capacity_box->text(), u"—"_s);
    }

    void leave_guard_asks_while_dirty()
    {
        auto sim = SimServer::start_pty();
        Rig rig(sim.get());
        QVERIFY(rig.wait_connected());
        QVERIFY(rig.wait_config());
        BatteryPage &page = *rig.page;
        QVERIFY(page.can_navigate_away());
        rig.parts.mode_box->setCurrentIndex(0);
        {
            // DialogAnswerer answers the next dialog with false and records what it showed;
            // leaving is refused while the mode edit is unsaved.
            DialogAnswerer answer(false);
            QVERIFY(!page.can_navigate_away());
            QCOMPARE(answer.seen.title, u"Kaydedilmemiş batarya ayarı"_s);
            QCOMPARE(answer.seen.severity, u"warn"_s);
        }
        // Answered with true, leaving is allowed even with the edit unsaved.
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
        // Once disconnected the page is no longer sending, the edit is still dirty, and send stays
        // disabled without a connection.
        page.refresh();
        QVERIFY(!page.is_sending());
        QVERIFY(page.is_dirty());
        QVERIFY(!rig.parts.send_button->isEnabled());
    }
};

// A full QApplication is created, as the page needs widgets.
QTEST_MAIN(TestBatteryPage)
#include "tst_battery_page.moc"
