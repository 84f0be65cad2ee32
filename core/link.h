#pragma once

// The request link: synchronous request/answer exchanges over a transport.
// Each request takes the next sequence number (1, 2, ..., 255, 0, 1, ...);
// the device repeats number and command in its answer. One thread drives a
// link; close() alone may come from another thread (it wakes a waiting
// exchange, which then fails with TransportIoError).
//
// Failures, by type:
//   ProtocolError     the device answered with its error flag (code, detail)
//   LinkError         no matching answer in time; the link stays usable
//   TransportIoError  the carrier failed or was closed; the link is lost
//   std::invalid_argument  a request payload over MAX_PAYLOAD (nothing sent)

#include "core/commands.h"
#include "core/protocol.h"
#include "core/transport.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

namespace tolvane {

// A time-out of the link. what() is the UTF-8 text, e.g.
// "Zaman asimi (cmd=0x20, seq=17)" or "Chunk akisi zaman asimi".
class LinkError : public std::runtime_error {
public:
    explicit LinkError(const QString &text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

class DeviceLink {
public:
    static constexpr std::chrono::milliseconds TRANSACT_TIMEOUT{1500};
    static constexpr std::chrono::milliseconds STREAM_TIMEOUT{5000};
    // Longest single wait between two polls of the transport.
    static constexpr int POLL_WAIT_MS = 2;

    // on_chunk receives the number of frames accepted so far.
    using ChunkCallback = std::function<void(int)>;

    explicit DeviceLink(std::unique_ptr<Transport> transport);
    ~DeviceLink();
    DeviceLink(const DeviceLink &) = delete;
    DeviceLink &operator=(const DeviceLink &) = delete;

    // Opens the transport (its TransportIoError propagates) and empties the
    // decoder.
    void open();
    // Closes the transport. Any thread.
    void close();
    // Drops every byte already received: what the transport holds now and
    // what the decoder keeps of an unfinished frame. Returns how many bytes
    // the transport held. Its TransportIoError propagates.
    qsizetype discard_input();
    bool is_open() const;

    Transport &transport() { return *_transport; }
    const Transport &transport() const { return *_transport; }
    // The sequence number of the latest request (0 before the first).
    int last_seq() const { return _seq; }

    // Sends one request and returns the answer with the same sequence number
    // and command. Frames that are not answers, stale answers and answers to
    // another command are dropped.
    Frame transact(int cmd, QByteArrayView payload = {},
                   std::chrono::milliseconds timeout = TRANSACT_TIMEOUT);
    Frame transact(Cmd cmd, QByteArrayView payload = {}, std::chrono::milliseconds timeout = TRANSACT_TIMEOUT)
    {
        return transact(cmd_code(cmd), payload, timeout);
    }

    // Sends one request and collects a chunked answer: every answer frame to
    // the command (sequence not compared) up to and including the first one
    // without FLAG_CHUNK. The time-out limits the silence between frames,
    // not the whole transfer. An error answer raises ProtocolError at once
    // and the frames collected so far are discarded.
    QList<Frame> transact_stream(int cmd, QByteArrayView payload = {},
                                 std::chrono::milliseconds timeout = STREAM_TIMEOUT,
                                 const ChunkCallback &on_chunk = {});
    QList<Frame> transact_stream(Cmd cmd, QByteArrayView payload = {},
                                 std::chrono::milliseconds timeout = STREAM_TIMEOUT,
                                 const ChunkCallback &on_chunk = {})
    {
        return transact_stream(cmd_code(cmd), payload, timeout, on_chunk);
    }

private:
    int send_request(int cmd, QByteArrayView payload);
    // Reads once; when nothing came, waits up to POLL_WAIT_MS (bounded by
    // the deadline) for bytes. Returns the frames decoded from this read.
    QList<Frame> poll(std::chrono::steady_clock::time_point deadline);

    std::unique_ptr<Transport> _transport;
    FrameDecoder _decoder;
    int _seq = 0;
};

} // namespace tolvane
