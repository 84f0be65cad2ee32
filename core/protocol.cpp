#include "core/protocol.h"

#include <array>
#include <cstring>
#include <stdexcept>

namespace tolvane {

namespace {

// The register after shifting one byte through it bit by bit (MSB first,
// polynomial 0x1021), for every byte value: the bitwise algorithm folded
// into a table at compile time.
constexpr std::array<quint16, 256> make_crc_table()
{
    std::array<quint16, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        quint16 crc = static_cast<quint16>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<quint16>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        table[byte] = crc;
    }
    return table;
}

constexpr std::array<quint16, 256> CRC_TABLE = make_crc_table();

} // namespace

quint16 crc16_ccitt(QByteArrayView data)
{
    quint16 crc = 0xFFFF;
    const auto *p = reinterpret_cast<const quint8 *>(data.data());
    const qsizetype n = data.size();
    for (qsizetype i = 0; i < n; ++i)
        crc = static_cast<quint16>((crc << 8) ^ CRC_TABLE[(crc >> 8) ^ p[i]]);
    return crc;
}

QByteArray Frame::encode() const
{
    if (payload.size() > MAX_PAYLOAD)
        throw std::invalid_argument("payload MAX_PAYLOAD (1024) asti");
    const auto len = static_cast<quint16>(payload.size());
    QByteArray out;
    out.reserve(HEADER_SIZE + payload.size() + CRC_SIZE);
    out.append(static_cast<char>(SYNC0));
    out.append(static_cast<char>(SYNC1));
    out.append(static_cast<char>(PROTO_VER));
    out.append(static_cast<char>(flags & 0xFF));
    out.append(static_cast<char>(cmd & 0xFF));
    out.append(static_cast<char>(seq & 0xFF));
    out.append(static_cast<char>(len >> 8));
    out.append(static_cast<char>(len & 0xFF));
    out.append(payload);
    const quint16 crc = crc16_ccitt(out);
    out.append(static_cast<char>(crc >> 8));
    out.append(static_cast<char>(crc & 0xFF));
    return out;
}

QList<Frame> FrameDecoder::feed(QByteArrayView data)
{
    QList<Frame> frames;
    _buf.append(data.data(), data.size());

    const auto *base = reinterpret_cast<const quint8 *>(_buf.constData());
    const qsizetype end = _buf.size();
    qsizetype pos = 0;

    for (;;) {
        // 1-3: find the next sync pair; keep a trailing lone 0xA5.
        qsizetype sync = -1;
        while (pos < end) {
            const void *hit = std::memchr(base + pos, SYNC0, static_cast<size_t>(end - pos));
            if (!hit)
                break;
            const qsizetype at = static_cast<const quint8 *>(hit) - base;
            if (at + 1 >= end) {
                pos = at; // 0xA5 as the last byte: its partner may still come
                break;
            }
            if (base[at + 1] == SYNC1) {
                sync = at;
                break;
            }
            pos = at + 1;
        }
        if (sync < 0) {
            if (!(pos < end && base[pos] == SYNC0 && pos == end - 1))
                pos = end;
            break;
        }
        pos = sync;

        // 4: wait for the header.
        if (end - pos < HEADER_SIZE)
            break;
        const int flags = base[pos + 3];
        const int cmd = base[pos + 4];
        const int seq = base[pos + 5];
        const int length = (base[pos + 6] << 8) | base[pos + 7];

        // 6: an impossible length is a false sync; rescan after the pair.
        if (length > MAX_PAYLOAD) {
            pos += 2;
            continue;
        }

        // 7: wait for the whole frame.
        const qsizetype total = HEADER_SIZE + length + CRC_SIZE;
        if (end - pos < total)
            break;

        // 8-9: check and take the frame (a bad CRC drops it whole).
        const quint16 received = static_cast<quint16>((base[pos + HEADER_SIZE + length] << 8) |
                                                      base[pos + HEADER_SIZE + length + 1]);
        const quint16 computed =
            crc16_ccitt(QByteArrayView(reinterpret_cast<const char *>(base + pos), HEADER_SIZE + length));
        if (computed == received) {
            Frame f;
            f.cmd = cmd;
            f.seq = seq;
            f.flags = flags;
            f.payload = QByteArray(reinterpret_cast<const char *>(base + pos + HEADER_SIZE), length);
            frames.append(std::move(f));
        }
        pos += total;
    }

    // Trim what was consumed: only the incomplete tail stays.
    if (pos >= end)
        _buf.truncate(0); // keeps the allocation for the next read
    else if (pos > 0)
        _buf.remove(0, pos);
    return frames;
}

void FrameDecoder::reset()
{
    _buf.clear();
}

std::pair<int, QString> decode_error(QByteArrayView payload)
{
    if (payload.isEmpty())
        return {0, QString()};
    const int code = static_cast<quint8>(payload[0]);
    QString detail;
    detail.reserve(payload.size() - 1);
    for (qsizetype i = 1; i < payload.size(); ++i) {
        const auto b = static_cast<quint8>(payload[i]);
        detail.append(b < 0x80 ? QChar(char16_t(b)) : QChar(QChar::ReplacementCharacter));
    }
    return {code, detail};
}

QByteArray encode_error(int code, const QString &detail)
{
    QByteArray out;
    out.reserve(1 + detail.size());
    out.append(static_cast<char>(code & 0xFF));
    for (QChar c : detail)
        out.append(c.unicode() < 0x80 ? static_cast<char>(c.unicode()) : '?');
    return out;
}

} // namespace tolvane
