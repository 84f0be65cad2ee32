// Frame codec, CRC, error answers and the protocol vocabulary.

#include "core/commands.h"
#include "core/protocol.h"
#include "core/protocol_bytes.h"

#include <QRandomGenerator>
#include <QTest>
#include <QtEndian>

#include <stdexcept>

using namespace tolvane;

namespace {

// Turns a hex literal into raw bytes, so wire images in the tests read as they go on the line:
// "a55a" gives 0xA5, 0x5A.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Flags default to 0 and payload to empty, so make(1, 1) is the bare identify request whose wire
// image is checked below.
Frame make(int cmd, int seq, int flags = 0, QByteArray payload = {})
{
    Frame f;
    f.cmd = cmd;
    f.seq = seq;
    f.flags = flags;
    f.payload = std::move(payload);
    return f;
}

// Bytes that can never start a sync pair.
QByteArray noise_without_sync(int n, quint32 seed)
{
    // A fixed seed makes the noise repeatable, so a failing run replays with the same bytes.
    QRandomGenerator rng(seed);
    QByteArray out;
    for (int i = 0; i < n; ++i) {
        char c = char(rng.bounded(256));
        // Each SYNC0 byte is swapped for 0x11, which is never SYNC0, so no byte of the noise can
        // open a sync pair.
        if (quint8(c) == SYNC0)
            c = 0x11;
        out.append(c);
    }
    return out;
}

} // namespace

// Each private slot is one QtTest case; a slot ending in _data supplies table rows to the slot of
// the same name without that suffix.
class TstProtocolFrame : public QObject {
    Q_OBJECT
private slots:
    void crcKnownAnswers_data();
    void crcKnownAnswers();
    void identifyWorkedExample();
    void encodeLimitsAndMasking();
    void decodeOneByteAtATime();
    void decodeSeveralFramesInOneFeed();
    void corruptCrcDoesNotStopFeed();
    void garbageAndTrailingSyncByte();
    void oversizeLengthIsFalseSync();
    void versionByteNotChecked();
    void randomSplitsRecoverEveryFrame();
    void bufferStaysBounded();
    void regressionInputs_data();
    void regressionInputs();
    void errorAnswers_data();
    void errorAnswers();
    void ownRefusalText();
    void vocabulary();
    void byteReaderBounds();
};

void TstProtocolFrame::crcKnownAnswers_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("crc");
    // The 0x29B1 check value over "123456789" and 0xFFFF for no data match the CRC-16/CCITT-FALSE
    // parameters (init 0xFFFF, no reflection), so a change of init, polynomial or reflection fails
    // here.
    QTest::newRow("check value") << QByteArray("123456789") << 0x29B1;
    QTest::newRow("empty is init") << QByteArray() << 0xFFFF;
    // These are the eight header bytes of the identify request, and the same 0xE294 ends its wire
    // image below, so the CRC covers the sync pair too.
    QTest::newRow("identify header") << hex("a55a010001010000") << 0xE294;
}

void TstProtocolFrame::crcKnownAnswers()
{
    QFETCH(QByteArray, data);
    QFETCH(int, crc);
    QCOMPARE(int(crc16_ccitt(data)), crc);
}

void TstProtocolFrame::identifyWorkedExample()
{
    // Layout traced from this image: A5 5A sync, 01 version, 00 flags, 01 cmd, 01 seq, 0000 length
    // big-endian, then the E294 CRC high byte first; an empty payload gives ten bytes.
    const QByteArray wire = hex("a55a010001010000e294");
    QCOMPARE(make(cmd_code(Cmd::IDENTIFY), 1).encode(), wire);

    FrameDecoder dec;
    const auto frames = dec.feed(wire);
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames[0], make(1, 1));
    QVERIFY(!frames[0].is_response());
    QCOMPARE(dec.buffered(), 0);
}

void TstProtocolFrame::encodeLimitsAndMasking()
{
    const Frame full = make(0x31, 7, FLAG_RESPONSE | FLAG_CHUNK, QByteArray(MAX_PAYLOAD, '\x5a'));
    const QByteArray wire = full.encode();
    // Header 8 + payload 1024 + CRC 2: a full payload gives exactly MAX_FRAME bytes.
    QCOMPARE(wire.size(), MAX_FRAME);
    FrameDecoder dec;
    const auto frames = dec.feed(wire);
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames[0], full);
    QVERIFY(frames[0].is_response() && frames[0].is_chunk() && !frames[0].is_error());

    try {
        // One byte over MAX_PAYLOAD must throw instead of producing a frame.
        make(1, 1, 0, QByteArray(MAX_PAYLOAD + 1, 'x')).encode();
        QFAIL("oversize payload was encoded");
    } catch (const std::invalid_argument &e) {
        // The message is compared literally, so rewording it in encode() breaks this test.
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("payload MAX_PAYLOAD (1024) asti"));
    }

    // cmd 0x120, seq 0x1FF and flags 0x103 each keep only their low byte: flags 03, cmd 20 and seq
    // ff at offsets 3 to 5.
    const QByteArray masked = make(0x120, 0x1FF, 0x103).encode();
    QCOMPARE(masked.mid(3, 3), hex("0320ff"));
    QCOMPARE(masked.at(2), char(PROTO_VER));
}

void TstProtocolFrame::decodeOneByteAtATime()
{
    const Frame f = make(0x20, 17, FLAG_RESPONSE, hex("0102030405"));
    const QByteArray wire = f.encode();
    FrameDecoder dec;
    // Every byte but the last yields nothing, so the decoder must hold partial headers and
    // payloads across feeds.
    for (int i = 0; i < wire.size() - 1; ++i)
        QVERIFY(dec.feed(wire.mid(i, 1)).isEmpty());
    const auto frames = dec.feed(wire.right(1));
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames[0], f);
}

void TstProtocolFrame::decodeSeveralFramesInOneFeed()
{
    const Frame a = make(1, 1, 1, "abc");
    const Frame b = make(2, 2, 1);
    FrameDecoder dec;
    // Two whole frames plus the first five bytes of a third arrive in one call: both frames come
    // out in order, and the five-byte head stays buffered.
    const auto frames = dec.feed(a.encode() + b.encode() + a.encode().left(5));
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames[0], a);
    QCOMPARE(frames[1], b);
    QCOMPARE(dec.buffered(), 5);
    dec.reset();
    QCOMPARE(dec.buffered(), 0);
    QVERIFY(dec.feed(a.encode().mid(5)).isEmpty()); // the head was reset away
}

void TstProtocolFrame::corruptCrcDoesNotStopFeed()
{
    QByteArray bad = make(0x22, 3, 1, QByteArray(40, 'q')).encode();
    // Flips the low bit of the CRC's low byte and leaves the header and payload intact.
    bad[bad.size() - 1] = char(bad.at(bad.size() - 1) ^ 0x01);
    QByteArray badPayload = make(0x22, 4, 1, QByteArray(40, 'q')).encode();
    // Offset 12 lies inside the 40-byte payload (bytes 8 to 47), so only the CRC check can catch
    // this change.
    badPayload[12] = 'Q';
    const Frame good = make(0x22, 5, 1, "ok");
    FrameDecoder dec;
    const auto frames = dec.feed(bad + badPayload + good.encode());
    // Both bad frames are dropped, and the good one is still found in the same feed with nothing
    // left over.
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames[0], good);
    QCOMPARE(dec.buffered(), 0);
}

void TstProtocolFrame::garbageAndTrailingSyncByte()
{
    const Frame f = make(0x23, 9, 1, "gnss");
    const QByteArray wire = f.encode();
    FrameDecoder dec;
    // Here A5 is followed only by A5 or 'j', never by 5A, and the last byte is not A5, so every
    // byte can be discarded.
    QVERIFY(dec.feed(hex("00ff5a5aa5a5") + "junk").isEmpty());
    QCOMPARE(dec.buffered(), 0); // no sync pair and no trailing 0xA5
    QVERIFY(dec.feed(noise_without_sync(300, 1) + char(SYNC0)).isEmpty());
    QCOMPARE(dec.buffered(), 1); // the lone 0xA5 may be half a sync pair
    // The kept A5 joins the rest of the frame, so a sync pair split across two feeds still
    // decodes.
    const auto frames = dec.feed(wire.mid(1));
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames[0], f);
}

void TstProtocolFrame::oversizeLengthIsFalseSync()
{
    // A header announcing 1025 bytes; a real frame starts two bytes later,
    // inside the false header.
    const Frame f = make(0x04, 0x01, 1, "cfg"); // cmd and seq form the false length
    const QByteArray wire = hex("a55a") + f.encode();
    // Bytes 6 and 7 of the combined stream, the false length field, are the real frame's cmd 0x04
    // and seq 0x01, giving 0x0401 = 1025, one over MAX_PAYLOAD.
    QCOMPARE(quint8(wire[6]) << 8 | quint8(wire[7]), 0x0401); // false length 1025
    FrameDecoder dec;
    // The false header has to be rejected on its length alone and the scan restarted inside it;
    // waiting for 1025 bytes would swallow the real frame.
    const auto frames = dec.feed(wire);
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames[0], f);
}

void TstProtocolFrame::versionByteNotChecked()
{
    QByteArray wire = make(0x21, 2, 1, "pw").encode();
    // Version 2 with a CRC recomputed over everything before the CRC is still accepted, so the
    // decoder does not filter on this byte.
    wire[2] = 2;
    const quint16 crc = crc16_ccitt(wire.left(wire.size() - 2));
    wire[wire.size() - 2] = char(crc >> 8);
    wire[wire.size() - 1] = char(crc & 0xFF);
    FrameDecoder dec;
    QCOMPARE(dec.feed(wire).size(), 1);
}

void TstProtocolFrame::randomSplitsRecoverEveryFrame()
{
    QRandomGenerator rng(42);
    QList<Frame> sent;
    QByteArray stream;
    // The test sends 200 frames with payloads of 0 to MAX_PAYLOAD bytes, cmd and flags of 0 to
    // 255, and seq i & 0xFF, each preceded by 0 to 19 noise bytes.
    for (int i = 0; i < 200; ++i) {
        QByteArray payload(int(rng.bounded(MAX_PAYLOAD + 1)), Qt::Uninitialized);
        for (auto &c : payload)
            c = char(rng.bounded(256));
        sent.append(make(int(rng.bounded(256)), i & 0xFF, int(rng.bounded(256)), payload));
        stream += noise_without_sync(int(rng.bounded(20)), i);
        stream += sent.last().encode();
    }
    FrameDecoder dec;
    QList<Frame> got;
    for (qsizetype pos = 0; pos < stream.size();) {
        // Chunks of 1 to 3000 bytes cut frames at arbitrary points, including inside the sync
        // pair, the header and the CRC; the last chunk is clipped to what remains.
        const qsizetype n = qMin<qsizetype>(stream.size() - pos, 1 + rng.bounded(3000));
        got += dec.feed(QByteArrayView(stream).sliced(pos, n));
        pos += n;
    }
    QCOMPARE(got.size(), sent.size());
    QVERIFY(got == sent);
}

void TstProtocolFrame::bufferStaysBounded()
{
    QRandomGenerator rng(7);
    FrameDecoder dec;
    // Noise rich in sync pairs with small lengths: many false headers that
    // each wait for a whole frame before the CRC throws them out.
    for (int round = 0; round < 400; ++round) {
        QByteArray chunk(int(rng.bounded(1, 4097)), Qt::Uninitialized);
        for (auto &c : chunk)
            c = char(rng.bounded(256));
        // The condition k + 8 < size keeps k to k+6 inside the chunk. Byte k+6 is the length's
        // high byte, so values 0 to 4 give lengths up to 0x04FF, some legal and some over
        // MAX_PAYLOAD.
        for (int k = 0; k + 8 < chunk.size(); k += int(rng.bounded(50, 2000))) {
            chunk[k] = char(SYNC0);
            chunk[k + 1] = char(SYNC1);
            chunk[k + 6] = char(rng.bounded(5));
        }
        QVERIFY(dec.feed(chunk).size() <= 1); // a random CRC match is vanishingly rare
        // However many false headers wait for their bytes, the buffer must stay under one maximum
        // frame after each feed; on failure the message prints the size.
        QVERIFY2(dec.buffered() < MAX_FRAME, qPrintable(QString::number(dec.buffered())));
    }
    // The decoder still works after all that.
    dec.reset();
    QCOMPARE(dec.feed(make(1, 1, 1).encode()).size(), 1);
}

void TstProtocolFrame::regressionInputs_data()
{
    // Inputs kept from fuzzing and from hand-found corner cases. Each must be
    // survived; a false header may swallow up to one frame's worth of bytes,
    // after which the decoder finds the next frame again.
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("lone sync0") << hex("a5");
    QTest::newRow("sync then eof") << hex("a55a");
    // Length 0x0400 equals MAX_PAYLOAD, so this header is plausible and leaves the decoder waiting
    // for a full payload plus CRC.
    QTest::newRow("max length header only") << hex("a55a0100010104000000");
    QTest::newRow("nested false syncs") << hex("a55aa55aa55affffa55a01000101ffff");
    QTest::newRow("length 0xffff") << hex("a55a01010101ffff");
}

void TstProtocolFrame::regressionInputs()
{
    QFETCH(QByteArray, input);
    FrameDecoder dec;
    dec.feed(input);
    QVERIFY(dec.buffered() < MAX_FRAME);
    // MAX_FRAME bytes of 0x11 are enough to complete any false header still waiting, and 0x11 can
    // never start a sync pair, so the real frame after them is the only one found.
    const auto frames = dec.feed(QByteArray(MAX_FRAME, '\x11') + make(5, 6, 1).encode());
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames.last(), make(5, 6, 1));
    QCOMPARE(dec.buffered(), 0);
}

void TstProtocolFrame::errorAnswers_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("known");
    QTest::newRow("pyro") << hex("08") << 8 << QString() << "Pyro reddedildi (arm yok / token yanlis)"
                          << true;
    QTest::newRow("unknown cmd") << hex("02") << 2 << QString() << "Taninmayan komut kodu" << true;
    // Unknown codes print as two upper-case hex digits: 10 gives 0x0A.
    QTest::newRow("unknown code") << hex("0a") << 10 << QString() << "Bilinmeyen hata (0x0A)" << false;
    QTest::newRow("empty") << QByteArray() << 0 << QString() << "Bilinmeyen hata (0x00)" << false;
    QTest::newRow("with detail") << (hex("04") + "alt>9000") << 4 << "alt>9000"
                                 << "Deger sinir disi: alt>9000" << true;
    // 0xFF is not valid UTF-8 and becomes U+FFFD, while 0x41 stays 'A'.
    QTest::newRow("non ascii detail")
        << hex("09ff41") << 9 << QStringLiteral("\uFFFDA") << QStringLiteral("Cihaz mesgul: \uFFFDA") << true;
    QTest::newRow("code 255") << hex("ff") << 255 << QString() << "Bilinmeyen hata (0xFF)" << false;
}

void TstProtocolFrame::errorAnswers()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, code);
    QFETCH(QString, detail);
    QFETCH(QString, text);
    QFETCH(bool, known);
    // The first payload byte is the code and the rest is the detail; an empty payload reads as
    // code 0 with no detail.
    const auto [c, d] = decode_error(payload);
    QCOMPARE(c, code);
    QCOMPARE(d, detail);
    const ProtocolError e(c, d);
    QCOMPARE(e.text(), text);
    QCOMPARE(QString::fromUtf8(e.what()), text);
    QCOMPARE(e.numeric_code(), std::optional<int>(code));
    QCOMPARE(e.err().has_value(), known);
    QCOMPARE(e.message(), detail);
    // A row is round-tripped only when its detail does not start with a byte of 0x80 or more,
    // because U+FFFD re-encodes as three bytes, not the original 0xFF. An empty payload encodes
    // back as the single code byte 00.
    if (payload.size() <= 1 || quint8(payload[1]) < 0x80)
        QCOMPARE(encode_error(c, d), payload.isEmpty() ? hex("00") : payload);
}

void TstProtocolFrame::ownRefusalText()
{
    // A text-only refusal has no numeric code and no ErrCode; its text is the string as given.
    const ProtocolError plain(QStringLiteral("Yabanci cihaz"));
    QVERIFY(plain.is_text_code());
    QCOMPARE(plain.text(), QStringLiteral("Yabanci cihaz"));
    QVERIFY(!plain.err().has_value());
    QVERIFY(!plain.numeric_code().has_value());
    const ProtocolError detailed("Desteklenmeyen firmware", QStringLiteral("v1.00"));
    // With a detail, text() joins the code and the detail with ": ".
    QCOMPARE(detailed.text(), QStringLiteral("Desteklenmeyen firmware: v1.00"));
    QCOMPARE(std::get<QString>(detailed.code()), QStringLiteral("Desteklenmeyen firmware"));
    try {
        // It is caught as std::runtime_error, so ProtocolError derives from it, and what() carries
        // the label for the code.
        throw ProtocolError(int(ErrCode::ERR_NOT_CONFIG));
    } catch (const std::runtime_error &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Cihaz CONFIG modunda degil"));
    }
}

void TstProtocolFrame::vocabulary()
{
    QVERIFY(is_non_config_cmd(Cmd::IDENTIFY) && is_non_config_cmd(Cmd::PING) &&
            is_non_config_cmd(Cmd::ENTER_CONFIG));
    QVERIFY(!is_non_config_cmd(Cmd::EXIT_CONFIG) && !is_non_config_cmd(Cmd::GET_STATUS));
    for (Cmd cmd : ALL_CMDS)
        QCOMPARE(cmd_from_code(cmd_code(cmd)), std::optional<Cmd>(cmd));
    QVERIFY(!cmd_from_code(0x06).has_value());
    QCOMPARE(cmd_name(Cmd::DOWNLOAD_FLIGHT), QStringLiteral("DOWNLOAD_FLIGHT"));
    // A code with no command falls back to 0x plus upper-case hex.
    QCOMPARE(cmd_name(0x7e), QStringLiteral("0x7E"));
    QCOMPARE(flight_state_label(FlightState::CONFIG), QStringLiteral("Konfigurasyon modu"));
    QCOMPARE(flight_state_label(FlightState::UNKNOWN), QString());
    QCOMPARE(flight_state_label(8), QString());
    // -1 maps to UNKNOWN, while 8 lies outside the states and gives no value; neither has a label.
    QCOMPARE(flight_state_from_int(-1), std::optional<FlightState>(FlightState::UNKNOWN));
    QVERIFY(!flight_state_from_int(8).has_value());
    QCOMPARE(device_model_label(2), QStringLiteral("Gantrel"));
    QCOMPARE(device_model_label(3), QString());
    QCOMPARE(err_code_name(ErrCode::ERR_BUSY), QStringLiteral("ERR_BUSY"));
    // The magic is the four ASCII bytes of "QEN2" read big-endian.
    QCOMPARE(IDENTIFY_MAGIC, quint32(qFromBigEndian<quint32>("QEN2")));
}

void TstProtocolFrame::byteReaderBounds()
{
    // Each read has a sign or a byte order to get wrong: 80 is -128 as i8, 01 02 is 0x0102, and ff
    // ff ff fe is -2 as i32.
    const QByteArray data = hex("80ff0102fffffffe");
    ByteReader r(data);
    QCOMPARE(r.i8(), qint8(-128));
    QCOMPARE(r.u8(), quint8(0xFF));
    QCOMPARE(r.u16(), quint16(0x0102));
    QCOMPARE(r.i32(), qint32(-2));
    QCOMPARE(r.remaining(), 0);
    QVERIFY_THROWS_EXCEPTION(PayloadError, r.u8());
    QCOMPARE(r.pos(), 8); // a failed read does not move
    ByteReader s(data);
    s.skip(6);
    // After skip(6) only two bytes remain, so a four-byte read throws; a negative byte count
    // throws too.
    QVERIFY_THROWS_EXCEPTION(PayloadError, s.u32());
    QVERIFY_THROWS_EXCEPTION(PayloadError, s.bytes(-1));
    // be_u32 at offset 5 would need bytes 5 to 8 of an eight-byte buffer, so it throws, while
    // be_u16 at offset 6 reads the last two bytes.
    QVERIFY_THROWS_EXCEPTION(PayloadError, be_u32(data, 5));
    QCOMPARE(be_u16(data, 6), quint16(0xFFFE));

    ByteWriter w;
    w.u8(1).i16(-2).u32(0xA1B2C3D4).bytes("z");
    // ByteWriter chains and writes big-endian: -2 as i16 is fffe, and "z" adds 7a.
    QCOMPARE(w.data(), hex("01fffea1b2c3d47a"));
    // The upper bound is inclusive, and an accepted value comes back unchanged.
    QCOMPARE(checked_range(5, 0, 5, QStringLiteral("f")), 5);
    try {
        checked_range(6, 0, 5, QStringLiteral("main_alt"));
        QFAIL("out of range accepted");
    } catch (const PayloadError &e) {
        // The error text begins with the field name passed in.
        QVERIFY(e.text().startsWith(QStringLiteral("main_alt")));
    }
}

QTEST_APPLESS_MAIN(TstProtocolFrame)
#include "tst_protocol_frame.moc"
