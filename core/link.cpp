/*
 * Implements DeviceLink's request/answer exchanges. send_request frames and writes a request under
 * the next sequence number. poll reads the transport, waiting briefly when idle, and feeds the
 * bytes to the frame decoder. transact and transact_stream loop on poll until a matching answer,
 * an error answer or the deadline. Error answers become ProtocolError, silence past the deadline
 * becomes LinkError, and a closed transport during a poll becomes TransportIoError.
 */
#include "core/link.h"

#include <algorithm>
#include <utility>

namespace tolvane {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void raise_error_answer(const Frame &frame)
{
    const auto [code, detail] = decode_error(frame.payload);
    throw ProtocolError(code, detail);
}

} // namespace

DeviceLink::DeviceLink(std::unique_ptr<Transport> transport) : _transport(std::move(transport))
{
    // Every method dereferences _transport without checking, so a null one is refused here.
    if (!_transport)
        throw std::invalid_argument("DeviceLink needs a transport");
}

DeviceLink::~DeviceLink() = default;

void DeviceLink::open()
{
    _transport->open();
    // Clearing after open drops any partial frame left from an earlier session.
    _decoder.reset();
}

void DeviceLink::close()
{
    _transport->close();
}

qsizetype DeviceLink::discard_input()
{
    qsizetype dropped = 0;
    // Bounded: a carrier that keeps delivering is not waited out.
    for (int i = 0; i < 64; ++i) {
        const QByteArray data = _transport->read();
        if (data.isEmpty())
            break;
        dropped += data.size();
    }
    // The decoder is cleared too, so a half-received frame cannot join bytes that arrive later.
    _decoder.reset();
    return dropped;
}

bool DeviceLink::is_open() const
{
    return _transport->is_open();
}

int DeviceLink::send_request(int cmd, QByteArrayView payload)
{
    Frame request;
    request.cmd = cmd & 0xFF;
    // The sequence wraps within a byte, so 0 follows 255. _seq is committed only after encode
    // succeeds, so a refused payload leaves the numbering unchanged.
    request.seq = (_seq + 1) & 0xFF;
    request.payload = payload.toByteArray();
    const QByteArray wire = request.encode(); // refuses an oversize payload before anything is sent
    _seq = request.seq;
    _transport->write(wire);
    return request.seq;
}

QList<Frame> DeviceLink::poll(Clock::time_point deadline)
{
    QByteArray data = _transport->read();
    if (data.isEmpty()) {
        // An empty read from a closed transport means the link is gone, not merely idle.
        if (!_transport->is_open())
            throw TransportIoError(QStringLiteral("baglanti kapatildi"));
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return {};
        // Waits at most POLL_WAIT_MS or the time left, whichever is smaller, so callers re-check
        // the deadline often.
        _transport->wait_readable(static_cast<int>(std::min<qint64>(left, POLL_WAIT_MS)));
        data = _transport->read();
        if (data.isEmpty())
            return {};
    }
    return _decoder.feed(data);
}

Frame DeviceLink::transact(int cmd, QByteArrayView payload, std::chrono::milliseconds timeout)
{
    cmd &= 0xFF;
    const int seq = send_request(cmd, payload);
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        for (const Frame &frame : poll(deadline)) {
            if (!frame.is_response() || frame.seq != seq || frame.cmd != cmd)
                continue; // not an answer, stale, or for another command
            if (frame.is_error())
                raise_error_answer(frame);
            return frame; // later frames of the same read are dropped
        }
        // poll returns nothing once the deadline has passed, so without this check the loop would
        // spin forever.
        if (Clock::now() >= deadline)
            break;
    }
    throw LinkError(QStringLiteral("Zaman asimi (cmd=0x%1, seq=%2)")
                        .arg(QString::number(cmd, 16).toUpper().rightJustified(2, QLatin1Char('0')))
                        .arg(seq));
}

QList<Frame> DeviceLink::transact_stream(int cmd, QByteArrayView payload, std::chrono::milliseconds timeout,
                                         const ChunkCallback &on_chunk)
{
    cmd &= 0xFF;
    send_request(cmd, payload);
    QList<Frame> frames;
    auto deadline = Clock::now() + timeout;
    for (;;) {
        for (Frame &frame : poll(deadline)) {
            if (!frame.is_response() || frame.cmd != cmd)
                continue;
            if (frame.is_error())
                raise_error_answer(frame);
            // A frame without the chunk flag ends the stream and is itself included in the result.
            const bool last = !frame.is_chunk();
            frames.append(std::move(frame));
            if (on_chunk)
                on_chunk(static_cast<int>(frames.size()));
            deadline = Clock::now() + timeout;
            if (last)
                return frames;
        }
        if (Clock::now() >= deadline)
            break;
    }
    throw LinkError(QStringLiteral("Chunk akisi zaman asimi"));
}

} // namespace tolvane
