#include "core/state.h"

#include <QTest>

using namespace Qt::StringLiterals;

using namespace tolvane;

class TestState : public QObject {
    Q_OBJECT
private slots:
    void freshState()
    {
        DeviceState s;
        QVERIFY(!s.connection.connected);
        QCOMPARE(s.connection.transport, QStringLiteral("—"));
        // With no packet ever received, the age is 1e9 s rather than zero, so a fresh state never
        // looks recent.
        QCOMPARE(s.connection.age_s(), 1000000000.0);
        QCOMPARE(s.gnss.hdop, 99.0);
        QCOMPARE(s.gnss.quality_label(), QStringLiteral("Fix yok"));
        // The default destination address is 47: the low part defaults to 47, as
        // loraAsDictAndApply also shows.
        QCOMPARE(s.lora.dest_address(), 47);
        QVERIFY(!s.is_config_mode());
        QCOMPARE(s.flight_state, 0);
        QVERIFY(!s.info.sig_serial.has_value());
        QVERIFY(!s.sensors.mx_ut.has_value());
        QCOMPARE(s.info.model_name, QStringLiteral("—"));
        // Configuration mode is tied to flight state 7; the default 0 is not configuration.
        s.flight_state = 7;
        QVERIFY(s.is_config_mode());
    }

    void ageNeverNegative()
    {
        ConnectionState c;
        c.last_packet_ts = 1000.0;
        // The age is now minus the last packet time: 1002.5 - 1000 = 2.5. A now before the last
        // packet clamps to 0 rather than going negative.
        QCOMPARE(c.age_s(1002.5), 2.5);
        QCOMPARE(c.age_s(999.0), 0.0);
    }

    // A section is live when it was read on the current connection no
    // longer than the live age ago; otherwise the state says why not.
    void liveness_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<quint64>("read_in"); // the session the section was read in
        QTest::addColumn<double>("age");      // seconds since that read
        QTest::addColumn<int>("refusals");    // refusals in a row since
        QTest::addColumn<bool>("downloading");
        QTest::addColumn<int>("reason");
        const int NONE = int(NotLive::None), LATE = int(NotLive::Late);
        QTest::newRow("just read") << true << quint64(2) << 0.1 << 0 << false << NONE;
        // Exactly LIVE_MAX_AGE_S is still live; 0.05 s more is Late, so the limit is inclusive.
        QTest::newRow("at the live age") << true << quint64(2) << LIVE_MAX_AGE_S << 0 << false << NONE;
        QTest::newRow("past the live age")
            << true << quint64(2) << LIVE_MAX_AGE_S + 0.05 << 0 << false << LATE;
        QTest::newRow("disconnected")
            << false << quint64(2) << 0.1 << 0 << false << int(NotLive::Disconnected);
        // Session 1 against the current session 2 stands for a read on an earlier connection:
        // NotRead, and no age is reported.
        QTest::newRow("read on an earlier connection")
            << true << quint64(1) << 0.1 << 0 << false << int(NotLive::NotRead);
        // Reaching SECTION_REFUSAL_LIMIT refusals gives Refused, both before any read and after a
        // read in this session.
        QTest::newRow("refused before any read")
            << true << quint64(1) << 0.1 << SECTION_REFUSAL_LIMIT << false << int(NotLive::Refused);
        QTest::newRow("refused since the last read")
            << true << quint64(2) << 2.0 << SECTION_REFUSAL_LIMIT << false << int(NotLive::Refused);
        // A single refusal below the limit does not give Refused; the 2 s old read is simply Late.
        QTest::newRow("one refusal is only late") << true << quint64(2) << 2.0 << 1 << false << LATE;
        QTest::newRow("paused by a download")
            << true << quint64(2) << 2.0 << 0 << true << int(NotLive::Paused);
        // A download gives Paused only when the read is already older than the live age; a 0.5 s
        // old read stays live.
        QTest::newRow("a download does not age a recent read")
            << true << quint64(2) << 0.5 << 0 << true << NONE;
    }
    void liveness()
    {
        QFETCH(bool, connected);
        QFETCH(quint64, read_in);
        QFETCH(double, age);
        QFETCH(int, refusals);
        QFETCH(bool, downloading);
        QFETCH(int, reason);
        DeviceState s;
        s.connection.connected = connected;
        s.session = 2;
        s.downloading = downloading;
        const auto i = size_t(Section::Gnss);
        s.section_session[i] = read_in;
        s.section_read_at[i] = 100.0;
        s.section_refusals[i] = refusals;
        // now is set to 100 + age, so the age checked below equals the time since the read
        // exactly.
        const double now = 100.0 + age;
        const Liveness l = s.liveness(Section::Gnss, now);
        QCOMPARE(int(l.reason), reason);
        QCOMPARE(s.is_live(Section::Gnss, now), reason == int(NotLive::None));
        // An age is reported whenever the section was read on the current connection, even when
        // the reason is Late, Refused or Paused.
        QCOMPARE(l.age_s.has_value(), connected && read_in == 2);
        if (l.age_s)
            QCOMPARE(*l.age_s, age);
        // not_live_text is empty exactly when the section is live.
        QCOMPARE(not_live_text(Section::Gnss, l.reason).isEmpty(), l.live());
        // Another section was never read.
        QVERIFY(!s.is_live(Section::Sensors, now));
    }

    // The live ages follow the steady clock that tests may replace.
    void steadyClockCanBeReplaced()
    {
        // fake is static, so the captureless lambda can read it and sees each later change to it.
        static double fake = 0.0;
        set_steady_clock([] { return fake; });
        DeviceState s;
        s.connection.connected = true;
        s.session = 1;
        s.section_session.fill(1);
        fake = 50.0;
        s.section_read_at.fill(steady_seconds());
        QVERIFY(s.is_live(Section::Power));
        // Moving the clock 0.5 s past the live age turns the section Late and gives an age of
        // LIVE_MAX_AGE_S + 0.5.
        fake += LIVE_MAX_AGE_S + 0.5;
        QCOMPARE(s.liveness(Section::Power).reason, NotLive::Late);
        QCOMPARE(s.age(Section::Power), std::optional<double>(LIVE_MAX_AGE_S + 0.5));
        // Passing nullptr restores the real clock; without this, later tests would run on the fake
        // time.
        set_steady_clock(nullptr);
        QVERIFY(steady_seconds() != fake);
    }

    void signatureLabel_data()
    {
        QTest::addColumn<qint64>("serial");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("label");
        QTest::newRow("absent") << qint64(0) << false << QStringLiteral("İmzasız");
        // A serial of zero gives the same label as an absent serial.
        QTest::newRow("zero") << qint64(0) << true << QStringLiteral("İmzasız");
        QTest::newRow("seven") << qint64(7) << true << QStringLiteral("QENG-0007");
        QTest::newRow("42") << qint64(42) << true << QStringLiteral("QENG-0042");
        // Serials are zero-padded to four digits; wider serials are printed in full.
        QTest::newRow("wide") << qint64(123456) << true << QStringLiteral("QENG-123456");
    }
    void signatureLabel()
    {
        QFETCH(qint64, serial);
        QFETCH(bool, present);
        QFETCH(QString, label);
        DeviceInfo info;
        if (present)
            info.sig_serial = serial;
        QCOMPARE(info.signature_label(), label);
    }

    void batteryWarning()
    {
        DeviceInfo info;
        QVERIFY(info.battery_warning().isEmpty());
        info.bat_determinate = true;
        QVERIFY(info.battery_warning().isEmpty());
        // A warning appears only once the battery configuration is locked; bat_determinate then
        // chooses which of the two texts is shown.
        info.bat_config_locked = true;
        QCOMPARE(info.battery_warning(), QStringLiteral("Batarya algılanamadı — karta batarya takın"));
        info.bat_determinate = false;
        QCOMPARE(info.battery_warning(),
                 QStringLiteral("Batarya durumu doğrulanamadı (yakıt ölçer arızası)"));
    }

    void calibComplete_data()
    {
        QTest::addColumn<int>("sys");
        QTest::addColumn<int>("gyro");
        QTest::addColumn<int>("acc");
        QTest::addColumn<int>("mag");
        QTest::addColumn<bool>("complete");
        // Calibration is complete only when all four parts are at 3; any one lower value gives
        // false.
        QTest::newRow("all") << 3 << 3 << 3 << 3 << true;
        QTest::newRow("sys") << 2 << 3 << 3 << 3 << false;
        QTest::newRow("gyro") << 3 << 2 << 3 << 3 << false;
        QTest::newRow("acc") << 3 << 3 << 0 << 3 << false;
        QTest::newRow("mag") << 3 << 3 << 3 << 1 << false;
    }
    void calibComplete()
    {
        QFETCH(int, sys);
        QFETCH(int, gyro);
        QFETCH(int, acc);
        QFETCH(int, mag);
        QFETCH(bool, complete);
        SensorState s;
        s.calib_sys = sys;
        s.calib_gyro = gyro;
        s.calib_acc = acc;
        s.calib_mag = mag;
        QCOMPARE(s.calib_complete(), complete);
    }

    void qualityLabel_data()
    {
        QTest::addColumn<int>("fix");
        QTest::addColumn<double>("hdop");
        QTest::addColumn<QString>("label");
        QTest::newRow("no fix") << 1 << 0.5 << QStringLiteral("Fix yok");
        // A fix value of 1 gives the no-fix label whatever the hdop; 2 and 3 are graded by hdop,
        // and the rows pin the edges at 3.0, 6.0 and 6.01.
        QTest::newRow("3d 1.5") << 3 << 1.5 << QStringLiteral("Mukemmel");
        QTest::newRow("2d 0.8") << 2 << 0.8 << QStringLiteral("Mukemmel");
        QTest::newRow("3.0") << 3 << 3.0 << QStringLiteral("Iyi");
        QTest::newRow("6.0") << 3 << 6.0 << QStringLiteral("Orta");
        QTest::newRow("6.01") << 3 << 6.01 << QStringLiteral("Zayif");
    }
    void qualityLabel()
    {
        QFETCH(int, fix);
        QFETCH(double, hdop);
        QFETCH(QString, label);
        GnssState g;
        g.fix = fix;
        g.hdop = hdop;
        QCOMPARE(g.quality_label(), label);
    }

    void derivedUnits()
    {
        BatteryState b;
        b.voltage_mv = 3700;
        b.current_ma = -500;
        QCOMPARE(b.voltage_v(), 3.7);
        // 3700 mV gives 3.7 V, and 3.7 V × -0.5 A gives -1.85 W, so a negative current keeps its
        // sign in the power.
        QCOMPARE(b.power_w(), -1.85);

        ConfigState c;
        c.main_deploy_altitude = 15050;
        // The altitude is stored in centimetres and rounded down to whole metres: 15050 gives 150
        // (from 150.5), and -150 gives -2 (from -1.5).
        QCOMPARE(c.main_deploy_altitude_m(), qint64(150));
        c.main_deploy_altitude = -150;
        QCOMPARE(c.main_deploy_altitude_m(), qint64(-2));

        SensorState s;
        s.pressure_pa = 101325;
        s.altitude_cm = 12345;
        // Pascals divide by 100 to give millibars, and centimetres by 100 to give metres: 12345 cm
        // is 123.45 m.
        QCOMPARE(s.pressure_mbar(), 1013.25);
        QCOMPARE(s.altitude_m(), 123.45);

        StorageState st;
        st.flash_free_kb = 2048;
        // Free space divides by 1024: 2048 KiB is 2.0 MB.
        QCOMPARE(st.free_mb(), 2.0);

        LoRaState l;
        l.dest_addr_high = 0x112;
        l.dest_addr_low = 0x134;
        // Only the low byte of each part is used: 0x112 gives 0x12 and 0x134 gives 0x34, which
        // combine as 0x12 << 8 | 0x34 = 0x1234.
        QCOMPARE(l.dest_address(), 0x1234);
    }

    void configAsDict()
    {
        ConfigState c;
        // Version 1 gives these seven keys in this order; version 2 keeps them and adds seven more
        // after them, 14 in all and without flight_id.
        const FieldMap v1 = c.as_dict(1);
        QCOMPARE(v1.keys(),
                 QStringList({u"apogee_min_time"_s, u"main_deploy_altitude"_s, u"telemetry_interval"_s,
                              u"gnss_mode"_s, u"charge_mode"_s, u"led_brightness"_s, u"buzzer_volume"_s}));
        const FieldMap v2 = c.as_dict(2);
        QCOMPARE(v2.size(), 14);
        QVERIFY(!v2.contains(u"flight_id"_s));
        QCOMPARE(v2.keys().mid(7),
                 QStringList({u"deploy_mode"_s, u"apogee_channel_open_ms"_s, u"main_channel_open_ms"_s,
                              u"safety_altitude_m"_s, u"comms_enabled"_s, u"gnss_time_sync"_s,
                              u"battery_capacity_mah"_s}));
        QCOMPARE(v2.value(u"comms_enabled"_s).typeId(), QMetaType::Bool);
        // The map holds the raw stored value, 15000, not a value converted to metres.
        QCOMPARE(v2.value(u"main_deploy_altitude"_s).toInt(), 15000);
    }

    void loraAsDictAndApply()
    {
        LoRaState l;
        FieldMap d = l.as_dict();
        // 19 keys run from addr_high to dest_addr_low; the last_update timestamp is left out.
        QCOMPARE(d.size(), 19);
        QCOMPARE(d.keys().first(), QStringLiteral("addr_high"));
        QCOMPARE(d.keys().last(), QStringLiteral("dest_addr_low"));
        QVERIFY(!d.contains(u"last_update"_s));
        QCOMPARE(d.value(u"dest_addr_low"_s).toInt(), 47);

        // apply sets the known keys, turns a null QVariant into 0 and ignores an unknown key
        // without failing.
        FieldMap in{
            {u"channel"_s, 23}, {u"crypt_key"_s, 0x1234}, {u"wor_role"_s, QVariant()}, {u"unknown"_s, 5}};
        l.apply(in);
        QCOMPARE(l.channel, 23);
        QCOMPARE(l.crypt_key, 0x1234);
        QCOMPARE(l.wor_role, 0);
    }
};

QTEST_GUILESS_MAIN(TestState)
#include "tst_state.moc"
