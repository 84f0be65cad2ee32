#pragma once

// CliRunner: runs one tolvane-cli command over a DeviceService. It connects,
// waits until the connection's start-up reads are done (the first polling
// cycle has run), runs the command as the service's queued job, waits for
// the signal that ends that job, prints the result, disconnects and ends
// the event loop with the exit status.

#include "cli/cli_options.h"
#include "cli/cli_output.h"
#include "core/device_service.h"

#include <QObject>
#include <QSaveFile>
#include <QTimer>

#include <cstdio>
#include <memory>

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

    // Starts the command; the event loop ends with QCoreApplication::exit
    // and the exit status once it is done. Call with the loop running (or
    // about to run).
    void start();

    int exit_code() const { return _exit_code; }
    bool finished() const { return _phase == Phase::Done; }

private:
    enum class Phase { Idle, Connecting, Starting, Running, Done };

    void on_connection_changed(bool connected);
    void on_log(const QString &text, const QString &level);
    void on_state_updated();
    void on_read_finished(bool ok, const QString &text);
    void on_write_finished(bool ok, const QString &text);
    void on_rtc_finished(bool ok, const QString &text);
    void on_flights_updated();
    void on_download_progress(qint64 received, qint64 total);
    void on_flight_events(int flight_id, const FieldMapList &events);
    void on_flight_slow(int flight_id, const FieldMapList &slow);
    void on_flight_samples(int flight_id, const FieldMapList &samples);
    void on_download_failed(int flight_id, const QString &text);
    void on_timeout();

    bool prevalidate();
    void startup_done(bool first_cycle_seen);
    void run_command();
    void run_config_set();
    void run_lora_set();
    void print(const CliJson &doc);
    void succeed(const CliJson &doc);
    void fail(int code, const QString &text);
    void finish(int code);
    void end_progress_line();
    static double poll_marker(const DeviceState &state);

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

    // Start-up tracking.
    QString _rejected;
    QString _last_error;
    double _marker_at_connect = 0.0;
    bool _startup_flights_seen = false;
    bool _startup_check_queued = false;
    bool _startup_config_seen = false;
    bool _startup_config_ok = false;
    QString _startup_config_text;

    // Command tracking.
    int _cycles_seen = 0;
    double _result_before = 0.0; // stamp of the record the job reads, when queued
    double _job_taken_at = 0.0;  // when the queue was first seen empty after it
    int _read_attempts = 0;
    FieldMapList _events;
    FieldMapList _slow;
    bool _have_events = false;
    bool _have_slow = false;
    bool _progress_shown = false;
    bool _progress_tty = false;
    qint64 _progress_step = -1;
    bool _echo_log = false;
};

} // namespace tolvane
