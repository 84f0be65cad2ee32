// The simulated devices over real carriers (pseudo-terminal and TCP) at the
// byte level, the generated flights through the application's decoder, and
// the tolvane-devsim executable.

#include "core/protocol_config.h"
#include "core/protocol_flight.h"
#include "core/protocol_telemetry.h"
#include "sim/sim_server.h"
#include "tests/sim/sim_test_client.h"

#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <random>

using namespace Qt::StringLiterals;

using namespace tolvane;
using tolvane::testing::RawClient;

namespace {

// Selects the carrier for a data-driven test, so one test body covers both the pseudo-terminal and
// TCP.
enum class Carrier { Pty, Tcp };

std::unique_ptr<SimServer> start(Carrier c, const SimDeviceConfig &cfg = {})
{
    return c == Carrier::Pty ? SimServer::start_pty(cfg) : SimServer::start_tcp(cfg);
}

// A pseudo-terminal is opened by its path and TCP by its loopback port.
bool open_client(RawClient &client, Carrier c, SimServer &sim)
{
    return c == Carrier::Pty ? client.open_pty(sim.port_path()) : client.open_tcp(sim.tcp_port());
}

// Sends a request and returns its answer (fails the test when none comes).
Frame exchange(RawClient &client, Cmd cmd, const QByteArray &payload = {})
{
    // Uses a 10 s window for the answer. qFail records the failure but does not leave the calling
    // test, so a placeholder frame with cmd -1, flagged as an error response, is returned for the
    // caller to keep using.
    const int seq = client.send(cmd, payload);
    const auto f = client.answer(seq, 10000);
    if (!f) {
        QTest::qFail("no answer", __FILE__, __LINE__);
        return Frame{-1, seq, FLAG_RESPONSE | FLAG_ERROR, QByteArray(1, char(0x7F))};
    }
    return *f;
}

int error_code(const Frame &f)
{
    // Yields 0 for any frame not flagged as an error; otherwise the first value of decode_error.
    return f.is_error() ? decode_error(f.payload).first : 0;
}

} // namespace

// QTest data columns of type Carrier need the metatype declared.
Q_DECLARE_METATYPE(Carrier)

class TstSim : public QObject {
    Q_OBJECT

private slots:
    void identify_data();
    void identify();
    void config_mode_refusals();
    void verified_write_round_trip_data();
    void verified_write_round_trip();
    void range_refusal_names_field();
    void reset_comes_back_on_same_path_data();
    void reset_comes_back_on_same_path();
    void muted_command_stays_silent_others_answer();
    void stale_answer_precedes_current_one();
    void download_error_mid_stream();
    void identity_refusal_switches();
    void generated_flights_decode();
    void any_bytes_are_safe();
    void devsim_serves_two_devices_and_stops_cleanly();
};

void TstSim::identify_data()
{
    QTest::addColumn<Carrier>("carrier");
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("proto");
    QTest::addColumn<bool>("short_form");
    QTest::newRow("halvek v2 pty") << Carrier::Pty << 1 << 2 << false;
    QTest::newRow("gantrel v1 tcp") << Carrier::Tcp << 2 << 1 << false;
    // The short form differs from the full form only in identity length and in the battery and
    // signature fields checked below.
    QTest::newRow("halvek 22-byte pty") << Carrier::Pty << 1 << 2 << true;
}

void TstSim::identify()
{
    QFETCH(Carrier, carrier);
    QFETCH(int, model);
    QFETCH(int, proto);
    QFETCH(bool, short_form);
    SimDeviceConfig cfg;
    cfg.model = static_cast<DeviceModel>(model);
    cfg.proto_ver = proto;
    cfg.short_identity = short_form;
    auto sim = start(carrier, cfg);
    RawClient c;
    QVERIFY(open_client(c, carrier, *sim));

    const int seq = c.send(Cmd::IDENTIFY);
    const auto f = c.answer(seq);
    QVERIFY(f);
    QCOMPARE(f->cmd, cmd_code(Cmd::IDENTIFY));
    QCOMPARE(f->flags, int(FLAG_RESPONSE));
    // The payload length alone tells the two forms apart: 22 bytes for the short one, 27 for the
    // full one.
    QCOMPARE(f->payload.size(), short_form ? 22 : 27);
    const FieldMap id = decode_identify(f->payload);
    QCOMPARE(id.value(u"magic"_s).toLongLong(), qint64(IDENTIFY_MAGIC));
    QCOMPARE(id.value(u"model"_s).toInt(), model);
    QCOMPARE(id.value(u"proto_ver"_s).toInt(), proto);
    QCOMPARE(id.value(u"fw_version"_s).toInt(), model == 1 ? 514 : 0x0107);
    QCOMPARE(id.value(u"device_id"_s).toString().size(), 24);
    QCOMPARE(id.value(u"flight_count"_s).toInt(), model == 1 ? 5 : 0);
    if (!short_form) {
        QVERIFY(id.value(u"bat_present"_s).toBool());
        QVERIFY(id.value(u"bat_determinate"_s).toBool());
        QVERIFY(!id.value(u"bat_config_locked"_s).toBool());
        QVERIFY(id.value(u"sig_valid"_s).toBool());
    }
}

void TstSim::config_mode_refusals()
{
    auto sim = SimServer::start_pty();
    RawClient c;
    QVERIFY(c.open_pty(sim->port_path()));

    // Before ENTER_CONFIG, status, config and arm requests are refused with ERR_NOT_CONFIG, while
    // PING succeeds without putting the device into configuration mode.
    QCOMPARE(error_code(exchange(c, Cmd::GET_STATUS)), int(ErrCode::ERR_NOT_CONFIG));
    QCOMPARE(error_code(exchange(c, Cmd::GET_CONFIG)), int(ErrCode::ERR_NOT_CONFIG));
    QCOMPARE(error_code(exchange(c, Cmd::PYRO_ARM, QByteArray(1, '\0'))), int(ErrCode::ERR_NOT_CONFIG));
    QCOMPARE(error_code(exchange(c, Cmd::PING)), 0);
    QVERIFY(!sim->with_device([](SimulatedDevice &d) { return d.in_config_mode(); }));

    // 0x99 goes through the int overload of send. The refusal echoes that code in cmd and carries
    // both the response and error flags.
    const int unknown_seq = c.send(0x99);
    const auto unknown = c.answer(unknown_seq);
    QVERIFY(unknown);
    QCOMPARE(unknown->cmd, 0x99);
    QCOMPARE(unknown->flags, int(FLAG_RESPONSE | FLAG_ERROR));
    QCOMPARE(decode_error(unknown->payload).first, int(ErrCode::ERR_UNKNOWN_CMD));

    QCOMPARE(error_code(exchange(c, Cmd::ENTER_CONFIG)), 0);
    const Frame status = exchange(c, Cmd::GET_STATUS);
    QCOMPARE(error_code(status), 0);
    QCOMPARE(decode_status(status.payload).value(u"flight_state"_s).toInt(),
             flight_state_value(FlightState::CONFIG));
}

void TstSim::verified_write_round_trip_data()
{
    QTest::addColumn<int>("proto");
    // skew names the one field the simulator stores wrongly; an empty string means every field is
    // stored as written.
    QTest::addColumn<QString>("skew");
    QTest::newRow("v2 stored as written") << 2 << QString();
    QTest::newRow("v1 stored as written") << 1 << QString();
    QTest::newRow("v2 led_brightness stored off by one") << 2 << QStringLiteral("led_brightness");
    QTest::newRow("v2 switch stored inverted") << 2 << QStringLiteral("comms_enabled");
}

void TstSim::verified_write_round_trip()
{
    QFETCH(int, proto);
    QFETCH(QString, skew);
    SimDeviceConfig cfg;
    cfg.proto_ver = proto;
    auto sim = SimServer::start_tcp(cfg);
    SimFaults faults;
    faults.skew_field = skew;
    sim->set_faults(faults);
    RawClient c;
    QVERIFY(c.open_tcp(sim->tcp_port()));
    QCOMPARE(error_code(exchange(c, Cmd::ENTER_CONFIG)), 0);

    // deploy_mode is present only in the version 2 answer.
    FieldMap before = decode_config(exchange(c, Cmd::GET_CONFIG).payload);
    QCOMPARE(before.contains(u"deploy_mode"_s), proto >= 2);
    FieldMap write;
    // The write starts from every field read back except flight_id, so only the values set below
    // differ from what is stored.
    for (const auto &[k, v] : before) {
        if (k != QLatin1String("flight_id"))
            write.set(k, v);
    }
    write.set(u"led_brightness"_s, 200);
    write.set(u"main_deploy_altitude"_s, 25000);
    if (proto >= 2) {
        write.set(u"comms_enabled"_s, false);
        write.set(u"safety_altitude_m"_s, 750);
    }
    const Frame set = exchange(c, Cmd::SET_CONFIG, encode_set_config(write));
    QCOMPARE(error_code(set), 0);
    const FieldMap back = decode_config(exchange(c, Cmd::GET_CONFIG).payload);

    QStringList mismatched;
    for (const auto &[k, v] : write) {
        if (!back.contains(k) || back.value(k) != v)
            mismatched << k;
    }
    // Only the skewed field may read back differently; with no skew, every written field must come
    // back equal.
    QCOMPARE(mismatched, skew.isEmpty() ? QStringList() : QStringList{skew});
}

void TstSim::range_refusal_names_field()
{
    auto sim = SimServer::start_pty();
    RawClient c;
    QVERIFY(c.open_pty(sim->port_path()));
    // The result is not checked here, since exchange already fails the test when no answer comes.
    exchange(c, Cmd::ENTER_CONFIG);
    // with_device reads the stored configuration straight from the simulator, bypassing the
    // protocol, so the refused write can be compared against it.
    const FieldMap stored = sim->with_device([](SimulatedDevice &d) { return d.stored_config(); });
    FieldMap write = stored;
    // A single out-of-range field makes the whole SET_CONFIG fail, and the error detail carries
    // that field's name.
    write.set(u"apogee_channel_open_ms"_s, 20000);
    const Frame f = exchange(c, Cmd::SET_CONFIG, encode_set_config(write));
    QCOMPARE(f.flags, int(FLAG_RESPONSE | FLAG_ERROR));
    const auto [code, detail] = decode_error(f.payload);
    QCOMPARE(code, int(ErrCode::ERR_RANGE));
    QCOMPARE(detail, QStringLiteral("apogee_channel_open_ms"));
    // Nothing of a refused write is stored.
    QCOMPARE(sim->with_device([](SimulatedDevice &d) { return d.stored_config(); }), stored);

    // A payload of a length no form has.
    QCOMPARE(error_code(exchange(c, Cmd::SET_CONFIG, QByteArray(17, '\0'))), int(ErrCode::ERR_RANGE));
}

void TstSim::reset_comes_back_on_same_path_data()
{
    QTest::addColumn<Carrier>("carrier");
    QTest::newRow("pty") << Carrier::Pty;
    QTest::newRow("tcp") << Carrier::Tcp;
}

void TstSim::reset_comes_back_on_same_path()
{
    QFETCH(Carrier, carrier);
    SimDeviceConfig cfg;
    // A 300 ms downtime keeps the restart inside the waits used below.
    cfg.reset_downtime_ms = 300;
    auto sim = start(carrier, cfg);
    const QString path = sim->port_path();
    const QString pts_before = sim->pty_path();
    RawClient c;
    QVERIFY(open_client(c, carrier, *sim));
    exchange(c, Cmd::ENTER_CONFIG);
    // wait_until_up(gen + 1) then waits for exactly one restart after this point.
    const int gen = sim->generation();

    QCOMPARE(error_code(exchange(c, Cmd::RESET)), 0); // the answer goes out before the port closes
    // The line goes away: the host sees a hang-up (or no more answers).
    const int seq = c.send(Cmd::PING);
    // While the device is down, the PING gets no answer within 2 s, whether the client sees a
    // hang-up or just silence.
    QVERIFY(!c.answer(seq, 2000));
    QVERIFY(sim->wait_until_up(gen + 1, 10000));
    // The path clients use stays the same across the restart; on a pseudo-terminal it is a
    // symbolic link.
    QCOMPARE(sim->port_path(), path);
    if (carrier == Carrier::Pty)
        QVERIFY(QFileInfo(path).isSymLink());
    Q_UNUSED(pts_before);

    RawClient again;
    // A fresh client is needed because the first one's line went away during the reset.
    QVERIFY(open_client(again, carrier, *sim));
    QCOMPARE(error_code(exchange(again, Cmd::PING)), 0);
    // The board restarted: out of configuration mode again.
    QCOMPARE(error_code(exchange(again, Cmd::GET_STATUS)), int(ErrCode::ERR_NOT_CONFIG));
    QCOMPARE(sim->with_device([](SimulatedDevice &d) { return d.reset_count(); }), 1);
}

void TstSim::muted_command_stays_silent_others_answer()
{
    auto sim = SimServer::start_pty();
    RawClient c;
    QVERIFY(c.open_pty(sim->port_path()));
    exchange(c, Cmd::ENTER_CONFIG);
    // Only GET_GNSS is muted, so every other command still answers.
    sim->update_faults([](SimFaults &f) {
        f.mute = true;
        f.mute_cmd = cmd_code(Cmd::GET_GNSS);
    });
    // Both requests are sent before any answer is read, so any GET_GNSS answer would have to
    // arrive before PING's and land in before.
    const int gnss_seq = c.send(Cmd::GET_GNSS);
    const int ping_seq = c.send(Cmd::PING);
    QList<Frame> before;
    const auto ping = c.answer(ping_seq, 10000, &before);
    QVERIFY(ping);
    // Answers come in request order: nothing for GET_GNSS came before PING's.
    for (const Frame &f : before)
        QVERIFY(f.seq != gnss_seq);

    sim->update_faults([](SimFaults &f) { f.mute = false; });
    // After unmuting, GET_GNSS answers again with a 17-byte payload.
    QCOMPARE(exchange(c, Cmd::GET_GNSS).payload.size(), 17);
}

void TstSim::stale_answer_precedes_current_one()
{
    auto sim = SimServer::start_tcp();
    RawClient c;
    QVERIFY(c.open_tcp(sim->tcp_port()));
    const int first = c.send(Cmd::PING);
    QVERIFY(c.answer(first));
    // With stale_share at 1.0, the next answer is preceded by a replay of the previous one.
    sim->update_faults([](SimFaults &f) { f.stale_share = 1.0; });
    const int second = c.send(Cmd::IDENTIFY);
    QList<Frame> before;
    const auto f = c.answer(second, 10000, &before);
    QVERIFY(f);
    QCOMPARE(f->cmd, cmd_code(Cmd::IDENTIFY));
    // Exactly one frame comes first: the earlier PING's answer, with its seq and cmd.
    QCOMPARE(before.size(), 1);
    QCOMPARE(before[0].seq, first);
    QCOMPARE(before[0].cmd, cmd_code(Cmd::PING));
}

void TstSim::download_error_mid_stream()
{
    auto sim = SimServer::start_pty();
    SimFaults faults;
    faults.download_error_at = 3;
    sim->set_faults(faults);
    RawClient c;
    QVERIFY(c.open_pty(sim->port_path()));
    exchange(c, Cmd::ENTER_CONFIG);
    // The returned seq is not used: the stream is read frame by frame with next instead of answer.
    c.send(Cmd::DOWNLOAD_FLIGHT, encode_download_request(2));
    QList<Frame> frames;
    // Collects frames until the first frame that is not a chunk, or until 10 s pass with nothing.
    while (auto f = c.next(10000)) {
        frames.append(*f);
        if (!f->is_chunk())
            break;
    }
    // Size frame, data frames 1 and 2, then the error in place of data frame 3.
    QCOMPARE(frames.size(), 4);
    QVERIFY(frames[0].is_chunk() && frames[1].is_chunk() && frames[2].is_chunk());
    QVERIFY(frames[3].is_error());
    QCOMPARE(decode_error(frames[3].payload).first, int(ErrCode::ERR_FLASH));
}

void TstSim::identity_refusal_switches()
{
    // Drives SimulatedDevice with no carrier: receive takes request bytes, and next_action hands
    // out queued actions, of which Write actions carry the output bytes.
    SimulatedDevice dev;
    auto identify = [&] {
        dev.receive(Frame{cmd_code(Cmd::IDENTIFY), 1, 0, {}}.encode());
        // A fresh decoder on each call keeps bytes from earlier answers from mixing with this one.
        FrameDecoder dec;
        while (auto a = dev.next_action()) {
            if (a->kind == SimAction::Kind::Write) {
                const auto frames = dec.feed(a->bytes);
                if (!frames.isEmpty())
                    return decode_identify(frames.first().payload);
            }
        }
        // An empty map comes back when no written bytes complete a frame.
        return FieldMap{};
    };
    SimFaults f;
    // These faults change the magic, model byte and firmware version; a gauge fault leaves the
    // battery config locked and its state not determinate.
    f.bad_magic = true;
    f.model_byte = 9;
    f.fw_version = 515;
    f.battery = SimBattery::GaugeFault;
    dev.set_faults(f);
    FieldMap id = identify();
    QVERIFY(id.value(u"magic"_s).toLongLong() != qint64(IDENTIFY_MAGIC));
    QCOMPARE(id.value(u"model"_s).toInt(), 9);
    QCOMPARE(id.value(u"fw_version"_s).toInt(), 515);
    QVERIFY(id.value(u"bat_config_locked"_s).toBool());
    QVERIFY(!id.value(u"bat_determinate"_s).toBool());

    // Faults are cleared before setting Missing, so only the battery state differs from the
    // default.
    f = SimFaults{};
    f.battery = SimBattery::Missing;
    dev.set_faults(f);
    id = identify();
    QVERIFY(id.value(u"bat_config_locked"_s).toBool());
    QVERIFY(id.value(u"bat_determinate"_s).toBool());
    QVERIFY(!id.value(u"bat_present"_s).toBool());
}

void TstSim::generated_flights_decode()
{
    SimulatedDevice dev;
    const QList<SimFlightEntry> flights = dev.flights();
    // A default device carries five generated flights.
    QCOMPARE(flights.size(), 5);
    int legacy = 0, damaged = 0;
    for (const SimFlightEntry &e : flights) {
        const auto log = dev.flight_log(e.plan.flight_id);
        QVERIFY(log);
        // Each flight log record takes 32 bytes.
        QCOMPARE(log->data.size(), qsizetype(e.plan.record_count) * 32);
        const FlightLog decoded = decode_flight_log(log->data);
        QVERIFY2(decoded.samples.size() > 100, qPrintable(QString::number(e.plan.flight_id)));
        double max_alt = 0, last_t = -1;
        for (const FieldMap &s : decoded.samples) {
            max_alt = std::max(max_alt, s.value(u"altitude_m"_s).toDouble());
            // Sample times must never decrease.
            QVERIFY(s.value(u"t_s"_s).toDouble() >= last_t);
            last_t = s.value(u"t_s"_s).toDouble();
        }
        // The list's highest altitude agrees with the samples (barometer noise aside).
        QVERIFY2(std::abs(max_alt - e.max_alt_m) < 5.0 + 0.02 * e.max_alt_m,
                 qPrintable(QStringLiteral("%1 vs %2").arg(max_alt).arg(e.max_alt_m)));
        QVERIFY(e.duration_s > 5);
        // Legacy logs skip the event and GNSS checks.
        if (decoded.legacy) {
            ++legacy;
            continue;
        }
        // Every labelled phase is there, in flight order; label-less codes are dropped.
        QStringList labels;
        for (const FieldMap &ev : decoded.events)
            labels << ev.value(u"label"_s).toString();
        QCOMPARE(labels, (QStringList{u"READY"_s, u"LIFTOFF"_s, u"BURNOUT"_s, u"APOGEE"_s, u"APOGEE PYRO"_s,
                                      u"MAIN DEPLOY"_s, u"MAIN"_s, u"LANDED"_s}));
        // No GNSS fix during the first seconds, a fix later.
        QVERIFY(decoded.slow.size() > 10);
        QVERIFY(decoded.slow.first().isAbsent(u"lat"_s));
        QVERIFY(!decoded.slow.last().isAbsent(u"lat"_s));
        const qsizetype records = decoded.samples.size() + decoded.slow.size() + decoded.events.size();
        // Adds the header, the closing record and two label-less events to the decoded count. Only
        // a log whose records could not all be decoded stays below record_count; for example, 990
        // decoded of 1000 gives 994 < 1000.
        if (records + 2 /* header, closing */ + 2 /* label-less events */ < e.plan.record_count)
            ++damaged;
    }
    // Among the five flights, exactly one is legacy and exactly one is damaged.
    QCOMPARE(legacy, 1);
    QCOMPARE(damaged, 1);
}

void TstSim::any_bytes_are_safe()
{
    // Random bytes, valid frames with random payloads for every command, and
    // frames cut short, in any mix: the device keeps answering and its
    // queue stays bounded.
    std::mt19937 rng(7);
    SimulatedDevice dev;
    SimFaults f;
    f.garbage_share = 0.2;
    f.corrupt_share = 0.2;
    f.stale_share = 0.2;
    dev.set_faults(f);
    auto drain = [&] {
        while (auto a = dev.next_action())
            QVERIFY(a->bytes.size() <= SimulatedDevice::MAX_PENDING_BYTES);
    };
    for (int i = 0; i < 3000; ++i) {
        // Kind 0 is up to 63 random bytes, kind 1 a valid frame with up to 39 random payload
        // bytes, and kind 2 that frame cut short by 0 to size-1 bytes, so at least one byte
        // remains.
        const int kind = rng() % 3;
        QByteArray bytes;
        if (kind == 0) {
            bytes.resize(rng() % 64);
            for (char &ch : bytes)
                ch = static_cast<char>(rng());
        } else {
            QByteArray payload(rng() % 40, '\0');
            for (char &ch : payload)
                ch = static_cast<char>(rng());
            const Cmd cmd = ALL_CMDS[rng() % ALL_CMDS.size()];
            // RESET is always skipped, and DOWNLOAD_FLIGHT is skipped three times in four; a
            // skipped round sends nothing.
            if (cmd == Cmd::RESET || (cmd == Cmd::DOWNLOAD_FLIGHT && rng() % 4))
                continue;
            bytes = Frame{cmd_code(cmd), int(rng() & 0xFF), 0, payload}.encode();
            if (kind == 2)
                bytes.chop(rng() % bytes.size());
        }
        dev.receive(bytes);
        // Draining about one round in eight lets output pile up between drains, which tests the
        // limit on pending bytes.
        if (rng() % 8 == 0)
            drain();
    }
    drain();
    // Clearing the faults keeps garbage, corruption and stale replays out of the final check.
    dev.set_faults({});
    // A frame cut short may still wait for its rest: a frame's worth of
    // filler completes it (its CRC fails), and the device is ready again.
    dev.receive(QByteArray(MAX_FRAME, '\0'));
    // Two PINGs go out, and the check below asks for at least one answer between them.
    dev.receive(Frame{cmd_code(Cmd::PING), 9, 0, {}}.encode() +
                Frame{cmd_code(Cmd::PING), 9, 0, {}}.encode());
    FrameDecoder dec;
    int answers = 0;
    while (auto a = dev.next_action())
        answers += int(dec.feed(a->bytes).size());
    QVERIFY(answers >= 1);
}

void TstSim::devsim_serves_two_devices_and_stops_cleanly()
{
    QProcess p;
    // Starts one device of each model with a fixed seed of 3.
    p.start(QStringLiteral(TOLVANE_DEVSIM_PATH), {u"--halvek"_s, u"--gantrel"_s, u"--seed"_s, u"3"_s});
    QVERIFY(p.waitForStarted(10000));
    QStringList lines;
    // Each device path is printed on its own line; reading stops at two lines or after 10 s with
    // no output.
    while (lines.size() < 2 && p.waitForReadyRead(10000)) {
        while (p.canReadLine())
            lines << QString::fromLocal8Bit(p.readLine()).trimmed();
    }
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0] != lines[1]);
    const char *models[] = {"halvek", "gantrel"};
    for (int i = 0; i < 2; ++i) {
        QVERIFY(QFileInfo(lines[i]).isSymLink());
        QVERIFY(lines[i].contains(QLatin1String(models[i])));
        RawClient c;
        QVERIFY(c.open_pty(lines[i]));
        // Paths come in the order of the flags, so IDENTIFY on the i-th path must report model i +
        // 1.
        QCOMPARE(decode_identify(exchange(c, Cmd::IDENTIFY).payload).value(u"model"_s).toInt(), i + 1);
    }
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    for (const QString &l : lines)
        QVERIFY(!QFileInfo::exists(l) && !QFileInfo(l).isSymLink());

    QProcess help;
    // The help text must list each option named below.
    help.start(QStringLiteral(TOLVANE_DEVSIM_PATH), {u"--help"_s});
    QVERIFY(help.waitForFinished(10000));
    const QString text = QString::fromLocal8Bit(help.readAllStandardOutput());
    for (const char *opt :
         {"--halvek", "--gantrel", "--tcp", "--paced", "--turnaround-ms", "--mute-cmd",
          "--download-stall-after", "--battery", "--skew", "--config-v1-answer", "--key-reads-zero"})
        QVERIFY2(text.contains(QLatin1String(opt)), opt);
}

QTEST_GUILESS_MAIN(TstSim)
#include "tst_sim.moc"
