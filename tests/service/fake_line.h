#pragma once

// An in-process carrier for service tests: a SimulatedDevice behind a
// Transport, with the device's pauses kept in real time (scaled), a hook to
// replace the device's answer to any request, and switches for carrier
// faults. Shared between the test thread and the service's worker.

#include "core/protocol.h"
#include "core/transport.h"
#include "sim/simulated_device.h"

#include <QElapsedTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tolvane::test {

struct Reply {
    double delay_s = 0; // after the previous reply of the same request
    QByteArray bytes;
};

// Builds an answer frame to a request.
inline QByteArray answer(const Frame &req, const QByteArray &payload, int flags = FLAG_RESPONSE)
{
    return Frame{req.cmd, req.seq, flags, payload}.encode();
}
inline QByteArray refusal(const Frame &req, int code, const QString &detail = {})
{
    return answer(req, encode_error(code, detail), FLAG_RESPONSE | FLAG_ERROR);
}

class FakeLine {
public:
    explicit FakeLine(const SimDeviceConfig &cfg = {}) : device(cfg) { _clock.start(); }

    // Returns replies in place of the device's answer (nullopt: the device
    // answers). An empty list means silence. Called on the worker thread
    // with the line's lock held.
    std::function<std::optional<QList<Reply>>(const Frame &)> intercept;
    // Factor applied to the device's pauses.
    double pause_scale = 1.0;

    SimulatedDevice device;

    std::mutex mutex;

    // ---- Carrier switches (take the lock) ----
    bool open_fails = false;
    bool io_error = false; // the next read fails as if the device vanished
    int opens = 0;

    // Requests received, in order.
    QList<Frame> requests;

    QList<int> commands()
    {
        std::lock_guard lock(mutex);
        QList<int> out;
        for (const Frame &f : requests)
            out << f.cmd;
        return out;
    }
    int count(Cmd cmd) { return int(commands().count(cmd_code(cmd))); }

    // ---- Used by FakeTransport ----
    void on_write(QByteArrayView data)
    {
        std::lock_guard lock(mutex);
        for (const Frame &f : _decoder.feed(data)) {
            requests << f;
            std::optional<QList<Reply>> replies;
            if (intercept)
                replies = intercept(f);
            double t = std::max(now(), _tail);
            if (replies) {
                for (const Reply &r : *replies) {
                    t += r.delay_s;
                    _inbox.push_back({t, r.bytes});
                }
                _tail = t;
                continue;
            }
            device.receive(f.encode());
            while (auto a = device.next_action()) {
                if (a->kind == SimAction::Kind::Write)
                    _inbox.push_back({t, a->bytes});
                else if (a->kind == SimAction::Kind::Pause)
                    t += double(a->pause_us) / 1e6 * pause_scale;
                else
                    _inbox.push_back({t, QByteArray(), true});
            }
            _tail = t;
        }
    }

    QByteArray on_read(qsizetype max)
    {
        std::lock_guard lock(mutex);
        if (io_error)
            throw TransportIoError(QStringLiteral("cihaz kayboldu"));
        QByteArray out;
        const double t = now();
        while (!_inbox.empty() && _inbox.front().at <= t && out.size() < max) {
            auto &c = _inbox.front();
            if (c.close) {
                io_error = true;
                if (out.isEmpty())
                    throw TransportIoError(QStringLiteral("cihaz kayboldu"));
                break;
            }
            const qsizetype take = std::min<qsizetype>(max - out.size(), c.bytes.size());
            out += c.bytes.left(take);
            c.bytes.remove(0, take);
            if (c.bytes.isEmpty())
                _inbox.pop_front();
        }
        return out;
    }

    // Bytes waiting on the line before the host opens it (start-up output).
    void preload(const QByteArray &bytes)
    {
        std::lock_guard lock(mutex);
        _inbox.push_back({0, bytes});
    }

    // Runs fn on the device under the line's lock (the worker drives the
    // device from its own thread).
    template <class F> auto with_device(F &&fn)
    {
        std::lock_guard lock(mutex);
        return fn(device);
    }

    // True once every byte scheduled so far is due (readable).
    bool all_due()
    {
        std::lock_guard lock(mutex);
        return _inbox.empty() || _inbox.back().at <= now();
    }

    void reset_input()
    {
        std::lock_guard lock(mutex);
        _decoder.reset();
    }

private:
    struct Chunk {
        double at;
        QByteArray bytes;
        bool close = false;
    };
    double now() const { return double(_clock.nsecsElapsed()) / 1e9; }

    QElapsedTimer _clock;
    FrameDecoder _decoder;
    std::deque<Chunk> _inbox;
    double _tail = 0;
};

class FakeTransport : public Transport {
public:
    explicit FakeTransport(std::shared_ptr<FakeLine> line, QString label = QStringLiteral("USB · fake0"))
        : _line(std::move(line)), _label(std::move(label))
    {
    }

    void open() override
    {
        std::lock_guard lock(_line->mutex);
        _line->opens++;
        if (_line->open_fails)
            throw TransportIoError(QStringLiteral("fake0: boyle bir port yok"));
        _open = true;
    }
    void close() override { _open = false; }
    void write(QByteArrayView data) override
    {
        if (!_open)
            throw TransportIoError(QStringLiteral("port kapali"));
        _line->on_write(data);
    }
    QByteArray read(qsizetype max_bytes = 4096) override
    {
        if (!_open)
            return {};
        return _line->on_read(max_bytes);
    }
    bool is_open() const override { return _open; }
    QString label() const override { return _label; }
    void wait_readable(int msecs) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(msecs, 1)));
    }

private:
    std::shared_ptr<FakeLine> _line;
    QString _label;
    std::atomic<bool> _open{false};
};

} // namespace tolvane::test
