/*
 * Tests the battery model. evaluate_battery turns a PowerReading, or a DeviceState plus a clock,
 * and a BatteryHistory into a BatteryViewState of texts, severities and flags; BatteryHistory
 * collects samples from readings. The helpers live and at build readings stamped against the fixed
 * NOW, so each case overrides only the fields it examines. Data-driven slots pair a *_data table
 * with the slot of the same name, which QTest runs once per row, and QTEST compares a value with
 * the expected column of that name. The suite only calls functions and makes no widget.
 */
#include "battery/battery_model.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace tolvane;

namespace {

// Reference time for every stamp built below; table ages are seconds before it.
constexpr double NOW = 1'700'000'000.0;

// A connected device with a fresh, healthy reading.
PowerReading live(int soc = 80, int voltage_mv = 3900, int current_ma = 120)
{
    // Fixed health (96), capacities (4000 of 5000 mAh) and charge mode 1, with last_update and
    // live.age_s agreeing on 0.2 s, so tests change only charge, voltage and current through the
    // arguments.
    PowerReading r;
    r.connected = true;
    r.battery.soc_percent = soc;
    r.battery.soh_percent = 96;
    r.battery.voltage_mv = voltage_mv;
    r.battery.current_ma = current_ma;
    r.battery.remaining_mah = 4000;
    r.battery.full_mah = 5000;
    r.battery.charge_mode = 1;
    r.battery.last_update = NOW - 0.2;
    r.live = {NotLive::None, 0.2};
    return r;
}

// The same live reading at an arbitrary stamp. The history tests need distinct stamps, because the
// history keeps one sample per distinct last_update. live.age_s stays 0.2 whatever the stamp.
PowerReading at(double stamp, int voltage_mv = 3900, int current_ma = 100)
{
    PowerReading r = live(80, voltage_mv, current_ma);
    r.battery.last_update = stamp;
    return r;
}

} // namespace

// Each slot builds its own readings and history, so no slot depends on another having run.
class TestBatteryModel : public QObject {
    Q_OBJECT
private slots:
    // The rows sit on the thresholds: 3.35 V warns and 3.36 V does not, 3.19 V is critical even at
    // 95 %, 15 % is critical and 16–30 % low, 1.0 s old is live and 3.5 s stale, and -20 mA is
    // standby while -21 mA discharges.
    void evaluation_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<double>("age"); // < 0: never read
        QTest::addColumn<int>("soc");
        QTest::addColumn<int>("voltage_mv");
        QTest::addColumn<int>("current_ma");
        QTest::addColumn<bool>("usb");
        QTest::addColumn<bool>("charging");
        QTest::addColumn<bool>("low_flag");
        QTest::addColumn<QString>("data_state");
        QTest::addColumn<QString>("severity");
        QTest::addColumn<QString>("status");

        // clang-format off
        QTest::newRow("disconnected, old reading kept")
            << false << 1.0 << 80 << 3900 << 100 << true << true << false
            << u"Cihaz Bağlı Değil"_s << u"neutral"_s << u"Cihaz Bağlı Değil"_s;
        // A negative age makes evaluation() set last_update to 0, which stands for never read; the
        // status shows a dash.
        QTest::newRow("connected, nothing read yet")
            << true << -1.0 << 80 << 3900 << 100 << false << false << false
            << u"Batarya Verileri Okunuyor"_s << u"neutral"_s << u"—"_s;
        QTest::newRow("live, charging on USB")
            << true << 0.2 << 80 << 3900 << 350 << true << true << false
            << u"Canlı"_s << u"ok"_s << u"Şarj Oluyor"_s;
        QTest::newRow("3.30 V at 80 % warns")
            << true << 0.2 << 80 << 3300 << -100 << false << false << false
            << u"Canlı"_s << u"warn"_s << u"Boşalıyor"_s;
        QTest::newRow("3.35 V is still a warning")
            << true << 0.2 << 80 << 3350 << -100 << false << false << false
            << u"Canlı"_s << u"warn"_s << u"Boşalıyor"_s;
        QTest::newRow("3.36 V is fine")
            << true << 0.2 << 80 << 3360 << -100 << false << false << false
            << u"Canlı"_s << u"ok"_s << u"Boşalıyor"_s;
        QTest::newRow("3.19 V is critical at any charge")
            << true << 0.2 << 95 << 3190 << 0 << false << false << false
            << u"Canlı"_s << u"crit"_s << u"Beklemede"_s;
        // A charge outside 0–100 overrides the other verdicts: the data state names the invalid
        // charge, severity is critical and the status cannot be judged.
        QTest::newRow("charge 101 is invalid")
            << true << 0.2 << 101 << 3900 << 0 << false << false << false
            << u"Geçersiz SOC Verisi"_s << u"crit"_s << u"Değerlendirilemiyor"_s;
        // 3.30 V alone would only warn, so this row shows the invalid-charge verdict is not
        // lowered by the voltage.
        QTest::newRow("invalid charge stays critical at a low voltage")
            << true << 0.2 << -1 << 3300 << 0 << false << false << false
            << u"Geçersiz SOC Verisi"_s << u"crit"_s << u"Değerlendirilemiyor"_s;
        // At 60 % and 3.9 V a live reading would be ok (the next row), so the warn here comes from
        // staleness alone.
        QTest::newRow("stale reading still evaluated")
            << true << 3.5 << 60 << 3900 << -100 << false << false << false
            << u"Güncel Değil"_s << u"warn"_s << u"Boşalıyor"_s;
        QTest::newRow("1.0 s old is still live")
            << true << 1.0 << 60 << 3900 << -100 << false << false << false
            << u"Canlı"_s << u"ok"_s << u"Boşalıyor"_s;
        // Staleness does not cap severity: a 3.1 V reading is still critical.
        QTest::newRow("stale and brown-out: critical")
            << true << 10.0 << 60 << 3100 << -100 << false << false << false
            << u"Güncel Değil"_s << u"crit"_s << u"Boşalıyor"_s;
        QTest::newRow("15 % is critical")
            << true << 0.2 << 15 << 3700 << -300 << false << false << false
            << u"Canlı"_s << u"crit"_s << u"Kritik Batarya"_s;
        QTest::newRow("16 % is low")
            << true << 0.2 << 16 << 3700 << -300 << false << false << false
            << u"Canlı"_s << u"warn"_s << u"Düşük Batarya"_s;
        QTest::newRow("30 % is low")
            << true << 0.2 << 30 << 3800 << -300 << false << false << false
            << u"Canlı"_s << u"warn"_s << u"Düşük Batarya"_s;
        // The device's own low flag gives the low-battery status at 50 %, well above the 30 %
        // band.
        QTest::newRow("device's low flag at 50 %")
            << true << 0.2 << 50 << 3800 << -300 << false << false << true
            << u"Canlı"_s << u"warn"_s << u"Düşük Batarya"_s;
        QTest::newRow("31 % on battery")
            << true << 0.2 << 31 << 3800 << -300 << false << false << false
            << u"Canlı"_s << u"ok"_s << u"Boşalıyor"_s;
        // At 100 % a 30 mA drain still counts as full while 60 mA counts as discharging.
        QTest::newRow("full, small drain")
            << true << 0.2 << 100 << 4150 << -30 << false << false << false
            << u"Canlı"_s << u"ok"_s << u"Tam Dolu"_s;
        QTest::newRow("full, draining")
            << true << 0.2 << 100 << 4150 << -60 << false << false << false
            << u"Canlı"_s << u"ok"_s << u"Boşalıyor"_s;
        QTest::newRow("-20 mA is standby")
            << true << 0.2 << 70 << 3900 << -20 << false << false << false
            << u"Canlı"_s << u"ok"_s << u"Beklemede"_s;
        QTest::newRow("-21 mA is discharging")
            << true << 0.2 << 70 << 3900 << -21 << false << false << false
            << u"Canlı"_s << u"ok"_s << u"Boşalıyor"_s;
        // A voltage of 0 means no voltage, so no brown-out verdict is drawn from it and severity
        // stays ok.
        QTest::newRow("no voltage: no brown-out verdict")
            << true << 0.2 << 70 << 0 << 0 << true << false << false
            << u"Canlı"_s << u"ok"_s << u"Beklemede"_s;
        // clang-format on
    }

    // live.age_s and live.reason are set to match the row rather than keeping live()'s defaults,
    // so the reading's stamp and its live verdict agree.
    void evaluation()
    {
        QFETCH(bool, connected);
        QFETCH(double, age);
        QFETCH(int, soc);
        QFETCH(int, voltage_mv);
        QFETCH(int, current_ma);
        QFETCH(bool, usb);
        QFETCH(bool, charging);
        QFETCH(bool, low_flag);

        PowerReading r = live(soc, voltage_mv, current_ma);
        r.connected = connected;
        // 0.0 stands for never read; otherwise the stamp is age seconds before NOW.
        r.battery.last_update = age < 0 ? 0.0 : NOW - age;
        r.live.age_s = age < 0 ? std::nullopt : std::optional<double>(age);
        // Disconnected takes precedence over never read, and never read over late; only an age
        // above LIVE_MAX_AGE_S is late.
        r.live.reason = !connected             ? NotLive::Disconnected
                        : age < 0              ? NotLive::NotRead
                        : age > LIVE_MAX_AGE_S ? NotLive::Late
                                               : NotLive::None;
        r.battery.usb_present = usb;
        r.battery.charging = charging;
        r.battery.low_battery = low_flag;
        // With an empty history only the reading decides the result.
        const BatteryViewState v = evaluate_battery(r, BatteryHistory{});

        QTEST(v.data_state, "data_state");
        QTEST(v.severity, "severity");
        QTEST(v.status, "status");
        // A stale view must carry a reason text, and a view that is not stale must not.
        QCOMPARE(v.stale_reason.isEmpty(), !v.stale);
    }

    // Both ways of having no reading: disconnected with an old reading kept, and connected with
    // last_update 0.
    void no_data_shows_dashes_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::newRow("disconnected") << false;
        QTest::newRow("connected, no reading") << true;
    }

    void no_data_shows_dashes()
    {
        QFETCH(bool, connected);
        PowerReading r = live();
        r.connected = connected;
        if (connected)
            r.battery.last_update = 0.0;
        BatteryHistory h;
        // Six earlier samples, NOW-9 to NOW-4, prove that history alone yields no texts or average
        // when the current reading has no data.
        for (int i = 1; i <= 6; ++i)
            h.append_state(at(NOW - 10 + i));
        const BatteryViewState v = evaluate_battery(r, h);
        QVERIFY(!v.has_data);
        QVERIFY(!v.soc_value && !v.soh_value);
        const QString dash = u"—"_s;
        // Every text field falls back to the em dash, never to a zero or an empty string.
        for (const QString &text : {v.voltage_text, v.current_text, v.power_text, v.remaining_text,
                                    v.full_text, v.average_current_text, v.input_source, v.charger_state,
                                    v.power_system, v.charge_mode, v.energy_flow, v.health_label})
            QCOMPARE(text, dash);
        QVERIFY(!v.charging && !v.discharging && !v.usb_present);
    }

    void texts_of_a_reading()
    {
        // Drawing 85 mA with health 80, which falls in the 75–89 band of health_label_data.
        PowerReading r = live(76, 3912, -85);
        r.battery.soh_percent = 80;
        BatteryViewState v = evaluate_battery(r, BatteryHistory{});
        QCOMPARE(v.soc_value, std::optional<int>(76));
        QCOMPARE(v.voltage_text, u"3.912 V"_s);
        QCOMPARE(v.current_text, u"-85 mA"_s);
        QCOMPARE(v.power_text, u"0.33 W"_s); // magnitude of -0.3325 W
        QCOMPARE(v.remaining_text, u"4000 mAh"_s);
        QCOMPARE(v.full_text, u"5000 mAh"_s);
        QCOMPARE(v.health_label, u"Kabul Edilebilir"_s);
        QCOMPARE(v.energy_flow, u"Batarya → Sistem"_s);
        QCOMPARE(v.input_source, u"Harici Güç Yok"_s);
        QCOMPARE(v.charger_state, u"Harici Güç Yok"_s);
        QCOMPARE(v.power_system, u"Bataryadan besleniyor"_s);
        // charge_mode 1, set by live(), is shown under its mode name.
        QCOMPARE(v.charge_mode, u"USB500"_s);
        QVERIFY(v.discharging && !v.charging);

        // A full capacity of 0 blanks both capacity texts, not just the full one. An unknown mode
        // 5 gets the unsupported text, and a health of 120 is dropped rather than clamped.
        r.battery.full_mah = 0;
        r.battery.charge_mode = 5;
        r.battery.soh_percent = 120;
        v = evaluate_battery(r, BatteryHistory{});
        QCOMPARE(v.remaining_text, u"—"_s);
        QCOMPARE(v.full_text, u"—"_s);
        QCOMPARE(v.charge_mode, u"Desteklenmiyor"_s);
        QVERIFY(!v.soh_value);
        QCOMPARE(v.health_label, u"—"_s);
    }

    // With USB, no charging flag and 100 % the charger reads complete; below 100 % it reads idle.
    // Without USB, a 10 mA drain, inside the standby band, gives the flow its own undecided text.
    void charge_path_data()
    {
        QTest::addColumn<bool>("usb");
        QTest::addColumn<bool>("charging");
        QTest::addColumn<int>("soc");
        QTest::addColumn<int>("current_ma");
        QTest::addColumn<QString>("flow");
        QTest::addColumn<QString>("charger");
        QTest::addColumn<QString>("system");
        QTest::newRow("usb, charging") << true << true << 60 << 400 << u"USB → Sistem + Batarya"_s
                                       << u"Şarj Oluyor"_s << u"USB\u2019den besleniyor"_s;
        QTest::newRow("usb, full") << true << false << 100 << 0 << u"USB → Sistem"_s << u"Şarj Tamamlandı"_s
                                   << u"USB\u2019den besleniyor"_s;
        QTest::newRow("usb, idle") << true << false << 60 << 0 << u"USB → Sistem"_s << u"Beklemede"_s
                                   << u"USB\u2019den besleniyor"_s;
        QTest::newRow("battery at rest") << false << false << 60 << -10 << u"Belirsiz"_s
                                         << u"Harici Güç Yok"_s << u"Bataryadan besleniyor"_s;
    }

    void charge_path()
    {
        QFETCH(bool, usb);
        QFETCH(bool, charging);
        QFETCH(int, soc);
        QFETCH(int, current_ma);
        PowerReading r = live(soc, 4000, current_ma);
        r.battery.usb_present = usb;
        r.battery.charging = charging;
        const BatteryViewState v = evaluate_battery(r, BatteryHistory{});
        QTEST(v.energy_flow, "flow");
        QTEST(v.charger_state, "charger");
        QTEST(v.power_system, "system");
        // The input source depends only on the USB flag.
        QCOMPARE(v.input_source, usb ? u"USB"_s : u"Harici Güç Yok"_s);
    }

    // Band edges 90, 75 and 60, each with its severity; a negative health gives a dash and neutral
    // severity.
    void health_label_data()
    {
        QTest::addColumn<int>("soh");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("severity");
        QTest::newRow("90") << 90 << u"İyi"_s << u"ok"_s;
        QTest::newRow("89") << 89 << u"Kabul Edilebilir"_s << u"ok"_s;
        QTest::newRow("75") << 75 << u"Kabul Edilebilir"_s << u"ok"_s;
        QTest::newRow("74") << 74 << u"Zayıflıyor"_s << u"warn"_s;
        QTest::newRow("60") << 60 << u"Zayıflıyor"_s << u"warn"_s;
        QTest::newRow("59") << 59 << u"Servis Önerilir"_s << u"crit"_s;
        QTest::newRow("-1") << -1 << u"—"_s << u"neutral"_s;
    }

    void health_label()
    {
        QFETCH(int, soh);
        PowerReading r = live();
        r.battery.soh_percent = soh;
        const BatteryViewState v = evaluate_battery(r, BatteryHistory{});
        QTEST(v.health_label, "label");
        QTEST(v.health_severity, "severity");
    }

    // Voltage keeps three decimals. Current is rounded to whole mA with an explicit sign, so -0.2
    // becomes -0. Power drops the sign, and capacity refuses negatives. NaN and infinity give a
    // dash.
    void formatters_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        const double nan = std::nan("");
        QTest::newRow("volts") << u"V"_s << 3.9124 << u"3.912 V"_s;
        QTest::newRow("volts nan") << u"V"_s << nan << u"—"_s;
        QTest::newRow("current positive") << u"mA"_s << 120.4 << u"+120 mA"_s;
        QTest::newRow("current negative") << u"mA"_s << -85.0 << u"-85 mA"_s;
        QTest::newRow("current small negative mean") << u"mA"_s << -0.2 << u"-0 mA"_s;
        QTest::newRow("current inf") << u"mA"_s << qInf() << u"—"_s;
        QTest::newRow("power negative") << u"W"_s << -0.47 << u"0.47 W"_s;
        QTest::newRow("capacity") << u"mAh"_s << 5000.0 << u"5000 mAh"_s;
        QTest::newRow("capacity negative") << u"mAh"_s << -1.0 << u"—"_s;
    }

    void formatters()
    {
        QFETCH(QString, kind);
        QFETCH(double, value);
        QString text;
        if (kind == u"V")
            text = format_voltage(value);
        else if (kind == u"mA")
            text = format_current(value);
        else if (kind == u"W")
            text = format_power(value);
        else
            text = format_capacity(value);
        QTEST(text, "text");
        // Voltage and capacity also accept an empty optional, giving a dash.
        QCOMPARE(format_voltage(std::nullopt), u"—"_s);
        QCOMPARE(format_capacity(std::nullopt), u"—"_s);
    }

    // Appending is keyed on the reading's stamp: the same reading appended ten more times returns
    // false and adds nothing.
    void history_one_sample_per_reading()
    {
        BatteryHistory h;
        const PowerReading r = at(NOW);
        QVERIFY(h.append_state(r));
        for (int i = 0; i < 10; ++i)
            QVERIFY(!h.append_state(r));
        QCOMPARE(h.size(), 1);

        // Disconnected or never read: nothing.
        PowerReading off = at(NOW + 1);
        off.connected = false;
        QVERIFY(!h.append_state(off));
        // A stamp of 0.0 means never read.
        QVERIFY(!h.append_state(at(0.0)));
        // A reading without voltage is considered once but not kept.
        QVERIFY(!h.append_state(at(NOW + 2, 0)));
        QCOMPARE(h.size(), 1);
        // The sample stores volts, the signed current and power as V·mA/1000: 3.8 V at -50 mA
        // gives -0.19 W.
        QVERIFY(h.append_state(at(NOW + 3, 3800, -50)));
        const QList<BatterySample> s = h.samples();
        QCOMPARE(s.size(), 2);
        QCOMPARE(s.last(), (BatterySample{NOW + 3, 3.8, -50, 3.8 * -50 / 1000.0}));
    }

    // Samples of an earlier connection or another board never reach the
    // charts or the average of the one connected now.
    void history_starts_anew_per_connection_and_board_data()
    {
        // kept is the sample count after a third reading: 3 when session and board id match the
        // first two, 1 when either differs, as the history then restarts from the new reading.
        QTest::addColumn<quint64>("session");
        QTest::addColumn<QString>("device_id");
        QTest::addColumn<int>("kept");
        QTest::newRow("same connection") << quint64(1) << u"B1"_s << 3;
        QTest::newRow("new connection, same board") << quint64(2) << u"B1"_s << 1;
        QTest::newRow("another board") << quint64(1) << u"B2"_s << 1;
    }
    // Two -400 mA samples on session 1 of board B1, then a +100 mA reading carrying the row's
    // session and id.
    void history_starts_anew_per_connection_and_board()
    {
        QFETCH(quint64, session);
        QFETCH(QString, device_id);
        BatteryHistory h;
        for (int i = 0; i < 2; ++i) {
            PowerReading r = at(NOW + i, 3900, -400);
            r.session = 1;
            r.device_id = u"B1"_s;
            QVERIFY(h.append_state(r));
        }
        PowerReading next = at(NOW + 2, 3800, 100);
        next.session = session;
        next.device_id = device_id;
        QVERIFY(h.append_state(next));
        QTEST(int(h.size()), "kept");
        // After a restart the average holds only the new +100 mA sample, so no -400 mA sample of
        // the earlier run leaks into it.
        if (h.size() == 1)
            QCOMPARE(h.average_current(), std::optional<double>(100.0));
    }

    // The DeviceState overloads take the clock explicitly and check the power section's session
    // against the state's: a reading taken on an earlier session is neither appended nor
    // evaluated.
    void history_from_device_state()
    {
        DeviceState s;
        s.connection.connected = true;
        s.session = 2;
        s.section_session[size_t(Section::Power)] = 1;
        s.battery.voltage_mv = 3900;
        s.battery.last_update = NOW;
        BatteryHistory h;
        // Read on an earlier connection: not this battery's reading.
        QVERIFY(!h.append_state(s));
        QVERIFY(!evaluate_battery(s, h, NOW).has_data);
        s.section_session[size_t(Section::Power)] = 2;
        QVERIFY(h.append_state(s));
        QVERIFY(evaluate_battery(s, h, NOW).has_data);
        // A newer stamp is not enough once the state is disconnected.
        s.connection.connected = false;
        s.battery.last_update = NOW + 1;
        QVERIFY(!h.append_state(s));
        // The disconnected state's reading is not evaluated either.
        QVERIFY(!evaluate_battery(s, h, NOW + 1).has_data);
    }

    // Two limits hold: samples more than 300 s older than the newest are dropped (exactly 300 s
    // stays), and the count never exceeds HISTORY_MAX_SAMPLES, with the oldest going first.
    void history_window_and_capacity()
    {
        BatteryHistory h;
        QVERIFY(h.append_state(at(NOW)));
        QVERIFY(h.append_state(at(NOW + 300.0)));
        QCOMPARE(h.size(), 2); // exactly 300 s older is kept
        QVERIFY(h.append_state(at(NOW + 301.0)));
        QCOMPARE(h.size(), 2); // 301 s older is dropped
        // A 1000 s window is wider than the 300 s kept, so samples(1000) returns everything held.
        QCOMPARE(h.samples(1000).first().timestamp, NOW + 300.0);

        BatteryHistory full;
        for (int i = 0; i < HISTORY_MAX_SAMPLES; ++i)
            full.append_state(at(NOW + i * 0.2));
        QCOMPARE(full.size(), HISTORY_MAX_SAMPLES);
        full.append_state(at(NOW + HISTORY_MAX_SAMPLES * 0.2));
        QCOMPARE(full.size(), HISTORY_MAX_SAMPLES);
        // One sample over capacity evicts the one at NOW, leaving NOW + 0.2 first.
        QCOMPARE(full.samples(1000).first().timestamp, NOW + 0.2);

        // The chart window is measured from the newest sample.
        const QList<BatterySample> last60 = full.samples(60.0);
        // 60 s at 0.2 s steps is 300 intervals, hence 301 samples.
        QCOMPARE(last60.size(), 301); // 0.2 s apart, both ends included
        QCOMPARE(last60.last().timestamp, NOW + HISTORY_MAX_SAMPLES * 0.2);
        // A default-constructed history gives no samples for the default window.
        QVERIFY(BatteryHistory{}.samples().isEmpty());
    }

    // average_current is empty on an empty history, and 10 to 50 mA average to 30.
    void average_current()
    {
        BatteryHistory h;
        QVERIFY(!h.average_current());
        const int currents[] = {10, 20, 30, 40, 50};
        for (int i = 0; i < 4; ++i)
            h.append_state(at(NOW + i, 3900, currents[i]));
        // Four samples are held and the view still shows a dash; the fifth sample brings the
        // average text.
        QCOMPARE(evaluate_battery(at(NOW + 3), h).average_current_text, u"—"_s);
        h.append_state(at(NOW + 4, 3900, currents[4]));
        QCOMPARE(*h.average_current(), 30.0);
        QCOMPARE(evaluate_battery(at(NOW + 4), h).average_current_text, u"+30 mA"_s);
        // Only the last 20 samples count.
        for (int i = 0; i < 20; ++i)
            h.append_state(at(NOW + 10 + i, 3900, -100));
        // The twenty -100 mA samples leave only -100 mA among the last twenty, so the mean is
        // -100; average_current(2) also gives -100 over these samples.
        QCOMPARE(*h.average_current(), -100.0);
        QCOMPARE(*h.average_current(2), -100.0);
    }
};

// No QApplication is created, since no widget is made.
QTEST_APPLESS_MAIN(TestBatteryModel)
#include "tst_battery_model.moc"
