#pragma once

// The single entry point of the device layer. One worker thread per
// connection opens the carrier, identifies the device (or refuses it), puts
// it into configuration mode, runs the start-up reads and then polls status,
// sensors, GNSS and power every POLL_INTERVAL, running queued requests first.
//
// Every operation is called on the thread that owns the service (the
// interface thread). Request operations only queue a job and return its
// request id; every job ends in exactly one requestFinished carrying that id
// (success, refusal, time-out, mismatch, dropped, link lost), preceded by the
// job's own signal (writeFinished, rtcFinished, downloadFailed, ...) with the
// same id. Signals are emitted on the owning thread, in the order in which
// the worker produced them: the worker queues each emission for the owning
// thread; once a connection has been ended from outside, its later log lines
// and state updates are dropped, its completions are not.

#include "core/device_service_types.h"
#include "core/fieldmap.h"
#include "core/health.h"
#include "core/link.h"
#include "core/state.h"
#include "core/transport.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>

namespace tolvane {

constexpr double in_seconds(std::chrono::milliseconds d)
{
    return std::chrono::duration<double>(d).count();
}

namespace detail {
struct ServiceCore;
struct Connection;
} // namespace detail

class DeviceService : public QObject {
    Q_OBJECT
public:
    static constexpr double POLL_INTERVAL = 0.25;
    static constexpr int REQUIRED_HALVEK_FW = 514;
    static constexpr int LOSS_WINDOW = 40;
    static constexpr int LOSS_RUN_LIMIT = 8;
    static constexpr int IDENTIFY_ATTEMPTS = 4;
    // Largest flight log the service accepts (the whole flight flash of the
    // largest board, with room to spare): 16 MiB.
    static constexpr qint64 MAX_FLIGHT_LOG_BYTES = 16 * 1024 * 1024;
    // Longest silence between two frames of a flight download; a little
    // longer than the link's default for a stream.
    static constexpr std::chrono::milliseconds DOWNLOAD_TIMEOUT{6000};

    // Waits and time-outs of the worker, in seconds. The defaults are the
    // product's; tests shrink them.
    struct Timing {
        double request_timeout = in_seconds(DeviceLink::TRANSACT_TIMEOUT);
        double stream_timeout = in_seconds(DOWNLOAD_TIMEOUT);
        double settle_initial = 0.4;
        double settle_step = 0.05;
        int settle_steps = 6;
        double identify_retry_wait = 0.35;
        double poll_interval = POLL_INTERVAL;
        // Longest wait between looks at the job queue while nothing is due.
        // A queued job or a disconnect wakes the worker at once, and the
        // next poll ends the wait, so this only bounds a wait nobody ends.
        double idle_sleep = 0.1;
        double disconnect_wait = 3.0;
        // Shortest gap between two download progress reports.
        double progress_interval = 0.1;
        // Automatic reconnection: the first wait after a loss, doubled after
        // every failed attempt up to the longest, for at most the window.
        double reconnect_first = 0.5;
        double reconnect_max = 5.0;
        double reconnect_window = 120.0;
        // After an arm whose answer was lost: a disarm at most this often,
        // until the device acknowledges one or this long has passed.
        double safe_disarm_interval = 1.0;
        double safe_disarm_window = 10.0;
    };

    // Builds the carrier of one connection. It is called on the worker
    // thread, which then owns the transport for the whole connection.
    using TransportFactory = std::function<std::unique_ptr<Transport>()>;

    explicit DeviceService(QObject *parent = nullptr);
    ~DeviceService() override;

    // ---- Connection -------------------------------------------------------
    void connect_serial(const QString &port, const QString &kind = QStringLiteral("usb"));
    void connect_tcp(const QString &host, int port = 5760);
    // Connects over any carrier (used by both of the above, and by tests).
    void connect_transport(TransportFactory factory);
    // Ends the connection, or the automatic reconnection waiting for one.
    void disconnect();
    // The machine's serial ports: (name, description, kind "usb" or "bt").
    static QList<SerialTransport::PortInfo> list_serial_ports();

    // True while a worker of this service is running.
    bool is_running() const;

    // What the next connections do on their own (the clock is set at each
    // connection; a link loss is reconnected when it happens). The caller
    // reads them from the preferences.
    void set_connection_options(const ConnectionOptions &options);
    // Or a function that the service asks (on its own thread) at each
    // connection and each link loss, for options that may change at any
    // time; it replaces the fixed options while set.
    void set_connection_options_source(std::function<ConnectionOptions()> source);
    ConnectionOptions connection_options() const;

    // The automatic reconnection after a link loss.
    ReconnectStatus reconnect_status() const;
    // Stops reconnecting (an attempt in progress is ended); the service
    // stays disconnected. Nothing happens while no reconnection runs.
    void stop_reconnect();

    // ---- State ------------------------------------------------------------
    // A copy of the device state, taken under the state lock.
    DeviceState snapshot() const;
    // Runs fn on the state under the state lock (for the few fields that
    // pages write). Keep it short: no exchange, no signal inside.
    void modify_state(const std::function<void(DeviceState &)> &fn);
    // The readiness verdict of the state as it is now: sections that are
    // not live count as unknown, never as the last values read.
    DeviceHealth health() const;
    // Whether the section was read from the device of the current connection.
    bool is_fresh(Section section) const;
    // Whether it was, no longer than LIVE_MAX_AGE_S ago.
    bool is_live(Section section) const;
    // A flight download is queued or running: pyro arm and fire are refused
    // (RequestOutcome::Busy) rather than queued behind it.
    bool download_busy() const;

    // Unsent edits. A source (a page, or a part of one) marks the values it
    // holds that the device does not; config_dirty of the state, which the
    // top bar shows, is set while any source holds some. A verified
    // configuration write clears every source whose marked keys it wrote
    // with the marked values; reads clear no source. An empty mapping
    // clears the source.
    void mark_unsent(const QString &source, const FieldMap &edits);
    void clear_unsent(const QString &source);
    bool has_unsent(const QString &source) const;
    // Changes one source's edits under the state lock, against the state as
    // it is at that moment (a write that ends meanwhile cannot slip in
    // between): fn gets the source's edits (empty when it holds none) and
    // the state; edits left empty clear the source.
    void edit_unsent(const QString &source, const std::function<void(FieldMap &, const DeviceState &)> &fn);
    // The anonymous source, for callers that track no keys: cleared by any
    // successful configuration read or verified configuration write.
    void set_config_dirty(bool dirty);

    // ---- Requests (queued; run on the worker) ------------------------------
    // Each returns the id that its completions carry. A request that changes
    // the device (writes, clock set, pyro arm and fire, reset) or downloads
    // runs only on the connection it was made on; made while no device is
    // connected, it is dropped at once. Other reads made while no device is
    // connected run after the next connection's start-up reads.
    RequestId request_read_config();
    RequestId request_write_config(const FieldMap &cfg);
    RequestId request_read_lora();
    RequestId request_write_lora(const FieldMap &lora);
    RequestId request_set_rtc(double unix_time);
    RequestId request_get_rtc();
    RequestId request_flights();
    RequestId request_download_flight(int flight_id);
    // An arm whose answer is lost counts as an arm: the service sends
    // disarms (every safe_disarm_interval, for at most safe_disarm_window)
    // until the device acknowledges one, reports ArmUnknown and then
    // Disarmed with the arm's id, and ends the arm as timed out.
    RequestId request_pyro_arm(int channel);
    RequestId request_pyro_fire(int channel, int token);
    RequestId request_pyro_disarm();
    RequestId request_reset();
    RequestId request_identify();

    // Number of jobs waiting in the queue.
    int pending_jobs() const;

    void set_timing(const Timing &timing);
    Timing timing() const;

signals:
    void connectionChanged(bool connected);
    void stateUpdated();
    void logEvent(const QString &text, const QString &level);
    void connectionRejected(const QString &reason, tolvane::RefusalReason kind);
    // The start-up reads of a connection are done; polling begins.
    void startupFinished();
    // Configuration read (the start-up read carries id 0; the read inside a
    // verified write carries the write's id).
    void readFinished(bool ok, const QString &text, tolvane::RequestId id);
    void writeFinished(bool ok, const QString &text, tolvane::RequestId id);
    void rtcFinished(bool ok, const QString &text, tolvane::RequestId id);
    void pyroEvent(const QString &text, const QString &level, const tolvane::PyroEvent &event);
    void flightsUpdated(tolvane::RequestId id);
    void downloadProgress(qint64 received_bytes, qint64 total_size,
                          const tolvane::DownloadProgress &progress);
    void flightDownloaded(int flight_id, const tolvane::FieldMapList &samples, tolvane::RequestId id);
    void flightEventsDownloaded(int flight_id, const tolvane::FieldMapList &events, tolvane::RequestId id);
    void flightSlowDownloaded(int flight_id, const tolvane::FieldMapList &slow, tolvane::RequestId id);
    void downloadFailed(int flight_id, const QString &text, tolvane::RequestId id);
    // Exactly one per request id, after the request's own signals.
    void requestFinished(const tolvane::RequestResult &result);
    void reconnectChanged(const tolvane::ReconnectStatus &status);

protected:
    bool event(QEvent *e) override;

private:
    friend class ServiceWorker;
    struct Reconnect;

    RequestId enqueue(const QString &tag, int completion, bool bound, bool acting,
                      std::function<void(class ServiceWorker &)> run,
                      std::function<void(DeviceService &, const RequestResult &)> fail_signal = {});
    // Ends a request at once, without sending anything.
    RequestId refuse_now(const QString &tag, RequestOutcome outcome, const QString &text,
                         std::function<void(DeviceService &, const RequestResult &)> fail_signal = {});
    void start_connection(TransportFactory factory, const QString &expect_device_id);
    void stop_worker(bool announce);
    void update_unsent(const std::function<void(QMap<QString, FieldMap> &)> &fn);
    // Called on the owning thread at the milestones of a worker whose
    // connection has not been ended from outside.
    void worker_stage(quint64 epoch, int stage, const QString &device_id);
    void reconnect_attempt();
    void end_reconnect(const QString &log_text, const QString &level);
    void announce_reconnect();

    std::shared_ptr<detail::ServiceCore> _core;
    std::shared_ptr<detail::Connection> _conn;
    TransportFactory _factory; // of the latest connection
    ConnectionOptions _options;
    std::function<ConnectionOptions()> _options_source;
    std::unique_ptr<Reconnect> _reconnect;
};

} // namespace tolvane
