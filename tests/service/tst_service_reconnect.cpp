// Automatic reconnection against the simulated devices on a real
// pseudo-terminal kept at one path: the device unplugged and plugged back,
// restarted, replaced by another device, or never coming back.

#include "core/device_service.h"
#include "recorder.h"
#include "sim/sim_server.h"
#include "tests/support/service_timing.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tolvane;
using namespace tolvane::test;
using namespace Qt::StringLiterals;

namespace {

DeviceService::Timing quick_timing()
{
    DeviceService::Timing t = test::fast_timing(0.5, 0.05);
    t.stream_timeout = 1.0;
    t.reconnect_first = 0.05;
    t.reconnect_max = 0.2;
    t.reconnect_window = 20.0;
    return t;
}

SimDeviceConfig board(quint64 seed)
{
    SimDeviceConfig cfg;
    cfg.seed = seed;
    cfg.reset_downtime_ms = 300;
    return cfg;
}

struct Rig {
    Rig() : rec(&service)
    {
        path = dir.filePath(u"ttyHALVEK0"_s);
        service.set_timing(quick_timing());
        ConnectionOptions options;
        options.auto_reconnect = true;
        service.set_connection_options(options);
        QObject::connect(&service, &DeviceService::startupFinished, &service, [this] { ++startups; });
    }
    // A device plugged in at the rig's path.
    void plug(quint64 seed)
    {
        SimServeOptions o;
        o.link_path = path;
        o.temp_link = false;
        sim = std::make_unique<SimServer>(board(seed), o);
    }
    void unplug() { sim.reset(); }
    bool connect()
    {
        service.connect_serial(path);
        return waitStartups(startups + 1);
    }
    bool waitStartups(int n)
    {
        return QTest::qWaitFor([&] { return startups >= n; }, WAIT_MS);
    }
    bool waitFor(const QString &line)
    {
        return QTest::qWaitFor([&] { return rec.has(line); }, WAIT_MS);
    }
    bool reconnecting() const { return service.reconnect_status().active; }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<SimServer> sim;
    DeviceService service;
    Recorder rec;
    int startups = 0;
};

} // namespace

class TestServiceReconnect : public QObject {
    Q_OBJECT
private slots:
    void sameDeviceComesBack_data()
    {
        QTest::addColumn<bool>("reset");
        QTest::newRow("unplugged and plugged back") << false;
        QTest::newRow("restarted by RESET") << true;
    }
    // The connection is taken back, with its sections read again, and what
    // was asked of the lost connection is not carried over.
    void sameDeviceComesBack()
    {
        QFETCH(bool, reset);
        Rig rig;
        rig.plug(1);
        QVERIFY(rig.connect());
        const QString id = rig.service.snapshot().info.device_id;
        rig.rec.clear();

        RequestId arm = 0;
        if (reset) {
            rig.service.request_reset();
            arm = rig.service.request_pyro_arm(1); // queued behind the reset: never runs
        } else {
            rig.unplug();
        }
        QVERIFY(QTest::qWaitFor([&] { return rig.reconnecting(); }, WAIT_MS));
        QVERIFY(!rig.service.is_fresh(Section::Status));
        if (!reset) {
            // Let an attempt or two find nothing before the device is back.
            QVERIFY(QTest::qWaitFor([&] { return rig.service.reconnect_status().attempt >= 2; }, WAIT_MS));
            rig.plug(1);
        }
        QVERIFY(rig.waitStartups(2));
        QVERIFY(!rig.reconnecting());
        QVERIFY(rig.rec.has(u"log:ok:Yeniden baglandi: USB · "_s + rig.path));
        const DeviceState s = rig.service.snapshot();
        QVERIFY(s.connection.connected);
        QCOMPARE(s.info.device_id, id);
        QVERIFY(s.is_fresh(Section::Config) && s.is_fresh(Section::LoRa) && s.is_fresh(Section::Flights));
        QVERIFY(rig.rec.reconnects.first().active);
        QCOMPARE(rig.rec.reconnects.first().device_id, id);
        QVERIFY(!rig.rec.reconnects.last().active);
        if (reset) {
            // It either met the dying link or never ran; it does not run now.
            QVERIFY(QTest::qWaitFor([&] { return rig.rec.finished(arm); }, WAIT_MS));
            const RequestOutcome o = rig.rec.results_of(arm).first().outcome;
            QVERIFY(o == RequestOutcome::Dropped || o == RequestOutcome::LinkLost);
            QVERIFY(!rig.sim->with_device([](SimulatedDevice &d) { return d.armed_channel().has_value(); }));
        }
    }

    // Another board on the lost board's port is refused, with its reason,
    // and the service stays disconnected.
    void anotherDeviceIsRefused()
    {
        Rig rig;
        rig.plug(1);
        QVERIFY(rig.connect());
        const QString id = rig.service.snapshot().info.device_id;
        rig.unplug();
        QVERIFY(QTest::qWaitFor([&] { return rig.reconnecting(); }, WAIT_MS));
        rig.plug(2);
        QVERIFY(QTest::qWaitFor([&] { return !rig.reconnecting(); }, WAIT_MS));
        QVERIFY(rig.rec.has_prefix(
            u"log:err:Yeniden baglanma reddedildi: portta baska bir cihaz var (beklenen "_s + id));
        QVERIFY(rig.rec.has(u"log:warn:Otomatik yeniden baglanma durduruldu"_s));
        QCOMPARE(rig.rec.refusals, QList<RefusalReason>{RefusalReason::DifferentDevice});
        QVERIFY(QTest::qWaitFor([&] { return !rig.service.is_running(); }, WAIT_MS));
        const DeviceState s = rig.service.snapshot();
        QVERIFY(!s.connection.connected);
        QCOMPARE(s.info.device_id, id); // the other board's identity was not taken
        QCOMPARE(rig.startups, 1);
    }

    // The operator stops the attempts; or the device does not come back
    // within the window.
    void reconnectEnds_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("stopped by the operator") << true;
        QTest::newRow("window used up") << false;
    }
    void reconnectEnds()
    {
        QFETCH(bool, stop);
        Rig rig;
        DeviceService::Timing t = quick_timing();
        t.reconnect_window = stop ? 20.0 : 0.6;
        rig.service.set_timing(t);
        rig.plug(1);
        QVERIFY(rig.connect());
        rig.unplug();
        QVERIFY(QTest::qWaitFor([&] { return rig.service.reconnect_status().attempt >= 2; }, WAIT_MS));
        if (stop)
            rig.service.stop_reconnect();
        QVERIFY(QTest::qWaitFor([&] { return !rig.reconnecting(); }, WAIT_MS));
        QVERIFY(rig.rec.has_prefix(stop ? u"log:info:Otomatik yeniden baglanma durduruldu"_s
                                        : u"log:warn:Otomatik yeniden baglanma birakildi"_s));
        QVERIFY(QTest::qWaitFor([&] { return !rig.service.is_running(); }, WAIT_MS));
        QCOMPARE(rig.service.reconnect_status().next_in_s, 0.0);
        QVERIFY(!rig.rec.reconnects.last().active);
        QVERIFY(!rig.service.snapshot().connection.connected);
        QCOMPARE(rig.startups, 1);
    }

    // With the option off (the default) a lost link stays lost.
    void offByDefault()
    {
        Rig rig;
        rig.service.set_connection_options(ConnectionOptions{});
        rig.plug(1);
        QVERIFY(rig.connect());
        rig.unplug();
        QVERIFY(rig.waitFor(u"connectionChanged:false"_s));
        QVERIFY(QTest::qWaitFor([&] { return !rig.service.is_running(); }, WAIT_MS));
        QVERIFY(rig.rec.reconnects.isEmpty());
        QVERIFY(!rig.reconnecting());
    }
};

QTEST_GUILESS_MAIN(TestServiceReconnect)
#include "tst_service_reconnect.moc"
