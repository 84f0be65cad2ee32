#pragma once

// Internals of DeviceService shared by its source files. Not part of the
// public interface.

#include "core/device_service.h"
#include "core/link.h"
#include "core/transport.h"

#include <QByteArray>
#include <QEvent>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tolvane {

class ServiceWorker;

namespace detail {

using Clock = std::chrono::steady_clock;

struct Connection;

// The signal of its own with which a job ends, besides requestFinished.
enum class Completion { None, Read, Write, Rtc, Flights, Download, Pyro };

struct Job {
    RequestId id = 0;
    QString tag;
    Completion completion = Completion::None;
    // An acting job changes the device (writes, clock set, pyro arm and fire,
    // reset). It runs only on the connection it was requested for.
    bool acting = false;
    // Identified connection at the time of the request; 0 when none was. A
    // job with an epoch is dropped when that connection ends before it ran.
    quint64 epoch = 0;
    std::function<void(ServiceWorker &)> run;
    // Emits the job's own signal for a failure the operation did not report
    // itself (an I/O error, a drop); may be empty.
    std::function<void(DeviceService &, const RequestResult &)> fail_signal;
};

// Milestones of a worker, for the owning thread (automatic reconnection).
enum class WorkerStage {
    Identified,
    OpenFailed,
    IdentifyFailed,
    Refused,
    DifferentDevice,
    LinkLost,
    StartupFailed,
    Stopped,
};

// The result of a failure, by the type of the error.
RequestResult result_of(std::exception_ptr error);
// Texts of dropped and interrupted jobs.
QString dropped_text();
QString not_connected_text();

// Shared by the service and every worker it started. A worker may outlive
// its service; it then finds `service` null and emits nothing.
struct ServiceCore {
    // The state lock: guards state, health, loss_window and timing.
    mutable std::mutex mutex;
    DeviceState state;
    DeviceHealth health;
    std::deque<bool> loss_window; // true: lost
    DeviceService::Timing timing;

    mutable std::mutex queue_mutex;
    std::deque<Job> jobs;
    RequestId last_request_id = 0; // owning thread only
    // A download job has left the queue and is running (queue_mutex).
    bool download_running = false;
    // Wakes an idle worker: a job was queued or a connection was ended.
    std::condition_variable queue_cv;

    // Emissions produced by workers, waiting for the owning thread, in
    // order. `service` is null once the service is gone. One wake-up event
    // is posted to the service while the queue is not empty.
    // An emission of a connection that has been ended from outside is
    // dropped, unless it completes a job (`keep`). Emissions of the service
    // itself have no connection.
    struct Emission {
        std::shared_ptr<Connection> conn;
        std::function<void(DeviceService &)> fn;
        bool keep = false;
    };
    std::mutex emit_mutex;
    DeviceService *service = nullptr;
    std::deque<Emission> emissions;
    bool wake_posted = false;

    // Epoch of the connection whose device is identified; 0 when none is.
    std::atomic<quint64> connected_epoch{0};
    quint64 last_epoch = 0; // owning thread only

    // Posts an emission of the service itself (from any thread).
    void post(std::function<void(DeviceService &)> fn);
    // Removes the jobs requested on the connection of this epoch and posts
    // their completions as dropped. Any thread.
    void drop_jobs_of(quint64 epoch);
};

// Close request for one connection's carrier. The owning thread only sets
// the flag; the worker closes the carrier itself, on its own thread.
struct CloseGate {
    std::atomic<bool> closed{false};
    std::mutex mutex;
    Transport *carrier = nullptr; // registered by the worker while it lives

    // Any thread: marks the gate closed and closes the carrier (a
    // transport's close() may be called from any thread).
    void close();
    void attach(Transport *t);
    void detach();
};

struct Connection {
    quint64 epoch = 0;
    ConnectionOptions options;
    // When set, only the device with this id is taken (a reconnection).
    QString expect_device_id;
    std::atomic<bool> running{false};
    // Set by disconnect (under the state lock): the connection has been
    // ended from outside; its worker must not announce anything any more
    // (but for the completion of jobs) nor write into the state.
    std::atomic<bool> cancelled{false};
    std::shared_ptr<CloseGate> gate = std::make_shared<CloseGate>();

    std::mutex done_mutex;
    std::condition_variable done_cv;
    bool done = false;
    bool started = false;

    bool wait_done(double seconds);
    void mark_done();
};

// Wraps the carrier of one connection. Once the gate is closed, the next
// read or write closes the inner carrier (on the worker thread, which owns
// it) and fails with an I/O error, so a worker blocked in an exchange gives
// up at once. It can also watch the bytes that pass (the download bound and
// progress).
class GuardedTransport : public Transport {
public:
    GuardedTransport(std::unique_ptr<Transport> inner, std::shared_ptr<CloseGate> gate);
    ~GuardedTransport() override;

    void open() override;
    void close() override;
    void write(QByteArrayView data) override;
    QByteArray read(qsizetype max_bytes = 4096) override;
    bool is_open() const override;
    QString label() const override;
    void wait_readable(int msecs) override;

    // Called with every chunk of bytes read while set; may throw to stop.
    std::function<void(const QByteArray &)> watch;

private:
    void check_gate();

    std::unique_ptr<Transport> _inner;
    std::shared_ptr<CloseGate> _gate;
};

QEvent::Type wake_event_type();
void post_wake(QObject *receiver);
double seconds_since(Clock::time_point t);
void sleep_seconds(double seconds);
std::chrono::milliseconds to_ms(double seconds);

} // namespace detail

// Thrown by the download watch to end a stream that breaks its bounds.
class DownloadBoundError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The identification refused the device.
class IdentityRefusal : public ProtocolError {
public:
    IdentityRefusal(RefusalReason reason, const QString &text) : ProtocolError(text), _reason(reason) {}
    RefusalReason reason() const { return _reason; }

private:
    RefusalReason _reason;
};

// Runs one connection on its own thread.
class ServiceWorker {
public:
    ServiceWorker(std::shared_ptr<detail::ServiceCore> core, std::shared_ptr<detail::Connection> conn,
                  DeviceService::TransportFactory factory);

    void run();

    // ---- Operations of the jobs and start-up steps (device_service_ops.cpp)
    void op_identify(bool startup);
    void op_status();
    void op_enter_config();
    void op_sensors();
    void op_gnss();
    void op_power();
    void op_read_config();
    void op_write_config(const FieldMap &cfg);
    void op_read_lora();
    void op_write_lora(const FieldMap &lora);
    void op_get_rtc(bool signal);
    void op_set_rtc(qint64 unix_time, bool quiet);
    void op_flights();
    void op_download(int flight_id);
    void op_pyro_arm(int channel);
    // After an arm whose answer was lost: disarms until one is acknowledged
    // (true), the window ends or the link is gone.
    bool secure_lost_arm(int channel);
    void op_pyro_fire(int channel, int token);
    void op_pyro_disarm();
    void op_reset();

private:
    // ---- Plumbing (device_service.cpp)
    bool running() const;
    // Runs fn as a step: only while running with a link; failures routed.
    bool step(const QString &tag, const std::function<void()> &fn);
    void route_failure(const QString &tag, std::exception_ptr error);
    // Like step, and hands the failure (if any) to the caller as well.
    bool step(const QString &tag, const std::function<void()> &fn, std::exception_ptr &failure);
    bool push_outcome(bool lost);
    void mark_answered();
    void record_lost(const QString &reason);
    void link_lost(const QString &reason);
    void drop_link();
    void end_unidentified(detail::WorkerStage how);
    void poll_cycle();
    void run_job(detail::Job &job);
    // Marks a section read on this connection. Caller holds the state lock.
    void mark_fresh(DeviceState &s, Section section) const;

    // ---- Completion of the running job
    RequestId job_id() const { return _job ? _job->id : 0; }
    // Posts one of the job's own signals (kept even if the connection is
    // ended from outside); notes that the job has reported, when it is the
    // job's own kind.
    void post_signal(detail::Completion kind, std::function<void(DeviceService &)> emission);
    // Ends the running job with its result (once; later calls do nothing).
    void finish_job(RequestResult result);
    void finish_job_failed(std::exception_ptr error);
    bool settle();
    void reevaluate();
    void run_connection();

    Frame transact(Cmd cmd, const QByteArray &payload = {});
    QList<Frame> transact_stream(Cmd cmd, const QByteArray &payload);

    // Posts an emission to the service's thread; dropped when the service is
    // gone or this connection has been ended from outside.
    void post(std::function<void(DeviceService &)> emission, bool keep = false);
    void stage(detail::WorkerStage how);
    void log(const QString &text, const QString &level);
    void emit_state_updated();

    // Writes into the state; nothing once the connection has been ended
    // from outside (a newer connection may own the state's values by then).
    template <typename F> void with_state(F &&fn)
    {
        std::lock_guard lock(_core->mutex);
        if (_conn->cancelled.load())
            return;
        fn(_core->state);
    }
    DeviceService::Timing timing() const;

    std::shared_ptr<detail::ServiceCore> _core;
    std::shared_ptr<detail::Connection> _conn;
    DeviceService::TransportFactory _factory;
    detail::GuardedTransport *_guard = nullptr; // owned by the link
    std::unique_ptr<DeviceLink> _link;
    QString _label;
    QString _device_id; // identified on this connection

    detail::Job *_job = nullptr; // the job running, if any
    bool _job_done = false;
    bool _job_signalled = false; // the job's own signal has been posted
};

} // namespace tolvane
