#pragma once

// SimulatedDevice: a Halvek flight computer or Gantrel ground station that
// speaks the device protocol from the device's side. It consumes request
// bytes and produces what goes back on the line, as a queue of actions
// (bytes to write, pauses, closing the port). It knows no carrier and no
// thread: SimServer (sim/sim_server.h) serves it over a pseudo-terminal or
// TCP; tests may also drive it directly.
//
//   SimulatedDevice dev(SimDeviceConfig{});
//   dev.receive(Frame{cmd_code(Cmd::IDENTIFY), 1}.encode());
//   while (auto a = dev.next_action()) { ... a->bytes ... }
//
// Behaviour:
// - every command outside NON_CONFIG_CMDS is refused with ERR_NOT_CONFIG
//   until ENTER_CONFIG; unknown codes with ERR_UNKNOWN_CMD;
// - live status, sensors (moving attitude, calibration that completes over a
//   few seconds, barometer, optional magnetometer), GNSS (no fix at first,
//   then a 3-D fix walking a track), power (drains on battery, charges on
//   USB), storage; configuration with range checks (ERR_RANGE, field name as
//   detail), LoRa parameters, the clock and its source;
// - stored flights (sim/sim_flights.h) with chunked download, erase, pyro
//   arm / fire / disarm with token and auto-disarm, RESET (the port closes
//   and comes back after SimDeviceConfig::reset_downtime_ms).
//
// Time comes from a clock function (milliseconds, monotonic) and a wall
// clock (seconds since 1970); both can be replaced for deterministic tests.
// Random choices come from generators seeded by SimDeviceConfig::seed.
//
// Bounds: the frame decoder holds at most one frame; answers waiting to go
// out are capped at MAX_PENDING_BYTES (further answers are dropped); a
// download produces its frames one at a time as the carrier asks for them.
// Any input bytes are safe: malformed payloads are refused, never trusted.

#include "core/device_fields.h"
#include "core/fieldmap.h"
#include "core/protocol.h"
#include "core/state.h"
#include "sim/sim_flights.h"
#include "sim/sim_types.h"

#include <QByteArray>
#include <QList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <random>

namespace tolvane {

// One step of what the device does on the line.
struct SimAction {
    enum class Kind {
        Write, // put bytes on the line
        Pause, // stay silent for pause_us before the next action
        Close, // close the port; reopen it after reopen_after_ms
    };
    Kind kind = Kind::Write;
    QByteArray bytes;
    qint64 pause_us = 0;
    int reopen_after_ms = 0;
};

// One entry of the stored-flight list.
struct SimFlightEntry {
    SimFlightPlan plan;
    int duration_s = 0;
    int max_alt_m = 0;
};

class SimulatedDevice {
public:
    static constexpr qsizetype MAX_PENDING_BYTES = 256 * 1024;
    static constexpr int FLASH_TOTAL_KB = 16384;
    static constexpr int DATA_PER_FRAME = MAX_PAYLOAD - 2; // download frame: 2-byte prefix + data

    explicit SimulatedDevice(const SimDeviceConfig &config = {});
    ~SimulatedDevice();

    SimulatedDevice(const SimulatedDevice &) = delete;
    SimulatedDevice &operator=(const SimulatedDevice &) = delete;

    const SimDeviceConfig &config() const { return _config; }

    // Replaces the clocks (defaults: a monotonic timer started with the
    // device, and the system's wall clock).
    void set_clock(std::function<qint64()> monotonic_ms);
    void set_wall_clock(std::function<qint64()> unix_seconds);

    // Fault switches; they apply from the next request on.
    void set_faults(const SimFaults &faults)
    {
        _faults = faults;
        _muted = 0;
    }
    const SimFaults &faults() const { return _faults; }

    // Feeds bytes received from the host. Complete request frames are
    // handled at once; their answers wait in the action queue.
    void receive(QByteArrayView bytes);
    // The next thing to do on the line, or nullopt when there is nothing.
    std::optional<SimAction> next_action();

    // The carrier closed (RESET, disconnect fault) or the host went away:
    // forget partial input, pending answers and any running download.
    void line_dropped();
    // Power cycle: leave configuration mode, disarm, restart the uptime.
    void power_cycle();

    // ---- Introspection (tests) ----
    bool in_config_mode() const { return _config_mode; }
    int request_count() const { return _requests; }
    std::optional<int> armed_channel() const;
    int fire_count() const { return _fires; }
    int last_fired_channel() const { return _last_fired; }
    int reset_count() const { return _resets; }
    // The configuration as stored (every field, version-2 ones included).
    FieldMap stored_config() const;
    FieldMap stored_lora() const;
    qint64 rtc_unix() const;
    int rtc_source() const { return _rtc_source; }
    const QList<SimFlightEntry> &flights() const { return _flights; }
    // The log of a stored flight as the download delivers it (built on demand).
    std::shared_ptr<const SimFlightLog> flight_log(int flight_id);

    // Stored values, for tests that need a particular device.
    void set_config_value(const QString &field, qint64 value);
    void set_battery_soc(double percent) { _soc = percent; }
    void set_usb_power(bool on) { _usb = on; }

private:
    struct Stream;

    void handle(const Frame &req);
    void answer(const Frame &req, const QByteArray &payload, int flags = FLAG_RESPONSE);
    void refuse(const Frame &req, ErrCode code, const QString &detail = {});
    void queue_frame_bytes(QByteArray bytes, bool line_noise);
    void queue_pause(qint64 us);
    bool next_stream_action();
    double uptime_s() const;
    void advance_physics();
    bool draw(double share);

    QByteArray identity_payload() const;
    QByteArray status_payload();
    QByteArray power_payload();
    QByteArray sensors_payload();
    QByteArray gnss_payload();
    QByteArray config_payload() const;
    QByteArray lora_payload() const;
    QByteArray rtc_payload() const;
    QByteArray flights_payload() const;

    void on_set_config(const Frame &req);
    void on_set_lora(const Frame &req);
    void on_download(const Frame &req);
    void on_erase(const Frame &req);
    void on_pyro_arm(const Frame &req);
    void on_pyro_fire(const Frame &req);
    int gnss_fix() const;
    qint64 skewed(const QString &field, qint64 value) const;
    FieldMap stored_form(const FieldMap &in, const DeviceField *(*find)(QStringView)) const;

    // Fault decisions for the request being handled.
    struct Current {
        bool suppress = false;
        bool wrong_cmd = false;
        bool old_seq = false;
        qint64 late_us = 0;
    };

    SimDeviceConfig _config;
    SimFaults _faults;
    Current _cur;
    std::function<qint64()> _clock;
    std::function<qint64()> _wall;
    FrameDecoder _decoder;
    std::deque<SimAction> _actions;
    qsizetype _pending_bytes = 0;
    std::unique_ptr<Stream> _stream;
    QByteArray _last_answer; // encoded, for stale replays
    std::mt19937_64 _rng_faults;
    std::mt19937_64 _rng_phys;
    std::mt19937_64 _rng_tokens;

    // state
    qint64 _boot_ms = 0;
    int _requests = 0;
    int _muted = 0; // answers lost to mute_times since the faults were set
    int _resets = 0;
    bool _config_mode = false;
    double _soc = 80.0;
    bool _usb = true;
    qint64 _phys_ms = -1; // last physics update
    double _phase[6] = {};
    // configuration (every field, whatever the protocol version)
    ConfigState _cfg;
    LoRaState _lora;
    int _next_flight_id = 1;
    // clock
    qint64 _rtc_base = 0;   // clock value at _rtc_set_ms
    qint64 _rtc_set_ms = 0; // monotonic time of the last set
    int _rtc_source = 0;
    bool _gnss_synced = false;
    // pyro
    std::optional<int> _armed;
    quint16 _arm_token = 0;
    qint64 _arm_deadline_ms = 0;
    int _fires = 0;
    int _last_fired = -1;
    // flights
    QList<SimFlightEntry> _flights;
    std::shared_ptr<const SimFlightLog> _log_cache;
    int _log_cache_id = -1;
    std::optional<quint16> _erase_token;
};

} // namespace tolvane
