// The request link of the application against the simulated devices, over a
// real pseudo-terminal (SerialTransport) and TCP (TcpTransport): identify,
// the paced download of a flight at the line rate, and the faults the
// link must survive or report.

#include "core/link.h"
#include "core/protocol_flight.h"
#include "core/protocol_telemetry.h"
#include "sim/sim_server.h"

#include <QElapsedTimer>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace tolvane;
using namespace std::chrono_literals;

namespace {

// Picks the carrier a data row runs over; Q_DECLARE_METATYPE below lets QTest store it in a column
// and QFETCH read it back.
enum class Carrier { Pty, Tcp };

// Returns an already opened link, so callers can transact at once. The carrier must match how the
// SimServer was started: the Pty branch uses the simulator's port path, and the Tcp branch
// connects over loopback to the simulator's TCP port.
std::unique_ptr<DeviceLink> make_link(Carrier c, SimServer &sim)
{
    std::unique_ptr<Transport> t;
    if (c == Carrier::Pty)
        t = std::make_unique<SerialTransport>(sim.port_path());
    else
        t = std::make_unique<TcpTransport>(QStringLiteral("127.0.0.1"), sim.tcp_port());
    // The link takes ownership of the transport, so it lives exactly as long as the link does.
    auto link = std::make_unique<DeviceLink>(std::move(t));
    link->open();
    return link;
}

} // namespace

Q_DECLARE_METATYPE(Carrier)

class TstSimLink : public QObject {
    Q_OBJECT

private slots:
    void identify_and_enter_config_data();
    void identify_and_enter_config();
    void paced_download_takes_line_time();
    void stale_answers_and_line_noise_are_survived();
    void silent_device_times_out_data();
    void silent_device_times_out();
    void download_faults_data();
    void download_faults();
    void reset_drops_link_and_device_returns_data();
    void reset_drops_link_and_device_returns();
};

void TstSimLink::identify_and_enter_config_data()
{
    QTest::addColumn<Carrier>("carrier");
    QTest::newRow("serial over pty") << Carrier::Pty;
    QTest::newRow("tcp") << Carrier::Tcp;
}

void TstSimLink::identify_and_enter_config()
{
    // Each row runs the same checks over a pty and over TCP, so both transports go through one
    // expectation.
    QFETCH(Carrier, carrier);
    auto sim = carrier == Carrier::Pty ? SimServer::start_pty() : SimServer::start_tcp();
    auto link = make_link(carrier, *sim);
    // IDENTIFY is answered even before configuration mode is entered.
    const FieldMap id = decode_identify(link->transact(Cmd::IDENTIFY).payload);
    QCOMPARE(id.value(u"model"_s).toInt(), 1);
    QCOMPARE(id.value(u"fw_version"_s).toInt(), 514);
    // GET_STATUS sent before ENTER_CONFIG must fail as a ProtocolError carrying ERR_NOT_CONFIG;
    // reaching QFAIL means the device answered instead.
    try {
        link->transact(Cmd::GET_STATUS);
        QFAIL("status answered outside configuration mode");
    } catch (const ProtocolError &e) {
        QCOMPARE(e.err(), std::optional<ErrCode>(ErrCode::ERR_NOT_CONFIG));
    }
    // After ENTER_CONFIG the same request succeeds and reports the CONFIG flight state.
    link->transact(Cmd::ENTER_CONFIG);
    QCOMPARE(decode_status(link->transact(Cmd::GET_STATUS).payload).value(u"flight_state"_s).toInt(),
             flight_state_value(FlightState::CONFIG));
}

// The 48 KiB flight: the paced 1 MiB download is measured by bench_service.
void TstSimLink::paced_download_takes_line_time()
{
    // paced=true makes the simulated pty deliver bytes at the line rate, and the timing check at
    // the end depends on that.
    auto sim = SimServer::start_pty({}, /*paced=*/true);
    auto link = make_link(Carrier::Pty, *sim);
    link->transact(Cmd::ENTER_CONFIG);
    const FieldMapList flights = decode_flights(link->transact(Cmd::GET_FLIGHTS).payload);
    QCOMPARE(flights.size(), 5);
    // The second listed flight has id 2, and that is the flight downloaded below.
    QCOMPARE(flights[1].value(u"flight_id"_s).toInt(), 2);

    // The progress callback receives a running chunk count; its last value must equal the number
    // of frames returned.
    int chunks = 0;
    QElapsedTimer timer;
    timer.start();
    const QList<Frame> frames = link->transact_stream(Cmd::DOWNLOAD_FLIGHT, encode_download_request(2),
                                                      6000ms, [&](int n) { chunks = n; });
    const qint64 elapsed_ms = timer.elapsed();

    QList<QByteArray> payloads;
    qint64 line_bytes = 0;
    for (const Frame &f : frames) {
        payloads.append(f.payload);
        // Each frame's header and CRC cross the wire as well as its payload, so all three count
        // toward the line minimum.
        line_bytes += HEADER_SIZE + f.payload.size() + CRC_SIZE;
    }
    QCOMPARE(chunks, frames.size());
    const FlightDownload dl = assemble_flight_download(payloads);
    // The simulator's own stored log for flight 2 is the reference that the reassembled download
    // is compared against.
    const auto stored = sim->with_device([](SimulatedDevice &d) { return d.flight_log(2); });
    QCOMPARE(dl.total_size, qint64(48 * 1024));
    QCOMPARE(dl.data.size(), stored->data.size());
    QVERIFY(dl.data == stored->data);
    QCOMPARE(dl.record_count, qint64(stored->record_count));
    QVERIFY(!decode_flight_log(dl.data).samples.isEmpty());

    // 921600 baud 8N1 carries 92,160 bytes a second: the download cannot be
    // faster than the bytes it put on the line.
    const double min_ms = 1000.0 * static_cast<double>(line_bytes) / 92160.0;
    qInfo("paced download of 48 KiB: %d frames, %lld bytes on the line, %lld ms (line minimum %.0f ms)",
          int(frames.size()), line_bytes, elapsed_ms, min_ms);
    // Example: payloads alone are 49152 bytes, and 1000 * 49152 / 92160 is about 533 ms, so the
    // elapsed time must be at least that plus the header and CRC time.
    QVERIFY2(elapsed_ms >= static_cast<qint64>(min_ms), qPrintable(QString::number(elapsed_ms)));
}

void TstSimLink::stale_answers_and_line_noise_are_survived()
{
    auto sim = SimServer::start_tcp();
    auto link = make_link(Carrier::Tcp, *sim);
    link->transact(Cmd::ENTER_CONFIG);

    // Every answer is preceded by the previous one: the link drops the stale copy.
    sim->update_faults([](SimFaults &f) { f.stale_share = 1.0; });
    // stale_share 1.0 puts a stale copy before every answer. The loop alternates commands, so a
    // stale copy of the previous answer carries a different command code and payload size (7
    // versus 14) than the current one and would fail the checks.
    for (int i = 0; i < 20; ++i) {
        const Cmd cmd = i % 2 ? Cmd::GET_STATUS : Cmd::GET_POWER;
        const Frame f = link->transact(cmd);
        QCOMPARE(f.cmd, cmd_code(cmd));
        QCOMPARE(f.seq, link->last_seq());
        QCOMPARE(f.payload.size(), cmd == Cmd::GET_STATUS ? 7 : 14);
    }

    // Corrupted frames and garbage between them: an exchange either gets its
    // own, intact answer or times out; nothing wrong is ever returned.
    sim->update_faults([](SimFaults &f) {
        // Zeroing stale_share keeps the previous fault out of this phase, which mixes corrupted
        // frames and garbage.
        f.stale_share = 0;
        f.corrupt_share = 0.25;
        f.garbage_share = 0.5;
    });
    int answered = 0;
    for (int i = 0; i < 40; ++i) {
        try {
            // A LinkError counts as a timed-out try; any other exception escapes the loop and
            // fails the test.
            const Frame f = link->transact(Cmd::GET_SENSORS, {}, 600ms);
            QCOMPARE(f.cmd, cmd_code(Cmd::GET_SENSORS));
            QCOMPARE(f.seq, link->last_seq());
            QCOMPARE(f.payload.size(), 36);
            ++answered;
        } catch (const LinkError &) {
        }
    }
    // More than 10 of the 40 answered shows the link recovers from noise; fewer than 40 shows the
    // faults really hit.
    QVERIFY(answered > 10);
    QVERIFY(answered < 40);
    sim->set_faults({});
    // With the faults cleared, a plain PING shows the link was left in a usable state.
    QCOMPARE(link->transact(Cmd::PING).cmd, cmd_code(Cmd::PING));
}

void TstSimLink::silent_device_times_out_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("never answers GET_STATUS") << QStringLiteral("mute");
    QTest::newRow("answers with another command") << QStringLiteral("wrong_cmd");
    QTest::newRow("answers with the previous sequence number") << QStringLiteral("old_seq");
    QTest::newRow("answers after the time-out") << QStringLiteral("late");
}

void TstSimLink::silent_device_times_out()
{
    QFETCH(QString, fault);
    auto sim = SimServer::start_pty();
    auto link = make_link(Carrier::Pty, *sim);
    link->transact(Cmd::ENTER_CONFIG);
    // Each fault leaves GET_STATUS without a matching answer inside the 300 ms limit; in the late
    // case 900 ms is three times that limit.
    sim->update_faults([&](SimFaults &f) {
        if (fault == QLatin1String("mute")) {
            f.mute = true;
            f.mute_cmd = cmd_code(Cmd::GET_STATUS);
        } else if (fault == QLatin1String("wrong_cmd")) {
            f.wrong_cmd_share = 1.0;
        } else if (fault == QLatin1String("old_seq")) {
            f.old_seq_share = 1.0;
        } else {
            f.late_ms = 900;
            f.late_cmd = cmd_code(Cmd::GET_STATUS);
        }
    });
    try {
        link->transact(Cmd::GET_STATUS, {}, 300ms);
        QFAIL("no time-out");
    } catch (const LinkError &e) {
        // The error text names command code 0x20 and the sequence number of the exchange that
        // failed.
        QCOMPARE(e.text(), QStringLiteral("Zaman asimi (cmd=0x20, seq=%1)").arg(link->last_seq()));
    }
    sim->set_faults({});
    // The link stays usable; a late answer to the old request is dropped.
    const Frame f = link->transact(Cmd::GET_GNSS, {}, 3000ms);
    QCOMPARE(f.cmd, cmd_code(Cmd::GET_GNSS));
}

void TstSimLink::download_faults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("expected");
    QTest::newRow("error answer mid-download") << QStringLiteral("error") << QStringLiteral("protocol");
    QTest::newRow("stream stops") << QStringLiteral("stop") << QStringLiteral("Chunk akisi zaman asimi");
    QTest::newRow("stall longer than the time-out")
        << QStringLiteral("stall") << QStringLiteral("Chunk akisi zaman asimi");
}

void TstSimLink::download_faults()
{
    QFETCH(QString, fault);
    QFETCH(QString, expected);
    auto sim = SimServer::start_tcp();
    auto link = make_link(Carrier::Tcp, *sim);
    link->transact(Cmd::ENTER_CONFIG);
    // Each fault strikes after five chunks; the 4000 ms stall is well beyond the 1500 ms stream
    // time-out.
    sim->update_faults([&](SimFaults &f) {
        if (fault == QLatin1String("error"))
            f.download_error_at = 5;
        else if (fault == QLatin1String("stop"))
            f.download_stop_after = 5;
        else {
            f.download_stall_after = 5;
            f.download_stall_ms = 4000;
        }
    });
    try {
        link->transact_stream(Cmd::DOWNLOAD_FLIGHT, encode_download_request(2), 1500ms);
        QFAIL("download succeeded");
    } catch (const ProtocolError &e) {
        QCOMPARE(expected, QStringLiteral("protocol"));
        QCOMPARE(e.err(), std::optional<ErrCode>(ErrCode::ERR_FLASH));
    } catch (const LinkError &e) {
        QCOMPARE(e.text(), expected);
    }
    // The next request works: the device gives up the download it was sending.
    sim->set_faults({});
    QCOMPARE(link->transact(Cmd::GET_STATUS, {}, 3000ms).cmd, cmd_code(Cmd::GET_STATUS));
    const QList<Frame> frames =
        link->transact_stream(Cmd::DOWNLOAD_FLIGHT, encode_download_request(2), 6000ms);
    QList<QByteArray> payloads;
    for (const Frame &f : frames)
        payloads.append(f.payload);
    // 1536 * 32 = 49152 bytes, the same 48 KiB flight that the paced test checks through
    // total_size.
    QCOMPARE(assemble_flight_download(payloads).data.size(), qsizetype(1536 * 32));
}

void TstSimLink::reset_drops_link_and_device_returns_data()
{
    QTest::addColumn<Carrier>("carrier");
    QTest::addColumn<bool>("by_fault");
    QTest::newRow("RESET over pty") << Carrier::Pty << false;
    QTest::newRow("RESET over tcp") << Carrier::Tcp << false;
    QTest::newRow("disconnect fault over pty") << Carrier::Pty << true;
}

void TstSimLink::reset_drops_link_and_device_returns()
{
    QFETCH(Carrier, carrier);
    QFETCH(bool, by_fault);
    SimDeviceConfig cfg;
    // A 400 ms downtime keeps the device away long enough for the link to see the port vanish, yet
    // it comes back well within the wait below.
    cfg.reset_downtime_ms = 400;
    auto sim = carrier == Carrier::Pty ? SimServer::start_pty(cfg) : SimServer::start_tcp(cfg);
    // The path is recorded so the test can check that the device returns on the same path.
    const QString path = sim->port_path();
    auto link = make_link(carrier, *sim);
    link->transact(Cmd::ENTER_CONFIG);
    // The generation rises each time the simulated device comes back up, so waiting for gen + 1
    // waits for exactly this restart.
    const int gen = sim->generation();
    if (by_fault)
        sim->update_faults([](SimFaults &f) { f.disconnect_after = 3; }); // the next request
    else
        link->transact(Cmd::RESET);

    // The port goes away: an exchange fails with the carrier's I/O error.
    bool io_error = false;
    // Up to five pings are allowed, because time-outs (LinkError) may come before the loss of the
    // port shows up as a TransportIoError. The TransportIoError handler comes first, so it takes
    // that error before the LinkError handler.
    for (int i = 0; i < 5 && !io_error; ++i) {
        try {
            link->transact(Cmd::PING, {}, 500ms);
        } catch (const TransportIoError &) {
            io_error = true;
        } catch (const LinkError &) {
        }
    }
    QVERIFY(io_error);
    // The old link and its transport are destroyed before a new link is opened on the returned
    // device.
    link.reset();

    QVERIFY(sim->wait_until_up(gen + 1, 10000));
    QCOMPARE(sim->port_path(), path);
    auto again = make_link(carrier, *sim);
    QCOMPARE(decode_identify(again->transact(Cmd::IDENTIFY).payload).value(u"model"_s).toInt(), 1);
}

QTEST_GUILESS_MAIN(TstSimLink)
#include "tst_sim_link.moc"
