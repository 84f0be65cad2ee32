// Fuzzes FrameDecoder::feed. Input: one control byte, then the stream.
//   bit 0 of the control byte: fix up the CRC of every well-formed header
//          found in the stream, so the fuzzer reaches frame production;
//   bits 1-7: seed of the feed split sizes.
// Checks: no crash or sanitizer finding, the buffer stays under one frame
// between feeds, every produced frame is valid, and the result does not
// depend on how the stream was split.

#include "core/protocol.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace tolvane;

namespace {

void fix_crcs(QByteArray &s)
{
    for (qsizetype i = 0; i + HEADER_SIZE <= s.size(); ++i) {
        if (quint8(s[i]) != SYNC0 || quint8(s[i + 1]) != SYNC1)
            continue;
        const int len = (quint8(s[i + 6]) << 8) | quint8(s[i + 7]);
        if (len > MAX_PAYLOAD || i + HEADER_SIZE + len + CRC_SIZE > s.size())
            continue;
        const quint16 crc = crc16_ccitt(QByteArrayView(s).sliced(i, HEADER_SIZE + len));
        s[i + HEADER_SIZE + len] = char(crc >> 8);
        s[i + HEADER_SIZE + len + 1] = char(crc & 0xFF);
    }
}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void check_frames(const QList<Frame> &frames)
{
    for (const Frame &f : frames) {
        check(f.payload.size() <= MAX_PAYLOAD);
        check(f.cmd >= 0 && f.cmd <= 255 && f.seq >= 0 && f.seq <= 255 && f.flags >= 0 && f.flags <= 255);
        check(f.encode().size() == HEADER_SIZE + f.payload.size() + CRC_SIZE);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t control = data[0];
    QByteArray stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    if (control & 1)
        fix_crcs(stream);

    FrameDecoder whole;
    const QList<Frame> expected = whole.feed(stream);
    check_frames(expected);
    check(whole.buffered() < MAX_FRAME);

    FrameDecoder split;
    QList<Frame> got;
    uint32_t state = control | 0x9E3779B9u;
    for (qsizetype pos = 0; pos < stream.size();) {
        state = state * 1664525u + 1013904223u;
        const qsizetype n = qMin<qsizetype>(stream.size() - pos, 1 + (state >> 16) % 1500);
        got += split.feed(QByteArrayView(stream).sliced(pos, n));
        check(split.buffered() < MAX_FRAME);
        pos += n;
    }
    check(got == expected);
    check(split.buffered() == whole.buffered());
    return 0;
}
