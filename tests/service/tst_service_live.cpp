// Live values and pyro safety against the simulated board over a
// pseudo-terminal: a section the device stops giving is no longer live, a
// flight download pauses every live value and refuses pyro commands, an arm
// whose answer is lost is made safe, and counters start afresh with each
// connection.

#include "core/device_service.h"
#include "recorder.h"
#include "sim/sim_server.h"
#include "tests/support/service_timing.h"

#include <QTest>

using namespace tolvane;
using namespace tolvane::test;
using namespace Qt::StringLiterals;

namespace {

struct Rig {
    Rig() : sim(SimServer::start_pty()), rec(&service)
    {
        DeviceService::Timing t = test::fast_timing(0.4, 0.05);
        t.stream_timeout = 5.0;
        t.safe_disarm_interval = 0.1;
        t.safe_disarm_window = 2.0;
        service.set_timing(t);
        service.set_connection_options(ConnectionOptions{.sync_clock = false, .auto_reconnect = false});
        QObject::connect(&service, &DeviceService::startupFinished, &service, [this] { ++startups; });
    }
    bool connect()
    {
        const int before = startups;
        service.connect_serial(sim->port_path());
        return QTest::qWaitFor([&] { return startups > before; }, WAIT_MS) &&
               QTest::qWaitFor([&] { return service.is_live(Section::Power); }, WAIT_MS);
    }
    bool wait_done(RequestId id)
    {
        return QTest::qWaitFor([&] { return rec.finished(id); }, WAIT_MS);
    }
    std::optional<int> armed() const
    {
        return sim->with_device([](SimulatedDevice &d) { return d.armed_channel(); });
    }
    NotLive reason(Section section) const { return service.snapshot().liveness(section).reason; }
    // Lets the polls end, so that a fault set next meets only the requests
    // of the test.
    bool stop_polling()
    {
        DeviceService::Timing t = service.timing();
        t.poll_interval = 3600.0;
        service.set_timing(t);
        return QTest::qWaitFor([&] { return service.snapshot().age(Section::Status).value_or(0.0) > 0.3; },
                               WAIT_MS);
    }

    std::unique_ptr<SimServer> sim;
    DeviceService service;
    Recorder rec;
    int startups = 0;
};

} // namespace

class TestServiceLive : public QObject {
    Q_OBJECT
private slots:
    // The link stays up and the other sections go on, but a section the
    // device refuses is not live, and says why; the verdict does not pass
    // on its old values.
    void refusedSectionIsNotLive()
    {
        Rig rig;
        QVERIFY(rig.connect());
        QVERIFY(QTest::qWaitFor([&] { return rig.service.is_live(Section::Sensors); }, WAIT_MS));
        rig.sim->update_faults([](SimFaults &f) { f.refuse_cmd = int(Cmd::GET_SENSORS); });
        QTRY_COMPARE_WITH_TIMEOUT(rig.reason(Section::Sensors), NotLive::Refused, WAIT_MS);
        const DeviceState s = rig.service.snapshot();
        QVERIFY(s.connection.connected);
        QVERIFY(s.is_live(Section::Status));
        QVERIFY(s.is_fresh(Section::Sensors)); // read on this connection, but no longer live
        QCOMPARE(not_live_text(Section::Sensors, NotLive::Refused), u"Cihaz sensör verisi göndermiyor"_s);
        const DeviceHealth h = rig.service.health();
        QCOMPARE(h.readiness, Readiness::NOT_READY);
        QCOMPARE(h.warnings.first().code, u"LIVE_DATA_MISSING"_s);

        rig.sim->update_faults([](SimFaults &f) { f.refuse_cmd = -1; });
        QTRY_VERIFY_WITH_TIMEOUT(rig.service.is_live(Section::Sensors), WAIT_MS);
    }

    // While a flight download holds the device, nothing is polled: the live
    // values go paused, and pyro commands are refused as busy at once
    // rather than queued behind the download.
    void downloadPausesLiveValuesAndRefusesPyro()
    {
        Rig rig;
        QVERIFY(rig.connect());
        rig.sim->update_faults([](SimFaults &f) {
            f.download_stall_after = 2;
            f.download_stall_ms = 2500;
        });
        const RequestId download = rig.service.request_download_flight(2);
        QVERIFY(rig.service.download_busy());
        const RequestId arm = rig.service.request_pyro_arm(0);
        const RequestId fire = rig.service.request_pyro_fire(0, 1234);
        QVERIFY(rig.wait_done(arm));
        QVERIFY(rig.wait_done(fire));
        QVERIFY(!rig.rec.finished(download));
        for (RequestId id : {arm, fire}) {
            const RequestResult r = rig.rec.results_of(id).first();
            QCOMPARE(r.outcome, RequestOutcome::Busy);
            QCOMPARE(outcome_name(r.outcome), u"busy"_s);
        }

        QTRY_VERIFY_WITH_TIMEOUT(rig.service.snapshot().downloading, WAIT_MS);
        for (Section section : {Section::Status, Section::Sensors, Section::Gnss, Section::Power})
            QTRY_COMPARE_WITH_TIMEOUT(rig.reason(section), NotLive::Paused, WAIT_MS);
        QVERIFY(rig.service.snapshot().connection.connected);
        QCOMPARE(rig.service.health().warnings.first().code, u"LIVE_DATA_MISSING"_s);

        QVERIFY(rig.wait_done(download));
        QVERIFY(rig.rec.results_of(download).first().ok());
        QVERIFY(!rig.service.download_busy());
        QVERIFY(!rig.service.snapshot().downloading);
        QTRY_VERIFY_WITH_TIMEOUT(rig.service.is_live(Section::Sensors), WAIT_MS);
        QCOMPARE(rig.armed(), std::nullopt);
        // Once the download is over, the board may be armed again.
        const RequestId again = rig.service.request_pyro_arm(0);
        QVERIFY(rig.wait_done(again));
        QVERIFY(rig.rec.results_of(again).first().ok());
        QCOMPARE(rig.armed(), std::optional<int>(0));
        QVERIFY(rig.wait_done(rig.service.request_pyro_disarm()));
    }

    void lostArmAnswerIsMadeSafe_data()
    {
        QTest::addColumn<int>("mute_cmd");
        QTest::addColumn<int>("lost_answers");
        // The arm's answer alone is lost; the first disarm is acknowledged.
        QTest::newRow("arm answer lost") << int(Cmd::PYRO_ARM) << 1;
        // The arm's answer and those of two disarms are lost: the disarm is
        // sent again until one is acknowledged.
        QTest::newRow("disarm answers lost too") << -1 << 3;
    }
    // The board carried the arm out but its answer never came: the channel
    // may be live, so the service disarms it before anything else runs and
    // reports the unknown state, then the disarm.
    void lostArmAnswerIsMadeSafe()
    {
        QFETCH(int, mute_cmd);
        QFETCH(int, lost_answers);
        Rig rig;
        QVERIFY(rig.connect());
        QVERIFY(rig.stop_polling());
        rig.sim->update_faults([&](SimFaults &f) {
            f.mute = true;
            f.mute_cmd = mute_cmd;
            f.mute_times = lost_answers;
        });
        rig.rec.clear();
        const RequestId arm = rig.service.request_pyro_arm(1);
        QVERIFY(rig.wait_done(arm));
        const RequestResult r = rig.rec.results_of(arm).first();
        QCOMPARE(r.outcome, RequestOutcome::TimedOut);
        QCOMPARE(r.text, u"ARM yaniti alinamadi; guvenlik icin gonderilen disarm onaylandi"_s);
        QCOMPARE(rig.rec.pyro_events.size(), 2);
        QCOMPARE(rig.rec.pyro_events[0].kind, PyroEvent::Kind::ArmUnknown);
        QCOMPARE(rig.rec.pyro_events[0].id, arm);
        QCOMPARE(rig.rec.pyro_events[0].channel, 1);
        QCOMPARE(rig.rec.pyro_events[0].text(), u"ARM_UNKNOWN:1"_s);
        QCOMPARE(rig.rec.pyro_events[1].kind, PyroEvent::Kind::Disarmed);
        QCOMPARE(rig.rec.pyro_events[1].id, arm);
        QCOMPARE(rig.armed(), std::nullopt);
        QVERIFY(rig.service.snapshot().connection.connected);
    }

    // A board that never acknowledges: the disarms stop at the end of their
    // window and the arm ends saying the line may still be armed (the
    // simulated board carries out the disarms whose answers it loses, so
    // only the report can tell).
    void unacknowledgedDisarmsEndInAWarning()
    {
        Rig rig;
        DeviceService::Timing t = rig.service.timing();
        t.safe_disarm_window = 0.5; // a few disarms, fewer than a link loss takes
        rig.service.set_timing(t);
        QVERIFY(rig.connect());
        QVERIFY(rig.stop_polling());
        rig.sim->update_faults([](SimFaults &f) {
            f.mute = true;
            f.mute_cmd = -1;
            f.mute_times = 3;
        });
        rig.rec.clear();
        const RequestId arm = rig.service.request_pyro_arm(0);
        QVERIFY(rig.wait_done(arm));
        const RequestResult r = rig.rec.results_of(arm).first();
        QCOMPARE(r.outcome, RequestOutcome::TimedOut);
        QCOMPARE(r.text, u"ARM yaniti alinamadi; disarm onaylanmadi, hat ARM durumunda olabilir"_s);
        QCOMPARE(rig.rec.pyro_events.size(), 1);
        QCOMPARE(rig.rec.pyro_events.first().kind, PyroEvent::Kind::ArmUnknown);
        rig.sim->update_faults([](SimFaults &f) { f.mute = false; });
        QVERIFY(rig.wait_done(rig.service.request_pyro_disarm()));
        QCOMPARE(rig.armed(), std::nullopt);
    }

    // A refusal is an answer: nothing was armed, nothing more is sent.
    void refusedArmIsNoUnknownArm()
    {
        Rig rig;
        QVERIFY(rig.connect());
        rig.sim->update_faults([](SimFaults &f) { f.refuse_cmd = int(Cmd::PYRO_ARM); });
        rig.rec.clear();
        const RequestId arm = rig.service.request_pyro_arm(0);
        QVERIFY(rig.wait_done(arm));
        QCOMPARE(rig.rec.results_of(arm).first().outcome, RequestOutcome::Refused);
        QVERIFY(rig.rec.pyro_events.isEmpty());
    }

    // The packet-loss window of an earlier connection says nothing about
    // the next one.
    void packetLossStartsAfreshWithEachConnection()
    {
        Rig rig;
        QVERIFY(rig.connect());
        rig.sim->update_faults([](SimFaults &f) {
            f.mute = true;
            f.mute_cmd = int(Cmd::GET_GNSS);
            f.mute_times = 3;
        });
        QTRY_VERIFY_WITH_TIMEOUT(rig.service.snapshot().connection.packet_loss > 0.0, WAIT_MS);
        rig.sim->update_faults([](SimFaults &f) { f.mute = false; });
        rig.service.disconnect();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.service.is_running(), WAIT_MS);
        QVERIFY(rig.connect());
        QCOMPARE(rig.service.snapshot().connection.packet_loss, 0.0);
    }
};

QTEST_GUILESS_MAIN(TestServiceLive)
#include "tst_service_live.moc"
