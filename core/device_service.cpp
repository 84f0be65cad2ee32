#include "core/device_service_p.h"
#include "core/settings_keys.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QSettings>
#include <QThread>

#include <thread>

namespace tolvane {

using namespace detail;

// ---------------------------------------------------------------------------
// Helpers

namespace detail {

QEvent::Type wake_event_type()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

double seconds_since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

std::chrono::milliseconds to_ms(double seconds)
{
    return std::chrono::milliseconds(qint64(seconds * 1000.0 + 0.5));
}

void sleep_seconds(double seconds)
{
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

bool Connection::wait_done(double seconds)
{
    std::unique_lock lock(done_mutex);
    if (!started)
        return true;
    return done_cv.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return done; });
}

void Connection::mark_done()
{
    {
        std::lock_guard lock(done_mutex);
        done = true;
    }
    done_cv.notify_all();
}

void CloseGate::close()
{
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
    _gate->attach(_inner.get());
}

GuardedTransport::~GuardedTransport()
{
    _gate->detach();
}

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
    if (watch && !data.isEmpty())
        watch(data);
    return data;
}

bool GuardedTransport::is_open() const
{
    return !_gate->closed.load() && _inner->is_open();
}

QString GuardedTransport::label() const
{
    return _inner->label();
}

void GuardedTransport::wait_readable(int msecs)
{
    if (_gate->closed.load())
        return;
    _inner->wait_readable(msecs);
}

} // namespace detail

// ---------------------------------------------------------------------------
// DeviceService

DeviceService::DeviceService(QObject *parent) : QObject(parent), _core(std::make_shared<ServiceCore>())
{
    qRegisterMetaType<tolvane::FieldMapList>("tolvane::FieldMapList");
    _core->service = this;
    std::lock_guard lock(_core->mutex);
    _core->health = evaluate(_core->state);
}

DeviceService::~DeviceService()
{
    {
        std::lock_guard lock(_core->emit_mutex);
        _core->service = nullptr;
        _core->emissions.clear();
    }
    stop_worker(false);
}

bool DeviceService::event(QEvent *e)
{
    if (e->type() != wake_event_type())
        return QObject::event(e);
    // Emit what the workers produced, in order, until nothing is waiting, so
    // that a call queued by a slot runs after every signal posted before it.
    // While emissions wait, a further wake-up stays posted: a slot that runs
    // its own event loop (a modal dialog) still receives the signals that
    // follow, taken one by one from the same queue.
    const QPointer<DeviceService> self(this);
    const std::shared_ptr<ServiceCore> core = _core;
    {
        std::lock_guard lock(core->emit_mutex);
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
                QCoreApplication::postEvent(this, new QEvent(wake_event_type()));
            }
        }
        // An emission of a connection that has been ended from outside is
        // dropped: disconnect has announced its end already.
        if (!em.conn->cancelled.load())
            em.fn(*this);
        if (!self)
            return true; // a slot deleted the service
    }
}

void DeviceService::connect_serial(const QString &port, const QString &kind)
{
    connect_transport([port, kind]() -> std::unique_ptr<Transport> {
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
    disconnect();

    auto conn = std::make_shared<Connection>();
    conn->epoch = ++_core->last_epoch;
    conn->running.store(true);
    {
        std::lock_guard lock(conn->done_mutex);
        conn->started = true;
    }
    _conn = conn;
    // A Qt thread, so that the carrier's Qt objects work on it. The thread
    // object deletes itself once the worker has ended; nothing waits for it
    // to be destroyed, and a worker that outlives its service only holds
    // the shared core and its own connection.
    QThread *thread = QThread::create([core = _core, conn, factory = std::move(factory)]() mutable {
        {
            ServiceWorker worker(core, conn, std::move(factory));
            worker.run();
        }
        conn->running.store(false);
        conn->mark_done();
    });
    thread->setObjectName(QStringLiteral("tolvane-device-worker"));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void DeviceService::stop_worker(bool announce)
{
    std::shared_ptr<Connection> conn = std::move(_conn);
    _conn.reset();
    if (conn) {
        conn->cancelled.store(true);
        conn->running.store(false);
        conn->gate->close();
        {
            // Taken so that a worker between its look at the flag and its
            // wait cannot miss the wake-up.
            std::lock_guard lock(_core->queue_mutex);
        }
        _core->queue_cv.notify_all();
        _core->connected_epoch.store(0);
        double wait;
        {
            std::lock_guard lock(_core->mutex);
            wait = _core->timing.disconnect_wait;
        }
        if (!conn->wait_done(wait) && announce)
            emit logEvent(QStringLiteral("Uyarı: önceki bağlantı iş parçacığı kapanmadı"),
                          QStringLiteral("warn"));
        // The worker, if still running, holds its own references and ends
        // on its own: it finds its flag clear and its carrier closed.
    }
}

void DeviceService::disconnect()
{
    stop_worker(true);
    {
        std::lock_guard lock(_core->mutex);
        _core->state.connection.connected = false;
        _core->state.flight_state = DeviceState::FLIGHT_STATE_UNKNOWN;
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
    return _conn && _conn->running.load();
}

DeviceState DeviceService::snapshot() const
{
    std::lock_guard lock(_core->mutex);
    return _core->state;
}

void DeviceService::modify_state(const std::function<void(DeviceState &)> &fn)
{
    std::lock_guard lock(_core->mutex);
    fn(_core->state);
}

DeviceHealth DeviceService::health() const
{
    std::lock_guard lock(_core->mutex);
    return _core->health;
}

void DeviceService::set_config_dirty(bool dirty)
{
    std::lock_guard lock(_core->mutex);
    _core->state.config_dirty = dirty;
    _core->health = evaluate(_core->state);
}

void DeviceService::set_timing(const Timing &timing)
{
    std::lock_guard lock(_core->mutex);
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
    return int(_core->jobs.size());
}

void DeviceService::enqueue(const QString &tag, bool acting, std::function<void(ServiceWorker &)> run)
{
    Job job;
    job.tag = tag;
    job.acting = acting;
    job.epoch = _core->connected_epoch.load();
    job.run = std::move(run);
    {
        std::lock_guard lock(_core->queue_mutex);
        _core->jobs.push_back(std::move(job));
    }
    _core->queue_cv.notify_all();
}

void DeviceService::request_read_config()
{
    enqueue(QStringLiteral("read_config"), false, [](ServiceWorker &w) { w.op_read_config(); });
}

void DeviceService::request_write_config(const FieldMap &cfg)
{
    enqueue(QStringLiteral("write_config"), true, [cfg](ServiceWorker &w) { w.op_write_config(cfg); });
}

void DeviceService::request_read_lora()
{
    enqueue(QStringLiteral("read_lora"), false, [](ServiceWorker &w) { w.op_read_lora(); });
}

void DeviceService::request_write_lora(const FieldMap &lora)
{
    enqueue(QStringLiteral("write_lora"), true, [lora](ServiceWorker &w) { w.op_write_lora(lora); });
}

void DeviceService::request_set_rtc(double unix_time)
{
    const qint64 t = qint64(unix_time);
    enqueue(QStringLiteral("set_rtc"), true, [t](ServiceWorker &w) { w.op_set_rtc(t, false); });
}

void DeviceService::request_get_rtc()
{
    enqueue(QStringLiteral("get_rtc"), false, [](ServiceWorker &w) { w.op_get_rtc(true); });
}

void DeviceService::request_flights()
{
    enqueue(QStringLiteral("flights"), false, [](ServiceWorker &w) { w.op_flights(); });
}

void DeviceService::request_download_flight(int flight_id)
{
    enqueue(QStringLiteral("download"), false, [flight_id](ServiceWorker &w) { w.op_download(flight_id); });
}

void DeviceService::request_pyro_arm(int channel)
{
    enqueue(QStringLiteral("pyro_arm"), true, [channel](ServiceWorker &w) { w.op_pyro_arm(channel); });
}

void DeviceService::request_pyro_fire(int channel, int token)
{
    enqueue(QStringLiteral("pyro_fire"), true,
            [channel, token](ServiceWorker &w) { w.op_pyro_fire(channel, token); });
}

void DeviceService::request_pyro_disarm()
{
    enqueue(QStringLiteral("pyro_disarm"), false, [](ServiceWorker &w) { w.op_pyro_disarm(); });
}

void DeviceService::request_reset()
{
    enqueue(QStringLiteral("reset"), true, [](ServiceWorker &w) { w.op_reset(); });
}

void DeviceService::request_identify()
{
    enqueue(QStringLiteral("identify"), false, [](ServiceWorker &w) { w.op_identify(); });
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
    return _conn->running.load();
}

void ServiceWorker::post(std::function<void(DeviceService &)> emission)
{
    if (_conn->cancelled.load())
        return;
    std::lock_guard lock(_core->emit_mutex);
    DeviceService *service = _core->service;
    if (!service)
        return;
    _core->emissions.push_back({_conn, std::move(emission)});
    if (!_core->wake_posted) {
        _core->wake_posted = true;
        QCoreApplication::postEvent(service, new QEvent(wake_event_type()));
    }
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
    _core->health = evaluate(_core->state);
}

Frame ServiceWorker::transact(Cmd cmd, const QByteArray &payload)
{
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

bool ServiceWorker::push_outcome(bool lost)
{
    // Caller holds the state lock.
    auto &w = _core->loss_window;
    w.push_back(lost);
    while (int(w.size()) > DeviceService::LOSS_WINDOW)
        w.pop_front();
    const auto lost_count = std::count(w.begin(), w.end(), true);
    _core->state.connection.packet_loss = 100.0 * double(lost_count) / double(w.size());
    if (int(w.size()) < DeviceService::LOSS_RUN_LIMIT)
        return false;
    return std::all_of(w.end() - DeviceService::LOSS_RUN_LIMIT, w.end(), [](bool b) { return b; });
}

void ServiceWorker::mark_answered()
{
    std::lock_guard lock(_core->mutex);
    push_outcome(false);
    _core->state.connection.last_packet_ts = now_stamp();
}

void ServiceWorker::record_lost(const QString &reason)
{
    bool dropped = false;
    {
        std::lock_guard lock(_core->mutex);
        dropped = push_outcome(true);
    }
    if (dropped)
        link_lost(reason);
}

void ServiceWorker::drop_link()
{
    if (_link) {
        try {
            _link->close();
        } catch (...) {
        }
    }
    _link.reset();
    _guard = nullptr;
}

void ServiceWorker::link_lost(const QString &reason)
{
    if (!_conn->running.exchange(false)) {
        // Ended from outside (disconnect): it has announced the end already.
        drop_link();
        return;
    }
    log(QStringLiteral("Baglanti koptu: ") + reason, QStringLiteral("err"));
    quint64 mine = _conn->epoch;
    _core->connected_epoch.compare_exchange_strong(mine, 0);
    with_state([](DeviceState &s) { s.connection.connected = false; });
    reevaluate(); // a verdict about a device that is gone would mislead
    drop_link();
    post([](DeviceService &s) {
        emit s.connectionChanged(false);
        emit s.stateUpdated();
    });
}

void ServiceWorker::route_failure(const QString &tag, std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ProtocolError &e) {
        log(tag + QStringLiteral(": ") + e.text(), QStringLiteral("warn"));
    } catch (const LinkError &e) {
        record_lost(QString::fromUtf8(e.what()));
    } catch (const TransportIoError &e) {
        {
            std::lock_guard lock(_core->mutex);
            push_outcome(true);
        }
        link_lost(QString::fromUtf8(e.what()));
    } catch (const std::exception &e) {
        log(tag + QStringLiteral(": ") + QString::fromUtf8(e.what()), QStringLiteral("err"));
    } catch (...) {
        log(tag + QStringLiteral(": bilinmeyen hata"), QStringLiteral("err"));
    }
}

bool ServiceWorker::step(const QString &tag, const std::function<void()> &fn)
{
    if (!running() || !_link)
        return false;
    try {
        fn();
        return true;
    } catch (...) {
        route_failure(tag, std::current_exception());
        return false;
    }
}

void ServiceWorker::end_unidentified()
{
    drop_link();
    with_state([](DeviceState &s) { s.connection.connected = false; });
    _conn->running.store(false);
    post([](DeviceService &s) {
        emit s.connectionChanged(false);
        emit s.stateUpdated();
    });
}

bool ServiceWorker::settle()
{
    const auto t = timing();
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
    return running() && _link;
}

void ServiceWorker::run()
{
    // Build the carrier and the link on this thread, which owns them.
    try {
        auto guard = std::make_unique<GuardedTransport>(_factory(), _conn->gate);
        _guard = guard.get();
        _label = _guard->label();
        _link = std::make_unique<DeviceLink>(std::move(guard));
    } catch (const std::exception &e) {
        log(QStringLiteral("Baglanti acilamadi: ") + QString::fromUtf8(e.what()), QStringLiteral("err"));
        end_unidentified();
        return;
    }

    // 1. Open.
    log(QStringLiteral("Baglaniliyor: ") + _label, QStringLiteral("info"));
    try {
        _link->open();
    } catch (const std::exception &e) {
        log(QStringLiteral("Baglanti acilamadi: ") + QString::fromUtf8(e.what()), QStringLiteral("err"));
        end_unidentified();
        return;
    }

    // 2. Settle.
    if (!settle()) {
        drop_link();
        return;
    }

    // 3. Identify, with retries; a refusal is final.
    std::exception_ptr failure;
    bool identified = false;
    const auto t = timing();
    for (int attempt = 0; attempt < DeviceService::IDENTIFY_ATTEMPTS; ++attempt) {
        if (!running() || !_link) {
            drop_link();
            return;
        }
        try {
            op_identify();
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
        try {
            std::rethrow_exception(failure);
        } catch (const ProtocolError &e) {
            const QString text = e.text();
            log(text, QStringLiteral("err"));
            post([text](DeviceService &s) { emit s.connectionRejected(text); });
        } catch (const std::exception &e) {
            log(QStringLiteral("Kimlik okunamadi: ") + QString::fromUtf8(e.what()), QStringLiteral("err"));
        }
        end_unidentified();
        return;
    }

    // 6. Connected.
    const QString label = _label;
    with_state([&](DeviceState &s) {
        s.connection.connected = true;
        s.connection.transport = label.section(QLatin1Char(' '), 0, 0);
        s.connection.port = label;
        // The flight state of an earlier connection says nothing about this
        // one (the device may have restarted and left configuration mode):
        // only this connection's status read may spare ENTER_CONFIG.
        s.flight_state = DeviceState::FLIGHT_STATE_UNKNOWN;
    });
    _core->connected_epoch.store(_conn->epoch);
    post([](DeviceService &s) { emit s.connectionChanged(true); });
    log(QStringLiteral("Baglandi: ") + label, QStringLiteral("ok"));

    // 7. Start-up reads.
    try {
        step(QStringLiteral("status"), [this] { op_status(); });
        step(QStringLiteral("enter_config"), [this] { op_enter_config(); });
        int proto = 0;
        with_state([&](DeviceState &s) { proto = s.info.proto_version; });
        if (proto >= 2) {
            const QSettings settings{QLatin1StringView(SETTINGS_ORGANISATION),
                                     QLatin1StringView(SETTINGS_APPLICATION)};
            const bool sync =
                settings.value(QLatin1StringView(KEY_CLOCK_PC_SYNC_ON_CONNECT), QStringLiteral("true"))
                    .toString() == QLatin1String("true");
            if (sync) {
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
        return;
    }

    // 9. Polling loop.
    auto next_poll = detail::Clock::time_point{};
    while (running()) {
        std::optional<Job> job;
        {
            std::lock_guard lock(_core->queue_mutex);
            if (!_core->jobs.empty()) {
                job = std::move(_core->jobs.front());
                _core->jobs.pop_front();
            }
        }
        if (job) {
            run_job(*job);
            continue;
        }
        const auto now = detail::Clock::now();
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
            std::unique_lock lock(_core->queue_mutex);
            _core->queue_cv.wait_until(lock, std::min(next_poll, cap),
                                       [this] { return !_core->jobs.empty() || !running(); });
        }
    }
    drop_link();
}

void ServiceWorker::run_job(Job &job)
{
    if (job.acting && job.epoch != _conn->epoch) {
        log(job.tag + QStringLiteral(": onceki baglantida istenen islem bu cihaza uygulanmadi"),
            QStringLiteral("warn"));
        return;
    }
    step(job.tag, [&] { job.run(*this); });
}

void ServiceWorker::poll_cycle()
{
    step(QStringLiteral("status"), [this] { op_status(); });
    step(QStringLiteral("sensors"), [this] { op_sensors(); });
    step(QStringLiteral("gnss"), [this] { op_gnss(); });
    step(QStringLiteral("power"), [this] { op_power(); });
    reevaluate();
    emit_state_updated();
}

} // namespace tolvane
