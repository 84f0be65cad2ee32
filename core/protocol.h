#pragma once

// The frame codec of the device protocol: CRC, frame record, encoding, and
// the streaming decoder that cuts frames out of a carrier's byte stream.
//
// Wire layout (big-endian):
//   A5 5A | version | flags | cmd | seq | length u16 | payload | crc u16
// The CRC-16/CCITT-FALSE covers everything from the first sync byte to the
// end of the payload.

#include "core/commands.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <utility>

namespace tolvane {

// CRC-16/CCITT-FALSE: poly 0x1021, init 0xFFFF, no reflection, no final XOR.
// "123456789" gives 0x29B1.
quint16 crc16_ccitt(QByteArrayView data);

// One protocol frame. The fields are plain integers (only their low 8 bits
// go on the wire); payload holds at most MAX_PAYLOAD bytes to be encodable.
struct Frame {
    int cmd = 0;
    int seq = 0;
    int flags = 0;
    QByteArray payload;

    bool is_response() const { return flags & FLAG_RESPONSE; }
    bool is_error() const { return flags & FLAG_ERROR; }
    bool is_chunk() const { return flags & FLAG_CHUNK; }

    // The frame as bytes, ready for a carrier. Throws std::invalid_argument
    // "payload MAX_PAYLOAD (1024) asti" when the payload is too long.
    QByteArray encode() const;

    bool operator==(const Frame &other) const = default;
};

// Streaming frame decoder. Never throws and never reports what it discards
// (bad sync, impossible length, CRC mismatch). Between calls it holds at most
// one incomplete frame (MAX_FRAME - 1 bytes).
class FrameDecoder {
public:
    // Appends received bytes; returns the complete, CRC-correct frames now
    // in the buffer, in arrival order (possibly none).
    QList<Frame> feed(QByteArrayView data);
    // Empties the buffer.
    void reset();
    // Bytes held while waiting for the rest of a frame.
    qsizetype buffered() const { return _buf.size(); }

private:
    QByteArray _buf;
};

// The (code, detail) of an error answer: byte 0 is the code, the rest an
// ASCII detail (other bytes become U+FFFD). An empty payload reads as (0, "").
std::pair<int, QString> decode_error(QByteArrayView payload);

// Builds the error payload a device sends: code byte followed by the detail
// as ASCII (non-ASCII characters become '?').
QByteArray encode_error(int code, const QString &detail = {});

} // namespace tolvane
