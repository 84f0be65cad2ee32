// Device service against the simulated device, carried in-process so that
// timing can be controlled (time-outs and waits are shortened).

#include "core/device_service.h"
#include "core/protocol_flight.h"
#include "core/protocol_telemetry.h"
#include "fake_line.h"
#include "recorder.h"

#include <QEventLoop>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QtEndian>

using namespace Qt::StringLiterals;

using namespace tolvane;
using namespace tolvane::test;
using namespace Qt::StringLiterals;

namespace {

// Drives DeviceService end to end against a FakeLine that wraps a SimulatedDevice, and checks
// three things: the ordered command codes the line received, the text lines and results a Recorder
// captured from the service's signals, and the service's snapshot and health. Each test builds a
// Rig, whose one FakeLine is shared by the test and every FakeTransport the service's factory
// creates. The test can therefore preload bytes, set device faults, install a request intercept or
// raise an I/O error while the service's worker thread runs. fastTiming shrinks every wait: the
// request time-out defaults to 0.3 s, chunk streams to 0.6 s and polls to 50 ms. Retries, drops
// and poll cycles therefore happen within fractions of a second.
DeviceService::Timing fastTiming(double request_timeout = 0.3)
{
    DeviceService::Timing t;
    t.request_timeout = request_timeout;
    t.stream_timeout = 0.6;
    t.settle_initial = 0.01;
    t.settle_step = 0.002;
    t.identify_retry_wait = 0.02;
    t.poll_interval = 0.05;
    t.idle_sleep = 0.002;
    return t;
}

// Test fixture holding one simulated line, one service and one recorder. The members are
// initialised in declaration order, so service exists before rec is built from its pointer.
struct Rig {
    // cfg shapes the simulated device, and request_timeout is handed to fastTiming. Tests that
    // need a long-blocked worker pass a larger value.
    explicit Rig(const SimDeviceConfig &cfg = {}, double request_timeout = 0.3)
        : line(std::make_shared<FakeLine>(cfg)), service(std::make_unique<DeviceService>()),
          rec(service.get())
    {
        service->set_timing(fastTiming(request_timeout));
    }
    // Starts a connection without waiting for it. What connect_transport emitted synchronously is
    // kept in lead, and the recorder is emptied so later checks see only what the worker produced.
    void connect()
    {
        // The factory captures this shared_ptr copy by value. Every transport it builds, including
        // those from a later reconnect, then talks to the same FakeLine the test inspects.
        auto l = line;
        service->connect_transport([l] { return std::make_unique<FakeTransport>(l); });
        // What connect emitted at once (its own disconnect); the worker's
        // signals arrive later, through the event loop.
        lead = rec.lines;
        rec.clear();
    }
    // Waits until the start-up reads are done.
    bool connectAndSettle()
    {
        // flightsUpdated is the last line of the start-up sequence checked in connectLifecycle, so
        // its arrival means identification, clock, config, LoRa and flight-list reads are all
        // done.
        connect();
        // Returns false instead of failing, so callers wrap it in QVERIFY and a stalled start-up
        // reports at the call site.
        return QTest::qWaitFor([this] { return rec.has(u"flightsUpdated"_s); }, WAIT_MS);
    }
    // Waits for an exact recorded line. line_text is captured by reference, which holds only
    // because qWaitFor returns before this frame ends.
    bool waitFor(const QString &line_text)
    {
        return QTest::qWaitFor([&] { return rec.has(line_text); }, WAIT_MS);
    }
    bool waitPrefix(const QString &prefix)
    {
        // Waits for any recorded line starting with prefix. Used where the tail of a line carries
        // a sequence number, token or size that varies.
        return QTest::qWaitFor([&] { return rec.has_prefix(prefix); }, WAIT_MS);
    }

    // Shared with every FakeTransport the service creates, so it outlives a disconnect and can be
    // inspected after the service has let go of it.
    std::shared_ptr<FakeLine> line;
    // Held by pointer so the Recorder can be given a stable address at construction.
    std::unique_ptr<DeviceService> service;
    // Collects the service's signals as text lines, results, samples, events and progress pairs.
    Recorder rec;
    // Lines emitted synchronously by the last connect() call, before the recorder was cleared.
    QStringList lead;
};

// Turns Cmd values into the integer codes FakeLine records, so expected sequences compare directly
// with commands().
QList<int> codes(std::initializer_list<Cmd> cmds)
{
    QList<int> out;
    for (Cmd c : cmds)
        out << cmd_code(c);
    return out;
}

// Puts the simulated device into configuration mode before any service talks to it. The encoded
// ENTER_CONFIG frame goes straight into the device.
void enterConfigBeforehand(SimulatedDevice &dev)
{
    dev.receive(Frame{cmd_code(Cmd::ENTER_CONFIG), 200, 0, {}}.encode());
    // Runs the device's pending actions until next_action reports none, so the mode change has
    // taken effect before the test connects.
    while (dev.next_action()) {
    }
}

} // namespace

// Qt Test class: each private slot is one test, and each slot ending in _data supplies the rows
// its namesake fetches with QFETCH.
class TestService : public QObject {
    Q_OBJECT
private slots:
    // Follows one connection from connect to disconnect, checking the exact command order, the
    // signal lines, the snapshot, two poll cycles and the teardown signals.
    void connectLifecycle()
    {
        Rig rig;
        QVERIFY(rig.connectAndSettle());
        // Even with nothing connected, connect_transport first emits a disconnect pair
        // synchronously. Only after that do the worker's signals arrive through the event loop.
        QCOMPARE(rig.lead, QStringList({u"connectionChanged:false"_s, u"stateUpdated"_s}));
        // Waiting for the first GET_POWER makes sure the first poll cycle has gone past GET_GNSS
        // before the first twelve commands are read.
        QVERIFY(QTest::qWaitFor([&] { return rig.line->count(Cmd::GET_POWER) >= 1; }, WAIT_MS));

        // Nine start-up commands come first, then the first three of the first poll cycle. SET_RTC
        // is followed by two GET_RTC reads, which matches the "v2 sync" row of startupClock.
        const QList<int> cmds = rig.line->commands().mid(0, 12);
        QCOMPARE(cmds, codes({Cmd::IDENTIFY, Cmd::GET_STATUS, Cmd::ENTER_CONFIG, Cmd::SET_RTC, Cmd::GET_RTC,
                              Cmd::GET_RTC, Cmd::GET_CONFIG, Cmd::GET_LORA, Cmd::GET_FLIGHTS, Cmd::GET_STATUS,
                              Cmd::GET_SENSORS, Cmd::GET_GNSS}));

        // The warning about configuration mode comes from the first GET_STATUS and is followed by
        // ENTER_CONFIG. Each start-up read ends in a stateUpdated.
        const QStringList expected = {
            u"log:info:Baglaniliyor: USB · fake0"_s,
            u"connectionChanged:true"_s,
            u"log:ok:Baglandi: USB · fake0"_s,
            u"log:warn:status: Cihaz CONFIG modunda degil"_s, // refused outside configuration mode
            u"log:info:CONFIG moduna gecildi"_s,
            u"stateUpdated"_s,
            u"log:ok:Cihaz saati esitlendi (SET_RTC)"_s,
            u"stateUpdated"_s,
            u"rtcFinished:true:Cihaz saati okundu"_s,
            u"stateUpdated"_s,
            u"readFinished:true:Konfigurasyon cihazdan okundu"_s,
            u"log:ok:Konfigurasyon cihazdan okundu"_s,
            u"stateUpdated"_s,
            u"flightsUpdated"_s,
        };
        // Only a prefix is compared, because poll cycles keep appending stateUpdated lines after
        // flightsUpdated.
        QCOMPARE(rig.rec.lines.mid(0, expected.size()), expected);
        QVERIFY(!rig.rec.has(u"rtcFinished:true:Cihaz saati esitlendi"_s)); // quiet at start-up

        const DeviceState s = rig.service->snapshot();
        QVERIFY(s.connection.connected);
        QCOMPARE(s.connection.transport, QStringLiteral("USB"));
        QCOMPARE(s.connection.port, QStringLiteral("USB · fake0"));
        QCOMPARE(s.info.model_name, QStringLiteral("Halvek"));
        QCOMPARE(s.info.fw_version, 514);
        // Compares only the length of device_id, not its content.
        QCOMPARE(s.info.device_id.size(), 24);
        QVERIFY(s.info.last_seen > 0);
        QVERIFY(s.flights.entries.size() > 0);
        QVERIFY(s.rtc_read_at > 0);
        // SET_RTC set the device clock to the host time at start-up, so the clock read back must
        // lie within a minute of now_stamp().
        QVERIFY(qAbs(double(s.rtc_unix) - now_stamp()) < 60);

        // Polling: the four reads in order, each cycle ending in stateUpdated.
        QVERIFY(QTest::qWaitFor([&] { return rig.line->count(Cmd::GET_STATUS) >= 4; }, WAIT_MS));
        const QList<int> all = rig.line->commands();
        // In the sequence above GET_FLIGHTS sits at index 8, so first is 9. Indices 9 to 12 must
        // be one status-sensors-gnss-power cycle and 13 to 16 the next, with nothing between them.
        const int first = int(all.indexOf(cmd_code(Cmd::GET_FLIGHTS))) + 1;
        const QList<int> cycle = codes({Cmd::GET_STATUS, Cmd::GET_SENSORS, Cmd::GET_GNSS, Cmd::GET_POWER});
        QCOMPARE(all.mid(first, 4), cycle);
        QCOMPARE(all.mid(first + 4, 4), cycle);
        QVERIFY(rig.service->snapshot().sensors.last_update > 0);
        // The device stays in configuration mode while being polled; polling does not leave it.
        QVERIFY(rig.service->snapshot().is_config_mode());

        rig.rec.clear();
        // disconnect emits synchronously, so the two lines are there without waiting.
        rig.service->disconnect();
        QCOMPARE(rig.rec.lines.mid(0, 2), QStringList({u"connectionChanged:false"_s, u"stateUpdated"_s}));
        // flight_state goes back to -1 on an explicit disconnect, unlike a dropped link (see
        // lossRun), which keeps the last value.
        QCOMPARE(rig.service->snapshot().flight_state, -1);
        QVERIFY(!rig.service->snapshot().connection.connected);
        QCOMPARE(rig.service->health().warnings.first().code, QStringLiteral("NO_CONNECTION"));
        // After 100 ms the recorder still holds only the two disconnect lines. Signals the ended
        // worker had queued must not show up late.
        QTest::qWait(100);
        QCOMPARE(rig.rec.lines, QStringList({u"connectionChanged:false"_s, u"stateUpdated"_s}));
    }

    // Measures the time over six poll cycles. With poll_interval at 0.05 s, five full periods take
    // at least 250 ms, and the check allows 20 ms of timer slack, so at least 230 ms.
    void pollCadence()
    {
        Rig rig;
        QVERIFY(rig.connectAndSettle());
        QElapsedTimer timer;
        timer.start();
        const int base = rig.line->count(Cmd::GET_STATUS);
        QVERIFY(QTest::qWaitFor([&] { return rig.line->count(Cmd::GET_STATUS) >= base + 6; }, WAIT_MS));
        // Six more cycles: the first may start at once, the other five each
        // wait a whole period.
        QVERIFY2(timer.elapsed() >= 5 * 50 - 20, qPrintable(QString::number(timer.elapsed())));
    }

    // Rows give the device protocol version, the sync_clock option, and the expected SET_RTC and
    // GET_RTC counts.
    void startupClock_data()
    {
        QTest::addColumn<int>("proto");
        QTest::addColumn<bool>("sync");
        QTest::addColumn<int>("setRtc");
        QTest::addColumn<int>("getRtc");
        // A version 1 device gets neither clock command.
        QTest::newRow("v1") << 1 << true << 0 << 0;
        QTest::newRow("v2 sync") << 2 << true << 1 << 2;
        // Without sync_clock, a version 2 device is only read once and the clock is not set.
        QTest::newRow("v2 sync off") << 2 << false << 0 << 1;
    }
    void startupClock()
    {
        QFETCH(int, proto);
        QFETCH(bool, sync);
        QFETCH(int, setRtc);
        QFETCH(int, getRtc);
        SimDeviceConfig cfg;
        cfg.proto_ver = proto;
        Rig rig(cfg);
        ConnectionOptions options;
        options.sync_clock = sync;
        rig.service->set_connection_options(options);
        QVERIFY(rig.connectAndSettle());
        QCOMPARE(rig.line->count(Cmd::SET_RTC), setRtc);
        QCOMPARE(rig.line->count(Cmd::GET_RTC), getRtc);
        // The rtcFinished read line appears exactly when at least one GET_RTC was sent.
        QCOMPARE(rig.rec.has(u"rtcFinished:true:Cihaz saati okundu"_s), getRtc > 0);
    }

    // Options asked for at each connection follow the caller's preferences
    // as they are when the connection starts.
    void optionsSourceAskedAtConnect()
    {
        Rig rig;
        bool sync = false;
        int asked = 0;
        // The source lambda captures sync and asked by reference, so flipping sync between
        // connections changes what the next connection is given.
        rig.service->set_connection_options_source([&] {
            ++asked;
            ConnectionOptions o;
            o.sync_clock = sync;
            return o;
        });
        QVERIFY(rig.connectAndSettle());
        QCOMPARE(rig.line->count(Cmd::SET_RTC), 0);
        sync = true;
        // Reconnecting on the same Rig reuses the same FakeLine, whose counts add up across
        // connections. The total of one SET_RTC therefore belongs to the second connection alone.
        QVERIFY(rig.connectAndSettle());
        QCOMPARE(rig.line->count(Cmd::SET_RTC), 1);
        // At least once per connection. More calls are allowed.
        QVERIFY(asked >= 2);
    }

    // Whatever the device sent while starting up is discarded before the
    // identification, even an answer that looks like one to the first request.
    void settleDiscardsStartupOutput()
    {
        Rig rig;
        IdentityValues foreign;
        foreign.magic = 0x12345678;
        // Builds a well-formed answer to an IDENTIFY frame whose identity carries a foreign magic
        // value. Were it taken as the reply to the service's first request, the connection would
        // be refused.
        const Frame req{cmd_code(Cmd::IDENTIFY), 1, 0, {}};
        // Boot text followed by that answer sits in the line before the service opens it.
        rig.line->preload(QByteArray("boot v2.02\r\n") + answer(req, encode_identify(foreign)));
        QVERIFY(rig.connectAndSettle());
        // No refusal means the preloaded bytes were thrown away and the identity came from the
        // device's real reply.
        QVERIFY(!rig.rec.has_prefix(u"rejected:"_s));
    }

    void deviceInConfigModeIsLeftAlone()
    {
        Rig rig;
        enterConfigBeforehand(rig.line->device);
        QVERIFY(rig.connectAndSettle());
        // The device already reported configuration mode, so the service sends no ENTER_CONFIG and
        // logs no mode change.
        QCOMPARE(rig.line->count(Cmd::ENTER_CONFIG), 0);
        QVERIFY(!rig.rec.has(u"log:info:CONFIG moduna gecildi"_s));
    }

    // Each row names which SimFaults field to break, the value to use, and the exact text the
    // refusal must carry.
    void refusals_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("magic") << "magic" << 0
                               << "Bu cihaz bir Halvek/Gantrel değil (kimlik imzası uyuşmadı)";
        QTest::newRow("model") << "model" << 9
                               << "Tanınmayan cihaz modeli (9); yalnız Halvek ve Gantrel desteklenir";
        QTest::newRow("fw newer")
            << "fw" << 515
            << "Halvek donanım yazılımınız (FW 2.03) bu Tolvane sürümüyle uyumsuz. Lütfen Halvek "
               "FW'nizi 2.02 sürümüne güncelleyin.";
        QTest::newRow("fw older")
            << "fw" << 0x0109
            << "Halvek donanım yazılımınız (FW 1.09) bu Tolvane sürümüyle uyumsuz. Lütfen Halvek "
               "FW'nizi 2.02 sürümüne güncelleyin.";
        // The battery rows pass an enum value through the int column and turn it back with
        // SimBattery(value).
        QTest::newRow("battery missing")
            << "battery" << int(SimBattery::Missing)
            << "Batarya algılanamadı — karta batarya takın.\n\nHalvek yalnız USB ile çalıştırılmamalı, MAIN "
               "Power "
               "beslemesi takılı olmadan bağlantı kurulmaz. Batarya paketini takıp yeniden bağlanın.";
        QTest::newRow("gauge fault") << "battery" << int(SimBattery::GaugeFault)
                                     << "Batarya durumu doğrulanamadı (yakıt ölçer arızası).\n\nGüvenlik "
                                        "gereği bağlantı kurulmadı: kartın "
                                        "bataryadan beslendiği teyit edilemiyor. Kart servis gerektirebilir.";
    }
    void refusals()
    {
        QFETCH(QString, fault);
        QFETCH(int, value);
        QFETCH(QString, text);
        Rig rig;
        SimFaults f;
        // "magic" sets a flag and ignores value. Any fault name not listed falls through to the
        // battery field.
        if (fault == u"magic"_s)
            f.bad_magic = true;
        else if (fault == u"model"_s)
            f.model_byte = value;
        else if (fault == u"fw"_s)
            f.fw_version = value;
        else
            f.battery = SimBattery(value);
        rig.line->with_device([&](SimulatedDevice &d) { d.set_faults(f); });
        // device_id before connecting. The refusal must leave it unchanged, so nothing from the
        // refused device is copied into the snapshot.
        const QString before = rig.service->snapshot().info.device_id;
        // connect rather than connectAndSettle: a refused connection never reaches flightsUpdated.
        rig.connect();
        QVERIFY(rig.waitFor(u"rejected:"_s + text));
        QVERIFY(rig.waitFor(u"stateUpdated"_s));
        // The whole recording is exactly five lines: connecting, error log, rejected, then the
        // disconnect pair. No connectionChanged:true appears, so a refused device is never
        // reported as connected.
        QCOMPARE(rig.rec.lines,
                 QStringList({u"log:info:Baglaniliyor: USB · fake0"_s, u"log:err:"_s + text,
                              u"rejected:"_s + text, u"connectionChanged:false"_s, u"stateUpdated"_s}));
        QCOMPARE(rig.line->count(Cmd::IDENTIFY), 1); // a refusal is final
        QCOMPARE(rig.service->snapshot().info.device_id, before);
        QVERIFY(!rig.service->snapshot().connection.connected);
        // The worker stops on its own after a refusal.
        QVERIFY(QTest::qWaitFor([&] { return !rig.service->is_running(); }, WAIT_MS));
    }

    // A Gantrel with firmware 0x0999 still connects, although the refusals table rejects Halvek
    // firmware versions other than the supported one.
    void gantrelAnyFirmwareAccepted()
    {
        SimDeviceConfig cfg;
        cfg.model = DeviceModel::GANTREL;
        cfg.fw_version = 0x0999;
        Rig rig(cfg);
        QVERIFY(rig.connectAndSettle());
        QCOMPARE(rig.service->snapshot().info.model_name, QStringLiteral("Gantrel"));
    }

    // silent is how many IDENTIFY requests go unanswered before the device is allowed to reply.
    void identifyRetries_data()
    {
        QTest::addColumn<int>("silent");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("third attempt answers") << 2 << true;
        // 99 outlasts every attempt, so the retry limit decides the outcome.
        QTest::newRow("never answers") << 99 << false;
    }
    void identifyRetries()
    {
        QFETCH(int, silent);
        QFETCH(bool, accepted);
        Rig rig;
        int left = silent;
        // An empty reply list leaves the request unanswered. std::nullopt lets the simulated
        // device answer as usual. No lock is taken because the worker does not exist yet.
        rig.line->intercept = [&left](const Frame &f) -> std::optional<QList<Reply>> {
            if (f.cmd == cmd_code(Cmd::IDENTIFY) && left > 0) {
                --left;
                return QList<Reply>{};
            }
            return std::nullopt;
        };
        rig.connect();
        if (accepted) {
            QVERIFY(rig.waitFor(u"connectionChanged:true"_s));
            // Two silent attempts, then the third is answered.
            QCOMPARE(rig.line->count(Cmd::IDENTIFY), 3);
        } else {
            QVERIFY(rig.waitFor(u"connectionChanged:false"_s));
            // The service gives up after four attempts. The error line names seq=4, the fourth
            // request.
            QCOMPARE(rig.line->count(Cmd::IDENTIFY), 4);
            QCOMPARE(rig.rec.lines, QStringList({u"log:info:Baglaniliyor: USB · fake0"_s,
                                                 u"log:err:Kimlik okunamadi: Zaman asimi (cmd=0x01, seq=4)"_s,
                                                 u"connectionChanged:false"_s, u"stateUpdated"_s}));
        }
    }

    void openFails()
    {
        Rig rig;
        // The transport's open fails before any byte is exchanged, so no command is sent and only
        // the four lines below appear.
        rig.line->open_fails = true;
        rig.connect();
        QVERIFY(rig.waitFor(u"stateUpdated"_s));
        QCOMPARE(rig.rec.lines, QStringList({u"log:info:Baglaniliyor: USB · fake0"_s,
                                             u"log:err:Baglanti acilamadi: fake0: boyle bir port yok"_s,
                                             u"connectionChanged:false"_s, u"stateUpdated"_s}));
    }

    // Disconnecting with no connection still emits the pair and resets flight_state.
    void disconnectWhileIdle()
    {
        Rig rig;
        rig.service->disconnect();
        QCOMPARE(rig.rec.lines, QStringList({u"connectionChanged:false"_s, u"stateUpdated"_s}));
        QCOMPARE(rig.service->snapshot().flight_state, -1);
    }

    // Seven time-outs then an answer keep the link; eight in a row drop it.
    void lossRun_data()
    {
        QTest::addColumn<int>("silent");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("7") << 7 << false;
        QTest::newRow("8") << 8 << true;
    }
    void lossRun()
    {
        QFETCH(int, silent);
        QFETCH(bool, dropped);
        // The request time-out is passed explicitly because the drop threshold counts time-outs.
        // Each silent request costs 0.3 s.
        Rig rig({}, 0.3);
        QVERIFY(rig.connectAndSettle());
        // Atomic because the intercept runs on the worker thread while the test thread reads it.
        std::atomic<int> left{silent};
        {
            // The worker is already polling, so the intercept is swapped under the line's mutex.
            std::lock_guard lock(rig.line->mutex);
            // Silences the next silent requests, whatever their command. Polls then resume
            // normally.
            rig.line->intercept = [&left](const Frame &) -> std::optional<QList<Reply>> {
                if (left > 0) {
                    --left;
                    return QList<Reply>{};
                }
                return std::nullopt;
            };
        }
        // Returns once every silenced request has been consumed. Whether the link survived is
        // checked next.
        QVERIFY(QTest::qWaitFor([&] { return left == 0; }, WAIT_MS));
        if (dropped) {
            QVERIFY(rig.waitPrefix(u"log:err:Baglanti koptu: Zaman asimi (cmd=0x"_s));
            QVERIFY(rig.waitFor(u"connectionChanged:false"_s));
            // The drop's stateUpdated follows connectionChanged:false directly, with no other line
            // between them.
            const int at = rig.rec.index_of(u"connectionChanged:false"_s);
            QCOMPARE(rig.rec.lines.value(at + 1), QStringLiteral("stateUpdated"));
            QVERIFY(!rig.service->snapshot().connection.connected);
            QCOMPARE(rig.service->snapshot().flight_state, 7); // keeps its last value
        } else {
            const int polls = rig.line->count(Cmd::GET_POWER);
            // More than two further GET_POWER polls, each answered, show the link carried on after
            // seven losses.
            QVERIFY(QTest::qWaitFor([&] { return rig.line->count(Cmd::GET_POWER) > polls + 2; }, WAIT_MS));
            QVERIFY(!rig.rec.has(u"connectionChanged:false"_s));
            QVERIFY(rig.service->snapshot().connection.connected);
            // The seven losses still show up in packet_loss even though the link was kept.
            QVERIFY(rig.service->snapshot().connection.packet_loss > 0);
        }
        rig.line->intercept = nullptr;
    }

    // Every fifth answer lost: a full window of 40 holds 8 losses.
    void packetLossFromWindow()
    {
        Rig rig({}, 0.3);
        QVERIFY(rig.connectAndSettle());
        std::atomic<int> n{0};
        {
            std::lock_guard lock(rig.line->mutex);
            // n counts every request, answered or not. Any 40 consecutive values hold exactly
            // eight multiples of 5, so a full window shows 8/40 = 20 % wherever it starts.
            rig.line->intercept = [&n](const Frame &) -> std::optional<QList<Reply>> {
                if (++n % 5 == 0)
                    return QList<Reply>{};
                return std::nullopt;
            };
        }
        // Sixty requests since the intercept went in means the 40-exchange window now holds only
        // intercepted exchanges.
        QVERIFY(QTest::qWaitFor([&] { return n >= 60; }, WAIT_MS));
        // Clearing the recorder and waiting for a fresh stateUpdated reads the snapshot after a
        // cycle completed with that window.
        rig.rec.clear();
        QVERIFY(rig.waitFor(u"stateUpdated"_s));
        // Exactly 20.0, from the 8-in-40 count above.
        QCOMPARE(rig.service->snapshot().connection.packet_loss, 20.0);
        QVERIFY(rig.service->snapshot().connection.connected);
        std::lock_guard lock(rig.line->mutex);
        rig.line->intercept = nullptr;
    }

    void ioErrorDropsAtOnce()
    {
        Rig rig;
        QVERIFY(rig.connectAndSettle());
        {
            std::lock_guard lock(rig.line->mutex);
            // Set under the mutex because the worker reads the flag while polling.
            rig.line->io_error = true;
        }
        // An I/O error drops the link at once, without the run of eight time-outs lossRun needs.
        QVERIFY(rig.waitFor(u"log:err:Baglanti koptu: cihaz kayboldu"_s));
        QVERIFY(rig.waitFor(u"connectionChanged:false"_s));
        QVERIFY(QTest::qWaitFor([&] { return !rig.service->is_running(); }, WAIT_MS));
        QVERIFY(!rig.service->snapshot().connection.connected);
        // After the drop, NO_CONNECTION is the first health warning.
        QCOMPARE(rig.service->health().warnings.first().code, QStringLiteral("NO_CONNECTION"));
    }

    // A device lost while in configuration mode restarts and comes back
    // outside it: the next connection enters configuration mode again.
    void reconnectAfterRestartEntersConfig()
    {
        Rig rig;
        QVERIFY(rig.connectAndSettle());
        // flight_state as seen right after start-up. The drop must keep this value rather than
        // reset it to -1.
        QCOMPARE(rig.service->snapshot().flight_state, 7);
        {
            std::lock_guard lock(rig.line->mutex);
            rig.line->io_error = true;
        }
        QVERIFY(rig.waitFor(u"connectionChanged:false"_s));
        QVERIFY(QTest::qWaitFor([&] { return !rig.service->is_running(); }, WAIT_MS));
        QCOMPARE(rig.service->snapshot().flight_state, 7);
        {
            std::lock_guard lock(rig.line->mutex);
            rig.line->io_error = false;
            // Power-cycling the simulator brings it back outside configuration mode.
            rig.line->device.power_cycle();
            // The request log is emptied so the ENTER_CONFIG count below covers only the second
            // connection.
            rig.line->requests.clear();
        }
        QVERIFY(rig.connectAndSettle());
        QCOMPARE(rig.line->count(Cmd::ENTER_CONFIG), 1);
        // The snapshot reaches configuration mode only once a status read after ENTER_CONFIG has
        // come back.
        QVERIFY(QTest::qWaitFor([&] { return rig.service->snapshot().is_config_mode(); }, WAIT_MS));
    }

    void jobsRunBeforeTheNextPoll()
    {
        Rig rig;
        QVERIFY(rig.connectAndSettle());
        // Three jobs are queued back to back while the worker is between polls.
        rig.service->request_read_lora();
        rig.service->request_get_rtc();
        rig.service->request_flights();
        QVERIFY(rig.waitFor(u"rtcFinished:true:Cihaz saati okundu"_s) && rig.waitFor(u"flightsUpdated"_s));
        // Two flightsUpdated lines: one from start-up (connect cleared the recorder before it) and
        // one from the queued flight request.
        QVERIFY(QTest::qWaitFor([&] { return rig.rec.lines.count(u"flightsUpdated"_s) == 2; }, WAIT_MS));
        const QList<int> all = rig.line->commands();
        // The last GET_LORA is the queued job's, since start-up sent the earlier one.
        const int at = int(all.lastIndexOf(cmd_code(Cmd::GET_LORA)));
        // The three jobs run back to back in request order, with no poll command slipped between
        // them.
        QCOMPARE(all.mid(at, 3), codes({Cmd::GET_LORA, Cmd::GET_RTC, Cmd::GET_FLIGHTS}));
    }

    // Between polls the worker sleeps until something is due. A queued job
    // and a disconnect end that sleep at once, not when the next poll is due.
    void idleWorkerWakesForJobsAndDisconnect()
    {
        Rig rig;
        DeviceService::Timing t = fastTiming();
        t.poll_interval = 30.0; // one poll right after start-up, then none
        t.idle_sleep = 30.0;
        // One second for disconnect to wait on the worker, far shorter than the 30 s sleep. Had
        // the sleep not been broken, the wait would have run out.
        t.disconnect_wait = 1.0;
        rig.service->set_timing(t);
        QVERIFY(rig.connectAndSettle());
        QVERIFY(QTest::qWaitFor([&] { return rig.line->count(Cmd::GET_POWER) == 1; }, WAIT_MS));
        // Fifty milliseconds after the single poll, the worker is in its 30 s idle sleep.
        QTest::qWait(50); // the worker is asleep now

        rig.service->request_read_config();
        // The 2 s limit is far below the 30 s sleep, so the queued read must have woken the
        // worker.
        QVERIFY(QTest::qWaitFor([&] { return rig.line->count(Cmd::GET_CONFIG) == 2; }, 2000));
        QVERIFY(rig.waitFor(u"readFinished:true:Konfigurasyon cihazdan okundu"_s));
        QCOMPARE(rig.line->count(Cmd::GET_STATUS), 2); // identification and the single poll

        QTest::qWait(50);
        // Only the disconnect's own lines remain in the recorder.
        rig.rec.clear();
        rig.service->disconnect();
        // No line with this warning prefix, so the worker ended within disconnect_wait.
        QVERIFY(!rig.rec.has_prefix(u"log:warn:Uyarı: önceki bağlantı"_s));
    }

    // Reads and disarm wait for the next connection; acting jobs and
    // downloads requested while no device is connected are dropped at once,
    // each with its own completion.
    void queuedWhileDisconnected()
    {
        Rig rig;
        // Six requests are made with no connection at all.
        const RequestId read = rig.service->request_read_config();
        const RequestId write = rig.service->request_write_config(ConfigState{}.as_dict(2));
        const RequestId arm = rig.service->request_pyro_arm(1);
        const RequestId disarm = rig.service->request_pyro_disarm();
        const RequestId reset = rig.service->request_reset();
        const RequestId download = rig.service->request_download_flight(2);
        // Four of them, the write, arm, reset and download, complete at once.
        QVERIFY(QTest::qWaitFor([&] { return rig.rec.results.size() == 4; }, WAIT_MS));
        for (RequestId id : {write, arm, reset, download}) {
            // Each dropped request gets exactly one completion, with the same reason text.
            QCOMPARE(rig.rec.results_of(id).size(), 1);
            QCOMPARE(rig.rec.results_of(id).first().outcome, RequestOutcome::Dropped);
            QCOMPARE(rig.rec.results_of(id).first().text, QStringLiteral("Cihaz bagli degil"));
        }
        QVERIFY(rig.rec.has(QStringLiteral("writeFinished:false:Cihaz bagli degil")));
        QVERIFY(rig.rec.has(QStringLiteral("downloadFailed:2:Cihaz bagli degil")));
        // The read and the disarm stay queued for the next connection.
        QCOMPARE(rig.service->pending_jobs(), 2);

        QVERIFY(rig.connectAndSettle());
        QVERIFY(rig.waitFor(u"pyro:info:DISARM"_s));
        // Both carried-over jobs complete once connected. The disarm shows up as a pyro info line.
        QVERIFY(QTest::qWaitFor([&] { return rig.rec.finished(read) && rig.rec.finished(disarm); }, WAIT_MS));
        QVERIFY(rig.rec.results_of(read).first().ok());
        QCOMPARE(rig.rec.results_of(disarm).first().outcome, RequestOutcome::Ok);
        // None of the dropped requests reach the device after the connection is made.
        QCOMPARE(rig.line->count(Cmd::SET_CONFIG), 0);
        QCOMPARE(rig.line->count(Cmd::PYRO_ARM), 0);
        QCOMPARE(rig.line->count(Cmd::RESET), 0);
        QCOMPARE(rig.line->count(Cmd::DOWNLOAD_FLIGHT), 0);
        QCOMPARE(rig.line->count(Cmd::GET_CONFIG), 2); // start-up, then the carried-over read
        // The carried-over read runs after the start-up reads.
        const QList<int> all = rig.line->commands();
        QVERIFY(all.indexOf(cmd_code(Cmd::GET_FLIGHTS)) < all.lastIndexOf(cmd_code(Cmd::GET_CONFIG)));
        QCOMPARE(rig.service->pending_jobs(), 0);
    }

    // What was asked of one connection never runs on the next, even a read:
    // each such request ends as dropped when its connection ends.
    void requestsNotCarriedToAnotherDevice()
    {
        // A 2 s request time-out keeps the first connection's worker blocked on an unanswered
        // request while the test queues jobs and switches devices.
        Rig rig({}, 2.0);
        QVERIFY(rig.connectAndSettle());
        {
            std::lock_guard lock(rig.line->mutex);
            // Every request from now on goes unanswered.
            rig.line->intercept = [](const Frame &) { return std::optional<QList<Reply>>(QList<Reply>{}); };
        }
        const int before = rig.line->commands().size();
        QVERIFY(QTest::qWaitFor([&] { return rig.line->commands().size() > before; },
                                WAIT_MS)); // worker now waits
        // These two are queued while the worker is blocked, so they belong to the first
        // connection.
        const RequestId arm = rig.service->request_pyro_arm(2);
        const RequestId flights = rig.service->request_flights();

        // A separate line and simulated device with their own port name, so counts on the two
        // lines never mix.
        auto second = std::make_shared<FakeLine>();
        rig.rec.clear();
        // Connecting again ends the first connection. Its queued requests must complete as dropped
        // rather than move to the new device.
        rig.service->connect_transport(
            [second] { return std::make_unique<FakeTransport>(second, QStringLiteral("USB · fake1")); });
        QVERIFY(QTest::qWaitFor([&] { return rig.rec.finished(arm) && rig.rec.finished(flights); }, WAIT_MS));
        QCOMPARE(rig.rec.results_of(arm).first().outcome, RequestOutcome::Dropped);
        QCOMPARE(rig.rec.results_of(flights).first().outcome, RequestOutcome::Dropped);
        // Jobs run before the polls: once the second device is polled, a
        // carried-over read would have run.
        QVERIFY(QTest::qWaitFor([&] { return second->count(Cmd::GET_POWER) >= 1; }, WAIT_MS));
        // One GET_FLIGHTS on the second device, from its start-up. A carried-over flight read
        // would have made it two.
        QCOMPARE(second->count(Cmd::GET_FLIGHTS), 1);
        QCOMPARE(second->count(Cmd::PYRO_ARM), 0);
        QCOMPARE(rig.line->count(Cmd::PYRO_ARM), 0);
        // Only the two dropped requests produced completions since the recorder was cleared.
        QCOMPARE(rig.rec.results.size(), 2);
    }

    // Rows give the fault to inject, the lines expected up to and including writeFinished, and
    // whether the config must still be dirty afterwards.
    void verifiedConfigWrite_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("dirtyAfter");
        // On success the write is verified by reading the config back, so a full read sequence
        // comes before writeFinished.
        QTest::newRow("ok") << u""_s
                            << QStringList{u"stateUpdated"_s,
                                           u"readFinished:true:Konfigurasyon cihazdan okundu"_s,
                                           u"log:ok:Konfigurasyon cihazdan okundu"_s, u"stateUpdated"_s,
                                           u"writeFinished:true:Konfigurasyon yazildi ve teyit edildi"_s}
                            << false;
        QTest::newRow("stored differently")
            << u"skew"_s << QStringList{u"writeFinished:false:Teyit uyusmadi: led_brightness"_s} << true;
        // The device answers in the version 1 layout. Every field listed differs from what was
        // written, so verification fails.
        QTest::newRow("v1 answer")
            << "v1"
            << QStringList{"writeFinished:false:Teyit uyusmadi: deploy_mode, apogee_channel_open_ms, "
                           "main_channel_open_ms, safety_altitude_m, comms_enabled, gnss_time_sync, "
                           u"battery_capacity_mah"_s}
            << true;
        // The device refuses the SET_CONFIG with code 4 and names a field.
        QTest::newRow("refused") << "range"
                                 << QStringList{u"writeFinished:false:Deger sinir disi: apogee_min_time"_s}
                                 << true;
        // Only a prefix is given, because the sequence number in the time-out text varies.
        QTest::newRow("timeout") << "mute"
                                 << QStringList{u"writeFinished:false:Zaman asimi (cmd=0x11, seq="_s} << true;
    }
    void verifiedConfigWrite()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, expected);
        QFETCH(bool, dirtyAfter);
        Rig rig;
        QVERIFY(rig.connectAndSettle());
        // Starts from the configuration read at start-up and changes two fields, so a verified
        // write is visible in the snapshot and in the device's stored config.
        FieldMap cfg = rig.service->snapshot().config.as_dict(2);
        cfg.set(u"led_brightness"_s, 200);
        cfg.set(u"comms_enabled"_s, false);
        SimFaults f;
        if (fault == u"skew"_s)
            f.skew_field = u"led_brightness"_s;
        if (fault == u"v1"_s)
            f.config_v1_answer = true;
        rig.line->with_device([&](SimulatedDevice &d) { d.set_faults(f); });
        {
            std::lock_guard lock(rig.line->mutex);
            // Only SET_CONFIG is intercepted, and only for the "range" and "mute" rows. fault is
            // captured by value because the lambda outlives this test row's locals' use on the
            // worker thread.
            rig.line->intercept = [fault](const Frame &req) -> std::optional<QList<Reply>> {
                if (req.cmd != cmd_code(Cmd::SET_CONFIG))
                    return std::nullopt;
                if (fault == u"range"_s)
                    return QList<Reply>{{0, refusal(req, 4, u"apogee_min_time"_s)}};
                if (fault == u"mute"_s)
                    return QList<Reply>{};
                return std::nullopt;
            };
        }
        // Marks the config dirty before the write. Health then lists CONFIG_DIRTY last, and only a
        // verified write clears it.
        rig.service->set_config_dirty(true);
        QCOMPARE(rig.service->health().warnings.last().code, QStringLiteral("CONFIG_DIRTY"));
        // Loss before the write, to show a timed-out write does not count as a lost exchange.
        const double lossBefore = rig.service->snapshot().connection.packet_loss;
        rig.rec.clear();
        rig.service->request_write_config(cfg);
        QVERIFY(rig.waitPrefix(u"writeFinished:"_s));
        QStringList got;
        // Keeps only write, read, log and stateUpdated lines, dropping anything else the recorder
        // holds.
        for (const QString &l : rig.rec.lines) {
            if (l.startsWith(u"writeFinished"_s) || l.startsWith(u"readFinished"_s) ||
                l.startsWith(u"log:"_s) || l == u"stateUpdated"_s)
                got << l;
        }
        // Keep the lines from the write's first signal on (polls may come before it).
        const int end = int(got.indexOf(QRegularExpression(u"^writeFinished:.*"_s)));
        // Takes the expected.size() lines ending at writeFinished. With the 5-line "ok" row and
        // writeFinished at index k, that is indices k-4 to k. Single-line rows take just index k.
        const QStringList tail = got.mid(end - (expected.size() - 1), expected.size());
        if (fault == u"mute"_s)
            QVERIFY2(tail.last().startsWith(expected.last()), qPrintable(tail.last()));
        else
            QCOMPARE(tail, expected);
        QCOMPARE(rig.service->snapshot().config_dirty, dirtyAfter);
        if (!dirtyAfter) {
            QCOMPARE(rig.service->snapshot().config.led_brightness, 200);
            QCOMPARE(rig.service->snapshot().config.comms_enabled, false);
            // The device's stored copy must also hold the new brightness, not only the service's
            // snapshot.
            QCOMPARE(rig.line->with_device([](SimulatedDevice &d) { return d.stored_config(); })
                         .value(u"led_brightness"_s)
                         .toInt(),
                     200);
        }
        if (fault == u"mute"_s) // a time-out of a write is not a lost exchange
            QCOMPARE(rig.service->snapshot().connection.packet_loss, lossBefore);
        std::lock_guard lock(rig.line->mutex);
        rig.line->intercept = nullptr;
    }

    void verifiedLoRaWrite_data()
    {
        QTest::addColumn<QString>("skew");
        QTest::addColumn<QString>("result");
        // The written LoRa values differ in channel and crypt_key.
        QTest::newRow("ok") << ""
                            << "writeFinished:true:LoRa parametreleri yazildi ve teyit edildi";
        // Even with crypt_key stored differently the write is reported verified, so that field is
        // left out of the comparison.
        QTest::newRow("key never compared")
            << "crypt_key"
            << "writeFinished:true:LoRa parametreleri yazildi ve teyit edildi";
        // A channel stored differently fails verification, and the failure names the field.
        QTest::newRow("channel") << "channel"
                                 << "writeFinished:false:LoRa teyidi uyusmadi: channel";
    }
    void verifiedLoRaWrite()
    {
        QFETCH(QString, skew);
        QFETCH(QString, result);
        Rig rig;
        QVERIFY(rig.connectAndSettle());
        SimFaults f;
        f.skew_field = skew;
        rig.line->with_device([&](SimulatedDevice &d) { d.set_faults(f); });
        FieldMap lora = rig.service->snapshot().lora.as_dict();
        lora.set(u"channel"_s, 33);
        lora.set(u"crypt_key"_s, 0x1234);
        rig.rec.clear();
        rig.service->request_write_lora(lora);
        QVERIFY(rig.waitPrefix(u"writeFinished:"_s));
        QVERIFY2(rig.rec.has(result), qPrintable(rig.rec.lines.join(u'\n')));
        // Only a verified LoRa write updates the snapshot's channel and timestamp.
        if (result.startsWith(u"writeFinished:true"_s)) {
            QCOMPARE(rig.service->snapshot().lora.channel, 33);
            QVERIFY(rig.service->snapshot().lora.last_update > 0);
        }
    }

    void setClock()
    {
        Rig rig;
        QVERIFY(rig.connectAndSettle());
        rig.rec.clear();
        // Passes a time with a fractional part.
        rig.service->request_set_rtc(1700000000.9);
        QVERIFY(rig.waitFor(u"rtcFinished:true:Cihaz saati esitlendi"_s));
        QVERIFY(rig.rec.has(u"log:ok:Cihaz saati esitlendi (SET_RTC)"_s));
        Frame set;
        // Start-up also sent a SET_RTC. The loop keeps the last one, which is this request's.
        for (const Frame &f : rig.line->requests)
            if (f.cmd == cmd_code(Cmd::SET_RTC))
                set = f;
        // The fraction is dropped, not rounded: 1700000000.9 goes out as 1700000000.
        QCOMPARE(decode_set_rtc(set.payload), qint64(1700000000));
        // The snapshot's clock is near the set value, within 5 s.
        QVERIFY(qAbs(rig.service->snapshot().rtc_unix - 1700000000) < 5);
    }

    void pyro()
    {
        Rig rig;
        QVERIFY(rig.connectAndSettle());
        rig.rec.clear();
        rig.service->request_pyro_arm(1);
        // An ARM line for channel 1 carries a token and one further field.
        QVERIFY(rig.waitPrefix(u"pyro:warn:ARM:1:"_s));
        QString armed;
        for (const QString &l : rig.rec.lines)
            if (l.startsWith(u"pyro:warn:ARM:"_s))
                armed = l.mid(QStringLiteral("pyro:warn:").size());
        const QStringList parts = armed.split(u':');
        QCOMPARE(parts.size(), 4);
        QCOMPARE(parts[3], QStringLiteral("10"));
        const int token = parts[2].toInt();

        // XOR with a nonzero constant always gives a token different from the real one, so the
        // device must refuse.
        rig.service->request_pyro_fire(1, token ^ 0x5A5A);
        QVERIFY(rig.waitFor(u"log:warn:pyro_fire: Pyro reddedildi (arm yok / token yanlis)"_s));
        // The refused fire produced no FIRE line.
        QVERIFY(!rig.rec.has_prefix(u"pyro:err:FIRE"_s));
        rig.service->request_pyro_fire(1, token);
        QVERIFY(rig.waitFor(u"pyro:err:FIRE:1"_s));
        // Exactly one firing: the refused attempt left the device untouched.
        QCOMPARE(rig.line->with_device([](SimulatedDevice &d) { return d.fire_count(); }), 1);
        rig.service->request_pyro_disarm();
        QVERIFY(rig.waitFor(u"pyro:info:DISARM"_s));
    }

    // Rows give the flight id, whether the log uses the legacy layout without events, and the data
    // frame the device sends twice (-1 for none).
    void downloadFlights_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<int>("repeatAt");
        QTest::newRow("legacy layout") << 1 << true << -1;
        // Flight 4 in the simulator contains damaged records, so its download is incomplete.
        QTest::newRow("damaged records") << 4 << false << -1;
        // A data frame sent twice: the copy is counted and left out.
        QTest::newRow("chunk sent twice") << 2 << false << 3;
    }
    void downloadFlights()
    {
        QFETCH(int, id);
        QFETCH(bool, legacy);
        QFETCH(int, repeatAt);
        Rig rig;
        QVERIFY(rig.connectAndSettle());
        SimFaults faults;
        faults.download_repeat_at = repeatAt;
        rig.line->with_device([&](SimulatedDevice &d) { d.set_faults(faults); });
        // The same log the device will stream, decoded here to give the expected sample and
        // valid-record counts.
        const auto log = rig.line->with_device([&](SimulatedDevice &d) { return d.flight_log(id); });
        const FlightLog decoded = decode_flight_log(log->data);
        rig.rec.clear();
        const RequestId request = rig.service->request_download_flight(id);
        QVERIFY(rig.waitPrefix(QStringLiteral("flightDownloaded:%1:").arg(id)));
        QVERIFY(QTest::qWaitFor([&] { return !rig.rec.results_of(request).isEmpty(); }, WAIT_MS));
        // The completion says what the download lost on the way.
        const RequestResult result = rig.rec.results_of(request).first();
        QVERIFY(result.ok());
        QVERIFY(result.integrity);
        const DownloadIntegrity &integrity = *result.integrity;
        // Every announced record arrives, and the ones that fail to decode are counted as dropped.
        // For example, 100 announced and 97 valid gives 3 dropped, and no chunks are missing.
        QCOMPARE(integrity.announced_records, qint64(log->record_count));
        QCOMPARE(integrity.received_records, qint64(log->record_count));
        QCOMPARE(integrity.dropped_records, qint64(log->record_count - decoded.valid_records));
        QCOMPARE(integrity.missing_records, 0);
        QCOMPARE(integrity.missing_chunks, 0);
        QCOMPARE(integrity.repeated_chunks, repeatAt > 0 ? 1 : 0);
        // Only flight 4 is incomplete, because of its damaged records.
        QCOMPARE(integrity.complete(), id != 4);
        QCOMPARE(rig.rec.samples.size(), decoded.samples.size());
        // without_updates leaves out the stateUpdated lines, so the remaining lines can be
        // counted.
        QStringList lines = rig.rec.without_updates();
        // Damaged records are counted against the announced number.
        const decltype(lines) warnings = lines.filter(QRegularExpression(u"^log:warn:"_s));
        // An incomplete download produces exactly one warning, and a complete one none.
        QCOMPARE(warnings.size(), integrity.complete() ? 0 : 1);
        if (!integrity.complete()) {
            QVERIFY(integrity.dropped_records > 0);
            QCOMPARE(warnings.first(),
                     u"log:warn:Ucus #%1 eksik: cihaz %2 kayit bildirdi, %3 kayit dogrulandi, %4 kayit "
                     "okunamadi (0 parca eksik, 0 parca tekrar)"_s.arg(id)
                         .arg(log->record_count)
                         .arg(decoded.valid_records)
                         .arg(integrity.dropped_records));
            lines.removeAll(warnings.first());
        }
        // Informational download lines vary in number, so they are removed before the final count.
        lines.removeIf([](const QString &l) { return l.startsWith(u"log:info:download: "_s); });
        // Four lines remain in a fixed order: the success log, events, slow data, and finally the
        // flight itself.
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[0].startsWith(
            QStringLiteral("log:ok:Ucus #%1 indirildi (%2 kayit, ").arg(id).arg(log->record_count)));
        QVERIFY(lines[1].startsWith(QStringLiteral("flightEventsDownloaded:%1:").arg(id)));
        QVERIFY(lines[2].startsWith(QStringLiteral("flightSlowDownloaded:%1:").arg(id)));
        QVERIFY(lines[3].startsWith(QStringLiteral("flightDownloaded:%1:").arg(id)));
        QVERIFY(!rig.rec.samples.isEmpty());
        // A legacy-layout log yields no events, and the newer layout yields some.
        QCOMPARE(rig.rec.events.isEmpty(), legacy);
        // The last progress report equals the full log size for both done and total.
        QCOMPARE(rig.rec.progress.last(), qMakePair(qint64(log->data.size()), qint64(log->data.size())));
        // Only the downloaded flight is flagged in the flight list.
        for (const FlightLogEntry &e : rig.service->snapshot().flights.entries)
            QCOMPARE(e.downloaded, e.flight_id == id);

        rig.service->request_flights(); // a new list clears the flags
        QVERIFY(QTest::qWaitFor([&] { return rig.rec.lines.contains(u"flightsUpdated"_s); }, WAIT_MS));
        for (const FlightLogEntry &e : rig.service->snapshot().flights.entries)
            QVERIFY(!e.downloaded);
    }

    // Streams made up by hand: (delay before the frame, frame flags, payload).
    void downloadStreams_data()
    {
        // Each row names a hand-made stream and the line prefix the download must end with.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("result");
        QTest::newRow("gap under the time-out") << "gap_ok"
                                                << "flightDownloaded:7:";
        QTest::newRow("gap over the time-out") << "gap_long"
                                               << "downloadFailed:7:Chunk akisi zaman asimi";
        QTest::newRow("all records damaged")
            << "damaged"
            << "downloadFailed:7:Uçuş kaydı doğrulanamadı veya telemetri örneği içermiyor";
        QTest::newRow("empty flight") << "empty"
                                      << "flightDownloaded:7:0";
        QTest::newRow("refused") << "refused"
                                 << "downloadFailed:7:Flash okuma/yazma/silme hatasi";
        QTest::newRow("data beyond the size")
            << "overrun"
            << "downloadFailed:7:Ucus verisi bildirilen boyutu (64 bayt) asti";
        // The announced size 0xFFFFFFFF is over the limit, so it is refused before any data is
        // taken.
        QTest::newRow("size beyond the limit") << "huge"
                                               << "downloadFailed:7:Ucus kaydi boyutu (4294967295 bayt) izin "
                                                  "verilen siniri (16777216 bayt) asiyor";
        QTest::newRow("short first frame")
            << "short"
            << "downloadFailed:7:Ucus kaydi basligi okunamadi (ilk cerceve 12 bayttan kisa)";
        // The 960-byte sample is sent as bytes 0 to 499 and 560 to 959, so 900 of the 960
        // announced bytes arrive.
        QTest::newRow("data short of the size") << "truncated"
                                                << "downloadFailed:7:Ucus kaydi eksik indi (900 / 960 bayt); "
                                                   "kayit cihazda duruyor, yeniden indirin";
    }
    void downloadStreams()
    {
        QFETCH(QString, kind);
        QFETCH(QString, result);
        Rig rig;
        QVERIFY(rig.connectAndSettle());
        // Flight 2's real log supplies valid record bytes for the hand-made streams.
        const auto real = rig.line->with_device([&](SimulatedDevice &d) { return d.flight_log(2); });
        // 30 records of 32 bytes, 960 bytes in all.
        const QByteArray sample = real->data.left(32 * 30); // 30 records
        // Builds the 12-byte first frame: the total data size as big-endian at offset 0, the
        // record count at offset 4, the rest zero.
        auto head = [](quint32 total, quint32 records) {
            QByteArray p(12, '\0');
            qToBigEndian(total, p.data());
            qToBigEndian(records, p.data() + 4);
            return p;
        };
        {
            std::lock_guard lock(rig.line->mutex);
            // Captured by value, because the lambda runs on the worker thread after this scope has
            // moved on.
            rig.line->intercept = [=](const Frame &req) -> std::optional<QList<Reply>> {
                if (req.cmd != cmd_code(Cmd::DOWNLOAD_FLIGHT))
                    return std::nullopt;
                // Every frame but the last carries FLAG_CHUNK. The last has only FLAG_RESPONSE.
                const int C = FLAG_RESPONSE | FLAG_CHUNK;
                // Each data frame's payload gets two zero bytes in front of the log bytes.
                auto data = [](const QByteArray &d) { return QByteArray(2, '\0') + d; };
                if (kind == u"gap_ok"_s || kind == u"gap_long"_s) {
                    // Gaps of 0.4 s and 0.9 s are both over the 0.3 s request time-out, but only
                    // 0.9 s is over the 0.6 s stream time-out. Chunk gaps are timed against the
                    // stream time-out.
                    const double gap = kind == u"gap_ok"_s ? 0.4 : 0.9;
                    return QList<Reply>{{0, answer(req, head(sample.size(), 30), C)},
                                        {gap, answer(req, data(sample.left(500)), C)},
                                        {gap, answer(req, data(sample.mid(500)), FLAG_RESPONSE)}};
                }
                if (kind == u"damaged"_s) {
                    // 40 records with byte 30 of every record flipped, so none of them decodes as
                    // valid.
                    QByteArray bad = real->data.left(32 * 40);
                    for (int i = 0; i < 40; ++i)
                        bad[i * 32 + 30] = char(bad[i * 32 + 30] ^ 0xFF);
                    return QList<Reply>{{0, answer(req, head(bad.size(), 40), C)},
                                        {0, answer(req, data(bad.left(1000)), C)},
                                        {0, answer(req, data(bad.mid(1000)), FLAG_RESPONSE)}};
                }
                // A header announcing zero bytes and zero records, sent as the only frame.
                if (kind == u"empty"_s)
                    return QList<Reply>{{0, answer(req, head(0, 0), FLAG_RESPONSE)}};
                if (kind == u"refused"_s)
                    return QList<Reply>{{0, answer(req, head(sample.size(), 30), C)}, {0, refusal(req, 6)}};
                if (kind == u"overrun"_s) {
                    // The header announces 64 bytes, then 40 frames of 1000 bytes each follow.
                    QList<Reply> r{{0, answer(req, head(64, 2), C)}};
                    for (int i = 0; i < 40; ++i)
                        r << Reply{0, answer(req, data(QByteArray(1000, 'x')), C)};
                    return r;
                }
                if (kind == u"truncated"_s) // one data frame lost on the way
                    return QList<Reply>{{0, answer(req, head(sample.size(), 30), C)},
                                        {0, answer(req, data(sample.left(500)), C)},
                                        {0, answer(req, data(sample.mid(560)), FLAG_RESPONSE)}};
                if (kind == u"huge"_s)
                    return QList<Reply>{{0, answer(req, head(0xFFFFFFFFu, 1), C)},
                                        {0, answer(req, data(QByteArray(100, 'x')), FLAG_RESPONSE)}};
                // Any other kind ("short") sends a 5-byte first frame, shorter than the 12-byte
                // header.
                return QList<Reply>{{0, answer(req, QByteArray(5, '\0'), FLAG_RESPONSE)}}; // short
            };
        }
        rig.rec.clear();
        rig.service->request_download_flight(7);
        QVERIFY2(rig.waitPrefix(result), qPrintable(rig.rec.lines.join(u'\n')));
        if (kind == u"empty"_s) {
            QVERIFY(rig.rec.has(u"flightEventsDownloaded:7:0"_s));
            QVERIFY(rig.rec.has(u"flightSlowDownloaded:7:0"_s));
        }
        if (kind == u"short"_s)
            QVERIFY(rig.rec.has_prefix(u"log:err:download: Ucus kaydi basligi okunamadi"_s));
        // A failed download yields exactly one failed result and never a flightDownloaded line.
        if (result.startsWith(QLatin1String("downloadFailed"))) {
            QCOMPARE(rig.rec.results.size(), 1);
            QVERIFY(!rig.rec.results.first().ok());
            QVERIFY(!rig.rec.has_prefix(u"flightDownloaded"_s));
        }
        if (kind == u"gap_long"_s || kind == u"refused"_s) // not a lost exchange
            QVERIFY(rig.service->snapshot().connection.connected);
        // After every row the link is still up 50 ms later. No stream fault costs the connection.
        QTest::qWait(50);
        QVERIFY(rig.service->snapshot().connection.connected);
        std::lock_guard lock(rig.line->mutex);
        rig.line->intercept = nullptr;
    }

    // Frames of a download that timed out, arriving late, never become
    // the start of the next download.
    void staleStreamBytesAreDiscarded()
    {
        Rig rig;
        DeviceService::Timing t = fastTiming();
        // A 0.3 s chunk time-out, which the first download's 0.5 s gap exceeds.
        t.stream_timeout = 0.3;
        t.poll_interval = 30.0; // nothing reads the line between the downloads
        rig.service->set_timing(t);
        QVERIFY(rig.connectAndSettle());
        const QByteArray sample =
            rig.line->with_device([&](SimulatedDevice &d) { return d.flight_log(2); })->data.left(32 * 30);
        auto head = [](quint32 total, quint32 records) {
            QByteArray p(12, '\0');
            qToBigEndian(total, p.data());
            qToBigEndian(records, p.data() + 4);
            return p;
        };
        int downloads = 0;
        {
            std::lock_guard lock(rig.line->mutex);
            rig.line->intercept = [&](const Frame &req) -> std::optional<QList<Reply>> {
                if (req.cmd != cmd_code(Cmd::DOWNLOAD_FLIGHT))
                    return std::nullopt;
                const int C = FLAG_RESPONSE | FLAG_CHUNK;
                auto data = [](const QByteArray &d) { return QByteArray(2, '\0') + d; };
                // The first download's last frame is held 0.5 s, so it reaches the line after that
                // download has timed out.
                if (++downloads == 1) // the rest comes after the time-out
                    return QList<Reply>{{0, answer(req, head(sample.size(), 30), C)},
                                        {0, answer(req, data(sample.left(500)), C)},
                                        {0.5, answer(req, data(sample.mid(500)), FLAG_RESPONSE)}};
                // The second download's header is held 0.02 s, so the stale frame from the first
                // download is already waiting when the second request goes out.
                return QList<Reply>{{0.02, answer(req, head(sample.size(), 30), C)},
                                    {0, answer(req, data(sample.left(500)), C)},
                                    {0, answer(req, data(sample.mid(500)), FLAG_RESPONSE)}};
            };
        }
        rig.rec.clear();
        const RequestId first = rig.service->request_download_flight(2);
        QVERIFY(rig.waitFor(u"downloadFailed:2:Chunk akisi zaman asimi"_s));
        // all_due means every scheduled reply, including the late frame, has been released into
        // the line.
        QVERIFY(QTest::qWaitFor([&] { return rig.line->all_due(); }, WAIT_MS));
        const RequestId second = rig.service->request_download_flight(2);
        QVERIFY(QTest::qWaitFor([&] { return rig.rec.finished(second); }, WAIT_MS));
        QVERIFY2(rig.rec.results_of(second).first().ok(), qPrintable(rig.rec.lines.join(u'\n')));
        // The first download ended as TimedOut, not Dropped or failed.
        QCOMPARE(rig.rec.results_of(first).first().outcome, RequestOutcome::TimedOut);
        // Samples match one clean copy of the sample log, so no stale bytes were mixed into the
        // second download.
        QCOMPARE(rig.rec.samples.size(), decode_flight_log(sample).samples.size());
        QVERIFY(rig.rec.has_prefix(u"log:info:download: "_s));
        std::lock_guard lock(rig.line->mutex);
        rig.line->intercept = nullptr;
    }

    void downloadProgressIsThrottled()
    {
        SimDeviceConfig cfg;
        // With a 1500 µs gap per frame, the download of flight 4 lasts long enough for progress
        // throttling to matter.
        cfg.stream_gap_us = 1500; // 256 KiB in about 0.4 s
        Rig rig(cfg);
        // pause_scale is set to 1.0 for this test only.
        rig.line->pause_scale = 1.0;
        QVERIFY(rig.connectAndSettle());
        const auto log = rig.line->with_device([&](SimulatedDevice &d) { return d.flight_log(4); });
        rig.service->request_download_flight(4);
        QVERIFY(rig.waitPrefix(u"flightDownloaded:4:"_s));
        const auto &p = rig.rec.progress;
        // At least two reports, so the check below has something to compare.
        QVERIFY(p.size() >= 2);
        QCOMPARE(p.last(), qMakePair(qint64(log->data.size()), qint64(log->data.size())));
        // The byte counts reported never go down.
        for (int i = 1; i < p.size(); ++i)
            QVERIFY(p[i].first >= p[i - 1].first);
        // Roughly ten a second at most: 257 frames give far fewer reports.
        QVERIFY(p.size() < 40);
    }

    void resetLosesTheLink()
    {
        Rig rig;
        QVERIFY(rig.connectAndSettle());
        // A reset restarts the device, so the link is lost afterwards and the worker stops.
        rig.service->request_reset();
        QVERIFY(rig.waitFor(u"log:info:Cihaz yeniden baslatiliyor"_s));
        QVERIFY(rig.waitPrefix(u"log:err:Baglanti koptu: "_s));
        QVERIFY(rig.waitFor(u"connectionChanged:false"_s));
        QVERIFY(QTest::qWaitFor([&] { return !rig.service->is_running(); }, WAIT_MS));
    }

    void identifyJobRefusalDoesNotDisconnect()
    {
        Rig rig;
        QVERIFY(rig.connectAndSettle());
        SimFaults f;
        // The same firmware value the refusals table rejects at connection time.
        f.fw_version = 515;
        rig.line->with_device([&](SimulatedDevice &d) { d.set_faults(f); });
        // An identify job run during a connection only logs a warning. It emits no rejection and
        // keeps the link.
        rig.service->request_identify();
        QVERIFY(rig.waitPrefix(u"log:warn:identify: Halvek donanım yazılımınız (FW 2.03)"_s));
        QVERIFY(!rig.rec.has_prefix(u"rejected:"_s));
        QVERIFY(rig.service->snapshot().connection.connected);
    }

    // Signals of a connection ended by disconnect never arrive afterwards,
    // and destroying a service whose worker is stuck is safe.
    void signalsReachANestedEventLoop()
    {
        // A slot that opens a modal dialog runs its own event loop; the
        // service's later signals must arrive inside it, not after it.
        Rig rig;
        QVERIFY(rig.connectAndSettle());
        // during counts stateUpdated signals handled while the nested loop runs. inside and done
        // make only the first signal open the loop.
        int during = 0;
        bool inside = false, done = false;
        QObject::connect(rig.service.get(), &DeviceService::stateUpdated, [&] {
            if (inside) {
                ++during;
                return;
            }
            if (done)
                return;
            done = true;
            inside = true;
            // A 400 ms nested loop inside the slot. At the 50 ms poll interval, several more
            // stateUpdated signals are due in that time.
            QEventLoop loop;
            QTimer::singleShot(400, &loop, &QEventLoop::quit);
            loop.exec();
            inside = false;
        });
        QVERIFY(QTest::qWaitFor([&] { return done && !inside; }, WAIT_MS));
        // At least three arrived inside the nested loop rather than being held until the slot
        // returned.
        QVERIFY2(during >= 3, qPrintable(QString::number(during)));
    }

    void safeShutdown()
    {
        {
            // The first block disconnects while start-up is still running, right after IDENTIFY
            // has gone out.
            Rig rig;
            rig.connect();
            QVERIFY(QTest::qWaitFor([&] { return rig.line->count(Cmd::IDENTIFY) > 0; }, WAIT_MS));
            rig.service->disconnect();
            QTest::qWait(200);
            // 200 ms after disconnect, the last line is still the disconnect's own stateUpdated,
            // so nothing from the ended worker came after it.
            QCOMPARE(rig.rec.lines.last(), QStringLiteral("stateUpdated"));
            // A connectionChanged:true, if start-up got that far, must come before the false.
            QVERIFY(!rig.rec.has(u"connectionChanged:true"_s) ||
                    rig.rec.index_of(u"connectionChanged:true"_s) <
                        rig.rec.index_of(u"connectionChanged:false"_s));
        }
        // The line is created outside the block so it outlives the service and can be checked
        // after the service is destroyed.
        auto line = std::make_shared<FakeLine>();
        {
            DeviceService service;
            // A 30 s request time-out, so the worker would stay blocked for half a minute on the
            // silenced request below.
            service.set_timing(fastTiming(30.0)); // a worker that would wait half a minute
            service.connect_transport([line] { return std::make_unique<FakeTransport>(line); });
            QVERIFY(QTest::qWaitFor([&] { return service.snapshot().connection.connected; }, WAIT_MS));
            std::lock_guard lock(line->mutex);
            // From here every request goes unanswered. Leaving the block then destroys the service
            // while its worker waits.
            line->intercept = [](const Frame &) { return std::optional<QList<Reply>>(QList<Reply>{}); };
        }
        // The service is gone; its worker ended once its carrier was closed.
        const int seen = line->commands().size();
        QTest::qWait(300);
        // No new command reaches the line in the 300 ms after destruction, so the worker did not
        // go on polling.
        QCOMPARE(line->commands().size(), seen);
    }
};

// Runs the tests without a GUI application object. The event loop that qWaitFor and qWait spin is
// still available.
QTEST_GUILESS_MAIN(TestService)
#include "tst_service.moc"
