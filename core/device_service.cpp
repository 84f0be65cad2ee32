/*
 * Runs a device connection on a background worker thread and hands its results back to a service
 * object that lives on the event-loop thread. DeviceService starts one ServiceWorker per
 * connection on its own QThread and queues request jobs in a shared ServiceCore; the worker opens,
 * settles and identifies the device, does its start-up reads, then alternates between queued jobs
 * and periodic polls. Results come back as closures ("emissions") queued under emit_mutex; a
 * single posted wake event makes DeviceService::event run them in order on the service's thread.
 * Each connection has an epoch: jobs record the epoch that was connected when they were asked for,
 * and ending a connection drops its jobs with a Dropped result. Device state, health and timing
 * sit under the core's mutex and the job queue under queue_mutex. Automatic reconnection is driven
 * by the stages the worker reports and a single-shot timer whose waits grow after each failed
 * attempt.
 */
#include "core/device_service_p.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <thread>

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer runtime hooks, declared only in sanitizer builds so that ordinary builds need no
// sanitizer library.
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#define TOLVANE_TSAN_ACQUIRE(p) __tsan_acquire(p)
#define TOLVANE_TSAN_RELEASE(p) __tsan_release(p)
#else
// Outside sanitizer builds the macros still evaluate their argument, so it counts as used, but
// they do nothing.
#define TOLVANE_TSAN_ACQUIRE(p) ((void)(p))
#define TOLVANE_TSAN_RELEASE(p) ((void)(p))
#endif

namespace tolvane {

using namespace detail;

// ---------------------------------------------------------------------------
// Helpers

namespace detail {

// The function-local static is initialised once and in a thread-safe way, so the workers and the
// service always use the same registered type id.
QEvent::Type wake_event_type()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// The wake-up event is built on a worker thread and read on the service's.
// Qt's posted-event queue orders the two with its own lock, which a
// ThreadSanitizer build of our code cannot see; the release here and the
// acquire in DeviceService::event state that hand-over.
void post_wake(QObject *receiver)
{
    // postEvent takes ownership of the event, and Qt deletes it once it has been delivered, so
    // nothing here frees it.
    auto *event = new QEvent(wake_event_type());
    TOLVANE_TSAN_RELEASE(event);
    QCoreApplication::postEvent(receiver, event);
}

// Returns the elapsed time as a fraction of a second, for example 1.25 for 1250 ms.
double seconds_since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

std::chrono::milliseconds to_ms(double seconds)
{
    // Rounds to the nearest millisecond by adding 0.5 before truncating: 0.0004 s gives 0 ms and
    // 0.0015 s gives 2 ms (1.5 + 0.5 = 2.0).
    return std::chrono::milliseconds(qint64(seconds * 1000.0 + 0.5));
}

void sleep_seconds(double seconds)
{
    // Zero or negative durations return at once instead of calling sleep_for.
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

QString dropped_text()
{
    return QStringLiteral("Baglanti sona erdi, istek gonderilmedi");
}

QString not_connected_text()
{
    return QStringLiteral("Cihaz bagli degil");
}

// Turns a captured exception into a request result. The catch clauses are tried in order, so a
// type listed earlier wins over a base type listed later. A protocol error without a numeric code
// reports device_error 0.
RequestResult result_of(std::exception_ptr error)
{
    RequestResult r;
    try {
        std::rethrow_exception(error);
    } catch (const ProtocolError &e) {
        r.outcome = RequestOutcome::Refused;
        r.device_error = e.numeric_code().value_or(0);
        r.text = e.text();
    } catch (const LinkError &e) {
        r.outcome = RequestOutcome::TimedOut;
        r.text = e.text();
    } catch (const TransportIoError &e) {
        r.outcome = RequestOutcome::LinkLost;
        r.text = QStringLiteral("Baglanti koptu: ") + e.text();
    } catch (const std::exception &e) {
        r.outcome = RequestOutcome::Failed;
        r.text = QString::fromUtf8(e.what());
    } catch (...) {
        r.outcome = RequestOutcome::Failed;
        r.text = QStringLiteral("bilinmeyen hata");
    }
    return r;
}

// Posts from the service side rather than from a worker, so the emission has no connection (conn
// is null) and keep is true, which means event() always runs it. Once the destructor has cleared
// service, the closure is discarded. Only one wake event is outstanding at a time, because
// wake_posted stays set until event() takes it.
void ServiceCore::post(std::function<void(DeviceService &)> fn)
{
    std::lock_guard lock(emit_mutex);
    if (!service)
        return;
    emissions.push_back({nullptr, std::move(fn), true});
    if (!wake_posted) {
        wake_posted = true;
        post_wake(service);
    }
}

void ServiceCore::drop_jobs_of(quint64 epoch)
{
    // Epoch 0 is what enqueue records when no connection was identified, so jobs that are not tied
    // to a connection are never dropped here.
    if (epoch == 0)
        return;
    // Jobs are collected under queue_mutex and reported after the lock is released, so queue_mutex
    // is not held while post takes emit_mutex.
    std::deque<Job> dropped;
    {
        std::lock_guard lock(queue_mutex);
        for (auto it = jobs.begin(); it != jobs.end();) {
            if (it->epoch == epoch) {
                dropped.push_back(std::move(*it));
                it = jobs.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Job &job : dropped) {
        RequestResult r;
        r.id = job.id;
        r.tag = job.tag;
        r.outcome = RequestOutcome::Dropped;
        r.text = dropped_text();
        // For each dropped job the service thread logs a warning, then sends the job's own failure
        // signal if it has one, then sends requestFinished, in that order.
        post([r, fail = std::move(job.fail_signal)](DeviceService &s) {
            emit s.logEvent(r.tag + QStringLiteral(": ") + r.text, QStringLiteral("warn"));
            if (fail)
                fail(s, r);
            emit s.requestFinished(r);
        });
    }
}

bool Connection::wait_done(double seconds)
{
    std::unique_lock lock(done_mutex);
    // A connection whose thread was never started has nothing to wait for, so this reports it as
    // done at once.
    if (!started)
        return true;
    // The predicate absorbs spurious wake-ups. The call returns false only when `seconds` pass
    // without mark_done being called.
    return done_cv.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return done; });
}

void Connection::mark_done()
{
    {
        std::lock_guard lock(done_mutex);
        // The flag is set under the same mutex the waiter holds, so a waiter that is between
        // checking the predicate and blocking cannot miss the notification.
        done = true;
    }
    done_cv.notify_all();
}

void CloseGate::close()
{
    // The flag and the carrier are handled under the same mutex that attach uses. A carrier
    // attached before close() is closed here, and one attached afterwards is closed by attach, so
    // a stop cannot slip between the worker building its carrier and registering it.
    std::lock_guard lock(mutex);
    closed.store(true);
    if (carrier)
        carrier->close();
}

void CloseGate::attach(Transport *t)
{
    std::lock_guard lock(mutex);
    carrier = t;
    if (closed.load())
        carrier->close();
}

void CloseGate::detach()
{
    std::lock_guard lock(mutex);
    carrier = nullptr;
}

GuardedTransport::GuardedTransport(std::unique_ptr<Transport> inner, std::shared_ptr<CloseGate> gate)
    : _inner(std::move(inner)), _gate(std::move(gate))
{
    // Registers the inner carrier with the gate, so that a close issued from the service thread
    // can interrupt it while the worker is blocked on it.
    _gate->attach(_inner.get());
}

GuardedTransport::~GuardedTransport()
{
    // The destructor body runs before the members are destroyed, so the gate drops its raw pointer
    // while _inner still exists.
    _gate->detach();
}

// Once the gate is closed, each guarded operation closes the inner carrier and throws
// TransportIoError, which the worker treats as a lost link. Errors from the inner close are
// swallowed so that the TransportIoError is always the exception that comes out.
void GuardedTransport::check_gate()
{
    if (_gate->closed.load()) {
        try {
            _inner->close();
        } catch (...) {
        }
        throw TransportIoError(QStringLiteral("baglanti kapatildi"));
    }
}

void GuardedTransport::open()
{
    check_gate();
    _inner->open();
}

void GuardedTransport::close()
{
    // Closing bypasses the gate check, so it still works after the gate has been closed.
    _inner->close();
}

void GuardedTransport::write(QByteArrayView data)
{
    check_gate();
    _inner->write(data);
}

QByteArray GuardedTransport::read(qsizetype max_bytes)
{
    check_gate();
    QByteArray data = _inner->read(max_bytes);
    // The watch callback, when set, sees only chunks that actually contain data; empty reads are
    // not reported.
    if (watch && !data.isEmpty())
        watch(data);
    return data;
}

bool GuardedTransport::is_open() const
{
    // Reports closed as soon as the gate closes, even if the inner carrier itself has not noticed
    // yet.
    return !_gate->closed.load() && _inner->is_open();
}

QString GuardedTransport::label() const
{
    return _inner->label();
}

void GuardedTransport::wait_readable(int msecs)
{
    // Returns at once when the gate is closed, so a stopped worker does not block waiting for
    // data.
    if (_gate->closed.load())
        return;
    _inner->wait_readable(msecs);
}

} // namespace detail

// ---------------------------------------------------------------------------
// DeviceService

struct DeviceService::Reconnect {
    // Reconnection progress reported through reconnectChanged; the single-shot timer starts the
    // next attempt, and since_loss measures the reconnect window from the moment the link was
    // lost.
    ReconnectStatus status;
    QTimer timer;
    QElapsedTimer since_loss;
};

DeviceService::DeviceService(QObject *parent)
    : QObject(parent), _core(std::make_shared<ServiceCore>()), _reconnect(std::make_unique<Reconnect>())
{
    // Registered so that these types can travel through queued signal connections and QVariant.
    qRegisterMetaType<tolvane::FieldMapList>("tolvane::FieldMapList");
    qRegisterMetaType<tolvane::RequestResult>("tolvane::RequestResult");
    qRegisterMetaType<tolvane::PyroEvent>("tolvane::PyroEvent");
    qRegisterMetaType<tolvane::RefusalReason>("tolvane::RefusalReason");
    qRegisterMetaType<tolvane::DownloadProgress>("tolvane::DownloadProgress");
    qRegisterMetaType<tolvane::ReconnectStatus>("tolvane::ReconnectStatus");
    qRegisterMetaType<tolvane::RequestId>("tolvane::RequestId");
    // Workers reach the service only through this pointer, under emit_mutex; the destructor clears
    // it.
    _core->service = this;
    _reconnect->timer.setSingleShot(true);
    QObject::connect(&_reconnect->timer, &QTimer::timeout, this, &DeviceService::reconnect_attempt);
    std::lock_guard lock(_core->mutex);
    // Computes an initial health verdict from the default state, so that health is set before any
    // worker runs.
    _core->health = evaluate(_core->state);
}

DeviceService::~DeviceService()
{
    // The timer is stopped first so that no reconnection attempt starts while the service is being
    // torn down.
    _reconnect->timer.stop();
    {
        std::lock_guard lock(_core->emit_mutex);
        // Once this is null, post calls from workers that outlive the service drop their closures,
        // and the closures already queued, which would call into this object, are discarded.
        _core->service = nullptr;
        _core->emissions.clear();
    }
    // Passes false so that no logEvent is emitted from the destructor.
    stop_worker(false);
}

bool DeviceService::event(QEvent *e)
{
    TOLVANE_TSAN_ACQUIRE(e);
    if (e->type() != wake_event_type())
        return QObject::event(e);
    // Emit what the workers produced, in order, until nothing is waiting, so
    // that a call queued by a slot runs after every signal posted before it.
    // While emissions wait, a further wake-up stays posted: a slot that runs
    // its own event loop (a modal dialog) still receives the signals that
    // follow, taken one by one from the same queue.
    const QPointer<DeviceService> self(this);
    // A local copy of the shared core keeps the mutex and the queue alive even if a slot deletes
    // the service, whose own _core member would then be gone.
    const std::shared_ptr<ServiceCore> core = _core;
    {
        std::lock_guard lock(core->emit_mutex);
        // Cleared before draining, so a post that arrives during the drain sends a fresh wake-up;
        // if the drain then empties the queue, that wake-up simply finds nothing and returns.
        core->wake_posted = false; // this wake-up is being handled
    }
    for (;;) {
        ServiceCore::Emission em;
        {
            std::lock_guard lock(core->emit_mutex);
            if (core->emissions.empty())
                return true;
            em = std::move(core->emissions.front());
            core->emissions.pop_front();
            if (!core->emissions.empty() && !core->wake_posted) {
                core->wake_posted = true;
                post_wake(this);
            }
        }
        // An emission of a connection that has been ended from outside is
        // dropped (disconnect has announced its end already), unless it
        // completes a job.
        if (em.keep || !em.conn || !em.conn->cancelled.load())
            em.fn(*this);
        if (!self)
            return true; // a slot deleted the service
    }
}

void DeviceService::connect_serial(const QString &port, const QString &kind)
{
    connect_transport([port, kind]() -> std::unique_ptr<Transport> {
        // The serial carrier always uses FIXED_BAUD; no baud rate is taken from the caller.
        return std::make_unique<SerialTransport>(port, FIXED_BAUD, kind);
    });
}

void DeviceService::connect_tcp(const QString &host, int port)
{
    connect_transport(
        [host, port]() -> std::unique_ptr<Transport> { return std::make_unique<TcpTransport>(host, port); });
}

void DeviceService::connect_transport(TransportFactory factory)
{
    // disconnect ends any reconnection and announces the end of the current connection before the
    // new one starts.
    disconnect();
    // No expected device id is passed here, unlike reconnect_attempt, which passes the id of the
    // device that was lost.
    start_connection(std::move(factory), QString());
}

void DeviceService::start_connection(TransportFactory factory, const QString &expect_device_id)
{
    // By this point the previous connection has already been stopped, so this call only clears out
    // leftovers, without announcing anything.
    stop_worker(false); // a worker that has ended, or none
    // Kept so that reconnect_attempt can build the same kind of carrier again.
    _factory = factory;

    auto conn = std::make_shared<Connection>();
    // Epochs count up from 1, so 0 stays free to mean that no connection is identified.
    conn->epoch = ++_core->last_epoch;
    // Options are taken once per connection; later changes apply only from the next connection on.
    conn->options = connection_options();
    conn->expect_device_id = expect_device_id;
    conn->running.store(true);
    {
        std::lock_guard lock(conn->done_mutex);
        // Set before the thread starts, so a stop_worker issued straight away waits for the worker
        // to finish instead of returning at once.
        conn->started = true;
    }
    _conn = conn;
    // A Qt thread, so that the carrier's Qt objects work on it. The thread
    // object deletes itself once the worker has ended; nothing waits for it
    // to be destroyed, and a worker that outlives its service only holds
    // the shared core and its own connection.
    QThread *thread = QThread::create([core = _core, conn, factory = std::move(factory)]() mutable {
        {
            // The worker is scoped so that its link and carrier are destroyed before the
            // connection is marked done, so a successful wait_done means the carrier is gone.
            ServiceWorker worker(core, conn, std::move(factory));
            worker.run();
        }
        conn->running.store(false);
        conn->mark_done();
    });
    thread->setObjectName(QStringLiteral("tolvane-device-worker"));
    // The thread deletes itself through deleteLater once it has finished.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void DeviceService::stop_worker(bool announce)
{
    // From here on _conn is empty, so is_running reports false and a late worker_stage with this
    // epoch is ignored.
    std::shared_ptr<Connection> conn = std::move(_conn);
    _conn.reset();
    if (!conn)
        return;
    {
        // Under the state lock: once it is set, the worker writes nothing
        // more into the state.
        std::lock_guard lock(_core->mutex);
        // The cancelled flag is set under the state lock, and the worker checks it under the same
        // lock before it writes state, so no write can slip in after this point.
        conn->cancelled.store(true);
    }
    // Clearing running stops the worker's loops; closing the gate makes any blocked read or write
    // fail at once.
    conn->running.store(false);
    conn->gate->close();
    {
        // Taken so that a worker between its look at the flag and its
        // wait cannot miss the wake-up.
        std::lock_guard lock(_core->queue_mutex);
    }
    // Wakes a worker that is sleeping in its idle wait_until, so that it sees running is false
    // without waiting for its timeout.
    _core->queue_cv.notify_all();
    quint64 mine = conn->epoch;
    // Clears the connected epoch only if it still belongs to this connection: with connected_epoch
    // at 5 and mine at 5 it becomes 0, and if it is already 0 or belongs to another epoch it is
    // left alone.
    _core->connected_epoch.compare_exchange_strong(mine, 0);
    double wait;
    {
        std::lock_guard lock(_core->mutex);
        // Copied under the lock so that the wait below runs without holding the state mutex, which
        // the worker may need in order to finish.
        wait = _core->timing.disconnect_wait;
    }
    if (!conn->wait_done(wait) && announce)
        emit logEvent(QStringLiteral("Uyarı: önceki bağlantı iş parçacığı kapanmadı"),
                      QStringLiteral("warn"));
    // The worker, if still running, holds its own references and ends on
    // its own: it finds its flag clear and its carrier closed. Jobs asked
    // for on this connection will not run on another one.
    _core->drop_jobs_of(conn->epoch);
}

void DeviceService::disconnect()
{
    // Ending reconnection first stops the timer, so no new attempt can start after the stop below.
    if (_reconnect->status.active)
        end_reconnect(QStringLiteral("Otomatik yeniden baglanma durduruldu"), QStringLiteral("info"));
    stop_worker(true);
    {
        std::lock_guard lock(_core->mutex);
        _core->state.connection.connected = false;
        _core->state.flight_state = DeviceState::FLIGHT_STATE_UNKNOWN;
        // Health is recomputed under the same lock as the state change, and the signals are
        // emitted only after the lock is released.
        _core->health = evaluate(_core->state);
    }
    emit connectionChanged(false);
    emit stateUpdated();
}

QList<SerialTransport::PortInfo> DeviceService::list_serial_ports()
{
    return SerialTransport::list_ports();
}

bool DeviceService::is_running() const
{
    // False once stop_worker has taken the connection, or once the worker has cleared its own
    // running flag after a loss or a failed start.
    return _conn && _conn->running.load();
}

void DeviceService::set_connection_options(const ConnectionOptions &options)
{
    _options = options;
    // Explicit options replace any source; a source set later takes priority again.
    _options_source = nullptr;
}

void DeviceService::set_connection_options_source(std::function<ConnectionOptions()> source)
{
    _options_source = std::move(source);
}

ConnectionOptions DeviceService::connection_options() const
{
    // A source, when set, is asked afresh on every call instead of returning the stored options.
    return _options_source ? _options_source() : _options;
}

// ---- Automatic reconnection ---------------------------------------------------

ReconnectStatus DeviceService::reconnect_status() const
{
    return _reconnect->status;
}

void DeviceService::stop_reconnect()
{
    // disconnect both ends the reconnection and stops the worker of any attempt in progress.
    if (_reconnect->status.active)
        disconnect();
}

void DeviceService::announce_reconnect()
{
    emit reconnectChanged(_reconnect->status);
}

void DeviceService::end_reconnect(const QString &log_text, const QString &level)
{
    // Only the active flag and the countdown are reset; the attempt count, port and device id stay
    // in status until the next loss starts afresh.
    _reconnect->timer.stop();
    _reconnect->status.active = false;
    _reconnect->status.next_in_s = 0;
    emit logEvent(log_text, level);
    announce_reconnect();
}

void DeviceService::reconnect_attempt()
{
    Reconnect &r = *_reconnect;
    // Guards against a timer that was already due when reconnection ended, and against having no
    // factory to rebuild the carrier from.
    if (!r.status.active || !_factory)
        return;
    // Counted before the connection starts, so the first attempt reports 1, and worker_stage
    // computes its next wait from this count.
    ++r.status.attempt;
    r.status.next_in_s = 0;
    announce_reconnect();
    start_connection(_factory, r.status.device_id);
}

void DeviceService::worker_stage(quint64 epoch, int how_value, const QString &device_id)
{
    // Stages from a stopped or replaced connection arrive late through the emission queue and are
    // ignored here.
    if (!_conn || _conn->epoch != epoch)
        return; // a newer connection has been started since
    const auto how = WorkerStage(how_value);
    Reconnect &r = *_reconnect;
    const Timing t = timing();
    if (r.status.active) {
        switch (how) {
        case WorkerStage::Identified:
            end_reconnect(QStringLiteral("Yeniden baglandi: ") + r.status.port, QStringLiteral("ok"));
            return;
        case WorkerStage::Refused:
        case WorkerStage::DifferentDevice:
            end_reconnect(QStringLiteral("Otomatik yeniden baglanma durduruldu"), QStringLiteral("warn"));
            return;
        case WorkerStage::LinkLost:
        // A loss or a stop during an attempt schedules nothing here.
        case WorkerStage::Stopped:
            return;
        case WorkerStage::OpenFailed:
        case WorkerStage::IdentifyFailed:
        case WorkerStage::StartupFailed:
            break;
        }
        // Waits of 0.5, 1, 2, 4 s, then 5 s, until the window is used up.
        const double wait = std::min(t.reconnect_first * std::pow(2.0, double(std::max(0, r.status.attempt))),
                                     t.reconnect_max);
        // Gives up when the next attempt would start after the window closes: with a 30 s window,
        // 27.2 s already elapsed and a 5 s wait, 32.2 > 30, so reconnection ends.
        if (r.since_loss.elapsed() / 1000.0 + wait > t.reconnect_window) {
            end_reconnect(
                QStringLiteral("Otomatik yeniden baglanma birakildi: cihaz %1 saniye icinde geri gelmedi")
                    .arg(qRound(t.reconnect_window)),
                QStringLiteral("warn"));
            return;
        }
        r.status.next_in_s = wait;
        // Converted to whole milliseconds by rounding, so a wait of 1.0 s becomes 1000 ms.
        r.timer.start(int(std::lround(wait * 1000.0)));
        announce_reconnect();
        return;
    }
    // Reconnection starts only after a lost link, with the option enabled, when the worker
    // reported a device id and a factory exists to rebuild the carrier from.
    if (how != WorkerStage::LinkLost || !connection_options().auto_reconnect || device_id.isEmpty() ||
        !_factory)
        return;
    // A fresh status resets the attempt count to 0 for this loss.
    r.status = ReconnectStatus{};
    r.status.active = true;
    r.status.device_id = device_id;
    {
        std::lock_guard lock(_core->mutex);
        // The port is read under the state lock because the worker writes it.
        r.status.port = _core->state.connection.port;
    }
    r.status.next_in_s = t.reconnect_first;
    r.since_loss.start();
    emit logEvent(QStringLiteral("Otomatik yeniden baglanma: ") + r.status.port, QStringLiteral("info"));
    r.timer.start(int(std::lround(t.reconnect_first * 1000.0)));
    announce_reconnect();
}

// ---- State ----------------------------------------------------------------------

DeviceState DeviceService::snapshot() const
{
    std::lock_guard lock(_core->mutex);
    // Returns a copy, so the caller can read it without holding the lock.
    return _core->state;
}

void DeviceService::modify_state(const std::function<void(DeviceState &)> &fn)
{
    std::lock_guard lock(_core->mutex);
    // fn runs while the state lock is held; unlike update_unsent, health is not recomputed
    // afterwards.
    fn(_core->state);
}

DeviceHealth DeviceService::health() const
{
    DeviceState copy;
    {
        std::lock_guard lock(_core->mutex);
        copy = _core->state;
    }
    // Evaluates a fresh copy instead of returning the cached _core->health, and releases the lock
    // before evaluating.
    return evaluate(copy);
}

bool DeviceService::is_live(Section section) const
{
    std::lock_guard lock(_core->mutex);
    return _core->state.is_live(section);
}

bool DeviceService::download_busy() const
{
    // Busy while a download is running or while one waits in the queue; the running flag is set
    // under this same lock when a job is taken, so there is no moment when a download counts as
    // neither.
    std::lock_guard lock(_core->queue_mutex);
    if (_core->download_running)
        return true;
    return std::any_of(_core->jobs.cbegin(), _core->jobs.cend(),
                       [](const Job &job) { return job.completion == Completion::Download; });
}

bool DeviceService::is_fresh(Section section) const
{
    std::lock_guard lock(_core->mutex);
    return _core->state.is_fresh(section);
}

void DeviceService::update_unsent(const std::function<void(QMap<QString, FieldMap> &)> &fn)
{
    std::lock_guard lock(_core->mutex);
    fn(_core->state.unsent_edits);
    // config_dirty is derived from the map rather than set directly: it is true exactly when some
    // source has an entry.
    _core->state.config_dirty = !_core->state.unsent_edits.isEmpty();
    _core->health = evaluate(_core->state);
}

void DeviceService::mark_unsent(const QString &source, const FieldMap &edits)
{
    // An empty edit set removes the source's entry, so a source never stays listed with nothing
    // pending.
    if (edits.isEmpty()) {
        clear_unsent(source);
        return;
    }
    update_unsent([&](QMap<QString, FieldMap> &m) { m.insert(source, edits); });
}

void DeviceService::clear_unsent(const QString &source)
{
    update_unsent([&](QMap<QString, FieldMap> &m) { m.remove(source); });
}

// fn works on a copy of the source's edits and sees the whole state, all under the state lock; an
// empty result removes the entry, and config_dirty and health are then recomputed.
void DeviceService::edit_unsent(const QString &source,
                                const std::function<void(FieldMap &, const DeviceState &)> &fn)
{
    std::lock_guard lock(_core->mutex);
    DeviceState &state = _core->state;
    FieldMap edits = state.unsent_edits.value(source);
    fn(edits, state);
    if (edits.isEmpty())
        state.unsent_edits.remove(source);
    else
        state.unsent_edits.insert(source, edits);
    state.config_dirty = !state.unsent_edits.isEmpty();
    _core->health = evaluate(state);
}

bool DeviceService::has_unsent(const QString &source) const
{
    std::lock_guard lock(_core->mutex);
    return _core->state.unsent_edits.contains(source);
}

// The dirty flag is kept as an entry with an empty FieldMap under the empty-string key. Clearing
// removes only that entry, so if another source still has edits, config_dirty stays true.
void DeviceService::set_config_dirty(bool dirty)
{
    update_unsent([dirty](QMap<QString, FieldMap> &m) {
        if (dirty)
            m.insert(QString(), FieldMap());
        else
            m.remove(QString());
    });
}

void DeviceService::set_timing(const Timing &timing)
{
    std::lock_guard lock(_core->mutex);
    // Workers call timing() each time they need a value, so a change here takes effect from the
    // next wait, timeout or poll interval.
    _core->timing = timing;
}

DeviceService::Timing DeviceService::timing() const
{
    std::lock_guard lock(_core->mutex);
    return _core->timing;
}

int DeviceService::pending_jobs() const
{
    std::lock_guard lock(_core->queue_mutex);
    // Counts only queued jobs; the job the worker is running has already left the queue.
    return int(_core->jobs.size());
}

// ---- Requests ---------------------------------------------------------------------

RequestId DeviceService::enqueue(const QString &tag, int completion, bool bound, bool acting,
                                 std::function<void(ServiceWorker &)> run,
                                 std::function<void(DeviceService &, const RequestResult &)> fail_signal)
{
    Job job;
    // Ids are handed out on the service's thread; jobs and refusals draw from the same counter.
    job.id = ++_core->last_request_id;
    job.tag = tag;
    job.completion = Completion(completion);
    job.acting = acting;
    // A snapshot of the identified connection, or 0 when none is identified. Unbound jobs enqueued
    // with 0 are never dropped by epoch and run on whichever connection next reaches its polling
    // loop.
    job.epoch = _core->connected_epoch.load();
    job.run = std::move(run);
    job.fail_signal = std::move(fail_signal);
    if (bound && job.epoch == 0) {
        // Changes to a device, and downloads, belong to the device connected
        // when they were asked for; with none, there is nothing to run on.
        --_core->last_request_id;
        return refuse_now(tag, RequestOutcome::Dropped, not_connected_text(), std::move(job.fail_signal));
    }
    const RequestId id = job.id;
    {
        std::lock_guard lock(_core->queue_mutex);
        _core->jobs.push_back(std::move(job));
    }
    // Wakes a worker that is sleeping in its idle wait, so that it takes the job at once.
    _core->queue_cv.notify_all();
    return id;
}

RequestId DeviceService::refuse_now(const QString &tag, RequestOutcome outcome, const QString &text,
                                    std::function<void(DeviceService &, const RequestResult &)> fail_signal)
{
    RequestResult r;
    r.id = ++_core->last_request_id;
    r.tag = tag;
    r.outcome = outcome;
    r.text = text;
    // The result is posted rather than emitted directly, so the caller always gets the id back
    // before any signal about it arrives, even for an immediate refusal.
    _core->post([r, fail = std::move(fail_signal)](DeviceService &s) {
        emit s.logEvent(r.tag + QStringLiteral(": ") + r.text, QStringLiteral("warn"));
        if (fail)
            fail(s, r);
        emit s.requestFinished(r);
    });
    return r.id;
}

namespace {

QString busy_pyro_text()
{
    return QStringLiteral("Ucus indiriliyor: pyro komutu gonderilmedi");
}

// Each of these failure helpers turns a result into the operation's own finished signal with
// success false, carrying the request id.
void fail_read(DeviceService &s, const RequestResult &r)
{
    emit s.readFinished(false, r.text, r.id);
}
void fail_write(DeviceService &s, const RequestResult &r)
{
    emit s.writeFinished(false, r.text, r.id);
}
void fail_rtc(DeviceService &s, const RequestResult &r)
{
    emit s.rtcFinished(false, r.text, r.id);
}

} // namespace

RequestId DeviceService::request_read_config()
{
    return enqueue(
        QStringLiteral("read_config"), int(Completion::Read), false, false,
        [](ServiceWorker &w) { w.op_read_config(); }, fail_read);
}

RequestId DeviceService::request_write_config(const FieldMap &cfg)
{
    // Bound and acting: it needs a connected device, and it must not reach a device other than the
    // one connected when it was asked for.
    return enqueue(
        QStringLiteral("write_config"), int(Completion::Write), true, true,
        [cfg](ServiceWorker &w) { w.op_write_config(cfg); }, fail_write);
}

RequestId DeviceService::request_read_lora()
{
    // No completion kind, and no failure signal beyond requestFinished.
    return enqueue(QStringLiteral("read_lora"), int(Completion::None), false, false,
                   [](ServiceWorker &w) { w.op_read_lora(); });
}

RequestId DeviceService::request_write_lora(const FieldMap &lora)
{
    return enqueue(
        QStringLiteral("write_lora"), int(Completion::Write), true, true,
        [lora](ServiceWorker &w) { w.op_write_lora(lora); }, fail_write);
}

RequestId DeviceService::request_set_rtc(double unix_time)
{
    // Fractional seconds are truncated, so 12.9 becomes 12.
    const qint64 t = qint64(unix_time);
    return enqueue(
        QStringLiteral("set_rtc"), int(Completion::Rtc), true, true,
        [t](ServiceWorker &w) { w.op_set_rtc(t, false); }, fail_rtc);
}

RequestId DeviceService::request_get_rtc()
{
    return enqueue(
        QStringLiteral("get_rtc"), int(Completion::Rtc), false, false,
        [](ServiceWorker &w) { w.op_get_rtc(true); }, fail_rtc);
}

RequestId DeviceService::request_flights()
{
    return enqueue(QStringLiteral("flights"), int(Completion::Flights), false, false,
                   [](ServiceWorker &w) { w.op_flights(); });
}

RequestId DeviceService::request_download_flight(int flight_id)
{
    // Bound but not acting: it is refused when nothing is connected and dropped when its
    // connection ends, but run_job's epoch check does not apply to it.
    return enqueue(
        QStringLiteral("download"), int(Completion::Download), true, false,
        [flight_id](ServiceWorker &w) { w.op_download(flight_id); },
        [flight_id](DeviceService &s, const RequestResult &r) {
            emit s.downloadFailed(flight_id, r.text, r.id);
        });
}

RequestId DeviceService::request_pyro_arm(int channel)
{
    // Behind a download it would run minutes later, on a board nobody watches.
    if (download_busy())
        return refuse_now(QStringLiteral("pyro_arm"), RequestOutcome::Busy, busy_pyro_text());
    return enqueue(QStringLiteral("pyro_arm"), int(Completion::Pyro), true, true,
                   [channel](ServiceWorker &w) { w.op_pyro_arm(channel); });
}

RequestId DeviceService::request_pyro_fire(int channel, int token)
{
    // Refused on the same grounds as arming.
    if (download_busy())
        return refuse_now(QStringLiteral("pyro_fire"), RequestOutcome::Busy, busy_pyro_text());
    return enqueue(QStringLiteral("pyro_fire"), int(Completion::Pyro), true, true,
                   [channel, token](ServiceWorker &w) { w.op_pyro_fire(channel, token); });
}

RequestId DeviceService::request_pyro_disarm()
{
    // Not an acting job: making a board safe is welcome on any connection.
    return enqueue(QStringLiteral("pyro_disarm"), int(Completion::Pyro), false, false,
                   [](ServiceWorker &w) { w.op_pyro_disarm(); });
}

RequestId DeviceService::request_reset()
{
    // Bound and acting, like the other jobs that change the device.
    return enqueue(QStringLiteral("reset"), int(Completion::None), true, true,
                   [](ServiceWorker &w) { w.op_reset(); });
}

RequestId DeviceService::request_identify()
{
    // Unbound: it can be queued without a connection, and the identity check does not count as a
    // refusal.
    return enqueue(QStringLiteral("identify"), int(Completion::None), false, false,
                   [](ServiceWorker &w) { w.op_identify(false); });
}

// ---------------------------------------------------------------------------
// ServiceWorker: plumbing and lifecycle

ServiceWorker::ServiceWorker(std::shared_ptr<ServiceCore> core, std::shared_ptr<Connection> conn,
                             DeviceService::TransportFactory factory)
    : _core(std::move(core)), _conn(std::move(conn)), _factory(std::move(factory))
{
}

DeviceService::Timing ServiceWorker::timing() const
{
    std::lock_guard lock(_core->mutex);
    return _core->timing;
}

bool ServiceWorker::running() const
{
    // Cleared both by stop_worker from outside and by the worker itself on a loss or a failed
    // start.
    return _conn->running.load();
}

void ServiceWorker::post(std::function<void(DeviceService &)> emission, bool keep)
{
    // Emissions that do not complete a job are discarded once the connection is cancelled; event()
    // checks the flag again for any that were queued before it was set.
    if (!keep && _conn->cancelled.load())
        return;
    std::lock_guard lock(_core->emit_mutex);
    DeviceService *service = _core->service;
    if (!service)
        return;
    _core->emissions.push_back({_conn, std::move(emission), keep});
    if (!_core->wake_posted) {
        _core->wake_posted = true;
        post_wake(service);
    }
}

void ServiceWorker::stage(WorkerStage how)
{
    // Epoch and device id are captured when the stage is posted, so worker_stage can ignore stale
    // stages and knows which device to reconnect to.
    post([epoch = _conn->epoch, how, id = _device_id](DeviceService &s) {
        s.worker_stage(epoch, int(how), id);
    });
}

void ServiceWorker::log(const QString &text, const QString &level)
{
    post([text, level](DeviceService &s) { emit s.logEvent(text, level); });
}

void ServiceWorker::emit_state_updated()
{
    post([](DeviceService &s) { emit s.stateUpdated(); });
}

void ServiceWorker::reevaluate()
{
    std::lock_guard lock(_core->mutex);
    // Recomputed under the state lock so that readers of the cached health never see it
    // half-written.
    _core->health = evaluate(_core->state);
}

void ServiceWorker::mark_fresh(DeviceState &s, Section section) const
{
    const auto i = static_cast<size_t>(section);
    // Records which connection read the section and when, and clears its refusal count.
    s.section_session[i] = _conn->epoch;
    s.section_read_at[i] = steady_seconds();
    s.section_refusals[i] = 0;
}

void ServiceWorker::post_signal(Completion kind, std::function<void(DeviceService &)> emission)
{
    // The signals that end a job arrive even when the connection has been
    // ended from outside meanwhile: the caller waits for them.
    post(std::move(emission), _job != nullptr);
    // A signal of the job's own completion kind counts as its answer, so finish_job will not send
    // the failure signal as well. For example, a read_config job whose operation posts
    // readFinished will not also get fail_read.
    if (_job && _job->completion == kind)
        _job_signalled = true;
}

void ServiceWorker::finish_job(RequestResult result)
{
    // Each job is finished at most once; later calls do nothing.
    if (!_job || _job_done)
        return;
    _job_done = true;
    result.id = _job->id;
    result.tag = _job->tag;
    std::function<void(DeviceService &, const RequestResult &)> fail;
    // The failure signal is added only when the job failed and its completion signal has not
    // already been sent.
    if (!result.ok() && !_job_signalled)
        fail = _job->fail_signal;
    post(
        [result, fail](DeviceService &s) {
            if (fail)
                fail(s, result);
            emit s.requestFinished(result);
        },
        true);
}

void ServiceWorker::finish_job_failed(std::exception_ptr error)
{
    RequestResult r = result_of(error);
    // A carrier error after an outside cancel is reported as an interrupted operation rather than
    // as a lost link.
    if (r.outcome == RequestOutcome::LinkLost && _conn->cancelled.load())
        r.text = QStringLiteral("Baglanti kesildi, islem yarida kaldi");
    finish_job(r);
}

Frame ServiceWorker::transact(Cmd cmd, const QByteArray &payload)
{
    // A missing link throws the same error type as a closed gate, so route_failure treats both as
    // loss of the link.
    if (!_link)
        throw TransportIoError(QStringLiteral("baglanti kapatildi"));
    return _link->transact(cmd, payload, to_ms(timing().request_timeout));
}

QList<Frame> ServiceWorker::transact_stream(Cmd cmd, const QByteArray &payload)
{
    if (!_link)
        throw TransportIoError(QStringLiteral("baglanti kapatildi"));
    return _link->transact_stream(cmd, payload, to_ms(timing().stream_timeout));
}

// Keeps the last LOSS_WINDOW outcomes and recomputes packet_loss, skipping the update after a
// cancel. For example, 3 lost out of 10 gives 30 %. It returns true only when the latest
// LOSS_RUN_LIMIT outcomes were all lost: with a limit of 3, the sequence ...ok, lost, lost, lost
// returns true.
bool ServiceWorker::push_outcome(bool lost)
{
    // Caller holds the state lock.
    auto &w = _core->loss_window;
    w.push_back(lost);
    while (int(w.size()) > DeviceService::LOSS_WINDOW)
        w.pop_front();
    const auto lost_count = std::count(w.begin(), w.end(), true);
    if (!_conn->cancelled.load())
        _core->state.connection.packet_loss = 100.0 * double(lost_count) / double(w.size());
    if (int(w.size()) < DeviceService::LOSS_RUN_LIMIT)
        return false;
    return std::all_of(w.end() - DeviceService::LOSS_RUN_LIMIT, w.end(), [](bool b) { return b; });
}

void ServiceWorker::mark_answered()
{
    std::lock_guard lock(_core->mutex);
    // A cancelled connection writes nothing more into the state, as stop_worker requires.
    if (_conn->cancelled.load())
        return;
    push_outcome(false);
    _core->state.connection.last_packet_ts = now_stamp();
}

void ServiceWorker::record_lost(const QString &reason)
{
    bool dropped = false;
    {
        std::lock_guard lock(_core->mutex);
        if (_conn->cancelled.load())
            return;
        dropped = push_outcome(true);
    }
    // link_lost is called after the lock is released because it takes the state lock itself.
    if (dropped)
        link_lost(reason);
}

void ServiceWorker::drop_link()
{
    if (_link) {
        try {
            // Close errors are ignored; the link is discarded either way.
            _link->close();
        } catch (...) {
        }
    }
    _link.reset();
    // _guard points at the carrier now owned by the link, which was destroyed with it, so it is
    // cleared to avoid a dangling pointer.
    _guard = nullptr;
}

void ServiceWorker::link_lost(const QString &reason)
{
    // The exchange lets only the first caller announce the loss; a second path, or one after an
    // outside stop, only drops the link.
    if (!_conn->running.exchange(false)) {
        // Ended from outside (disconnect): it has announced the end already.
        drop_link();
        return;
    }
    log(QStringLiteral("Baglanti koptu: ") + reason, QStringLiteral("err"));
    quint64 mine = _conn->epoch;
    // Clears the connected epoch only if it is still this connection's, so that new bound jobs are
    // refused rather than queued.
    _core->connected_epoch.compare_exchange_strong(mine, 0);
    with_state([](DeviceState &s) { s.connection.connected = false; });
    reevaluate(); // a verdict about a device that is gone would mislead
    drop_link();
    post([](DeviceService &s) {
        emit s.connectionChanged(false);
        emit s.stateUpdated();
    });
    // Sent last, so the service handles connectionChanged before worker_stage possibly starts
    // reconnecting.
    stage(WorkerStage::LinkLost);
}

void ServiceWorker::route_failure(const QString &tag, std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ProtocolError &e) {
        // The device answered, so the link stays up and no loss is counted.
        log(tag + QStringLiteral(": ") + e.text(), QStringLiteral("warn"));
    } catch (const LinkError &e) {
        // Counts one loss; only a run of losses ends the link.
        record_lost(QString::fromUtf8(e.what()));
    } catch (const TransportIoError &e) {
        {
            std::lock_guard lock(_core->mutex);
            if (!_conn->cancelled.load())
                push_outcome(true);
        }
        // A carrier error ends the link at once, after being counted in the loss window.
        link_lost(QString::fromUtf8(e.what()));
    } catch (const std::exception &e) {
        log(tag + QStringLiteral(": ") + QString::fromUtf8(e.what()), QStringLiteral("err"));
    } catch (...) {
        log(tag + QStringLiteral(": bilinmeyen hata"), QStringLiteral("err"));
    }
}

bool ServiceWorker::step(const QString &tag, const std::function<void()> &fn, std::exception_ptr &failure)
{
    failure = nullptr;
    // When the worker is stopped or has no link, fn is not run and failure stays null; run_job
    // uses this to tell "not run" apart from "failed".
    if (!running() || !_link)
        return false;
    try {
        fn();
        return true;
    } catch (...) {
        failure = std::current_exception();
        // The failure is handled here (logged, counted or ending the link) and still handed back
        // to the caller.
        route_failure(tag, failure);
        return false;
    }
}

bool ServiceWorker::step(const QString &tag, const std::function<void()> &fn)
{
    std::exception_ptr failure;
    return step(tag, fn, failure);
}

// Used for failures before identification; the connected epoch was never set, so there is none to
// clear, and clearing running ends the thread.
void ServiceWorker::end_unidentified(WorkerStage how)
{
    drop_link();
    with_state([](DeviceState &s) { s.connection.connected = false; });
    _conn->running.store(false);
    post([](DeviceService &s) {
        emit s.connectionChanged(false);
        emit s.stateUpdated();
    });
    stage(how);
}

bool ServiceWorker::settle()
{
    const auto t = timing();
    // Waits, then reads and discards up to 4096 bytes per step, ignoring errors; with settle_steps
    // 3 that makes three reads, each followed by settle_step.
    sleep_seconds(t.settle_initial);
    for (int i = 0; i < t.settle_steps; ++i) {
        if (!running() || !_link)
            return false;
        try {
            (void)_guard->read(4096);
        } catch (...) {
        }
        sleep_seconds(t.settle_step);
    }
    // False only when the connection was stopped meanwhile.
    return running() && _link;
}

void ServiceWorker::run()
{
    run_connection();
    // Jobs asked for on this connection will not run on another one.
    _core->drop_jobs_of(_conn->epoch);
}

void ServiceWorker::run_connection()
{
    // Build the carrier and the link on this thread, which owns them.
    try {
        // If the gate was already closed by a stop, attach closes the carrier at once, and open
        // fails with TransportIoError.
        auto guard = std::make_unique<GuardedTransport>(_factory(), _conn->gate);
        // The raw pointer is taken before ownership moves into the link; settle reads through it
        // directly.
        _guard = guard.get();
        _label = _guard->label();
        _link = std::make_unique<DeviceLink>(std::move(guard));
    } catch (const std::exception &e) {
        log(QStringLiteral("Baglanti acilamadi: ") + QString::fromUtf8(e.what()), QStringLiteral("err"));
        end_unidentified(WorkerStage::OpenFailed);
        return;
    }

    // 1. Open.
    log(QStringLiteral("Baglaniliyor: ") + _label, QStringLiteral("info"));
    try {
        _link->open();
    } catch (const std::exception &e) {
        log(QStringLiteral("Baglanti acilamadi: ") + QString::fromUtf8(e.what()), QStringLiteral("err"));
        end_unidentified(WorkerStage::OpenFailed);
        return;
    }

    // 2. Settle.
    if (!settle()) {
        // Reached only after an outside stop, which has already announced the end, so no stage is
        // reported.
        drop_link();
        return;
    }

    // 3. Identify, with retries; a refusal is final.
    std::exception_ptr failure;
    bool identified = false;
    const auto t = timing();
    // Up to IDENTIFY_ATTEMPTS tries; a ProtocolError ends the loop because the device has answered
    // with a refusal, and any other error waits identify_retry_wait before trying again.
    for (int attempt = 0; attempt < DeviceService::IDENTIFY_ATTEMPTS; ++attempt) {
        if (!running() || !_link) {
            drop_link();
            return;
        }
        try {
            op_identify(true);
            identified = true;
            break;
        } catch (const ProtocolError &) {
            failure = std::current_exception();
            break;
        } catch (...) {
            failure = std::current_exception();
            sleep_seconds(t.identify_retry_wait);
        }
    }
    if (!identified) {
        WorkerStage how = WorkerStage::IdentifyFailed;
        try {
            std::rethrow_exception(failure);
        } catch (const ProtocolError &e) {
            const QString text = e.text();
            RefusalReason reason = RefusalReason::DeviceRefused;
            if (const auto *refusal = dynamic_cast<const IdentityRefusal *>(&e))
                reason = refusal->reason();
            // Only an identity refusal that names a different device maps to DifferentDevice;
            // every other protocol refusal maps to Refused, and other errors leave IdentifyFailed.
            how = reason == RefusalReason::DifferentDevice ? WorkerStage::DifferentDevice
                                                           : WorkerStage::Refused;
            log(text, QStringLiteral("err"));
            post([text, reason](DeviceService &s) { emit s.connectionRejected(text, reason); });
        } catch (const std::exception &e) {
            log(QStringLiteral("Kimlik okunamadi: ") + QString::fromUtf8(e.what()), QStringLiteral("err"));
        }
        end_unidentified(how);
        return;
    }

    // 6. Connected.
    const QString label = _label;
    {
        // Losses and refusals of an earlier connection say nothing about this one.
        std::lock_guard lock(_core->mutex);
        if (!_conn->cancelled.load())
            _core->loss_window.clear();
    }
    with_state([&](DeviceState &s) {
        s.connection.connected = true;
        // The transport is the first space-separated word of the label: "A B" gives "A".
        s.connection.transport = label.section(QLatin1Char(' '), 0, 0);
        s.connection.port = label;
        s.connection.packet_loss = 0.0;
        s.downloading = false;
        s.section_refusals.fill(0);
        // The flight state of an earlier connection says nothing about this
        // one (the device may have restarted and left configuration mode):
        // only this connection's status read may spare ENTER_CONFIG.
        s.flight_state = DeviceState::FLIGHT_STATE_UNKNOWN;
    });
    // Stored before connectionChanged is posted, so bound jobs that a slot enqueues in response
    // get this epoch instead of being refused.
    _core->connected_epoch.store(_conn->epoch);
    post([](DeviceService &s) { emit s.connectionChanged(true); });
    log(QStringLiteral("Baglandi: ") + label, QStringLiteral("ok"));
    stage(WorkerStage::Identified);

    // 7. Start-up reads.
    try {
        // Each step handles its own failure, so a failing read does not stop the later ones;
        // status comes first because enter_config depends on the flight state it reads.
        step(QStringLiteral("status"), [this] { op_status(); });
        step(QStringLiteral("enter_config"), [this] { op_enter_config(); });
        int proto = 0;
        with_state([&](DeviceState &s) { proto = s.info.proto_version; });
        // The clock requests are sent only to devices reporting protocol version 2 or later;
        // sync_clock comes from the options captured when the connection started.
        if (proto >= 2) {
            if (_conn->options.sync_clock) {
                const qint64 now = qint64(now_stamp());
                step(QStringLiteral("set_rtc"), [this, now] { op_set_rtc(now, true); });
            }
            step(QStringLiteral("get_rtc"), [this] { op_get_rtc(true); });
        }
        step(QStringLiteral("read_config"), [this] { op_read_config(); });
        step(QStringLiteral("read_lora"), [this] { op_read_lora(); });
        step(QStringLiteral("flights"), [this] { op_flights(); });
    } catch (const std::exception &e) {
        // 8. Guard for the surrounding code; the steps let nothing through.
        log(QStringLiteral("Baslangic okumasi basarisiz: ") + QString::fromUtf8(e.what()),
            QStringLiteral("err"));
        with_state([](DeviceState &s) { s.connection.connected = false; });
        post([](DeviceService &s) { emit s.connectionChanged(false); });
        _conn->running.store(false);
        drop_link();
        stage(WorkerStage::StartupFailed);
        return;
    }
    // Not announced if the connection ended during the start-up reads.
    if (running())
        post([](DeviceService &s) { emit s.startupFinished(); });

    // 9. Polling loop.
    auto next_poll = detail::Clock::time_point{};
    while (running()) {
        std::optional<Job> job;
        {
            std::lock_guard lock(_core->queue_mutex);
            if (!_core->jobs.empty()) {
                job = std::move(_core->jobs.front());
                _core->jobs.pop_front();
                // Set under the queue lock in the same step as the pop, so download_busy never
                // sees a gap between a queued download and a running one.
                _core->download_running = job->completion == Completion::Download;
            }
        }
        if (job) {
            const bool download = job->completion == Completion::Download;
            if (download) {
                // Nothing is polled until the download ends: the pages show
                // their live values as paused meanwhile.
                with_state([](DeviceState &s) { s.downloading = true; });
                emit_state_updated();
            }
            run_job(*job);
            if (download) {
                with_state([](DeviceState &s) { s.downloading = false; });
                std::lock_guard lock(_core->queue_mutex);
                _core->download_running = false;
            }
            // Goes back to the queue before considering a poll, so queued jobs run back to back
            // and a poll waits until the queue is empty.
            continue;
        }
        const auto now = detail::Clock::now();
        // next_poll starts at the clock's epoch, so the first poll runs at once. Because the
        // interval counts from the start of each poll, a poll that takes longer than the interval
        // makes the next one due immediately.
        if (now >= next_poll) {
            const auto tt = timing();
            next_poll = now + std::chrono::duration_cast<detail::Clock::duration>(
                                  std::chrono::duration<double>(tt.poll_interval));
            poll_cycle();
        } else {
            // Sleep until the next poll is due, a job is queued or the
            // connection ends, whichever comes first.
            const auto cap = now + std::chrono::duration_cast<detail::Clock::duration>(
                                       std::chrono::duration<double>(timing().idle_sleep));
            // The sleep is capped at idle_sleep. The predicate is checked under queue_mutex, which
            // pairs with the lock taken in stop_worker and the notify in enqueue.
            std::unique_lock lock(_core->queue_mutex);
            _core->queue_cv.wait_until(lock, std::min(next_poll, cap),
                                       [this] { return !_core->jobs.empty() || !running(); });
        }
    }
    // Reached once running is cleared; releases the carrier on this thread, which owns it.
    drop_link();
}

void ServiceWorker::run_job(Job &job)
{
    // _job points at the caller's local job only while it runs; post_signal and finish_job read
    // it, and it is cleared again at the end.
    _job = &job;
    _job_done = false;
    _job_signalled = false;
    if (job.acting && job.epoch != _conn->epoch) {
        // Defensive: such a job is dropped when its connection ends.
        log(job.tag + QStringLiteral(": onceki baglantida istenen islem bu cihaza uygulanmadi"),
            QStringLiteral("warn"));
        RequestResult r;
        r.outcome = RequestOutcome::Dropped;
        r.text = QStringLiteral("Onceki baglantida istenen islem bu cihaza uygulanmadi");
        finish_job(r);
    } else {
        std::exception_ptr failure;
        const bool ran = step(
            job.tag, [&] { job.run(*this); }, failure);
        if (failure) {
            finish_job_failed(failure);
        } else if (!ran) {
            RequestResult r;
            r.outcome = RequestOutcome::Dropped;
            r.text = dropped_text();
            finish_job(r);
        } else {
            // A default result is sent when the job ran without throwing.
            finish_job(RequestResult{});
        }
    }
    _job = nullptr;
}

void ServiceWorker::poll_cycle()
{
    // Each section is polled on its own, so a failure in one does not skip the others; once the
    // worker is stopped, step makes the remaining polls no-ops.
    auto poll = [this](const QString &tag, Section section, void (ServiceWorker::*op)()) {
        std::exception_ptr failure;
        // Returns when the poll succeeded or never ran; only a real failure goes on to be
        // classified.
        if (step(
                tag, [this, op] { (this->*op)(); }, failure) ||
            !failure)
            return;
        try {
            std::rethrow_exception(failure);
        } catch (const ProtocolError &) {
            // The device answers but will not give this section: count it,
            // so that the pages can say why its values are not live.
            with_state([section](DeviceState &s) { ++s.section_refusals[static_cast<size_t>(section)]; });
        } catch (...) {
        }
    };
    poll(QStringLiteral("status"), Section::Status, &ServiceWorker::op_status);
    poll(QStringLiteral("sensors"), Section::Sensors, &ServiceWorker::op_sensors);
    poll(QStringLiteral("gnss"), Section::Gnss, &ServiceWorker::op_gnss);
    poll(QStringLiteral("power"), Section::Power, &ServiceWorker::op_power);
    // Health and the state signal are refreshed once per cycle, after all four sections have been
    // polled.
    reevaluate();
    emit_state_updated();
}

} // namespace tolvane
