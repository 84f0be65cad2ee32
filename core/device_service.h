#pragma once

// The single entry point of the device layer. One worker thread per
// connection opens the carrier, identifies the device (or refuses it), puts
// it into configuration mode, runs the start-up reads and then polls status,
// sensors, GNSS and power every POLL_INTERVAL, running queued requests first.
//
// Every operation is called on the thread that owns the service (the
// interface thread). Request operations only queue a job. Signals are
// emitted on the owning thread, in the order in which the worker produced
// them: the worker queues each emission for the owning thread, and one that
// belongs to a connection that has since been ended is dropped.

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
    void disconnect();
    // The machine's serial ports: (name, description, kind "usb" or "bt").
    static QList<SerialTransport::PortInfo> list_serial_ports();

    // True while a worker of this service is running.
    bool is_running() const;

    // ---- State ------------------------------------------------------------
    // A copy of the device state, taken under the state lock.
    DeviceState snapshot() const;
    // Runs fn on the state under the state lock (for the few fields that
    // pages write). Keep it short: no exchange, no signal inside.
    void modify_state(const std::function<void(DeviceState &)> &fn);
    DeviceHealth health() const;
    void set_config_dirty(bool dirty);

    // ---- Requests (queued; run on the worker) ------------------------------
    void request_read_config();
    void request_write_config(const FieldMap &cfg);
    void request_read_lora();
    void request_write_lora(const FieldMap &lora);
    void request_set_rtc(double unix_time);
    void request_get_rtc();
    void request_flights();
    void request_download_flight(int flight_id);
    void request_pyro_arm(int channel);
    void request_pyro_fire(int channel, int token);
    void request_pyro_disarm();
    void request_reset();
    void request_identify();

    // Number of jobs waiting in the queue.
    int pending_jobs() const;

    void set_timing(const Timing &timing);
    Timing timing() const;

signals:
    void connectionChanged(bool connected);
    void stateUpdated();
    void logEvent(const QString &text, const QString &level);
    void connectionRejected(const QString &reason);
    void readFinished(bool ok, const QString &text);
    void writeFinished(bool ok, const QString &text);
    void rtcFinished(bool ok, const QString &text);
    void pyroEvent(const QString &text, const QString &level);
    void flightsUpdated();
    void downloadProgress(qint64 received_bytes, qint64 total_size);
    void flightDownloaded(int flight_id, const tolvane::FieldMapList &samples);
    void flightEventsDownloaded(int flight_id, const tolvane::FieldMapList &events);
    void flightSlowDownloaded(int flight_id, const tolvane::FieldMapList &slow);
    void downloadFailed(int flight_id, const QString &text);

protected:
    bool event(QEvent *e) override;

private:
    friend class ServiceWorker;

    void enqueue(const QString &tag, bool acting, std::function<void(class ServiceWorker &)> run);
    void stop_worker(bool announce);

    std::shared_ptr<detail::ServiceCore> _core;
    std::shared_ptr<detail::Connection> _conn;
};

} // namespace tolvane
