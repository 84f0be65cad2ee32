// Device service against the simulated devices over real carriers (a
// pseudo-terminal opened as a serial port, TCP on the loopback): every
// request ends in exactly one completion of its own, downloads end in a
// result, unsent edits belong to their source, and values read on an
// earlier connection never count as fresh.

#include "core/device_service.h"
#include "recorder.h"
#include "sim/sim_server.h"
#include "tests/support/service_timing.h"

#include <QTest>

using namespace tolvane;
using namespace tolvane::test;
using namespace Qt::StringLiterals;

namespace {

DeviceService::Timing quick_timing()
{
    DeviceService::Timing t = test::fast_timing(1.0, 0.05);
    t.stream_timeout = 1.0;
    return t;
}

struct Rig {
    explicit Rig(const QString &carrier = u"pty"_s, const SimDeviceConfig &cfg = {})
        : tcp(carrier == "tcp"_L1), sim(tcp ? SimServer::start_tcp(cfg) : SimServer::start_pty(cfg)),
          rec(&service)
    {
        service.set_timing(quick_timing());
        QObject::connect(&service, &DeviceService::startupFinished, &service, [this] { ++startups; });
    }
    void connect_to(SimServer &s)
    {
        if (tcp)
            service.connect_tcp(u"127.0.0.1"_s, s.tcp_port());
        else
            service.connect_serial(s.port_path());
    }
    // Connects and waits until the start-up reads are done.
    bool connect()
    {
        const int before = startups;
        connect_to(*sim);
        return QTest::qWaitFor([&] { return startups > before; }, WAIT_MS);
    }
    bool waitFor(const QString &line)
    {
        return QTest::qWaitFor([&] { return rec.has(line); }, WAIT_MS);
    }
    bool waitDone(std::initializer_list<RequestId> ids)
    {
        return QTest::qWaitFor(
            [&] {
                for (RequestId id : ids)
                    if (!rec.finished(id))
                        return false;
                return true;
            },
            WAIT_MS);
    }
    // Waits until the worker has ended and every signal it posted is in.
    bool settleDown()
    {
        if (!QTest::qWaitFor([&] { return !service.is_running(); }, WAIT_MS))
            return false;
        QCoreApplication::processEvents();
        return true;
    }

    bool tcp;
    std::unique_ptr<SimServer> sim;
    DeviceService service;
    Recorder rec;
    int startups = 0;
};

void carriers()
{
    QTest::addColumn<QString>("carrier");
    QTest::newRow("pty") << u"pty"_s;
    QTest::newRow("tcp") << u"tcp"_s;
}

} // namespace

class TestServiceRequests : public QObject {
    Q_OBJECT
private slots:
    void requestIdsAreDistinct()
    {
        DeviceService a, b;
        const RequestId first = a.request_read_config();
        const RequestId second = a.request_flights();
        QVERIFY(first != 0);
        QVERIFY(second > first);
        QVERIFY(b.request_read_config() != 0);
    }

    void writesInFlightGetTheirOwnCompletions_data() { carriers(); }
    // Three pages write at once; each hears about its own write only, and a
    // verified write clears only the unsent edits it carried.
    void writesInFlightGetTheirOwnCompletions()
    {
        QFETCH(QString, carrier);
        Rig rig(carrier);
        QVERIFY(rig.connect());
        rig.sim->update_faults([](SimFaults &f) { f.skew_field = u"channel"_s; });
        const DeviceState st = rig.service.snapshot();

        rig.service.mark_unsent(u"configuration"_s, FieldMap{{u"led_brightness"_s, 200}});
        rig.service.mark_unsent(u"gnss"_s, FieldMap{{u"gnss_mode"_s, 1}});
        rig.service.mark_unsent(u"battery"_s, FieldMap{{u"charge_mode"_s, 2}, {u"buzzer_volume"_s, 10}});
        QVERIFY(rig.service.snapshot().config_dirty);

        FieldMap config_page = st.config.as_dict(2);
        config_page.set(u"led_brightness"_s, 200);
        FieldMap lora_card = st.lora.as_dict();
        lora_card.set(u"channel"_s, 40);
        FieldMap battery_page = st.config.as_dict(2);
        battery_page.set(u"charge_mode"_s, 2); // without the buzzer edit it marked
        const RequestId a = rig.service.request_write_config(config_page);
        const RequestId b = rig.service.request_write_lora(lora_card);
        const RequestId c = rig.service.request_write_config(battery_page);
        QVERIFY(rig.waitDone({a, b, c}));

        QCOMPARE(rig.rec.writes, (QList<QPair<RequestId, bool>>{{a, true}, {b, false}, {c, true}}));
        for (RequestId id : {a, b, c})
            QCOMPARE(rig.rec.results_of(id).size(), 1);
        QCOMPARE(rig.rec.results_of(a).first().outcome, RequestOutcome::Ok);
        const RequestResult lora = rig.rec.results_of(b).first();
        QCOMPARE(lora.outcome, RequestOutcome::Mismatch);
        QCOMPARE(lora.mismatched, QStringList{u"channel"_s});
        QCOMPARE(lora.tag, u"write_lora"_s);
        QCOMPARE(lora.text, u"LoRa teyidi uyusmadi: channel"_s);

        // The configuration page's edit went out and was verified; the GNSS
        // page's did not (the writes carried the device's receiver), nor did
        // the battery page's buzzer edit.
        QVERIFY(!rig.service.has_unsent(u"configuration"_s));
        QVERIFY(rig.service.has_unsent(u"gnss"_s));
        QVERIFY(rig.service.has_unsent(u"battery"_s));
        QVERIFY(rig.service.snapshot().config_dirty);
        rig.service.clear_unsent(u"gnss"_s);
        rig.service.clear_unsent(u"battery"_s);
        QVERIFY(!rig.service.snapshot().config_dirty);
        for (const Warning &w : rig.service.health().warnings)
            QVERIFY(w.code != "CONFIG_DIRTY"_L1);
    }

    // Typed outcomes: a refusal carries the device's error code, a time-out
    // and a mismatch are told apart without reading texts.
    void typedOutcomes()
    {
        Rig rig;
        QVERIFY(rig.connect());
        FieldMap cfg = rig.service.snapshot().config.as_dict(2);
        cfg.set(u"safety_altitude_m"_s, 50); // below the device's range
        const RequestId refused = rig.service.request_write_config(cfg);
        QVERIFY(rig.waitDone({refused}));
        const RequestResult r = rig.rec.results_of(refused).first();
        QCOMPARE(r.outcome, RequestOutcome::Refused);
        QCOMPARE(r.error_code(), std::optional<ErrCode>(ErrCode::ERR_RANGE));
        QCOMPARE(r.text, u"Deger sinir disi: safety_altitude_m"_s);

        rig.sim->update_faults([](SimFaults &f) {
            f.mute = true;
            f.mute_cmd = cmd_code(Cmd::GET_RTC);
        });
        const RequestId clock = rig.service.request_get_rtc();
        QVERIFY(rig.waitDone({clock}));
        QCOMPARE(rig.rec.results_of(clock).first().outcome, RequestOutcome::TimedOut);
        QVERIFY(rig.rec.has_prefix(u"rtcFinished:false:Zaman asimi (cmd=0x17"_s));

        rig.sim->update_faults([](SimFaults &f) { f = SimFaults{}; });
        const RequestId arm = rig.service.request_pyro_arm(1);
        QVERIFY(rig.waitDone({arm}));
        QCOMPARE(rig.rec.pyro_events.size(), 1);
        const PyroEvent armed = rig.rec.pyro_events.first();
        QCOMPARE(armed.id, arm);
        QCOMPARE(armed.kind, PyroEvent::Kind::Armed);
        QCOMPARE(armed.channel, 1);
        QCOMPARE(armed.auto_disarm_s, 10);
        QCOMPARE(armed.text(), u"ARM:1:%1:10"_s.arg(armed.token));
        const RequestId wrong = rig.service.request_pyro_fire(1, armed.token ^ 0x5A5A);
        QVERIFY(rig.waitDone({wrong}));
        QCOMPARE(rig.rec.results_of(wrong).first().error_code(), std::optional<ErrCode>(ErrCode::ERR_PYRO));
        QCOMPARE(rig.rec.pyro_events.size(), 1);
        const RequestId fire = rig.service.request_pyro_fire(1, armed.token);
        QVERIFY(rig.waitDone({fire}));
        QCOMPARE(rig.rec.pyro_events.last().kind, PyroEvent::Kind::Fired);
        QCOMPARE(rig.rec.pyro_events.last().id, fire);
        QCOMPARE(rig.sim->with_device([](SimulatedDevice &d) { return d.fire_count(); }), 1);
    }

    void connectionEndsMidRequest_data()
    {
        QTest::addColumn<bool>("unplug");
        QTest::newRow("operator disconnects") << false;
        QTest::newRow("device unplugged") << true;
    }
    // A write whose answer is on its way when the connection ends fails;
    // what waited behind it is dropped; each gets one completion.
    void connectionEndsMidRequest()
    {
        QFETCH(bool, unplug);
        Rig rig;
        DeviceService::Timing t = quick_timing();
        t.request_timeout = 5.0;
        rig.service.set_timing(t);
        QVERIFY(rig.connect());
        rig.sim->update_faults([](SimFaults &f) {
            f.late_ms = 3000;
            f.late_cmd = cmd_code(Cmd::SET_CONFIG);
        });
        FieldMap cfg = rig.service.snapshot().config.as_dict(2);
        cfg.set(u"led_brightness"_s, 201);
        const RequestId write = rig.service.request_write_config(cfg);
        const RequestId download = rig.service.request_download_flight(2);
        const RequestId lora = rig.service.request_read_lora();
        // The device has taken the write; its answer is held back.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return rig.sim->with_device([](SimulatedDevice &d) {
                    return d.stored_config().value(u"led_brightness"_s).toInt() == 201;
                });
            },
            WAIT_MS));
        if (unplug)
            rig.sim->stop();
        else
            rig.service.disconnect();
        QVERIFY(rig.waitDone({write, download, lora}));
        QVERIFY(rig.settleDown());

        for (RequestId id : {write, download, lora})
            QCOMPARE(rig.rec.results_of(id).size(), 1);
        const RequestResult w = rig.rec.results_of(write).first();
        QCOMPARE(w.outcome, RequestOutcome::LinkLost);
        QCOMPARE(rig.rec.writes, (QList<QPair<RequestId, bool>>{{write, false}}));
        if (unplug)
            QVERIFY2(w.text.startsWith("Baglanti koptu: "_L1), qPrintable(w.text));
        else
            QCOMPARE(w.text, u"Baglanti kesildi, islem yarida kaldi"_s);
        QCOMPARE(rig.rec.results_of(download).first().outcome, RequestOutcome::Dropped);
        QVERIFY(rig.rec.has(u"downloadFailed:2:Baglanti sona erdi, istek gonderilmedi"_s));
        QCOMPARE(rig.rec.results_of(lora).first().outcome, RequestOutcome::Dropped);
        QCOMPARE(rig.rec.results.size(), 3);
        QVERIFY(!rig.service.snapshot().connection.connected);
    }

    void downloads_data()
    {
        QTest::addColumn<int>("flight");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("result");
        QTest::newRow("complete") << 2 << QString() << u"flightDownloaded:2:"_s;
        QTest::newRow("frame dropped on the way")
            << 2 << u"corrupt"_s << u"downloadFailed:2:Ucus kaydi eksik indi ("_s;
        QTest::newRow("refused midway")
            << 2 << u"error"_s << u"downloadFailed:2:Flash okuma/yazma/silme hatasi"_s;
        QTest::newRow("unplugged midway") << 2 << u"unplug"_s << u"downloadFailed:2:Baglanti koptu: "_s;
        QTest::newRow("damaged records") << 4 << QString() << u"flightDownloaded:4:"_s;
    }
    // Every download ends in flightDownloaded or downloadFailed, and a
    // flight that did not arrive whole is never reported complete.
    void downloads()
    {
        QFETCH(int, flight);
        QFETCH(QString, fault);
        QFETCH(QString, result);
        Rig rig;
        QVERIFY(rig.connect());
        rig.sim->update_faults([&](SimFaults &f) {
            if (fault == "corrupt"_L1)
                f.download_corrupt_at = 3;
            else if (fault == "error"_L1)
                f.download_error_at = 2;
            else if (fault == "unplug"_L1)
                f.download_stall_after = 2;
        });
        const auto log = rig.sim->with_device([&](SimulatedDevice &d) { return d.flight_log(flight); });
        rig.rec.clear();
        const RequestId id = rig.service.request_download_flight(flight);
        if (fault == "unplug"_L1) {
            QVERIFY(QTest::qWaitFor([&] { return !rig.rec.progress_reports.isEmpty(); }, WAIT_MS));
            rig.sim->stop();
        }
        QVERIFY(rig.waitDone({id}));
        QVERIFY2(rig.rec.has_prefix(result), qPrintable(rig.rec.lines.join(u'\n')));
        QCOMPARE(rig.rec.results_of(id).size(), 1);
        const RequestResult r = rig.rec.results_of(id).first();
        QCOMPARE(r.ok(), fault.isEmpty());
        QCOMPARE(rig.rec.has_prefix(u"flightDownloaded"_s), fault.isEmpty());
        for (const DownloadProgress &p : rig.rec.progress_reports) {
            QCOMPARE(p.id, id);
            QCOMPARE(p.flight_id, flight);
            QCOMPARE(p.total, qint64(log->data.size()));
        }
        if (fault.isEmpty()) {
            QCOMPARE(rig.rec.progress_reports.last().received, qint64(log->data.size()));
            QCOMPARE(rig.rec.progress_reports.last().percent(), 100);
        }
        if (fault == "corrupt"_L1) {
            QCOMPARE(r.outcome, RequestOutcome::Failed);
            QVERIFY(rig.service.snapshot().connection.connected); // the flight can be fetched again
        }
        if (fault == "error"_L1)
            QCOMPARE(r.error_code(), std::optional<ErrCode>(ErrCode::ERR_FLASH));
        if (fault == "unplug"_L1)
            QCOMPARE(r.outcome, RequestOutcome::LinkLost);
        // Records that fail their checks are counted against the announced
        // number: the download stands, with a warning and the counts in its
        // completion.
        const bool damaged = flight == 4;
        QCOMPARE(
            rig.rec.has_prefix(u"log:warn:Ucus #4 eksik: cihaz %1 kayit bildirdi, "_s.arg(log->record_count)),
            damaged);
        QCOMPARE(r.integrity.has_value(), fault.isEmpty());
        if (r.integrity)
            QCOMPARE(r.integrity->complete(), !damaged);
    }

    // After a board switch nothing read from the first board counts as
    // read on the current connection, although its values are still there.
    void boardSwitchLeavesNothingFresh()
    {
        Rig rig;
        QVERIFY(rig.connect());
        QVERIFY(QTest::qWaitFor([&] { return rig.service.is_fresh(Section::Power); }, WAIT_MS));
        for (int i = 0; i < SECTION_COUNT; ++i)
            QVERIFY2(rig.service.is_fresh(Section(i)), qPrintable(QString::number(i)));
        const QString first_id = rig.service.snapshot().info.device_id;

        SimDeviceConfig other;
        other.seed = 7;
        auto second = SimServer::start_pty(other);
        // Every answer after the identification comes late, and the LoRa
        // settings never come.
        second->update_faults([](SimFaults &f) {
            f.late_ms = 150;
            f.late_from = 2;
            f.mute = true;
            f.mute_cmd = cmd_code(Cmd::GET_LORA);
        });
        QList<bool> fresh_at_connect;
        QMetaObject::Connection probe =
            QObject::connect(&rig.service, &DeviceService::connectionChanged, &rig.service, [&](bool up) {
                if (!up)
                    return;
                const DeviceState s = rig.service.snapshot();
                for (int i = 0; i < SECTION_COUNT; ++i)
                    fresh_at_connect << s.is_fresh(Section(i));
            });
        rig.service.disconnect();
        for (int i = 0; i < SECTION_COUNT; ++i)
            QVERIFY(!rig.service.is_fresh(Section(i)));
        rig.service.connect_serial(second->port_path());
        QVERIFY(QTest::qWaitFor([&] { return !fresh_at_connect.isEmpty(); }, WAIT_MS));
        QObject::disconnect(probe);
        QCOMPARE(fresh_at_connect.first(), true); // the identity of the board just identified
        QCOMPARE(fresh_at_connect.mid(1), QList<bool>(SECTION_COUNT - 1, false));

        QVERIFY(QTest::qWaitFor([&] { return rig.service.is_fresh(Section::Power); }, WAIT_MS));
        const DeviceState s = rig.service.snapshot();
        QVERIFY(s.info.device_id != first_id);
        QVERIFY(s.is_fresh(Section::Config));
        QVERIFY(s.lora.last_update > 0); // the first board's values, still in the state
        QVERIFY(!s.is_fresh(Section::LoRa));
    }
};

QTEST_GUILESS_MAIN(TestServiceRequests)
#include "tst_service_requests.moc"
