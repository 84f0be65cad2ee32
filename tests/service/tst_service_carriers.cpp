// Device service against the simulated devices over real carriers: a
// pseudo-terminal opened as a serial port, and TCP on the loopback.

#include "core/device_service.h"
#include "recorder.h"
#include "sim/sim_server.h"

#include <QTest>

using namespace Qt::StringLiterals;

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Holds one simulated device on the chosen carrier, plus a service and a recorder tied to it.
// Members are built in declaration order: tcp first, because sim is started from it, and service
// before rec, because the recorder is bound to it.
struct CarrierRig {
    // Any carrier string other than "tcp" starts the pseudo-terminal simulator.
    CarrierRig(const QString &carrier, const SimDeviceConfig &cfg = {})
        : tcp(carrier == QLatin1String("tcp")),
          sim(tcp ? SimServer::start_tcp(cfg) : SimServer::start_pty(cfg)), rec(&service)
    {
        // Every other Timing field keeps its default.
        DeviceService::Timing t;
        t.request_timeout = 0.4; // keeps the loss cases short
        service.set_timing(t);
    }
    void connect()
    {
        if (tcp)
            service.connect_tcp(QStringLiteral("127.0.0.1"), sim->tcp_port());
        else
            service.connect_serial(sim->port_path());
        // Whatever the connect call emitted before returning is kept in lead, not in rec, so
        // index-based checks on rec.lines see only what follows.
        lead = rec.lines; // connect's own disconnect
        rec.clear();
    }
    QString label() const
    {
        // Must match the port text the service reports; session compares it with the snapshot and
        // with the connect log lines.
        return tcp ? QStringLiteral("Wi-Fi · 127.0.0.1:%1").arg(sim->tcp_port())
                   : QStringLiteral("USB · ") + sim->port_path();
    }
    // Returns false after WAIT_MS without the exact line, so the caller's QVERIFY fails instead of
    // hanging.
    bool waitFor(const QString &l)
    {
        return QTest::qWaitFor([&] { return rec.has(l); }, WAIT_MS);
    }
    // Same as waitFor, but any recorded line beginning with p counts.
    bool waitPrefix(const QString &p)
    {
        return QTest::qWaitFor([&] { return rec.has_prefix(p); }, WAIT_MS);
    }

    bool tcp;
    std::unique_ptr<SimServer> sim;
    DeviceService service;
    Recorder rec;
    QStringList lead;
};

// Shared data table: every test whose _data slot calls this runs twice, once per carrier row.
void carriers()
{
    QTest::addColumn<QString>("carrier");
    QTest::newRow("pty") << "pty";
    QTest::newRow("tcp") << "tcp";
}

} // namespace

class TestServiceCarriers : public QObject {
    Q_OBJECT
private slots:
    void session_data() { carriers(); }
    // A whole session: connect, start-up, a verified write, a download, pyro,
    // then the device vanishes.
    void session()
    {
        QFETCH(QString, carrier);
        CarrierRig rig(carrier);
        rig.connect();
        // flightsUpdated serves as the sign that the start-up sequence has run through.
        QVERIFY(rig.waitFor(u"flightsUpdated"_s));
        // The first five lines must come in this order: connecting, link up, connected, the
        // not-in-CONFIG-mode warning, then the switch to CONFIG mode. Index 0 holds only because
        // connect() cleared the earlier lines.
        QCOMPARE(rig.rec.lines.mid(0, 5),
                 QStringList({u"log:info:Baglaniliyor: "_s + rig.label(), u"connectionChanged:true"_s,
                              u"log:ok:Baglandi: "_s + rig.label(),
                              u"log:warn:status: Cihaz CONFIG modunda degil"_s,
                              u"log:info:CONFIG moduna gecildi"_s}));
        QVERIFY(rig.rec.has(u"rtcFinished:true:Cihaz saati okundu"_s));
        const DeviceState s = rig.service.snapshot();
        QCOMPARE(s.connection.transport, rig.tcp ? QStringLiteral("Wi-Fi") : QStringLiteral("USB"));
        QCOMPARE(s.connection.port, rig.label());
        // Checked on the device side: the service really left the board in CONFIG mode.
        QVERIFY(rig.sim->with_device([](SimulatedDevice &d) { return d.in_config_mode(); }));

        FieldMap cfg = s.config.as_dict(2);
        cfg.set(u"main_deploy_altitude"_s, 22000);
        rig.service.request_write_config(cfg);
        // The write is reported only once it has been confirmed, and the snapshot then holds the
        // new value.
        QVERIFY(rig.waitFor(u"writeFinished:true:Konfigurasyon yazildi ve teyit edildi"_s));
        QCOMPARE(rig.service.snapshot().config.main_deploy_altitude, qint64(22000));

        rig.service.request_download_flight(2);
        QVERIFY(rig.waitPrefix(u"flightDownloaded:2:"_s));
        QVERIFY(!rig.rec.samples.isEmpty());
        const qint64 size =
            rig.sim->with_device([](SimulatedDevice &d) { return qint64(d.flight_log(2)->data.size()); });
        // The final progress pair must be (size, size), where size is the length of flight 2's log
        // stored on the device.
        QCOMPARE(rig.rec.progress.last(), qMakePair(size, size));

        rig.service.request_pyro_arm(1);
        QVERIFY(rig.waitPrefix(u"pyro:warn:ARM:1:"_s));

        // More than eight state updates show that polling kept running after the pyro command; on
        // a clean link the loss stays exactly zero.
        QVERIFY(QTest::qWaitFor([&] { return rig.rec.lines.count(u"stateUpdated"_s) > 8; }, WAIT_MS));
        QVERIFY(rig.service.snapshot().connection.packet_loss == 0.0);

        // Stopping the simulator acts as an unplug: an error log, then a disconnect, then the
        // service stops running.
        rig.sim->stop(); // unplugged
        QVERIFY(rig.waitPrefix(u"log:err:Baglanti koptu: "_s));
        QVERIFY(rig.waitFor(u"connectionChanged:false"_s));
        QVERIFY(QTest::qWaitFor([&] { return !rig.service.is_running(); }, WAIT_MS));
    }

    void silentDeviceIsLost_data() { carriers(); }
    void silentDeviceIsLost()
    {
        QFETCH(QString, carrier);
        CarrierRig rig(carrier);
        rig.connect();
        QVERIFY(rig.waitFor(u"flightsUpdated"_s));
        // A muted device stops answering, so the loss appears as a timeout and pushes packet loss
        // to at least 20.
        rig.sim->update_faults([](SimFaults &f) { f.mute = true; });
        QVERIFY(rig.waitPrefix(u"log:err:Baglanti koptu: Zaman asimi (cmd=0x"_s));
        QVERIFY(rig.waitFor(u"connectionChanged:false"_s));
        QVERIFY(rig.service.snapshot().connection.packet_loss >= 20.0);
    }

    void refusedDevice_data() { carriers(); }
    void refusedDevice()
    {
        QFETCH(QString, carrier);
        SimDeviceConfig cfg;
        CarrierRig rig(carrier, cfg);
        // The firmware version reported by the simulator is set before connecting, so the very
        // first handshake is rejected and connectionChanged:true never appears.
        rig.sim->update_faults([](SimFaults &f) { f.fw_version = 515; });
        rig.connect();
        QVERIFY(rig.waitPrefix(u"rejected:Halvek donanım yazılımınız (FW 2.03)"_s));
        QVERIFY(rig.waitFor(u"connectionChanged:false"_s));
        QVERIFY(!rig.rec.has(u"connectionChanged:true"_s));
    }

    void reset_data() { carriers(); }
    void reset()
    {
        QFETCH(QString, carrier);
        CarrierRig rig(carrier);
        rig.connect();
        QVERIFY(rig.waitFor(u"flightsUpdated"_s));
        // The simulator's generation rises when it restarts; waiting for gen + 1 makes sure the
        // new connect reaches the restarted device.
        const int gen = rig.sim->generation();
        rig.service.request_reset();
        QVERIFY(rig.waitFor(u"log:info:Cihaz yeniden baslatiliyor"_s));
        QVERIFY(rig.waitPrefix(u"log:err:Baglanti koptu: "_s));
        // No reconnection by itself; a new connect reaches the restarted device.
        QVERIFY(rig.sim->wait_until_up(gen + 1, WAIT_MS));
        rig.rec.clear();
        rig.connect();
        QVERIFY(rig.waitFor(u"connectionChanged:true"_s));
    }

    // No simulator here, only a serial path that cannot be opened.
    void openFailure()
    {
        DeviceService service;
        Recorder rec(&service);
        service.connect_serial(QStringLiteral("/nonexistent/ttyTOLVANE0"));
        // Two lines are emitted synchronously during the call; the error itself arrives later, as
        // four more lines whose first is not checked.
        QCOMPARE(rec.lines, QStringList({u"connectionChanged:false"_s, u"stateUpdated"_s}));
        rec.clear();
        QVERIFY(QTest::qWaitFor([&] { return rec.has(u"stateUpdated"_s); }, WAIT_MS));
        QCOMPARE(rec.lines.size(), 4);
        QVERIFY(rec.lines[1].startsWith(u"log:err:Baglanti acilamadi: "_s));
        QCOMPARE(rec.lines.mid(2), QStringList({u"connectionChanged:false"_s, u"stateUpdated"_s}));
    }
};

// Runs the tests under a non-GUI application object.
QTEST_GUILESS_MAIN(TestServiceCarriers)
#include "tst_service_carriers.moc"
