/*
 * Checks the readiness verdict that evaluate() derives from a DeviceState. Each test starts from
 * readyState(), which passes every check, changes one or a few fields, and judges the result half
 * a second after every section was read. The resulting DeviceHealth is inspected through its
 * readiness, its warning codes in emitted order, and its label, colour and summary texts. A
 * data-driven table pins each rule's threshold and level, including how polled sections that are
 * too old or were read on another connection are treated. A last test pins the catalogue size and
 * the two battery thresholds the table relies on.
 */
#include "core/health.h"

#include <QTest>

using namespace Qt::StringLiterals;

using namespace tolvane;

namespace {

// A connected state that passes every check.
DeviceState readyState()
{
    // The values sit on the passing side of each threshold the rules table probes: free flash
    // above the 255 kB failure, charge well above 30, fix 3 and HDOP under the 3.0 limit.
    DeviceState s;
    s.connection.connected = true;
    // 0x0F sets bits 0 to 3; the rules rows clear one of them at a time (0x0D, 0x0E, 0x0B, 0x07)
    // or add bit 4 (0x1F), and each such change alone raises one warning.
    s.health_flags = 0x0F;
    s.sensors.imu_valid = true;
    s.sensors.baro_valid = true;
    s.sensors.calib_sys = s.sensors.calib_gyro = s.sensors.calib_acc = s.sensors.calib_mag = 3;
    s.storage.flash_healthy = true;
    s.storage.flash_free_kb = 300;
    s.battery.soc_percent = 80;
    s.gnss.fix = 3;
    s.gnss.hdop = 1.2;
    // Every section read on this connection at the clock's zero.
    s.session = 1;
    // Session 1 in every slot matches s.session, so every section counts as read on this
    // connection; the "unread" row sets one slot to 0 instead.
    s.section_session.fill(1);
    // With all reads at 0.0 and judge() at 0.5, every section is half a second old, so ready() can
    // pass only while LIVE_MAX_AGE_S is above half a second.
    s.section_read_at.fill(0.0);
    return s;
}

// The verdict half a second after every read.
DeviceHealth judge(const DeviceState &s)
{
    // The same 0.5 is the time rules() passes to is_live(), so the test and evaluate() see the
    // same section ages.
    return evaluate(s, 0.5);
}

// Keeps the warnings' list order, so every comparison of codes also checks the order evaluate()
// emits them in.
QStringList codes(const DeviceHealth &h)
{
    QStringList out;
    for (const Warning &w : h.warnings)
        out << w.code;
    return out;
}

} // namespace

class TestHealth : public QObject {
    Q_OBJECT
private slots:
    // config_dirty would add CONFIG_DIRTY on a connected device, so the single expected warning
    // shows that no other check is reported while disconnected.
    void disconnected()
    {
        DeviceState s = readyState();
        s.connection.connected = false;
        s.config_dirty = true;
        const DeviceHealth h = judge(s);
        QCOMPARE(h.readiness, Readiness::NOT_READY);
        QCOMPARE(h.warnings.size(), 1);
        QCOMPARE(h.warnings.first().text, QStringLiteral("Cihaz bagli degil"));
        QCOMPARE(h.verdict_label(), QStringLiteral("Uygun Degil"));
        QCOMPARE(h.verdict_color(), QStringLiteral("crit"));
    }

    // The untouched ready state must raise no warning at all; every rules row differs from this
    // baseline by one change.
    void ready()
    {
        const DeviceHealth h = judge(readyState());
        QCOMPARE(h.readiness, Readiness::READY);
        QVERIFY(h.warnings.isEmpty());
        QCOMPARE(h.verdict_label(), QStringLiteral("Ucusa Hazir"));
        QCOMPARE(h.verdict_color(), QStringLiteral("ok"));
        QCOMPARE(h.summary_line(), QStringLiteral("Tum kontroller gecti. Cihaz ucusa uygun."));
    }

    // Each row changes one aspect of a ready state.
    void rules_data()
    {
        // Each row names a field, gives an integer for it, and expects the exact ordered code list
        // and the readiness, carried as an int.
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("value");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("readiness");
        const int NR = int(Readiness::NOT_READY), PN = int(Readiness::PREP_NEEDED),
                  OK = int(Readiness::READY);
        QTest::newRow("imu bit") << "flags" << 0x0D << QStringList{u"IMU_ERROR"_s} << NR;
        QTest::newRow("imu invalid") << "imu_valid" << 0 << QStringList{u"IMU_ERROR"_s} << NR;
        QTest::newRow("baro bit") << "flags" << 0x0E << QStringList{u"BARO_ERROR"_s} << NR;
        QTest::newRow("baro invalid") << "baro_valid" << 0 << QStringList{u"BARO_ERROR"_s} << NR;
        // The flash line falls between 255 and 256 kB: 256 passes with no warning, while 255 is
        // already FLASH_ERROR and NOT_READY.
        QTest::newRow("flash 256") << "free_kb" << 256 << QStringList{} << OK;
        QTest::newRow("flash 255") << "free_kb" << 255 << QStringList{u"FLASH_ERROR"_s} << NR;
        QTest::newRow("flash unhealthy") << "flash_healthy" << 0 << QStringList{u"FLASH_ERROR"_s} << NR;
        // Charge of 15 or less is critical and NOT_READY, 16 to 30 is BATT_LOW and PREP_NEEDED,
        // matching BATT_CRITICAL_SOC and BATT_LOW_SOC in catalogue().
        QTest::newRow("soc 15") << "soc" << 15 << QStringList{u"BATT_CRITICAL"_s} << NR;
        QTest::newRow("soc 16") << "soc" << 16 << QStringList{u"BATT_LOW"_s} << PN;
        QTest::newRow("soc 30") << "soc" << 30 << QStringList{u"BATT_LOW"_s} << PN;
        // Here the charge stays at 80 and only bit 4 is added, so that bit alone raises BATT_LOW;
        // in the next row clearing bit 3 alone raises BATT_CRITICAL.
        QTest::newRow("soc 31 low bit") << "flags" << 0x1F << QStringList{u"BATT_LOW"_s} << PN;
        QTest::newRow("batt bit clear") << "flags" << 0x07 << QStringList{u"BATT_CRITICAL"_s} << NR;
        // HDOP travels in tenths because the column is int: 30 becomes 3.0, which still passes,
        // while 31 becomes 3.1 and reports no fix.
        QTest::newRow("hdop 3.0") << "hdop10" << 30 << QStringList{} << OK;
        QTest::newRow("hdop 3.1") << "hdop10" << 31 << QStringList{u"GNSS_NO_FIX"_s} << PN;
        QTest::newRow("fix bit clear") << "flags" << 0x0B << QStringList{u"GNSS_NO_FIX"_s} << PN;
        QTest::newRow("fix 2") << "fix" << 2 << QStringList{u"GNSS_NO_FIX"_s} << PN;
        QTest::newRow("calib") << "calib_mag" << 2 << QStringList{u"CALIB_INCOMPLETE"_s} << PN;
        QTest::newRow("dirty") << "dirty" << 1 << QStringList{u"CONFIG_DIRTY"_s} << PN;
        // A polled section that is not live is not judged by its last
        // values (each row also makes that section's values fail), and the
        // verdict never passes without it.
        const QStringList missing{u"LIVE_DATA_MISSING"_s};
        // The section index travels as an int and is cast back in rules(); for the Status row,
        // flags of 0 and an unhealthy flash would otherwise raise several of the codes above.
        QTest::newRow("status old") << "old" << int(Section::Status) << missing << NR;
        QTest::newRow("sensors old") << "old" << int(Section::Sensors) << missing << NR;
        QTest::newRow("gnss old") << "old" << int(Section::Gnss) << missing << NR;
        QTest::newRow("power old") << "old" << int(Section::Power) << missing << NR;
        QTest::newRow("sensors of another connection") << "unread" << int(Section::Sensors) << missing << NR;
        // Config is aged the same way yet nothing is reported, so only the four polled sections
        // above take part in the liveness check.
        QTest::newRow("config old is no polled section")
            << "old" << int(Section::Config) << QStringList{} << OK;
    }
    // Applies the row's single change through a chain of string matches, so an unknown change name
    // leaves the state ready; the old and unread changes also spoil that section's values, so an
    // expected list holding only LIVE_DATA_MISSING shows those values were not judged.
    void rules()
    {
        QFETCH(QString, change);
        QFETCH(int, value);
        QFETCH(QStringList, expected);
        QFETCH(int, readiness);
        DeviceState s = readyState();
        if (change == u"flags"_s)
            s.health_flags = value;
        else if (change == u"imu_valid"_s)
            s.sensors.imu_valid = value;
        else if (change == u"baro_valid"_s)
            s.sensors.baro_valid = value;
        else if (change == u"free_kb"_s)
            s.storage.flash_free_kb = value;
        else if (change == u"flash_healthy"_s)
            s.storage.flash_healthy = value;
        else if (change == u"soc"_s)
            s.battery.soc_percent = value;
        else if (change == u"hdop10"_s)
            s.gnss.hdop = value / 10.0;
        else if (change == u"fix"_s)
            s.gnss.fix = value;
        else if (change == u"calib_mag"_s)
            s.sensors.calib_mag = value;
        else if (change == u"dirty"_s)
            s.config_dirty = value;
        if (change == u"old"_s || change == u"unread"_s) {
            // The read time lands 0.01 s past the age limit as seen at 0.5, so is_live() reports
            // the section as old; the unread case instead sets its session to 0, which no longer
            // matches s.session 1.
            if (change == u"old"_s)
                s.section_read_at[size_t(value)] = 0.5 - LIVE_MAX_AGE_S - 0.01;
            else
                s.section_session[size_t(value)] = 0;
            // Each section gets values that would each fail a check if judged, so a row expecting
            // only LIVE_DATA_MISSING proves the stale values were skipped.
            switch (Section(value)) {
            case Section::Status:
                s.health_flags = 0;
                s.storage.flash_healthy = false;
                break;
            case Section::Sensors:
                s.sensors.imu_valid = false;
                s.sensors.calib_mag = 0;
                break;
            case Section::Gnss:
                s.gnss.fix = 0;
                break;
            case Section::Power:
                // 5% is below BATT_CRITICAL_SOC 15 and would be critical if judged.
                s.battery.soc_percent = 5;
                break;
            default:
                break;
            }
        }
        const DeviceHealth h = judge(s);
        QCOMPARE(codes(h), expected);
        QCOMPARE(int(h.readiness), readiness);
        // The service's ready_to_record draws the same line as the verdict
        // (of a live status).
        if (s.is_live(Section::Status, 0.5))
            QCOMPARE(StorageState::ready_for(s.storage.flash_healthy, s.storage.flash_free_kb),
                     !expected.contains(u"FLASH_ERROR"_s));
    }

    // Critical warnings come first in check order, then warnings with CONFIG_DIRTY last; the
    // summary names the first code and counts only the other critical ones, here three critical
    // giving "+2 kritik" while the two warnings go uncounted.
    void criticalFirstAndSummary()
    {
        DeviceState s = readyState();
        s.config_dirty = true;           // warn, collected last
        s.gnss.fix = 0;                  // warn
        s.sensors.imu_valid = false;     // crit
        s.storage.flash_healthy = false; // crit
        s.battery.soc_percent = 10;      // crit
        const DeviceHealth h = judge(s);
        QCOMPARE(codes(h), QStringList({u"IMU_ERROR"_s, u"FLASH_ERROR"_s, u"BATT_CRITICAL"_s,
                                        u"GNSS_NO_FIX"_s, u"CONFIG_DIRTY"_s}));
        QCOMPARE(h.summary_line(), QStringLiteral("IMU hatasi (+2 kritik)"));
    }

    // With warnings only, the summary names the first and counts the rest as warnings:
    // CONFIG_DIRTY alone shows its own text, and adding a lost fix puts GNSS_NO_FIX first, giving
    // "+1 uyari".
    void summaryForWarnings()
    {
        DeviceState s = readyState();
        s.config_dirty = true;
        DeviceHealth h = judge(s);
        QCOMPARE(h.summary_line(), QStringLiteral("Gonderilmemis ayar var"));
        QCOMPARE(h.verdict_label(), QStringLiteral("Hazirlik Gerekli"));
        s.gnss.fix = 0;
        h = judge(s);
        QCOMPARE(h.summary_line(), QStringLiteral("GNSS fix yok (+1 uyari)"));

        // A default-built DeviceHealth has no evaluation yet, so its summary is the in-progress
        // text rather than the all-clear one.
        DeviceHealth empty;
        QCOMPARE(empty.summary_line(), QStringLiteral("Durum degerlendiriliyor…"));
    }

    // Pins the catalogue at 12 entries, looks up codes no state in this file produces, and fixes
    // the two battery thresholds the rules rows depend on.
    void catalogue()
    {
        QCOMPARE(warning_catalogue().size(), 12);
        QCOMPARE(warning_for(u"RTC_ERROR"_s).text, QStringLiteral("RTC hatasi"));
        QCOMPARE(warning_for(u"CONFIG_UNREAD"_s).severity, QStringLiteral("crit"));
        QCOMPARE(warning_for(u"BATT_LOW"_s).severity, QStringLiteral("warn"));
        QCOMPARE(BATT_LOW_SOC, 30);
        QCOMPARE(BATT_CRITICAL_SOC, 15);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication; nothing here needs widgets.
QTEST_GUILESS_MAIN(TestHealth)
#include "tst_health.moc"
