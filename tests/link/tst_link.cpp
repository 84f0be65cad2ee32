// The request link over real carriers (a pseudo-terminal opened through
// QSerialPort, a TCP socket on 127.0.0.1) and over an in-process transport,
// against a scripted device side; plus the transports' own rules.

#include "core/link.h"
#include "core/transport.h"
#include "tests/link/scripted_peer.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <QTcpServer>
#include <QTest>

#include <deque>
#include <thread>

using namespace Qt::StringLiterals;

using namespace tolvane;
using namespace tolvane::testing;
using namespace std::chrono_literals;

namespace {

// In-process transport: each write is decoded and handed to a script whose
// output is served by the following reads, one chunk per read (an empty
// chunk is an empty read).
class QueueTransport : public Transport {
public:
    // Called once for each complete frame decoded from a write. Its chunks are queued in order and
    // handed out one per read, so a reply can be split over several reads. An empty chunk makes
    // one read return nothing.
    std::function<QList<QByteArray>(const Frame &)> script;
    // Every frame decoded from writes, in order, kept even when no script is set; tests check
    // sequence numbers here.
    QList<Frame> written;

    void open() override { _open = true; }
    void close() override { _open = false; }
    // A closed transport throws with the same text the serial transport uses. The decoder keeps
    // its state between writes, so a frame split over two writes is recorded and scripted only
    // once it is complete.
    void write(QByteArrayView data) override
    {
        if (!_open)
            throw TransportIoError(QStringLiteral("port kapali"));
        for (const Frame &f : _dec.feed(data)) {
            written.append(f);
            if (script)
                for (const QByteArray &chunk : script(f))
                    _reads.push_back(chunk);
        }
    }
    // The size argument is ignored: each read returns exactly one queued chunk, whatever its
    // length, or an empty array once the queue is drained.
    QByteArray read(qsizetype) override
    {
        if (_reads.empty())
            return {};
        QByteArray out = _reads.front();
        _reads.pop_front();
        return out;
    }
    bool is_open() const override { return _open; }
    // Returns at once because write queues every answer before it returns, so there is never
    // anything to wait for.
    void wait_readable(int) override {}

private:
    bool _open = false;
    FrameDecoder _dec;
    std::deque<QByteArray> _reads;
};

// Picks the real transport that reaches the peer: the pseudo-terminal's slave path through
// SerialTransport, or the loopback address and the peer's listening port through TcpTransport.
std::unique_ptr<Transport> transport_for(const ScriptedPeer &peer)
{
    if (peer.kind() == ScriptedPeer::Kind::Pty)
        return std::make_unique<SerialTransport>(peer.slave_path());
    return std::make_unique<TcpTransport>(QStringLiteral("127.0.0.1"), peer.tcp_port());
}

// XOR with a nonzero constant always changes the last byte, so the result differs from the frame
// it was built from. Tests count on the link rejecting it.
QByteArray corrupt(QByteArray frame)
{
    frame[frame.size() - 1] = char(frame.at(frame.size() - 1) ^ 0x5A);
    return frame;
}

} // namespace

class TstLink : public QObject {
    Q_OBJECT
private slots:
    // Over both real carriers.
    void exchange_data() { carriers(); }
    void exchange();
    void strayFramesDropped_data() { carriers(); }
    void strayFramesDropped();
    void errorAnswer_data() { carriers(); }
    void errorAnswer();
    void timeoutLeavesLinkUsable_data() { carriers(); }
    void timeoutLeavesLinkUsable();
    void chunkedStream_data() { carriers(); }
    void chunkedStream();
    void streamGapTimesOut_data() { carriers(); }
    void streamGapTimesOut();
    void streamErrorDiscardsChunks_data() { carriers(); }
    void streamErrorDiscardsChunks();
    void peerClosesWhileWaiting_data() { carriers(); }
    void peerClosesWhileWaiting();
    void closeFromAnotherThread_data() { carriers(); }
    void closeFromAnotherThread();

    // In process.
    void sequenceNumbersWrap();
    void laterFramesOfSameReadDropped();
    void oversizePayloadSendsNothing();

    // Transports.
    void closedTransports();
    void portKindRule_data();
    void portKindRule();
    void listPortsExtras();
    void serialOpenErrors();
    void tcpConnectRefused();
    void tcpDataBeforeCloseIsDelivered();

private:
    // Adds one int column, "kind", with a pty row and a tcp row. Each slot whose _data function
    // calls this runs once per carrier.
    void carriers()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("pty") << int(ScriptedPeer::Kind::Pty);
        QTest::newRow("tcp") << int(ScriptedPeer::Kind::Tcp);
    }
    // Must run inside a data-driven slot, because QFETCH reads the current row. Returns null when
    // the peer could not set up its pseudo-terminal or listening socket, so the caller can skip.
    std::unique_ptr<ScriptedPeer> make_peer()
    {
        QFETCH(int, kind);
        auto peer = std::make_unique<ScriptedPeer>(ScriptedPeer::Kind(kind));
        return peer->ok() ? std::move(peer) : nullptr;
    }
};

// Declares peer and link in the calling test's scope. A missing carrier skips the row instead of
// failing it. The link is opened before any script is set, so every request sent afterwards is
// answered by the script installed later in the test.
#define PEER_AND_LINK()                                                                                      \
    auto peer = make_peer();                                                                                 \
    if (!peer)                                                                                               \
        QSKIP("carrier not available here");                                                                 \
    DeviceLink link(transport_for(*peer));                                                                   \
    link.open();                                                                                             \
    QVERIFY(link.is_open())

void TstLink::exchange()
{
    PEER_AND_LINK();
    // The script answers every request at once with the response flag and the payload "id".
    peer->set_script([](const Frame &req) { return QList<PeerStep>{{0, answer(req, FLAG_RESPONSE, "id")}}; });
    const Frame a = link.transact(Cmd::IDENTIFY);
    QCOMPARE(a.cmd, 1);
    QCOMPARE(a.seq, 1);
    QCOMPARE(a.payload, QByteArray("id"));
    // Pins the whole first request byte for byte, so any change to the frame layout or to where
    // sequence numbering starts shows up here.
    QCOMPARE(peer->received(), QByteArray::fromHex("a55a010001010000e294")); // exact bytes on the wire

    // The second exchange passes a payload and an explicit time-out; its sequence number must be
    // 2, one more than the first.
    const Frame b = link.transact(Cmd::GET_STATUS, "\x01\x02", 10s);
    QCOMPARE(b.seq, 2);
    QCOMPARE(peer->requests().last().payload, QByteArray("\x01\x02"));
    QCOMPARE(link.last_seq(), 2);
}

void TstLink::strayFramesDropped()
{
    PEER_AND_LINK();
    // Before the real answer, in one write: a stale answer, a request-shaped
    // frame, an error without the response flag, another command's answer,
    // a corrupt copy of the real answer and line noise.
    peer->set_script([](const Frame &req) {
        // (seq + 255) & 0xFF is the previous sequence number modulo 256: seq 1 gives 0 and seq 3
        // gives 2. This makes the first frame a stale answer.
        QByteArray burst =
            frame_bytes(req.cmd, (req.seq + 255) & 0xFF, FLAG_RESPONSE, "stale") +
            frame_bytes(req.cmd, req.seq, 0, "request") + frame_bytes(req.cmd, req.seq, FLAG_ERROR, "\x07") +
            frame_bytes(req.cmd + 1, req.seq, FLAG_RESPONSE, "other") +
            corrupt(answer(req, FLAG_RESPONSE, "corrupt")) + QByteArray("\x00\xA5\x13noise", 8);
        // After the burst comes a lone stray byte in a write of its own, then the real answer 30
        // ms later, so the link must resynchronise across separate reads.
        return QList<PeerStep>{
            {0, burst}, {30, QByteArray("\xA5")}, {30, answer(req, FLAG_RESPONSE, "real")}};
    });
    // Three rounds, so every sequence number from 1 to 3 meets the same burst, and each round's
    // stale frame carries the number the previous round used.
    for (int i = 0; i < 3; ++i) {
        const Frame f = link.transact(Cmd::GET_SENSORS, {}, 20s);
        QCOMPARE(f.payload, QByteArray("real"));
        QCOMPARE(f.seq, i + 1);
    }
}

void TstLink::errorAnswer()
{
    PEER_AND_LINK();
    peer->set_script([](const Frame &req) {
        return QList<PeerStep>{{0, answer(req, FLAG_RESPONSE | FLAG_ERROR, QByteArray::fromHex("02"))}};
    });
    try {
        // A raw command code goes through transact unchanged. The first payload byte of the error
        // answer, 0x02, must map to ERR_UNKNOWN_CMD and its fixed text.
        link.transact(0x77, {}, 20s);
        QFAIL("no ProtocolError");
    } catch (const ProtocolError &e) {
        QCOMPARE(e.text(), QStringLiteral("Taninmayan komut kodu"));
        QCOMPARE(e.err(), std::optional<ErrCode>(ErrCode::ERR_UNKNOWN_CMD));
    }
    // Error byte 0x08 followed by extra bytes: the expected text puts the extra bytes after the
    // fixed wording and a colon.
    peer->set_script([](const Frame &req) {
        return QList<PeerStep>{{0, answer(req, FLAG_RESPONSE | FLAG_ERROR,
                                          "\x08"
                                          "token")}};
    });
    try {
        link.transact(Cmd::PYRO_FIRE, "\x01", 20s);
        QFAIL("no ProtocolError");
    } catch (const ProtocolError &e) {
        QCOMPARE(e.text(), QStringLiteral("Pyro reddedildi (arm yok / token yanlis): token"));
    }
}

void TstLink::timeoutLeavesLinkUsable()
{
    PEER_AND_LINK();
    // First request: only an answer to another command, then (too late) the
    // real answer. Second request: the late answer arrives first and must be
    // dropped as stale.
    peer->set_script([](const Frame &req) {
        // Request 1 gets only an answer to command 0x21, so its 150 ms time-out runs out. Request
        // 2 first sees an answer carrying seq 1 and then its own answer.
        if (req.seq == 1)
            return QList<PeerStep>{{0, frame_bytes(0x21, 1, FLAG_RESPONSE)}};
        return QList<PeerStep>{{0, frame_bytes(0x20, 1, FLAG_RESPONSE, "late")},
                               {0, answer(req, 1, "fresh")}};
    });
    try {
        link.transact(Cmd::GET_STATUS, {}, 150ms);
        QFAIL("no LinkError");
    } catch (const LinkError &e) {
        // The time-out text names the command and the sequence number in hex.
        QCOMPARE(e.text(), QStringLiteral("Zaman asimi (cmd=0x20, seq=1)"));
    }
    // After a time-out the sequence number is not reused: the next exchange gets 2, and the stale
    // "late" frame is skipped.
    const Frame f = link.transact(Cmd::GET_STATUS, {}, 20s);
    QCOMPARE(f.seq, 2);
    QCOMPARE(f.payload, QByteArray("fresh"));
}

void TstLink::chunkedStream()
{
    PEER_AND_LINK();
    // Chunks with gaps that add up to more than the time-out, a foreign
    // command and a corrupt frame in between, sequence numbers not repeated.
    peer->set_script([](const Frame &req) {
        // Chunk frames carry unrelated sequence numbers (0, 9, 200). Four gaps of 300 ms add up to
        // 1200 ms, more than the 1000 ms time-out, so it must apply per gap. c2 is split at byte 5
        // across two writes. c3 has no chunk flag and ends the stream, so the "x" frame after it
        // is never collected.
        return QList<PeerStep>{
            {0, frame_bytes(req.cmd, 0, FLAG_RESPONSE | FLAG_CHUNK, "c1")},
            {300,
             frame_bytes(0x20, req.seq, FLAG_RESPONSE, "poll") + corrupt(answer(req, FLAG_RESPONSE, "bad"))},
            {300, frame_bytes(req.cmd, 9, FLAG_RESPONSE | FLAG_CHUNK, "c2").left(5)},
            {300, frame_bytes(req.cmd, 9, FLAG_RESPONSE | FLAG_CHUNK, "c2").mid(5)},
            {300,
             frame_bytes(req.cmd, 200, FLAG_RESPONSE, "c3") + frame_bytes(req.cmd, 201, FLAG_RESPONSE, "x")},
        };
    });
    QList<int> counts;
    const auto frames =
        link.transact_stream(Cmd::DOWNLOAD_FLIGHT, "\x00\x03", 1000ms, [&](int n) { counts.append(n); });
    QCOMPARE(frames.size(), 3);
    QCOMPARE(frames[0].payload, QByteArray("c1"));
    QCOMPARE(frames[1].payload, QByteArray("c2"));
    QCOMPARE(frames[2].payload, QByteArray("c3"));
    // 0x81 is the response flag plus the chunk flag; the final frame carries 0x01, the response
    // flag alone.
    QCOMPARE(frames[0].flags, 0x81);
    QCOMPARE(frames[2].flags, 0x01);
    // The progress callback gets the running count after every frame, the final one included.
    QCOMPARE(counts, QList<int>({1, 2, 3}));
}

void TstLink::streamGapTimesOut()
{
    PEER_AND_LINK();
    peer->set_script([](const Frame &req) {
        // Two chunk frames arrive in one write and then nothing more, so the 200 ms gap after c2
        // expires.
        return QList<PeerStep>{{0, answer(req, 0x81, "c1") + answer(req, 0x81, "c2")}};
    });
    QList<int> counts;
    try {
        link.transact_stream(Cmd::DOWNLOAD_FLIGHT, {}, 200ms, [&](int n) { counts.append(n); });
        QFAIL("no LinkError");
    } catch (const LinkError &e) {
        QCOMPARE(e.text(), QStringLiteral("Chunk akisi zaman asimi"));
    }
    // Progress was already reported for both chunks before the time-out was thrown.
    QCOMPARE(counts, QList<int>({1, 2}));
}

void TstLink::streamErrorDiscardsChunks()
{
    PEER_AND_LINK();
    // Two chunks, then an error answer with code byte 0x06. This must surface as ERR_FLASH, and no
    // partial result is returned.
    peer->set_script([](const Frame &req) {
        return QList<PeerStep>{{0, answer(req, 0x81, "c1")},
                               {20, answer(req, 0x81, "c2")},
                               {20, answer(req, FLAG_RESPONSE | FLAG_ERROR, "\x06")}};
    });
    QList<int> counts;
    try {
        link.transact_stream(Cmd::DOWNLOAD_FLIGHT, {}, 20s, [&](int n) { counts.append(n); });
        QFAIL("no ProtocolError");
    } catch (const ProtocolError &e) {
        QCOMPARE(e.err(), std::optional<ErrCode>(ErrCode::ERR_FLASH));
    }
    QCOMPARE(counts, QList<int>({1, 2}));
}

void TstLink::peerClosesWhileWaiting()
{
    PEER_AND_LINK();
    // The peer takes the request, sends half a frame and vanishes. The link
    // must report an I/O error, not wait out its (long) time-out or spin.
    peer->set_script([](const Frame &req) { return QList<PeerStep>{{50, answer(req).left(4), true}}; });
    try {
        link.transact(Cmd::GET_POWER, {}, 60s);
        QFAIL("no error");
    } catch (const TransportIoError &e) {
        // TCP gives a fixed text. The pseudo-terminal text begins with the slave path and the
        // "okunamiyor" wording.
        if (peer->kind() == ScriptedPeer::Kind::Tcp)
            QCOMPARE(e.text(), QStringLiteral("karsi taraf baglantiyi kapatti"));
        else
            QVERIFY2(e.text().startsWith(peer->slave_path() + QStringLiteral(" okunamiyor")), e.what());
    } catch (const LinkError &e) {
        QFAIL(qPrintable(QStringLiteral("ran into the time-out instead: ") + e.text()));
    }
    // Once failed, the link stays failed: a further exchange errors too.
    QVERIFY_THROWS_EXCEPTION(TransportIoError, link.transact(Cmd::GET_POWER, {}, 60s));
}

void TstLink::closeFromAnotherThread()
{
    PEER_AND_LINK();
    // Set on the peer's thread and polled on the closer thread, hence atomic.
    std::atomic<bool> asked{false};
    peer->set_script([&](const Frame &) {
        asked = true;
        return QList<PeerStep>{};
    }); // silent device
    // Waits until the request has reached the peer, plus 50 ms, so transact is already blocked
    // waiting when close runs on this thread.
    std::thread closer([&] {
        while (!asked)
            std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(50ms);
        link.close();
    });
    try {
        link.transact(Cmd::GET_GNSS, {}, 60s);
        // Every branch joins before leaving the scope: destroying a joinable std::thread calls
        // std::terminate.
        closer.join();
        QFAIL("no error");
    } catch (const TransportIoError &) {
        closer.join();
    } catch (const LinkError &) {
        closer.join();
        QFAIL("close did not wake the waiting exchange");
    }
    QVERIFY(!link.is_open());
    link.close(); // twice is harmless
    // Reading a closed transport returns an empty array rather than throwing.
    QVERIFY(link.transport().read().isEmpty());
}

void TstLink::sequenceNumbersWrap()
{
    auto t = std::make_unique<QueueTransport>();
    auto *raw = t.get();
    // Each answer comes after one empty read, so the link must keep reading past an empty read.
    raw->script = [](const Frame &req) { return QList<QByteArray>{{}, answer(req)}; };
    DeviceLink link(std::move(t));
    link.open();
    // Sequence numbers wrap modulo 256: requests 1 to 255 carry 1 to 255, i = 256 gives 0 and i =
    // 257 gives 1, so 0 is used, not skipped.
    for (int i = 1; i <= 257; ++i)
        QCOMPARE(link.transact(Cmd::GET_STATUS).seq, i & 0xFF);
    // Index 255 is the 256th request, the first one after the wrap.
    QCOMPARE(raw->written[255].seq, 0); // the 256th request
    QCOMPARE(raw->written[256].seq, 1);
}

void TstLink::laterFramesOfSameReadDropped()
{
    auto t = std::make_unique<QueueTransport>();
    auto *raw = t.get();
    // First exchange: the answer is followed in the same read by a copy that
    // would match the next request (seq 2) — it must not be used there.
    raw->script = [](const Frame &req) {
        // One read delivers the answer, a frame that would match request 2, and the first 6 bytes
        // of another frame.
        if (req.seq == 1)
            return QList<QByteArray>{answer(req, 1, "one") + frame_bytes(req.cmd, 2, 1, "ghost") +
                                     answer(req, 1, "x").left(6)};
        return QList<QByteArray>{answer(req, 1, "x").mid(6) + answer(req, 1, "two")};
    };
    DeviceLink link(std::move(t));
    link.open();
    // The seq-2 frame came in the same read as "one" and was discarded with it, so it cannot
    // answer the next request.
    QCOMPARE(link.transact(Cmd::GET_RTC).payload, QByteArray("one"));
    // The leftover half frame stays in the decoder and is completed by the
    // next read (it carries seq 1, so it is stale and dropped).
    QCOMPARE(link.transact(Cmd::GET_RTC).payload, QByteArray("two"));
}

// With no script set, any frame that were written would still land in written.
void TstLink::oversizePayloadSendsNothing()
{
    auto t = std::make_unique<QueueTransport>();
    auto *raw = t.get();
    DeviceLink link(std::move(t));
    link.open();
    // One byte over MAX_PAYLOAD is rejected before anything is written and before a sequence
    // number is used, so last_seq stays 0.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             link.transact(Cmd::SET_CONFIG, QByteArray(MAX_PAYLOAD + 1, 0)));
    QVERIFY(raw->written.isEmpty());
    QCOMPARE(link.last_seq(), 0);
}

void TstLink::closedTransports()
{
    // Kind "bt" gives a Bluetooth label and the default gives USB. The TCP label adds port 5760
    // when none is given. Neither transport is ever opened.
    SerialTransport serial(QStringLiteral("/dev/null-port"), FIXED_BAUD, QStringLiteral("bt"));
    TcpTransport tcp(QStringLiteral("192.0.2.1"));
    QCOMPARE(serial.label(), QStringLiteral("Bluetooth \u00B7 /dev/null-port"));
    QCOMPARE(SerialTransport(QStringLiteral("COM7")).label(), QStringLiteral("USB \u00B7 COM7"));
    QCOMPARE(tcp.label(), QStringLiteral("Wi-Fi \u00B7 192.0.2.1:5760"));
    // Both closed transports read empty, and closing twice leaves them closed without throwing.
    for (Transport *t : {static_cast<Transport *>(&serial), static_cast<Transport *>(&tcp)}) {
        QVERIFY(!t->is_open());
        QVERIFY(t->read().isEmpty());
        t->close();
        t->close();
        QVERIFY(!t->is_open());
    }
    try {
        serial.write("x");
        QFAIL("write on closed port");
    } catch (const TransportIoError &e) {
        QCOMPARE(e.text(), QStringLiteral("port kapali"));
    }
    // The TCP transport words the closed case differently from the serial one.
    try {
        tcp.write("x");
        QFAIL("write on closed socket");
    } catch (const TransportIoError &e) {
        QCOMPARE(e.text(), QStringLiteral("soket kapali"));
    }
}

void TstLink::portKindRule_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("hwid");
    QTest::addColumn<QString>("kind");
    // Rows: BTHENUM in the hardware id, in either case, means Bluetooth; "bluetooth" in the
    // description, in either case, counts too when the id is empty; anything else, even two empty
    // strings, is USB.
    QTest::newRow("bthenum in id") << "Standard Serial"
                                   << "BTHENUM\\{0000}_LOCALMFG"
                                   << "bt";
    QTest::newRow("bthenum lower") << ""
                                   << "bthenum\\x"
                                   << "bt";
    QTest::newRow("bluetooth description, no id") << "Serial over BLUETOOTH link"
                                                  << ""
                                                  << "bt";
    QTest::newRow("usb cdc") << "Halvek CDC"
                             << "USB VID:PID=0483:5740"
                             << "usb";
    QTest::newRow("nothing") << ""
                             << ""
                             << "usb";
}

void TstLink::portKindRule()
{
    QFETCH(QString, description);
    QFETCH(QString, hwid);
    QFETCH(QString, kind);
    QCOMPARE(SerialTransport::port_kind(description, hwid), kind);
}

void TstLink::listPortsExtras()
{
    // Two real pseudo-terminals, so the listing has existing paths to keep.
    ScriptedPeer a(ScriptedPeer::Kind::Pty), b(ScriptedPeer::Kind::Pty);
    if (!a.ok() || !b.ok())
        QSKIP("no pseudo-terminals here");
    const QString missing = QStringLiteral("/dev/tolvane-no-such-port");
    // Entries are separated by ':' and a path may carry "=description". The test adds an empty
    // entry, a path that does not exist, a description with spaces around it, and a path listed
    // twice.
    qputenv("TOLVANE_EXTRA_PORTS", (a.slave_path() + u"::"_s + missing + u"=Nowhere:"_s + b.slave_path() +
                                    u"= Simulated Gantrel :"_s + a.slave_path() + u"=Listed twice"_s)
                                       .toLocal8Bit());
    const auto ports = SerialTransport::list_ports();
    // Unset straight away so later tests do not list these ports.
    qunsetenv("TOLVANE_EXTRA_PORTS");
    // Without a description the path describes itself; the first entry of a path wins.
    const SerialTransport::PortInfo ea{a.slave_path(), a.slave_path(), QStringLiteral("usb")};
    const SerialTransport::PortInfo eb{b.slave_path(), QStringLiteral("Simulated Gantrel"),
                                       QStringLiteral("usb")};
    QCOMPARE(ports.count(ea), 1); // listed once
    QVERIFY(ports.indexOf(ea) < ports.indexOf(eb));
    // Checked for every listed port, the system's own included: no missing path, never an empty
    // description, only two kinds, and /dev/rfcomm paths always Bluetooth.
    for (const auto &p : ports) {
        QVERIFY(p.name != missing);
        QVERIFY(!p.description.isEmpty());
        QVERIFY(p.kind == QLatin1String("usb") || p.kind == QLatin1String("bt"));
        if (p.name.startsWith(QLatin1String("/dev/rfcomm")))
            QCOMPARE(p.kind, QStringLiteral("bt"));
    }
}

void TstLink::serialOpenErrors()
{
    // A port held by another program: the fixed busy text.
    ScriptedPeer peer(ScriptedPeer::Kind::Pty);
    if (!peer.ok())
        QSKIP("no pseudo-terminals here");
    // The first transport holds the pseudo-terminal open, so a second open of the same path must
    // fail with the fixed busy text.
    SerialTransport first(peer.slave_path());
    first.open();
    QVERIFY(first.is_open());
    SerialTransport second(peer.slave_path());
    try {
        second.open();
        QFAIL("a held port opened twice");
    } catch (const TransportIoError &e) {
        QCOMPARE(e.text(),
                 peer.slave_path() + QStringLiteral(" portu başka bir uygulama tarafından kullanılıyor. "
                                                    "Açık başka bir Tolvane penceresi veya seri terminal "
                                                    "(PlatformIO monitör, Arduino IDE vb.) varsa kapatıp "
                                                    "tekrar deneyin."));
    }
    QVERIFY(!second.is_open());
    first.close();
    // Once the first transport closes, the same object that failed can open.
    second.open(); // free again
    QVERIFY(second.is_open());

    // Windows wordings decide by text; other failures keep the library text.
    QVERIFY(SerialTransport::open_error_text(QStringLiteral("COM3"), QSerialPort::OpenError,
                                             QStringLiteral("Access is denied."))
                .startsWith(QStringLiteral("COM3 portu başka")));
    // A localized access-denied wording is recognised as busy even when the error enum is
    // UnknownError.
    QVERIFY(SerialTransport::open_error_text(QStringLiteral("COM3"), QSerialPort::UnknownError,
                                             QStringLiteral("Bağlantı noktasına erişim engellendi."))
                .startsWith(QStringLiteral("COM3 portu başka")));
    // Errors that do not match return the library text unchanged.
    QCOMPARE(SerialTransport::open_error_text(QStringLiteral("COM3"), QSerialPort::DeviceNotFoundError,
                                              QStringLiteral("No such file or directory")),
             QStringLiteral("No such file or directory"));
    SerialTransport missing(QStringLiteral("/dev/tolvane-no-such-port"));
    QVERIFY_THROWS_EXCEPTION(TransportIoError, missing.open());
}

void TstLink::tcpConnectRefused()
{
    // Listening on port 0 and closing again yields a port nothing listens on, so connecting is
    // refused instead of hanging.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    const quint16 port = server.serverPort();
    server.close(); // nothing listens there now
    TcpTransport t(QStringLiteral("127.0.0.1"), port);
    QVERIFY_THROWS_EXCEPTION(TransportIoError, t.open());
    QVERIFY(!t.is_open());
}

void TstLink::tcpDataBeforeCloseIsDelivered()
{
    ScriptedPeer peer(ScriptedPeer::Kind::Tcp);
    QVERIFY(peer.ok());
    // The answer and the hang-up come in one step, so the close follows the data immediately.
    peer.set_script([](const Frame &req) { return QList<PeerStep>{{0, answer(req, 1, "bye"), true}}; });
    DeviceLink link(std::make_unique<TcpTransport>(QStringLiteral("127.0.0.1"), peer.tcp_port()));
    link.open();
    // The answer written before the close still arrives.
    QCOMPARE(link.transact(Cmd::PYRO_DISARM, {}, 20s).payload, QByteArray("bye"));
    // Upper bound, so the test fails instead of looping forever if the close is never reported.
    const QDeadlineTimer patience(30000);
    try {
        while (!patience.hasExpired()) {
            // Reads stay empty until the transport throws its peer-closed error. Each
            // wait_readable call waits at most 2 ms.
            QVERIFY(link.transport().read().isEmpty());
            link.transport().wait_readable(2);
        }
        QFAIL("the peer's close was never reported");
    } catch (const TransportIoError &e) {
        QCOMPARE(e.text(), QStringLiteral("karsi taraf baglantiyi kapatti"));
    }
}

QTEST_GUILESS_MAIN(TstLink)
#include "tst_link.moc"
