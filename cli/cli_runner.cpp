#include "cli/cli_runner.h"

#include "cli/cli_archive.h"

#include "core/device_fields.h"
#include "core/protocol_bytes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tolvane {

namespace {

// Tries of a read job (lora get, flights) whose answer was lost.
constexpr int READ_ATTEMPTS = 2;

// True when the stream writes to a terminal (progress is redrawn in place there).
bool is_terminal(FILE *stream)
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

// One line for standard error: the texts of the service may hold line breaks
// (the battery refusals are two paragraphs).
QString one_line(const QString &text)
{
    return text.simplified();
}

// The value of KEY=VALUE in the field's kind.
QVariant convert_value(const DeviceField &field, const QString &text)
{
    if (field.is_flag()) {
        const auto b = parse_truth(text);
        if (!b)
            throw UsageError(QStringLiteral("bad value for %1: %2 (expected true, false, 1 or 0)")
                                 .arg(field.name(), text));
        return *b;
    }
    const auto n = parse_integer(text);
    if (!n)
        throw UsageError(
            QStringLiteral("bad value for %1: %2 (expected a whole number)").arg(field.name(), text));
    return QVariant::fromValue<qint64>(*n);
}

// The assignments as typed values. Every key must be a field that `accepts`
// takes; the syntax of each value is checked, its range is not.
template <typename Find, typename Accepts>
FieldMap parse_assignments(const QList<std::pair<QString, QString>> &assignments, Find find, Accepts accepts,
                           const QString &unknown_hint)
{
    FieldMap changes;
    for (const auto &[key, text] : assignments) {
        const DeviceField *field = find(key);
        if (!field || !accepts(*field))
            throw UsageError(QStringLiteral("unknown key: %1%2").arg(key, unknown_hint));
        changes.set(key, convert_value(*field, text));
    }
    return changes;
}

bool any_field(const DeviceField &)
{
    return true;
}

} // namespace

CliRunner::CliRunner(const CliOptions &options, FILE *out, FILE *err, QObject *parent)
    : QObject(parent), _opts(options), _out(out), _err(err)
{
    _timer.setSingleShot(true);
    // Diagnostics: TOLVANE_CLI_LOG=1 copies the service's log lines to
    // standard error.
    _echo_log = qEnvironmentVariable("TOLVANE_CLI_LOG") == QLatin1String("1");
    connect(&_timer, &QTimer::timeout, this, &CliRunner::on_timeout);
}

CliRunner::~CliRunner() = default;

double CliRunner::poll_marker(const DeviceState &state)
{
    // Sensors, GNSS and power are read by the polling cycle only.
    return std::max({state.sensors.last_update, state.gnss.last_update, state.battery.last_update});
}

void CliRunner::start()
{
    if (_opts.command == CliCommand::Ports) {
        succeed(ports_json(DeviceService::list_serial_ports()));
        return;
    }
    if (_opts.is_archive_command()) {
        finish(run_archive_command(_opts, _out, _err, _archive_root));
        return;
    }
    if (!prevalidate())
        return;

    if (_opts.command == CliCommand::Download && !_opts.output_file.isEmpty()) {
        // Open the output first: a path that cannot be written fails before
        // the device is touched. Nothing replaces the file until the whole
        // document is written.
        _file = std::make_unique<QSaveFile>(_opts.output_file);
        if (!_file->open(QIODevice::WriteOnly)) {
            fail(EXIT_USAGE,
                 QStringLiteral("cannot write %1: %2").arg(_opts.output_file, _file->errorString()));
            return;
        }
    }
    _progress_tty = _opts.command == CliCommand::Download && is_terminal(_err);

    _service = std::make_unique<DeviceService>();
    DeviceService *s = _service.get();
    connect(s, &DeviceService::connectionChanged, this, &CliRunner::on_connection_changed);
    connect(s, &DeviceService::connectionRejected, this, [this](const QString &text) { _rejected = text; });
    connect(s, &DeviceService::logEvent, this, &CliRunner::on_log);
    connect(s, &DeviceService::stateUpdated, this, &CliRunner::on_state_updated);
    connect(s, &DeviceService::readFinished, this, &CliRunner::on_read_finished);
    connect(s, &DeviceService::writeFinished, this, &CliRunner::on_write_finished);
    connect(s, &DeviceService::rtcFinished, this, &CliRunner::on_rtc_finished);
    connect(s, &DeviceService::flightsUpdated, this, &CliRunner::on_flights_updated);
    connect(s, &DeviceService::downloadProgress, this, &CliRunner::on_download_progress);
    connect(s, &DeviceService::flightEventsDownloaded, this, &CliRunner::on_flight_events);
    connect(s, &DeviceService::flightSlowDownloaded, this, &CliRunner::on_flight_slow);
    connect(s, &DeviceService::flightDownloaded, this, &CliRunner::on_flight_samples);
    connect(s, &DeviceService::downloadFailed, this, &CliRunner::on_download_failed);

    // connect_* first disconnects, which announces connectionChanged(false)
    // at once; the runner is still idle then and ignores it.
    if (_opts.uses_tcp())
        s->connect_tcp(_opts.tcp_host, _opts.tcp_port);
    else
        s->connect_serial(_opts.serial_port, _opts.kind);
    _phase = Phase::Connecting;
    _timer.start(_limits.connect_ms);
}

bool CliRunner::prevalidate()
{
    // Keys and value syntax are checked against the widest form before
    // connecting; the device's own form is checked once it is identified.
    try {
        if (_opts.command == CliCommand::ConfigSet) {
            for (const auto &a : _opts.assignments) {
                const DeviceField *field = find_config_field(a.first);
                if (field && !field->writable())
                    throw UsageError(QStringLiteral("%1 is read only").arg(a.first));
            }
            parse_assignments(_opts.assignments, find_config_field, any_field, QString());
        } else if (_opts.command == CliCommand::LoraSet) {
            parse_assignments(_opts.assignments, find_lora_field, any_field, QString());
        }
    } catch (const UsageError &e) {
        fail(EXIT_USAGE, e.text());
        return false;
    }
    return true;
}

void CliRunner::on_connection_changed(bool connected)
{
    switch (_phase) {
    case Phase::Idle:
    case Phase::Done:
        return;
    case Phase::Connecting:
        if (connected) {
            _phase = Phase::Starting;
            _marker_at_connect = poll_marker(_service->snapshot());
            return;
        }
        if (!_rejected.isEmpty())
            fail(EXIT_UNREACHABLE, _rejected);
        else
            fail(EXIT_UNREACHABLE, _last_error.isEmpty() ? QStringLiteral("connection failed") : _last_error);
        return;
    case Phase::Starting:
        if (!connected)
            fail(EXIT_UNREACHABLE, _last_error.isEmpty() ? QStringLiteral("connection lost") : _last_error);
        return;
    case Phase::Running:
        if (!connected)
            fail(EXIT_FAILED, _last_error.isEmpty() ? QStringLiteral("connection lost") : _last_error);
        return;
    }
}

void CliRunner::on_log(const QString &text, const QString &level)
{
    if (_phase == Phase::Done)
        return;
    if (_echo_log) {
        end_progress_line();
        const QByteArray line = QStringLiteral("[%1] %2\n").arg(level, one_line(text)).toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), _err);
        std::fflush(_err);
    }
    if (level == QLatin1String("err"))
        _last_error = text;
    if (_phase == Phase::Starting && text.startsWith(QLatin1String("flights: "))) {
        _startup_flights_seen = true;
        return;
    }
    if (_phase != Phase::Running)
        return;
    if (level != QLatin1String("warn") && level != QLatin1String("err"))
        return;
    // The jobs that report a failure only as a log line with their tag.
    QString tag;
    switch (_opts.command) {
    case CliCommand::LoraGet:
        tag = QStringLiteral("read_lora: ");
        break;
    case CliCommand::Flights:
        tag = QStringLiteral("flights: ");
        break;
    case CliCommand::Download:
        tag = QStringLiteral("download: ");
        break;
    case CliCommand::ConfigSet:
        tag = QStringLiteral("write_config: ");
        break;
    case CliCommand::LoraSet:
        tag = QStringLiteral("write_lora: ");
        break;
    case CliCommand::RtcGet:
        tag = QStringLiteral("get_rtc: ");
        break;
    case CliCommand::RtcSet:
        tag = QStringLiteral("set_rtc: ");
        break;
    default:
        return;
    }
    if (text.startsWith(tag))
        fail(EXIT_FAILED, text);
}

void CliRunner::on_state_updated()
{
    if (_phase == Phase::Starting) {
        // Signals arrive in the order the worker emitted them. The start-up
        // reads end with the flight list, so the first state update after
        // its signal is the first polling cycle.
        if (_startup_flights_seen) {
            startup_done(true);
            return;
        }
        // The flight list may also end without a signal (no answer). The
        // state is ahead of the signals: once it shows a polling cycle,
        // every start-up signal has been posted, and a call queued now runs
        // after all of them.
        if (!_startup_check_queued && poll_marker(_service->snapshot()) > _marker_at_connect) {
            _startup_check_queued = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (_phase == Phase::Starting)
                        startup_done(false);
                },
                Qt::QueuedConnection);
        }
        return;
    }
    if (_phase != Phase::Running)
        return;
    if (_opts.command == CliCommand::Status) {
        // Nothing is queued for status: every state update is a polling cycle.
        if (++_cycles_seen >= _opts.cycles)
            succeed(status_json(_service->snapshot(), _service->health()));
    } else if (_opts.command == CliCommand::LoraGet || _opts.command == CliCommand::Flights) {
        // A read that times out leaves no signal and no log line (it only
        // counts as a lost exchange). Its result is seen in the state; its
        // silent failure by a polling cycle that ran after the job.
        const DeviceState st = _service->snapshot();
        const bool lora = _opts.command == CliCommand::LoraGet;
        if ((lora ? st.lora.last_update : st.flights.last_update) > _result_before) {
            succeed(lora ? lora_json(st) : flights_json(st));
            return;
        }
        if (_job_taken_at <= 0.0) {
            if (_service->pending_jobs() == 0)
                _job_taken_at = now_stamp();
        } else if (std::max(poll_marker(st), st.storage.last_update) > _job_taken_at) {
            // A read changes nothing on the device: one lost answer is
            // worth a second try before giving up.
            if (_read_attempts < READ_ATTEMPTS) {
                ++_read_attempts;
                _job_taken_at = 0.0;
                if (_echo_log) {
                    std::fputs("[cli] no answer to the read, trying again\n", _err);
                    std::fflush(_err);
                }
                if (lora)
                    _service->request_read_lora();
                else
                    _service->request_flights();
                return;
            }
            fail(EXIT_FAILED, lora ? QStringLiteral("read_lora: the device did not answer")
                                   : QStringLiteral("flights: the device did not answer"));
        }
    }
}

void CliRunner::on_read_finished(bool ok, const QString &text)
{
    if (_phase == Phase::Starting) {
        _startup_config_seen = true;
        _startup_config_ok = ok;
        _startup_config_text = text;
    }
}

void CliRunner::on_write_finished(bool ok, const QString &text)
{
    if (_phase != Phase::Running)
        return;
    if (_opts.command == CliCommand::ConfigSet) {
        if (ok)
            succeed(config_json(_service->snapshot()));
        else
            fail(EXIT_FAILED, text);
    } else if (_opts.command == CliCommand::LoraSet) {
        if (ok)
            succeed(lora_json(_service->snapshot()));
        else
            fail(EXIT_FAILED, text);
    }
}

void CliRunner::on_rtc_finished(bool ok, const QString &text)
{
    if (_phase != Phase::Running)
        return;
    if (_opts.command != CliCommand::RtcGet && _opts.command != CliCommand::RtcSet)
        return;
    if (ok)
        succeed(rtc_json(_service->snapshot()));
    else
        fail(EXIT_FAILED, text);
}

void CliRunner::on_flights_updated()
{
    if (_phase == Phase::Starting) {
        _startup_flights_seen = true;
        return;
    }
    if (_phase == Phase::Running && _opts.command == CliCommand::Flights) {
        const DeviceState st = _service->snapshot();
        if (st.flights.last_update > _result_before)
            succeed(flights_json(st));
    }
}

void CliRunner::on_download_progress(qint64 received, qint64 total)
{
    if (_phase != Phase::Running || !_progress_tty)
        return;
    // One line, rewritten when the whole percentage (or, without a size,
    // the kibibyte count) changes.
    const qint64 step = total > 0 ? std::clamp<qint64>(received * 100 / total, 0, 100) : received / 1024;
    if (_progress_shown && step == _progress_step)
        return;
    _progress_step = step;
    QString line = QStringLiteral("\rflight %1: %2").arg(_opts.flight_id).arg(received);
    if (total > 0)
        line += QStringLiteral(" / %1 bytes (%2%)")
                    .arg(total)
                    .arg(std::clamp<qint64>(received * 100 / total, 0, 100));
    else
        line += QStringLiteral(" bytes");
    std::fputs(line.toLocal8Bit().constData(), _err);
    std::fflush(_err);
    _progress_shown = true;
}

void CliRunner::on_flight_events(int flight_id, const FieldMapList &events)
{
    if (_phase == Phase::Running && _opts.command == CliCommand::Download && flight_id == _opts.flight_id) {
        _events = events;
        _have_events = true;
    }
}

void CliRunner::on_flight_slow(int flight_id, const FieldMapList &slow)
{
    if (_phase == Phase::Running && _opts.command == CliCommand::Download && flight_id == _opts.flight_id) {
        _slow = slow;
        _have_slow = true;
    }
}

void CliRunner::on_flight_samples(int flight_id, const FieldMapList &samples)
{
    if (_phase != Phase::Running || _opts.command != CliCommand::Download || flight_id != _opts.flight_id)
        return;
    end_progress_line();
    CliJson summary = CliJson::object();
    summary["flight_id"] = _opts.flight_id;
    if (_file)
        summary["file"] = QFileInfo(_opts.output_file).absoluteFilePath().toStdString();
    summary["sample_count"] = samples.size();
    summary["event_count"] = _events.size();
    summary["slow_sample_count"] = _slow.size();
    if (_opts.archive) {
        // Stored first: a file that cannot be written then still leaves the
        // flight in the archive, never the other way round.
        FlightArchive archive(_archive_root);
        const FlightArchive::SaveResult saved =
            archive_download(archive, _service->snapshot(), flight_id, samples, _events, _slow);
        if (!saved.ok()) {
            fail(EXIT_FAILED, saved.error);
            return;
        }
        summary["key"] = saved.record->key().toStdString();
        summary["archive_file"] = saved.record->file_path().toStdString();
    }
    const CliJson doc = download_json(flight_id, samples, _events, _slow);
    if (!_file) {
        if (_opts.archive) {
            // The archive holds the flight: the summary is the answer.
            succeed(summary);
            return;
        }
        // The decoded series are always JSON, with or without --json.
        const std::string text = render_json(doc);
        std::fwrite(text.data(), 1, text.size(), _out);
        std::fflush(_out);
        finish(EXIT_OK);
        return;
    }
    const std::string text = render_json(doc);
    if (_file->write(text.data(), qint64(text.size())) != qint64(text.size()) || !_file->commit()) {
        fail(EXIT_FAILED, QStringLiteral("cannot write %1: %2").arg(_opts.output_file, _file->errorString()));
        return;
    }
    succeed(summary);
}

void CliRunner::on_download_failed(int flight_id, const QString &text)
{
    if (_phase == Phase::Running && _opts.command == CliCommand::Download && flight_id == _opts.flight_id)
        fail(EXIT_FAILED, text);
}

void CliRunner::on_timeout()
{
    switch (_phase) {
    case Phase::Connecting:
    case Phase::Starting:
        fail(EXIT_UNREACHABLE,
             QStringLiteral(
                 "no connection within %1 s (the device did not finish identification and start-up reads)")
                 .arg(_limits.connect_ms / 1000));
        return;
    case Phase::Running:
        fail(EXIT_FAILED, QStringLiteral("operation timed out after %1 s").arg(_timer.interval() / 1000));
        return;
    default:
        return;
    }
}

void CliRunner::startup_done(bool first_cycle_seen)
{
    _cycles_seen = first_cycle_seen ? 1 : 0;
    _phase = Phase::Running;
    _timer.stop();
    int limit = _limits.operation_ms;
    if (_opts.command == CliCommand::Status)
        limit += _limits.per_cycle_ms * _opts.cycles;
    else if (_opts.command == CliCommand::Download)
        limit = _limits.download_ms;
    _timer.start(limit);
    run_command();
}

void CliRunner::run_command()
{
    DeviceService *s = _service.get();
    switch (_opts.command) {
    case CliCommand::Ports:
    case CliCommand::ArchiveList:
    case CliCommand::ArchiveShow:
    case CliCommand::ArchiveExport:
    case CliCommand::ArchiveDelete:
        return; // run without a device, from start()
    case CliCommand::Info:
        succeed(info_json(s->snapshot()));
        return;
    case CliCommand::Status:
        // Nothing is queued for status: from here on every state update is
        // a polling cycle (counted from the one that ended the start-up).
        if (_cycles_seen >= _opts.cycles)
            succeed(status_json(s->snapshot(), s->health()));
        return;
    case CliCommand::ConfigGet:
        if (!_startup_config_seen || !_startup_config_ok) {
            fail(EXIT_FAILED, _startup_config_text.isEmpty() ? QStringLiteral("Konfigurasyon okunamadi")
                                                             : _startup_config_text);
            return;
        }
        succeed(config_json(s->snapshot()));
        return;
    case CliCommand::ConfigSet:
        run_config_set();
        return;
    case CliCommand::LoraGet:
        _result_before = s->snapshot().lora.last_update;
        _read_attempts = 1;
        s->request_read_lora();
        return;
    case CliCommand::LoraSet:
        run_lora_set();
        return;
    case CliCommand::RtcGet:
        s->request_get_rtc();
        return;
    case CliCommand::RtcSet: {
        const qint64 t = _opts.rtc_time ? *_opts.rtc_time : QDateTime::currentSecsSinceEpoch();
        s->request_set_rtc(double(t));
        return;
    }
    case CliCommand::Flights:
        _result_before = s->snapshot().flights.last_update;
        _read_attempts = 1;
        s->request_flights();
        return;
    case CliCommand::Download:
        s->request_download_flight(int(_opts.flight_id));
        return;
    }
}

void CliRunner::run_config_set()
{
    const DeviceState st = _service->snapshot();
    if (!_startup_config_seen || !_startup_config_ok) {
        // Without the device's configuration there is nothing to replace
        // keys in: writing defaults would change fields nobody asked for.
        fail(EXIT_FAILED, _startup_config_text.isEmpty() ? QStringLiteral("Konfigurasyon okunamadi")
                                                         : _startup_config_text);
        return;
    }
    const int proto = st.info.proto_version;
    FieldMap cfg;
    try {
        const FieldMap changes = parse_assignments(
            _opts.assignments, find_config_field,
            [proto](const DeviceField &f) { return config_field_in_form(f, proto); },
            QStringLiteral(" (not in the configuration of protocol version %1)").arg(proto));
        cfg = st.config.with_changes(proto, changes);
    } catch (const UsageError &e) {
        fail(EXIT_USAGE, e.text());
        return;
    } catch (const PayloadError &e) {
        fail(EXIT_USAGE, QStringLiteral("bad value: ") + e.text());
        return;
    }
    _service->request_write_config(cfg);
}

void CliRunner::run_lora_set()
{
    const DeviceState st = _service->snapshot();
    if (st.lora.last_update <= 0.0) {
        fail(EXIT_FAILED, QStringLiteral("the LoRa parameters could not be read"));
        return;
    }
    const int proto = st.info.proto_version;
    const bool destination = has_lora_destination(st.info.model);
    FieldMap lora;
    try {
        const FieldMap changes = parse_assignments(
            _opts.assignments, find_lora_field,
            [&](const DeviceField &f) { return lora_field_in_form(f, proto, destination); },
            QStringLiteral(" (not a LoRa parameter of this device)"));
        lora = st.lora.with_changes(proto, destination, changes);
    } catch (const UsageError &e) {
        fail(EXIT_USAGE, e.text());
        return;
    } catch (const PayloadError &e) {
        fail(EXIT_USAGE, QStringLiteral("bad value: ") + e.text());
        return;
    }
    _service->request_write_lora(lora);
}

void CliRunner::print(const CliJson &doc)
{
    const std::string text = _opts.json ? render_json(doc) : render_table(doc);
    std::fwrite(text.data(), 1, text.size(), _out);
    std::fflush(_out);
}

void CliRunner::succeed(const CliJson &doc)
{
    if (_phase == Phase::Done)
        return;
    print(doc);
    finish(EXIT_OK);
}

void CliRunner::fail(int code, const QString &text)
{
    if (_phase == Phase::Done)
        return;
    end_progress_line();
    const QByteArray line = one_line(text).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), _err);
    std::fflush(_err);
    if (_file)
        _file->cancelWriting();
    finish(code);
}

void CliRunner::finish(int code)
{
    _phase = Phase::Done;
    _exit_code = code;
    _timer.stop();
    if (_service)
        _service->disconnect();
    QCoreApplication::exit(code);
}

void CliRunner::end_progress_line()
{
    if (_progress_shown) {
        std::fputs("\n", _err);
        std::fflush(_err);
        _progress_shown = false;
    }
}

} // namespace tolvane
