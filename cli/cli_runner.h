#pragma once

// CliRunner: runs one tolvane-cli command over a DeviceService. It connects,
// waits until the connection's start-up reads are done, runs the command as
// the service's queued job, waits for that job's completion (by its request
// id), prints the result, disconnects and reports the exit status (and, by
// default, ends the event loop with it).

#include "cli/cli_options.h"
#include "cli/cli_output.h"
#include "core/device_service.h"

#include <QObject>
#include <QSaveFile>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>

namespace tolvane {

class CliRunner : public QObject {
    Q_OBJECT
public:
    // Waits of the tool, in milliseconds: until the start-up reads are done,
    // for one operation, per status cycle on top of that, and for a download.
    struct Limits {
        int connect_ms = 40000;
        int operation_ms = 30000;
        int per_cycle_ms = 6000;
        int download_ms = 600000;
    };

    CliRunner(const CliOptions &options, FILE *out = stdout, FILE *err = stderr, QObject *parent = nullptr);
    ~CliRunner() override;

    void set_limits(const Limits &limits) { _limits = limits; }
    // The flight archive of the archive commands and download --archive
    // (the default folder when empty).
    void set_archive_root(const QString &root) { _archive_root = root; }
    // Waits of the service (tests shorten them); the product's by default.
    void set_service_timing(const DeviceService::Timing &timing) { _service_timing = timing; }
    // What the connection does on its own; by default read from the
    // settings store (clock/pc_sync_on_connect), like the application.
    void set_connection_options(const ConnectionOptions &options) { _connection_options = options; }
    // Whether finishing ends the application's event loop (the default).
    void set_exit_on_finish(bool exit) { _exit_on_finish = exit; }

    // Starts the command; the event loop ends with QCoreApplication::exit
    // and the exit status once it is done. Call with the loop running (or
    // about to run).
    void start();

    int exit_code() const { return _exit_code; }
    bool finished() const { return _phase == Phase::Done; }

signals:
    void done(int exit_code);

private:
    enum class Phase { Idle, Connecting, Starting, Running, Done };

    void on_connection_changed(bool connected);
    void on_log(const QString &text, const QString &level);
    void on_startup_finished();
    void on_state_updated();
    void on_read_finished(bool ok, const QString &text, RequestId id);
    void on_request_finished(const RequestResult &result);
    void on_download_progress(const DownloadProgress &progress);
    void on_flight_events(int flight_id, const FieldMapList &events, RequestId id);
    void on_flight_slow(int flight_id, const FieldMapList &slow, RequestId id);
    void on_flight_samples(int flight_id, const FieldMapList &samples, RequestId id);
    void on_timeout();

    bool prevalidate();
    void run_command();
    void run_config_set();
    void run_lora_set();
    void finish_download(const std::optional<DownloadIntegrity> &integrity);
    void print(const CliJson &doc);
    void succeed(const CliJson &doc);
    void fail(int code, const QString &text);
    void finish(int code);
    void end_progress_line();

    CliOptions _opts;
    FILE *_out;
    FILE *_err;
    Limits _limits;
    QString _archive_root;
    std::unique_ptr<DeviceService> _service;
    std::unique_ptr<QSaveFile> _file;
    QTimer _timer;
    Phase _phase = Phase::Idle;
    int _exit_code = 0;

    std::optional<DeviceService::Timing> _service_timing;
    std::optional<ConnectionOptions> _connection_options;
    bool _exit_on_finish = true;

    // Start-up tracking.
    QString _rejected;
    QString _last_error;
    QString _startup_config_text;

    // Command tracking.
    RequestId _job = 0;
    int _cycles_seen = 0;
    int _read_attempts = 0;
    FieldMapList _events;
    FieldMapList _slow;
    FieldMapList _samples;
    bool _progress_shown = false;
    bool _progress_tty = false;
    qint64 _progress_step = -1;
    bool _echo_log = false;
};

} // namespace tolvane
