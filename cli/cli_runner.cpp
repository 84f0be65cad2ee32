#include "cli/cli_runner.h"

#include "cli/cli_archive.h"

#include "core/device_fields.h"
#include "core/protocol_bytes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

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
    if (_service_timing)
        s->set_timing(*_service_timing);
    ConnectionOptions options;
    if (_connection_options) {
        options = *_connection_options;
    } else {
        // The application's settings store: the clock follows the same
        // preference as a connection made from the desktop.
        const QSettings settings(QStringLiteral("Ostrik"), QStringLiteral("Tolvane"));
        options.sync_clock =
            settings.value(QStringLiteral("clock/pc_sync_on_connect"), QStringLiteral("true")).toString() ==
            QLatin1String("true");
    }
    options.auto_reconnect = false; // a command ends with its connection
    s->set_connection_options(options);

    connect(s, &DeviceService::connectionChanged, this, &CliRunner::on_connection_changed);
    connect(s, &DeviceService::connectionRejected, this, [this](const QString &text) { _rejected = text; });
    connect(s, &DeviceService::logEvent, this, &CliRunner::on_log);
    connect(s, &DeviceService::startupFinished, this, &CliRunner::on_startup_finished);
    connect(s, &DeviceService::stateUpdated, this, &CliRunner::on_state_updated);
    connect(s, &DeviceService::readFinished, this, &CliRunner::on_read_finished);
    connect(s, &DeviceService::requestFinished, this, &CliRunner::on_request_finished);
    connect(s, &DeviceService::downloadProgress, this,
            [this](qint64, qint64, const DownloadProgress &p) { on_download_progress(p); });
    connect(s, &DeviceService::flightEventsDownloaded, this, &CliRunner::on_flight_events);
    connect(s, &DeviceService::flightSlowDownloaded, this, &CliRunner::on_flight_slow);
    connect(s, &DeviceService::flightDownloaded, this, &CliRunner::on_flight_samples);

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
        // A command waiting for its job hears how the job ended from the
        // job itself; one that only watches the polling ends here.
        if (!connected && _job == 0)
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
    // The reason of a connection that fails: the service says it only in
    // its log.
    if (level == QLatin1String("err"))
        _last_error = text;
}

void CliRunner::on_read_finished(bool ok, const QString &text, RequestId id)
{
    // The start-up's configuration read: its text explains a configuration
    // that is not there.
    if (_phase == Phase::Starting && id == 0 && !ok)
        _startup_config_text = text;
}

void CliRunner::on_startup_finished()
{
    if (_phase != Phase::Starting)
        return;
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

void CliRunner::on_state_updated()
{
    // Nothing is queued for status: from the end of the start-up on, every
    // state update is a polling cycle.
    if (_phase == Phase::Running && _opts.command == CliCommand::Status && ++_cycles_seen >= _opts.cycles)
        succeed(status_json(_service->snapshot(), _service->health()));
}

void CliRunner::on_request_finished(const RequestResult &result)
{
    if (_phase != Phase::Running || result.id != _job || _job == 0)
        return;
    const DeviceState st = _service->snapshot();
    const QString failure = result.text;
    switch (_opts.command) {
    case CliCommand::ConfigSet:
        result.ok() ? succeed(config_json(st)) : fail(EXIT_FAILED, failure);
        return;
    case CliCommand::LoraSet:
        result.ok() ? succeed(lora_json(st)) : fail(EXIT_FAILED, failure);
        return;
    case CliCommand::RtcGet:
    case CliCommand::RtcSet:
        result.ok() ? succeed(rtc_json(st)) : fail(EXIT_FAILED, failure);
        return;
    case CliCommand::LoraGet:
    case CliCommand::Flights: {
        const bool lora = _opts.command == CliCommand::LoraGet;
        if (result.ok()) {
            succeed(lora ? lora_json(st) : flights_json(st));
            return;
        }
        // A read changes nothing on the device: one lost answer is worth a
        // second try before giving up.
        if (result.outcome == RequestOutcome::TimedOut && _read_attempts < READ_ATTEMPTS) {
            ++_read_attempts;
            if (_echo_log) {
                std::fputs("[cli] no answer to the read, trying again\n", _err);
                std::fflush(_err);
            }
            _job = lora ? _service->request_read_lora() : _service->request_flights();
            return;
        }
        if (result.outcome == RequestOutcome::TimedOut)
            fail(EXIT_FAILED, result.tag + QStringLiteral(": the device did not answer"));
        else
            fail(EXIT_FAILED, result.tag + QStringLiteral(": ") + failure);
        return;
    }
    case CliCommand::Download:
        if (result.ok())
            finish_download(result.integrity);
        else
            fail(EXIT_FAILED, failure);
        return;
    default:
        return;
    }
}

void CliRunner::on_download_progress(const DownloadProgress &p)
{
    if (_phase != Phase::Running || !_progress_tty || p.id != _job)
        return;
    // One line, rewritten when the whole percentage (or, without a size,
    // the kibibyte count) changes.
    const qint64 step = p.total > 0 ? p.percent() : p.received / 1024;
    if (_progress_shown && step == _progress_step)
        return;
    _progress_step = step;
    QString line = QStringLiteral("\rflight %1: %2").arg(_opts.flight_id).arg(p.received);
    if (p.total > 0)
        line += QStringLiteral(" / %1 bytes (%2%)").arg(p.total).arg(p.percent());
    else
        line += QStringLiteral(" bytes");
    std::fputs(line.toLocal8Bit().constData(), _err);
    std::fflush(_err);
    _progress_shown = true;
}

void CliRunner::on_flight_events(int, const FieldMapList &events, RequestId id)
{
    if (_phase == Phase::Running && id == _job)
        _events = events;
}

void CliRunner::on_flight_slow(int, const FieldMapList &slow, RequestId id)
{
    if (_phase == Phase::Running && id == _job)
        _slow = slow;
}

void CliRunner::on_flight_samples(int, const FieldMapList &samples, RequestId id)
{
    if (_phase == Phase::Running && id == _job)
        _samples = samples;
}

void CliRunner::finish_download(const std::optional<DownloadIntegrity> &integrity)
{
    end_progress_line();
    const int flight_id = _opts.flight_id;
    const FieldMapList &samples = _samples;
    CliJson summary = CliJson::object();
    summary["flight_id"] = flight_id;
    if (_file)
        summary["file"] = QFileInfo(_opts.output_file).absoluteFilePath().toStdString();
    summary["sample_count"] = samples.size();
    summary["event_count"] = _events.size();
    summary["slow_sample_count"] = _slow.size();
    const CliJson integrity_doc = integrity ? integrity_json(*integrity) : CliJson(nullptr);
    summary["integrity"] = integrity_doc;
    if (integrity && !integrity->complete()) {
        // The flight was delivered, so the exit status stays 0; the loss is
        // said where a person sees it and in the printed counts.
        const QString note =
            QStringLiteral("flight %1: incomplete download: %2 records unreadable (%3 failed their check, %4 "
                           "missing; %5 chunks missing, %6 repeated); the flight is still on the device, "
                           "download it again\n")
                .arg(flight_id)
                .arg(integrity->unreadable_records())
                .arg(integrity->dropped_records)
                .arg(integrity->missing_records)
                .arg(integrity->missing_chunks)
                .arg(integrity->repeated_chunks);
        std::fputs(note.toLocal8Bit().constData(), _err);
        std::fflush(_err);
    }
    if (_opts.archive) {
        // Stored first: a file that cannot be written then still leaves the
        // flight in the archive, never the other way round.
        FlightArchive archive(_archive_root);
        const FlightArchive::SaveResult saved =
            archive_download(archive, _service->snapshot(), flight_id, samples, _events, _slow, integrity);
        if (!saved.ok()) {
            fail(EXIT_FAILED, saved.error);
            return;
        }
        summary["key"] = saved.record->key().toStdString();
        summary["archive_file"] = saved.record->file_path().toStdString();
    }
    CliJson doc = download_json(flight_id, samples, _events, _slow);
    doc["integrity"] = integrity_doc;
    const std::string text = render_json(doc);
    if (!_file) {
        if (_opts.archive) {
            // The archive holds the flight: the summary is the answer.
            succeed(summary);
            return;
        }
        // The decoded series are always JSON, with or without --json.
        std::fwrite(text.data(), 1, text.size(), _out);
        std::fflush(_out);
        finish(EXIT_OK);
        return;
    }
    if (_file->write(text.data(), qint64(text.size())) != qint64(text.size()) || !_file->commit()) {
        fail(EXIT_FAILED, QStringLiteral("cannot write %1: %2").arg(_opts.output_file, _file->errorString()));
        return;
    }
    succeed(summary);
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

void CliRunner::run_command()
{
    DeviceService *s = _service.get();
    switch (_opts.command) {
    case CliCommand::Ports:
    case CliCommand::ArchiveList:
    case CliCommand::ArchiveShow:
    case CliCommand::ArchiveExport:
    case CliCommand::ArchiveDelete:
    case CliCommand::ArchiveCompare:
        return; // run without a device, from start()
    case CliCommand::Info:
        succeed(info_json(s->snapshot()));
        return;
    case CliCommand::Status:
        return; // the polling cycles are counted as they come
    case CliCommand::ConfigGet:
        if (!s->is_fresh(Section::Config)) {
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
        _read_attempts = 1;
        _job = s->request_read_lora();
        return;
    case CliCommand::LoraSet:
        run_lora_set();
        return;
    case CliCommand::RtcGet:
        _job = s->request_get_rtc();
        return;
    case CliCommand::RtcSet: {
        const qint64 t = _opts.rtc_time ? *_opts.rtc_time : QDateTime::currentSecsSinceEpoch();
        _job = s->request_set_rtc(double(t));
        return;
    }
    case CliCommand::Flights:
        _read_attempts = 1;
        _job = s->request_flights();
        return;
    case CliCommand::Download:
        _job = s->request_download_flight(int(_opts.flight_id));
        return;
    }
}

void CliRunner::run_config_set()
{
    const DeviceState st = _service->snapshot();
    if (!st.is_fresh(Section::Config)) {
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
    _job = _service->request_write_config(cfg);
}

void CliRunner::run_lora_set()
{
    const DeviceState st = _service->snapshot();
    if (!st.is_fresh(Section::LoRa)) {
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
    _job = _service->request_write_lora(lora);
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
    emit done(code);
    if (_exit_on_finish)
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
