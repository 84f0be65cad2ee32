/*
 * Emulates a flight computer or ground station at the byte level. `receive()` feeds bytes to a
 * frame decoder and passes each request frame to `handle()`. `handle()` counts the request,
 * advances the battery and clock model, decides this request's faults in `_cur`, carries out the
 * command, and queues the result as `SimAction` items (Write, Pause, Close). The host pulls these
 * one at a time with `next_action()`. A flight download is held in a `Stream` and turned into
 * frames lazily: the next frame is made only when the action queue has run empty. Live readings
 * are computed from `_clock()` since boot, with noise from three generators seeded from
 * `config.seed`: faults, physics and tokens.
 */
#include "sim/simulated_device.h"

#include "core/device_fields.h"
#include "core/protocol_bytes.h"
#include "core/protocol_config.h"
#include "core/protocol_flight.h"
#include "core/protocol_telemetry.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <exception>

namespace tolvane {

namespace {

// Site position and altitude: the centre of the GNSS walk and the base of the barometric pressure
// model.
constexpr double SITE_LAT = 39.8254;
constexpr double SITE_LON = 32.7331;
constexpr double SITE_ALT_M = 1050.0;
constexpr qint64 RTC_UNSET_BASE = 946684800; // 2000-01-01, where an unset clock starts
// Flash address of the first stored flight. Each earlier flight adds 32 bytes per record, so after
// a 1000-record flight the next one starts at 0x00017D00.
constexpr quint32 FLASH_BASE = 0x00010000;
// 100 ms pause between the RESET answer and the Close action.
constexpr qint64 RESET_GRACE_US = 100000;

// These signature bits are reported together with `SIG_LOCKED` only when `signed_device` is set.
constexpr int SIG_BITS = SIG_BLOCK | SIG_ECDSA | SIG_MAC | SIG_NONCE;

// What the board accepts; wider than the application's controls so that
// everything they offer passes. A field without a limit here takes the
// whole range of its payload field.
struct BoardLimit {
    // Held by reference, because `board_accepts` matches entries by address against the objects
    // `field_of` returns.
    const DeviceField &field;
    qint64 min;
    qint64 max;
};

// Only the first entry for a field is ever consulted; fields missing here fall back to their own
// `min`/`max`.
const BoardLimit BOARD_LIMITS[] = {
    {field_of(ConfigField::apogee_min_time), 0, 30000},
    {field_of(ConfigField::main_deploy_altitude), 3000, 300000},
    {field_of(ConfigField::telemetry_interval), 100, 10000},
    {field_of(ConfigField::gnss_mode), 0, 3},
    {field_of(ConfigField::charge_mode), 0, 2},
    {field_of(ConfigField::deploy_mode), 0, 1},
    {field_of(ConfigField::apogee_channel_open_ms), 50, 10000},
    {field_of(ConfigField::main_channel_open_ms), 50, 10000},
    {field_of(ConfigField::safety_altitude_m), 100, 5000},
    {field_of(ConfigField::battery_capacity_mah), 100, 30000},
    {field_of(LoRaField::uart_baud), 0, 7},
    {field_of(LoRaField::uart_parity), 0, 2},
    {field_of(LoRaField::air_data_rate), 0, 7},
    {field_of(LoRaField::tx_power), 0, 3},
    {field_of(LoRaField::channel), 0, 83},
    {field_of(LoRaField::rssi_byte), 0, 1},
    {field_of(LoRaField::fixed_mode), 0, 1},
    {field_of(LoRaField::ambient_rssi), 0, 1},
    {field_of(LoRaField::subpacket), 0, 3},
    {field_of(LoRaField::wor_role), 0, 1},
    {field_of(LoRaField::wor_cycle), 0, 7},
    {field_of(LoRaField::relay), 0, 1},
    {field_of(LoRaField::lbt), 0, 1},
};

// Example: `main_deploy_altitude` 2500 is refused (below 3000); LoRa channel 83 passes and 84 is
// refused.
bool board_accepts(const DeviceField &f, qint64 value)
{
    for (const BoardLimit &l : BOARD_LIMITS)
        if (&l.field == &f)
            return value >= l.min && value <= l.max;
    // Bounds are inclusive in both the table and the fallback.
    return value >= f.min && value <= f.max;
}

// The first field of a decoded write that the board refuses; an empty text
// when it accepts them all. Keys outside the table (a flight id) are not
// written and not checked.
QString refused_field(const FieldMap &in, const DeviceField *(*find)(QStringView))
{
    // "First" follows the iteration order of the `FieldMap`, so that order decides which refused
    // key is reported when several fail.
    for (const auto &[key, value] : in) {
        const DeviceField *f = find(key);
        // Unknown keys and read-only fields are skipped. Should `checked_field_value` throw, the
        // exception reaches `handle()`'s catch, which answers `ERR_RANGE` "payload".
        if (f && f->writable() && !board_accepts(*f, checked_field_value(*f, value)))
            return key;
    }
    return {};
}

} // namespace

// Each fault counts as set through its trigger field: a share above 0, a frame or request number
// of 0 or more, a filled optional, a battery other than Present, or a non-empty skew name.
bool SimFaults::any() const
{
    return late_ms > 0 || mute || drop_share > 0 || corrupt_share > 0 || garbage_share > 0 ||
           stale_share > 0 || wrong_cmd_share > 0 || old_seq_share > 0 || download_error_at >= 0 ||
           download_corrupt_at >= 0 || download_stop_after >= 0 || download_stall_after >= 0 ||
           disconnect_after >= 0 || bad_magic || model_byte || fw_version || battery != SimBattery::Present ||
           !skew_field.isEmpty() || config_v1_answer || refuse_cmd >= 0 || lora_key_reads_zero;
}

// A flight download in progress: its frames are made one at a time.
struct SimulatedDevice::Stream {
    // Shared ownership keeps the log alive while streaming, even after `flight_log()` replaces its
    // cache.
    std::shared_ptr<const SimFlightLog> log;
    // Index 0 is the size payload, so data frame N sits at index N.
    QList<QByteArray> payloads; // size payload, then the data chunks
    // Already swapped to the next code when the wrong-command fault hit the request; every frame
    // of the stream carries it.
    int cmd = 0;
    int seq = 0;
    // `data_sent` is derived from this as `next - 1` once the size frame is out.
    qsizetype next = 0; // index of the payload that goes next
    // Makes the stall pause happen at most once per download.
    bool stalled = false;
};

// Three generators are seeded differently from one seed, so fault draws do not shift physics noise
// or token values, and the reverse.
SimulatedDevice::SimulatedDevice(const SimDeviceConfig &config)
    : _config(config), _rng_faults(config.seed * 0x2545F4914F6CDD1DULL + 1),
      _rng_phys(config.seed * 0x9E3779B97F4A7C15ULL + 2), _rng_tokens(config.seed * 0xBF58476D1CE4E5B9ULL + 3)
{
    // The timer is held by a `shared_ptr` captured by value, so the default clock keeps it alive
    // for as long as the lambda exists.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    _clock = [timer] { return timer->elapsed(); };
    _wall = [] { return QDateTime::currentSecsSinceEpoch(); };
    // Zero matches the fresh timer; `set_clock` rebases this when another clock is supplied.
    _boot_ms = 0;
    _usb = config.usb_power;
    // Initial state of charge, drawn between 62 % and 88 %.
    _soc = std::uniform_real_distribution<double>(62.0, 88.0)(_rng_phys);
    // Random phases for the sine curves of attitude, GNSS walk and weather, so that boards with
    // different seeds move differently.
    for (double &p : _phase)
        p = std::uniform_real_distribution<double>(0.0, 2 * M_PI)(_rng_phys);

    const bool halvek = config.model == DeviceModel::HALVEK;
    // The configuration's defaults are the application's; the radio
    // settings differ per model (the key per board, from the seed).
    if (!halvek)
        _cfg.battery_capacity_mah = 2000;
    // Radio defaults that differ by model; the remaining LoRa fields keep the values `_lora`
    // starts with.
    _lora.addr_low = halvek ? 0x12 : 0x2F;
    _lora.net_id = 7;
    _lora.uart_baud = 3;
    _lora.air_data_rate = 3;
    _lora.tx_power = halvek ? 0 : 1;
    _lora.channel = 23;
    _lora.rssi_byte = 1;
    _lora.fixed_mode = 1;
    _lora.subpacket = 2;
    // Gives a key in 0x1000..0xEFFF; seed 1 gives 0x1001.
    _lora.crypt_key = 0x1000 + static_cast<int>(config.seed % 0xE000);
    _lora.wor_cycle = 3;
    // The clock starts unset; `rtc_unix()` counts forward from this base.
    _rtc_base = RTC_UNSET_BASE;
    _rtc_set_ms = 0;

    // Only a Halvek with `flights` set gets a flight table. The summary is computed once here, so
    // the list answer needs no log generation.
    if (halvek && config.flights) {
        for (SimFlightPlan plan : default_flight_specs(config.seed)) {
            if (config.flight_clock_unset)
                plan.start_unix = 0;
            const SimFlightLog summary = flight_summary(plan);
            _flights.append(SimFlightEntry{plan, summary.duration_s, summary.max_alt_m});
        }
        // The next id is one past the last plan's id, or 1 when the plans list is empty.
        _next_flight_id = _flights.isEmpty() ? 1 : _flights.last().plan.flight_id + 1;
    }
}

SimulatedDevice::~SimulatedDevice() = default;

// Rebases uptime, and the point the RTC counts from, to the new clock's current reading.
// `_rtc_base` is kept, so the RTC reads its base at this moment and GNSS fix timing restarts from
// zero.
void SimulatedDevice::set_clock(std::function<qint64()> monotonic_ms)
{
    _clock = std::move(monotonic_ms);
    _boot_ms = _clock();
    _rtc_set_ms = _boot_ms;
    // -1 makes the next `advance_physics` only record the time, so the jump between the two clocks
    // is not integrated into the battery.
    _phys_ms = -1;
}

void SimulatedDevice::set_wall_clock(std::function<qint64()> unix_seconds)
{
    _wall = std::move(unix_seconds);
}

// Seconds since boot or the last `power_cycle`; drives the GNSS fix schedule and every sensor
// curve.
double SimulatedDevice::uptime_s() const
{
    return static_cast<double>(_clock() - _boot_ms) / 1000.0;
}

// With a share of 0 or less, no random number is consumed, so disabled faults leave the fault
// generator's sequence unchanged.
bool SimulatedDevice::draw(double share)
{
    if (share <= 0.0)
        return false;
    return std::uniform_real_distribution<double>(0.0, 1.0)(_rng_faults) < share;
}

// ---- input ----------------------------------------------------------------

void SimulatedDevice::receive(QByteArrayView bytes)
{
    // The decoder keeps partial bytes between calls, and one call may yield several frames.
    const QList<Frame> frames = _decoder.feed(bytes);
    for (const Frame &f : frames) {
        if (f.is_response())
            continue; // not a request: a device ignores answers
        handle(f);
    }
}

// The stream is asked for its next frame only when nothing else is queued, so pauses and earlier
// answers play out first.
std::optional<SimAction> SimulatedDevice::next_action()
{
    // The stream may queue nothing (stop fault) and reset itself; `nullopt` follows.
    if (_actions.empty() && _stream)
        next_stream_action();
    if (_actions.empty())
        return std::nullopt;
    SimAction a = std::move(_actions.front());
    _actions.pop_front();
    // Keeps `_pending_bytes` equal to the Write bytes still queued; Pause and Close actions carry
    // no bytes.
    _pending_bytes -= a.bytes.size();
    return a;
}

// Forgets partial input, queued output and any download. Configuration mode, arming and stored
// settings are left as they are.
void SimulatedDevice::line_dropped()
{
    _decoder.reset();
    _actions.clear();
    _pending_bytes = 0;
    _stream.reset();
}

// A reset also leaves configuration mode, disarms, forgets the erase token, and makes the GNSS
// time sync happen again.
void SimulatedDevice::power_cycle()
{
    line_dropped();
    _config_mode = false;
    _armed.reset();
    _erase_token.reset();
    _gnss_synced = false;
    // The clock runs on through a reset (it has its own backup cell).
    const qint64 now = _clock();
    // `rtc_unix()` must be read before `_rtc_set_ms` moves. Example: base 1000, set at 0 ms, now
    // 5000 ms gives base 1005 counted from 5000 ms.
    _rtc_base = rtc_unix();
    _rtc_set_ms = now;
    _boot_ms = now;
    _phys_ms = -1;
    ++_resets;
}

// ---- output helpers ---------------------------------------------------------

void SimulatedDevice::queue_pause(qint64 us)
{
    // Zero or negative pauses are not queued at all.
    if (us <= 0)
        return;
    SimAction a;
    a.kind = SimAction::Kind::Pause;
    a.pause_us = us;
    _actions.push_back(std::move(a));
}

void SimulatedDevice::queue_frame_bytes(QByteArray bytes, bool line_noise)
{
    // Garbage is added only for `line_noise` frames; stale copies and download error frames skip
    // it.
    if (line_noise && draw(_faults.garbage_share)) {
        const int n = std::uniform_int_distribution<int>(1, 24)(_rng_faults);
        QByteArray junk(n, '\0');
        for (char &c : junk) {
            // Sync bytes among the garbage make the decoder work for it.
            const int r = std::uniform_int_distribution<int>(0, 9)(_rng_faults);
            // About one byte in ten is the sync byte.
            c = static_cast<char>(r == 0 ? SYNC0 : std::uniform_int_distribution<int>(0, 255)(_rng_faults));
        }
        bytes.prepend(junk);
    }
    // Index 2 to the end, so the first two bytes are never hit; the XOR value is 1..255, so the
    // chosen byte always changes.
    if (line_noise && draw(_faults.corrupt_share) && bytes.size() > 2) {
        const auto at = std::uniform_int_distribution<qsizetype>(2, bytes.size() - 1)(_rng_faults);
        const int flip = std::uniform_int_distribution<int>(1, 255)(_rng_faults);
        bytes[at] = static_cast<char>(static_cast<quint8>(bytes[at]) ^ flip);
    }
    // The whole frame is dropped, never part of it, and the count is not raised.
    if (_pending_bytes + bytes.size() > MAX_PENDING_BYTES)
        return; // the host does not read: like a full UART buffer, the answer is lost
    _pending_bytes += bytes.size();
    SimAction a;
    a.kind = SimAction::Kind::Write;
    a.bytes = std::move(bytes);
    _actions.push_back(std::move(a));
}

// `_cur` decides the answer's fate. Example: wrong command turns code 0xFF into 0x00, and an old
// sequence turns seq 0 into 255.
void SimulatedDevice::answer(const Frame &req, const QByteArray &payload, int flags)
{
    if (_cur.suppress)
        return;
    Frame f;
    f.cmd = _cur.wrong_cmd ? ((req.cmd + 1) & 0xFF) : req.cmd;
    f.seq = _cur.old_seq ? ((req.seq + 255) & 0xFF) : req.seq;
    f.flags = flags;
    // Payloads longer than `MAX_PAYLOAD` are cut, not refused.
    f.payload = payload.left(MAX_PAYLOAD);
    const QByteArray bytes = f.encode();
    // The late delay is cleared after use, so a second answer within the same request is not held
    // back again.
    queue_pause(static_cast<qint64>(_config.turnaround_us) + _cur.late_us);
    _cur.late_us = 0;
    // The stale copy is the previous clean frame, queued without line noise; nothing is sent when
    // no answer has gone out yet.
    if (draw(_faults.stale_share) && !_last_answer.isEmpty())
        queue_frame_bytes(_last_answer, false);
    // Stored before noise is applied, so a later stale copy has no injected garbage or corruption.
    _last_answer = bytes;
    queue_frame_bytes(bytes, true);
}

void SimulatedDevice::refuse(const Frame &req, ErrCode code, const QString &detail)
{
    answer(req, encode_error(err_code_value(code), detail), FLAG_RESPONSE | FLAG_ERROR);
}

// ---- request handling -------------------------------------------------------

void SimulatedDevice::handle(const Frame &req)
{
    // Counts every request frame, including refused ones and the one that triggers the disconnect;
    // the fault "from" numbers refer to this count.
    ++_requests;
    const int n = _requests;
    const int cmd = req.cmd;
    _stream.reset(); // a new request means the host has given up on any download
    // Battery and clock advance first, so values in this answer reflect the time since the
    // previous request.
    advance_physics();

    // Request N is not carried out at all. Only exact equality triggers it, and a value of 0 never
    // does.
    if (_faults.disconnect_after > 0 && n == _faults.disconnect_after) {
        line_dropped();
        SimAction a;
        a.kind = SimAction::Kind::Close;
        a.reopen_after_ms = _config.reset_downtime_ms;
        _actions.push_back(std::move(a));
        return;
    }

    // Per-request fault decisions start clean.
    _cur = Current{};
    const bool cmd_match_mute = _faults.mute_cmd < 0 || _faults.mute_cmd == cmd;
    // `_muted` counts suppressed answers over the device's life. With `mute_times` 2, only the
    // first two matching answers are lost.
    if (_faults.mute && n >= _faults.mute_from && cmd_match_mute &&
        (_faults.mute_times < 0 || _muted < _faults.mute_times)) {
        _cur.suppress = true;
        ++_muted;
    }
    // Draws happen in a fixed order: drop, wrong command, old sequence. Reordering them changes
    // which requests a given seed hits.
    if (draw(_faults.drop_share))
        _cur.suppress = true;
    if (draw(_faults.wrong_cmd_share))
        _cur.wrong_cmd = true;
    if (draw(_faults.old_seq_share))
        _cur.old_seq = true;
    // Converted to microseconds for `queue_pause`.
    if (_faults.late_ms > 0 && n >= _faults.late_from && (_faults.late_cmd < 0 || _faults.late_cmd == cmd))
        _cur.late_us = static_cast<qint64>(_faults.late_ms) * 1000;

    try {
        // Unknown codes are refused with two upper-case hex digits: 0x7 gives "0x07" and 0xab
        // gives "0xAB".
        const std::optional<Cmd> known = cmd_from_code(cmd);
        if (!known) {
            refuse(req, ErrCode::ERR_UNKNOWN_CMD,
                   QStringLiteral("0x%1").arg(
                       QString::number(cmd, 16).toUpper().rightJustified(2, QLatin1Char('0'))));
            return;
        }
        // Outside configuration mode, only commands `is_non_config_cmd` allows are served. This
        // check comes before `refuse_cmd`, so `ERR_NOT_CONFIG` wins.
        if (!_config_mode && !is_non_config_cmd(cmd)) {
            refuse(req, ErrCode::ERR_NOT_CONFIG);
            return;
        }
        if (_faults.refuse_cmd >= 0 && _faults.refuse_cmd == cmd) {
            refuse(req, ErrCode::ERR_BUSY);
            return;
        }
        const bool halvek = _config.model == DeviceModel::HALVEK;
        const bool v2 = _config.proto_ver >= 2;
        switch (*known) {
        case Cmd::IDENTIFY:
            answer(req, identity_payload());
            break;
        case Cmd::PING:
            answer(req, {});
            break;
        case Cmd::ENTER_CONFIG:
            // A Halvek with a missing battery or gauge fault stays out of configuration mode; a
            // Gantrel ignores the battery fault here.
            if (halvek && _faults.battery != SimBattery::Present) {
                refuse(req, ErrCode::ERR_STATE, QStringLiteral("battery"));
                break;
            }
            _config_mode = true;
            answer(req, {});
            break;
        case Cmd::EXIT_CONFIG:
            // Leaving configuration mode also disarms the pyro channel.
            _config_mode = false;
            _armed.reset();
            answer(req, {});
            break;
        // `power_cycle()` empties `_actions`, so the queued answer and its byte count are saved
        // around it and restored. The result is answer, grace pause, then Close.
        case Cmd::RESET: {
            answer(req, {});
            SimAction a;
            a.kind = SimAction::Kind::Close;
            a.reopen_after_ms = _config.reset_downtime_ms;
            // The answer goes out first; then the board restarts.
            auto pending = std::move(_actions);
            const qsizetype pending_bytes = _pending_bytes;
            power_cycle();
            _actions = std::move(pending);
            _pending_bytes = pending_bytes;
            queue_pause(RESET_GRACE_US); // the answer reaches the host before the port goes
            _actions.push_back(std::move(a));
            break;
        }
        case Cmd::GET_CONFIG:
            answer(req, config_payload());
            break;
        case Cmd::SET_CONFIG:
            on_set_config(req);
            break;
        case Cmd::GET_LORA:
            answer(req, lora_payload());
            break;
        case Cmd::SET_LORA:
            on_set_lora(req);
            break;
        case Cmd::GET_RTC:
            // Protocol version 1 boards do not know the RTC commands.
            if (!v2) {
                refuse(req, ErrCode::ERR_UNKNOWN_CMD);
                break;
            }
            answer(req, rtc_payload());
            break;
        case Cmd::SET_RTC:
            if (!v2) {
                refuse(req, ErrCode::ERR_UNKNOWN_CMD);
                break;
            }
            if (req.payload.size() < SET_RTC_SIZE) {
                refuse(req, ErrCode::ERR_RANGE, QStringLiteral("unix_time"));
                break;
            }
            // A payload shorter than `SET_RTC_SIZE` was refused above, so decoding always has its
            // full size here.
            _rtc_base = decode_set_rtc(req.payload);
            _rtc_set_ms = _clock();
            // Source 1 marks a host-set clock; `advance_physics` uses 2 for a GNSS sync.
            _rtc_source = 1;
            answer(req, {});
            break;
        case Cmd::GET_STATUS:
            answer(req, status_payload());
            break;
        case Cmd::GET_POWER:
            answer(req, power_payload());
            break;
        case Cmd::GET_SENSORS:
            answer(req, sensors_payload());
            break;
        case Cmd::GET_GNSS:
            answer(req, gnss_payload());
            break;
        case Cmd::GET_FLIGHTS:
            answer(req, flights_payload());
            break;
        case Cmd::DOWNLOAD_FLIGHT:
            on_download(req);
            break;
        case Cmd::ERASE_FLIGHTS:
            on_erase(req);
            break;
        case Cmd::PYRO_ARM:
            // Only a Halvek has pyro channels; the other model answers as if the command were
            // unknown.
            if (!halvek) {
                refuse(req, ErrCode::ERR_UNKNOWN_CMD);
                break;
            }
            on_pyro_arm(req);
            break;
        case Cmd::PYRO_FIRE:
            if (!halvek) {
                refuse(req, ErrCode::ERR_UNKNOWN_CMD);
                break;
            }
            on_pyro_fire(req);
            break;
        case Cmd::PYRO_DISARM:
            if (!halvek) {
                refuse(req, ErrCode::ERR_UNKNOWN_CMD);
                break;
            }
            _armed.reset();
            answer(req, {});
            break;
        }
    } catch (const std::exception &) {
        // A payload the board cannot read: refuse rather than fall over.
        refuse(req, ErrCode::ERR_RANGE, QStringLiteral("payload"));
    }
    // Cleared so no fault decision outlives its request.
    _cur = Current{};
}

// A flag field is inverted; any other value moves one step toward zero, and 0 becomes 1. Examples:
// 300 gives 299, -5 gives -4. A LoRa field is not found by `find_config_field`, so it takes the ±1
// path, which also swaps 0 and 1.
qint64 SimulatedDevice::skewed(const QString &field, qint64 value) const
{
    if (_faults.skew_field != field)
        return value;
    const DeviceField *f = find_config_field(field);
    if (f && f->is_flag())
        return value ? 0 : 1;
    return value > 0 ? value - 1 : value + 1;
}

// The decoded write with the skew fault applied: what the board stores.
FieldMap SimulatedDevice::stored_form(const FieldMap &in, const DeviceField *(*find)(QStringView)) const
{
    // Only writable known fields are kept, so the caller's `apply` never sees a flight id or
    // read-only key.
    FieldMap out;
    for (const auto &[key, value] : in) {
        const DeviceField *f = find(key);
        if (f && f->writable())
            out.set(key, field_variant(*f, skewed(key, checked_field_value(*f, value))));
    }
    return out;
}

void SimulatedDevice::on_set_config(const Frame &req)
{
    const qsizetype n = req.payload.size();
    const bool v2 = _config.proto_ver >= 2;
    // Version 1 needs at least 12 bytes and reads only the first 12; version 2 needs exactly 12,
    // 21 or 23. Example: a 15-byte write is refused on version 2 but accepted on version 1.
    if (n < 12 || (v2 && n != 12 && n != 21 && n != 23)) {
        refuse(req, ErrCode::ERR_RANGE, QStringLiteral("payload"));
        return;
    }
    const QByteArray body = v2 ? req.payload : req.payload.left(12);
    // The two switches arrive as bytes; anything but 0 or 1 is out of range.
    if (v2 && n >= 21) {
        for (const ConfigField flag : {ConfigField::comms_enabled, ConfigField::gnss_time_sync}) {
            // A switch's byte sits after the base part, at its offset within the extension.
            const int offset = CONFIG_BASE_SIZE + offset_in_part(flag);
            if (static_cast<quint8>(body[offset]) > 1) {
                refuse(req, ErrCode::ERR_RANGE, key_of(flag));
                return;
            }
        }
    }
    const FieldMap in = decode_config(body);
    const QString refused = refused_field(in, find_config_field);
    if (!refused.isEmpty()) {
        refuse(req, ErrCode::ERR_RANGE, refused);
        return;
    }
    // Nothing is stored until every check has passed, so a refused write leaves `_cfg` unchanged.
    _cfg.apply(stored_form(in, find_config_field));
    answer(req, {});
}

void SimulatedDevice::on_set_lora(const Frame &req)
{
    if (req.payload.size() < 15) {
        refuse(req, ErrCode::ERR_RANGE, QStringLiteral("payload"));
        return;
    }
    // Bytes kept: 21 on version 2 with a destination address, 19 without, 15 on version 1.
    // Anything longer is ignored; anything of at least 15 bytes but shorter is decoded as it is.
    const int keep =
        _config.proto_ver >= 2 ? (has_lora_destination(device_model_value(_config.model)) ? 21 : 19) : 15;
    const FieldMap in = decode_lora(req.payload.left(keep));
    const QString refused = refused_field(in, find_lora_field);
    if (!refused.isEmpty()) {
        refuse(req, ErrCode::ERR_RANGE, refused);
        return;
    }
    _lora.apply(stored_form(in, find_lora_field));
    answer(req, {});
}

void SimulatedDevice::on_download(const Frame &req)
{
    // Ids outside 0..0xFFFFFF, including any negative value from the decoder, find no log and are
    // refused.
    const qint64 id = decode_download_request(req.payload);
    auto log = id >= 0 && id <= 0xFFFFFF ? flight_log(static_cast<int>(id)) : nullptr;
    if (!log) {
        refuse(req, ErrCode::ERR_RANGE, QStringLiteral("flight_id"));
        return;
    }
    // A muted or dropped download starts no stream, so the whole download stays silent.
    if (_cur.suppress)
        return;
    auto s = std::make_unique<Stream>();
    // Adds up earlier flights' records (32 bytes each) to reach this flight's address; an id not
    // in the table was already refused.
    quint32 addr = FLASH_BASE;
    for (const SimFlightEntry &e : _flights) {
        if (e.plan.flight_id == id)
            break;
        addr += static_cast<quint32>(e.plan.record_count) * 32u;
    }
    s->payloads = encode_flight_download(log->data, log->record_count, addr, DATA_PER_FRAME);
    s->log = std::move(log);
    s->cmd = _cur.wrong_cmd ? ((req.cmd + 1) & 0xFF) : req.cmd;
    // The request's own sequence number is used even when the old-sequence fault hit it.
    s->seq = req.seq;
    // One turnaround plus any late delay before the size frame.
    queue_pause(static_cast<qint64>(_config.turnaround_us) + _cur.late_us);
    _stream = std::move(s);
}

// Returns false when the stop fault ends the stream with nothing queued. Frame 0 (size) is exempt
// from all stream faults. Example: with `download_stop_after` 3, after the size frame and three
// data frames `next` is 4, `data_sent` is 3, and the stream ends.
bool SimulatedDevice::next_stream_action()
{
    Stream &s = *_stream;
    const qsizetype data_sent = std::max<qsizetype>(0, s.next - 1); // data frames already sent
    if (s.next > 0) {
        if (_faults.download_stop_after >= 0 && data_sent >= _faults.download_stop_after) {
            _stream.reset(); // the board stops sending mid-download
            return false;
        }
        // After the pause the call returns; the next call sees `stalled` and sends on.
        if (!s.stalled && _faults.download_stall_after >= 0 && data_sent >= _faults.download_stall_after) {
            s.stalled = true;
            queue_pause(static_cast<qint64>(_faults.download_stall_ms) * 1000);
            return true;
        }
        // Replaces data frame N: with N = 1, `next` is 1 and `data_sent` 0, so the error goes out
        // in place of the first data frame. It skips line noise, and the stream ends.
        if (_faults.download_error_at > 0 && data_sent + 1 == _faults.download_error_at) {
            Frame f;
            f.cmd = s.cmd;
            f.seq = s.seq;
            f.flags = FLAG_RESPONSE | FLAG_ERROR;
            f.payload = encode_error(err_code_value(ErrCode::ERR_FLASH), QStringLiteral("flash read"));
            queue_frame_bytes(f.encode(), false);
            _stream.reset();
            return true;
        }
        // The gap is put only between data frames, not after the size frame.
        if (s.next > 1)
            queue_pause(_config.stream_gap_us);
    }
    // The final payload carries no `FLAG_CHUNK`, which marks it as the end of the stream.
    const bool last = s.next + 1 >= s.payloads.size();
    Frame f;
    f.cmd = s.cmd;
    f.seq = s.seq;
    f.flags = last ? FLAG_RESPONSE : (FLAG_RESPONSE | FLAG_CHUNK);
    f.payload = s.payloads.at(s.next);
    ++s.next;
    QByteArray bytes = f.encode();
    // After the increment, `next - 1` is the index just sent, which equals the data frame number
    // because index 0 is the size frame.
    if (_faults.download_corrupt_at > 0 && s.next - 1 == _faults.download_corrupt_at)
        bytes[bytes.size() - 1] = static_cast<char>(static_cast<quint8>(bytes.back()) ^ 0x5A); // the CRC
    queue_frame_bytes(bytes, true);
    // The repeat reuses the same bytes (corrupted CRC included), and each copy gets its own
    // line-noise draws.
    if (_faults.download_repeat_at > 0 && s.next - 1 == _faults.download_repeat_at)
        queue_frame_bytes(bytes, true);
    if (last)
        _stream.reset();
    return true;
}

// Two steps: an empty payload gets a fresh token in 1..65535, replacing any earlier one. A later
// request carrying that token erases. A refusal keeps the current token, so the host may retry
// with it.
void SimulatedDevice::on_erase(const Frame &req)
{
    if (req.payload.isEmpty()) {
        _erase_token = static_cast<quint16>(std::uniform_int_distribution<int>(1, 0xFFFF)(_rng_tokens));
        answer(req, encode_erase_token(*_erase_token));
        return;
    }
    if (req.payload.size() < 2 || !_erase_token || decode_erase_token(req.payload) != *_erase_token) {
        refuse(req, ErrCode::ERR_STATE, QStringLiteral("erase token"));
        return;
    }
    _erase_token.reset();
    _flights.clear();
    // Dropping the cache keeps `flight_log()` from returning an erased flight's log.
    _log_cache.reset();
    _log_cache_id = -1;
    answer(req, {});
}

// Expiry is checked on read: `_armed` stays set after the deadline but reads as disarmed.
std::optional<int> SimulatedDevice::armed_channel() const
{
    if (_armed && _clock() >= _arm_deadline_ms)
        return std::nullopt;
    return _armed;
}

void SimulatedDevice::on_pyro_arm(const Frame &req)
{
    // An empty payload maps to -1 and is refused like any channel other than 0 or 1.
    const int channel = req.payload.isEmpty() ? -1 : decode_pyro_arm(req.payload);
    if (channel < 0 || channel > 1) {
        refuse(req, ErrCode::ERR_RANGE, QStringLiteral("channel"));
        return;
    }
    _armed = channel;
    // Each arm draws a new token and replaces any earlier armed channel.
    _arm_token = static_cast<quint16>(std::uniform_int_distribution<int>(1, 0xFFFF)(_rng_tokens));
    // Example: 10 s auto-disarm armed at clock 5000 ms expires at 15000 ms.
    _arm_deadline_ms = _clock() + static_cast<qint64>(_config.auto_disarm_s) * 1000;
    answer(req, encode_pyro_arm_resp(_arm_token, _config.auto_disarm_s));
}

void SimulatedDevice::on_pyro_fire(const Frame &req)
{
    if (req.payload.size() < PYRO_FIRE_SIZE) {
        refuse(req, ErrCode::ERR_PYRO, QStringLiteral("payload"));
        return;
    }
    const FieldMap fire = decode_pyro_fire(req.payload);
    const int channel = fire.value(QStringLiteral("channel")).toInt();
    const int token = fire.value(QStringLiteral("arm_token")).toInt();
    const std::optional<int> armed = armed_channel();
    // Firing needs an unexpired arm, the same channel and the token from the latest arm; a
    // successful fire disarms.
    if (!armed || *armed != channel || token != _arm_token) {
        refuse(req, ErrCode::ERR_PYRO);
        return;
    }
    _armed.reset();
    ++_fires;
    _last_fired = channel;
    answer(req, {});
}

// ---- live values --------------------------------------------------------------

void SimulatedDevice::advance_physics()
{
    const qint64 now = _clock();
    // The first call after boot or a clock change only records the time.
    if (_phys_ms < 0) {
        _phys_ms = now;
        return;
    }
    // Elapsed time in hours; a clock that goes backwards counts as zero.
    const double dt_h = static_cast<double>(std::max<qint64>(0, now - _phys_ms)) / 3600000.0;
    _phys_ms = now;
    // With a battery fault, the charge stays frozen, and returning here also skips the GNSS clock
    // sync below.
    if (_faults.battery != SimBattery::Present)
        return;
    // Full charge is 96 % of capacity, matching the health of 96 reported by `power_payload`.
    const double full = static_cast<double>(_cfg.battery_capacity_mah) * 0.96;
    double current = 0.0;
    if (_usb) {
        static const double charge_ma[] = {90.0, 450.0, 900.0};
        const auto mode = std::clamp(_cfg.charge_mode, 0, 2);
        // Charging current follows `charge_mode` (90, 450 or 900 mA) and stops at 99.9 %.
        current = _soc < 99.9 ? charge_ma[mode] : 0.0;
    } else {
        // On battery, the drain is 140 mA (Halvek) or 95 mA, plus 30 mA while a channel is armed.
        current = -(_config.model == DeviceModel::HALVEK ? 140.0 : 95.0) - (armed_channel() ? 30.0 : 0.0);
    }
    // Example: 1000 mAh gives full 960; 450 mA for 0.5 h adds 225 mAh, which is 23.4 points,
    // clamped to 0..100.
    _soc = std::clamp(_soc + current * dt_h / std::max(full, 1.0) * 100.0, 0.0, 100.0);

    // At most one sync per boot, on version 2 only, once the fix is 3D and `gnss_time_sync` is
    // set; the RTC then takes the wall clock.
    if (_config.proto_ver >= 2 && !_gnss_synced && gnss_fix() >= 3 && _cfg.gnss_time_sync) {
        _gnss_synced = true;
        _rtc_base = _wall();
        _rtc_set_ms = now;
        _rtc_source = 2;
    }
}

qint64 SimulatedDevice::rtc_unix() const
{
    // Integer division drops partial seconds.
    return _rtc_base + (_clock() - _rtc_set_ms) / 1000;
}

// Fix schedule: none before 6 s, 2D until 9 s, 3D after.
int SimulatedDevice::gnss_fix() const
{
    const double t = uptime_s();
    if (t < 6.0)
        return 0;
    return t < 9.0 ? 2 : 3;
}

QByteArray SimulatedDevice::identity_payload() const
{
    QByteArray id;
    if (_config.device_id) {
        // A given id shorter than 12 bytes is used as it is, without padding.
        id = _config.device_id->left(12);
    } else {
        // Derived from seed and model, so it is stable across calls but differs between models
        // with the same seed.
        std::mt19937_64 g(_config.seed * 31u + static_cast<quint64>(_config.model));
        for (int i = 0; i < 12; ++i)
            id.append(static_cast<char>(g() & 0xFF));
    }
    int status = 0;
    if (_config.signed_device)
        status |= SIG_BITS | SIG_LOCKED;
    switch (_faults.battery) {
    case SimBattery::Present:
        status |= BAT_PRESENT | BAT_DETERMINATE;
        break;
    case SimBattery::Missing:
        status |= BAT_DETERMINATE | BAT_CONFIG_LOCKED;
        break;
    case SimBattery::GaugeFault:
        status |= BAT_CONFIG_LOCKED;
        break;
    }
    IdentityValues v;
    // Only the magic is replaced; the rest of the identity stays genuine.
    v.magic = _faults.bad_magic ? 0x51454E33 : IDENTIFY_MAGIC;
    v.model = _faults.model_byte.value_or(device_model_value(_config.model)) & 0xFF;
    v.hw_rev = _config.hw_rev & 0xFF;
    v.fw_version = _faults.fw_version.value_or(_config.effective_fw()) & 0xFFFF;
    v.proto_ver = _config.proto_ver & 0xFF;
    v.device_id = id;
    // Capped at 255 to fit the byte.
    v.flight_count = static_cast<int>(std::min<qsizetype>(_flights.size(), 255));
    // A serial in 1000..9999 from the seed (seed 1 gives 1001); 0 when unsigned.
    v.sig_serial = _config.signed_device ? static_cast<qint64>(1000 + _config.seed % 9000) : 0;
    v.sig_status = status;
    const QByteArray out = encode_identify(v);
    // The short form keeps only the first `IDENTIFY_SIZE` bytes, losing signature and battery
    // bits.
    return _config.short_identity ? out.left(IDENTIFY_SIZE) : out;
}

QByteArray SimulatedDevice::status_payload()
{
    const int fix = gnss_fix();
    const bool battery = _faults.battery == SimBattery::Present;
    // Bits 1 and 2 are always set; 4 needs a 3D fix. Between 15 % and 20 % charge, both 8 and 16
    // are set.
    int health = 1 | 2; // barometer, IMU
    if (fix >= 3)
        health |= 4;
    if (battery && _soc > 15.0)
        health |= 8;
    if (battery && _soc <= 20.0)
        health |= 16;
    qint64 used_kb = 0;
    // Rounded up per flight: 1000 records of 32 bytes is 32000 bytes, which gives 32 KB.
    for (const SimFlightEntry &e : _flights)
        used_kb += (static_cast<qint64>(e.plan.record_count) * 32 + 1023) / 1024;
    const int state =
        _config_mode ? flight_state_value(FlightState::CONFIG) : flight_state_value(FlightState::IDLE);
    return encode_status(FieldMap{
        {QStringLiteral("flight_state"), state},
        {QStringLiteral("health_flags"), health},
        {QStringLiteral("flash_healthy"), true},
        {QStringLiteral("flash_free_kb"), qint64(std::max<qint64>(0, FLASH_TOTAL_KB - used_kb))},
    });
}

QByteArray SimulatedDevice::power_payload()
{
    const bool battery = _faults.battery == SimBattery::Present;
    const int mode = _cfg.charge_mode;
    // Without a battery, every measurement reads zero.
    if (!battery) {
        return encode_power(FieldMap{
            {QStringLiteral("usb_present"), _usb},
            {QStringLiteral("charging"), false},
            {QStringLiteral("low_battery"), false},
            {QStringLiteral("charge_mode"), mode},
            {QStringLiteral("voltage_mv"), 0},
            {QStringLiteral("soc_percent"), 0},
            {QStringLiteral("current_ma"), 0},
            {QStringLiteral("remaining_mah"), 0},
            {QStringLiteral("full_mah"), 0},
            {QStringLiteral("soh_percent"), 0},
            {QStringLiteral("runtime_min"), 0},
        });
    }
    static const double charge_ma[] = {90.0, 450.0, 900.0};
    const bool charging = _usb && _soc < 99.9;
    // Same current rule as `advance_physics`, plus noise with a 3 mA spread.
    double current = charging ? charge_ma[std::clamp(mode, 0, 2)] : 0.0;
    if (!_usb)
        current = -(_config.model == DeviceModel::HALVEK ? 140.0 : 95.0) - (armed_channel() ? 30.0 : 0.0);
    std::normal_distribution<double> noise(0.0, 1.0);
    current += 3.0 * noise(_rng_phys);
    const double cap = static_cast<double>(_cfg.battery_capacity_mah);
    const int soh = 96;
    const double full = cap * soh / 100.0;
    const double remaining = full * _soc / 100.0;
    // Resting voltage runs from 3400 mV empty to 4200 mV full; 50 % gives about 3844 mV.
    const double ocv = 3400.0 + 800.0 * std::pow(_soc / 100.0, 0.85);
    // Charging current raises and load lowers the voltage by 0.12 mV per mA.
    const double mv = ocv + current * 0.12 + 2.0 * noise(_rng_phys);
    // Example: 480 mAh at -140 mA gives 205 min. -1 when not discharging by more than 1 mA.
    const int runtime = current < -1.0 ? static_cast<int>(remaining / -current * 60.0) : -1;
    return encode_power(FieldMap{
        {QStringLiteral("usb_present"), _usb},
        {QStringLiteral("charging"), charging},
        {QStringLiteral("low_battery"), _soc <= 20.0},
        {QStringLiteral("charge_mode"), mode},
        {QStringLiteral("voltage_mv"), qint64(std::lround(mv))},
        {QStringLiteral("soc_percent"), qint64(std::lround(_soc))},
        {QStringLiteral("current_ma"), qint64(std::lround(current))},
        {QStringLiteral("remaining_mah"), qint64(std::lround(remaining))},
        {QStringLiteral("full_mah"), qint64(std::lround(full))},
        {QStringLiteral("soh_percent"), soh},
        {QStringLiteral("runtime_min"), std::min(runtime, 32767)},
    });
}

QByteArray SimulatedDevice::sensors_payload()
{
    const double t = uptime_s();
    std::normal_distribution<double> noise(0.0, 1.0);
    const double *p = _phase;
    // Attitude of a board that is handled gently on the bench.
    const double roll = 4.0 * std::sin(0.31 * t + p[0]) + 1.5 * std::sin(1.3 * t + p[1]);
    const double pitch = 3.0 * std::sin(0.23 * t + p[2]) + 0.8 * std::sin(0.9 * t + p[3]);
    double yaw = 35.0 + 25.0 * std::sin(0.05 * t + p[4]) + 5.0 * std::sin(0.4 * t + p[5]);
    // Wraps yaw into -180..180.
    yaw = std::remainder(yaw, 360.0);
    const double droll = 4.0 * 0.31 * std::cos(0.31 * t + p[0]) + 1.5 * 1.3 * std::cos(1.3 * t + p[1]);
    const double dpitch = 3.0 * 0.23 * std::cos(0.23 * t + p[2]) + 0.8 * 0.9 * std::cos(0.9 * t + p[3]);
    const double dyaw = 25.0 * 0.05 * std::cos(0.05 * t + p[4]) + 5.0 * 0.4 * std::cos(0.4 * t + p[5]);
    const double r = roll * M_PI / 180.0, pi = pitch * M_PI / 180.0, y = yaw * M_PI / 180.0;
    // Gravity in mg as the tilted board sees it.
    const double ax = -std::sin(pi) * 1000.0, ay = std::sin(r) * std::cos(pi) * 1000.0,
                 az = std::cos(r) * std::cos(pi) * 1000.0;

    const double weather = 40.0 * std::sin(t / 900.0 + p[0]);
    // Pressure comes from the barometric formula at the site altitude, with a slow ±40 Pa drift
    // and noise; altitude is computed back from that pressure.
    const double pressure =
        101325.0 * std::pow(1.0 - 2.25577e-5 * SITE_ALT_M, 5.25588) + weather + 2.0 * noise(_rng_phys);
    const double altitude_m = 44330.0 * (1.0 - std::pow(pressure / 101325.0, 1.0 / 5.255));
    // Temperature warms by 3 degrees with a 300 s time constant.
    const double temp = 23.5 + 3.0 * (1.0 - std::exp(-t / 300.0)) + 0.03 * noise(_rng_phys);

    // Calibration rises 0 to 3 at the given times; for the gyro that is 0 before 0.8 s and 3 from
    // 3.0 s.
    auto level = [t](double a, double b, double c) { return t < a ? 0 : t < b ? 1 : t < c ? 2 : 3; };
    const int cg = level(0.8, 1.8, 3.0);
    const int ca = level(2.0, 5.0, 8.0);
    const bool mag = _config.has_magnetometer();
    const int cm = mag ? level(3.0, 7.0, 11.0) : 0;
    // The system level is the lowest of the sensor levels.
    const int cs = mag ? std::min({cg, ca, cm}) : std::min(cg, ca);

    FieldMap v{
        {QStringLiteral("baro_valid"), true},
        {QStringLiteral("imu_valid"), true},
        {QStringLiteral("mag_valid"), mag},
        {QStringLiteral("ax_mg"), qint64(std::lround(ax + 4.0 * noise(_rng_phys)))},
        {QStringLiteral("ay_mg"), qint64(std::lround(ay + 4.0 * noise(_rng_phys)))},
        {QStringLiteral("az_mg"), qint64(std::lround(az + 4.0 * noise(_rng_phys)))},
        {QStringLiteral("gx"), droll + 0.05 * noise(_rng_phys)},
        {QStringLiteral("gy"), dpitch + 0.05 * noise(_rng_phys)},
        {QStringLiteral("gz"), dyaw + 0.05 * noise(_rng_phys)},
        {QStringLiteral("roll"), roll},
        {QStringLiteral("pitch"), pitch},
        {QStringLiteral("yaw"), yaw},
        {QStringLiteral("pressure_pa"), qint64(std::lround(pressure))},
        {QStringLiteral("temperature_c"), temp},
        {QStringLiteral("altitude_cm"), qint64(std::lround(altitude_m * 100.0))},
        {QStringLiteral("calib_sys"), cs},
        {QStringLiteral("calib_gyro"), cg},
        {QStringLiteral("calib_acc"), ca},
        {QStringLiteral("calib_mag"), cm},
    };
    if (mag) {
        // Earth field of the site (about 26 uT horizontal, 38 uT down) seen by the board.
        const double h = 26.0, down = 38.0;
        // The horizontal field turns against yaw; the vertical part follows the tilt.
        v.set(QStringLiteral("mx_ut"), h * std::cos(-y) + 0.3 * noise(_rng_phys));
        v.set(QStringLiteral("my_ut"), h * std::sin(-y) + 0.3 * noise(_rng_phys));
        v.set(QStringLiteral("mz_ut"), -down * std::cos(r) * std::cos(pi) + 0.3 * noise(_rng_phys));
    }
    return encode_sensors(v);
}

QByteArray SimulatedDevice::gnss_payload()
{
    const double t = uptime_s();
    const int fix = gnss_fix();
    std::normal_distribution<double> noise(0.0, 1.0);
    // Without a 2D fix, no position is given, and the satellite count rises one per 2 s up to 3.
    if (fix < 2) {
        return encode_gnss(FieldMap{
            {QStringLiteral("fix"), fix},
            {QStringLiteral("satellites"), std::min(3, static_cast<int>(t / 2.0))},
            {QStringLiteral("hdop"), 25.5},
            {QStringLiteral("latitude"), 0.0},
            {QStringLiteral("longitude"), 0.0},
            {QStringLiteral("gnss_altitude_m"), 0.0},
            {QStringLiteral("vertical_speed_ms"), 0.0},
        });
    }
    // A slow walk around the pad: a loop of about 30 m at walking pace.
    const double w = 2.0 * M_PI / 600.0;
    // A loop with a 600 s period, centred 30 m north-negative of the site, with small extra
    // wobbles.
    const double east = 30.0 * std::sin(w * t + _phase[1]) + 4.0 * std::sin(0.031 * t + _phase[2]);
    const double north = 30.0 * std::cos(w * t + _phase[1]) - 30.0 + 4.0 * std::sin(0.027 * t + _phase[3]);
    const double spread = fix == 2 ? 4.0 : 1.2;
    // About 111320 m per degree of latitude; longitude degrees are widened by the cosine of the
    // latitude.
    const double lat = SITE_LAT + (north + spread * noise(_rng_phys)) / 111320.0;
    const double lon =
        SITE_LON + (east + spread * noise(_rng_phys)) / (111320.0 * std::cos(SITE_LAT * M_PI / 180.0));
    const double alt = SITE_ALT_M + 1.5 * std::sin(0.02 * t + _phase[4]) + 0.6 * noise(_rng_phys);
    const double vs = 1.5 * 0.02 * std::cos(0.02 * t + _phase[4]) + 0.05 * noise(_rng_phys);
    const double since = std::max(0.0, t - 9.0);
    // 2D reports 5 satellites; 3D starts at 7 and rises toward 12, with a ±1 wobble.
    const int sats = fix == 2 ? 5
                              : 7 + static_cast<int>(5.0 * (1.0 - std::exp(-since / 40.0))) +
                                    static_cast<int>(std::lround(0.6 * std::sin(t / 37.0 + _phase[5])));
    // HDOP is 3.6 in 2D and falls from 2.4 toward 0.8 once 3D.
    const double hdop = fix == 2 ? 3.6 : 0.8 + 1.6 * std::exp(-since / 30.0);
    return encode_gnss(FieldMap{
        {QStringLiteral("fix"), fix},
        {QStringLiteral("satellites"), sats},
        {QStringLiteral("hdop"), hdop},
        {QStringLiteral("latitude"), lat},
        {QStringLiteral("longitude"), lon},
        {QStringLiteral("gnss_altitude_m"), alt},
        {QStringLiteral("vertical_speed_ms"), vs},
    });
}

QByteArray SimulatedDevice::config_payload() const
{
    // The fault encodes in the version-1 form whatever the board's version.
    const int proto = _faults.config_v1_answer ? 1 : _config.proto_ver;
    return encode_get_config(_cfg.as_dict(proto), _next_flight_id, proto);
}

FieldMap SimulatedDevice::stored_config() const
{
    // Always the full version-2 form, whatever the board reports on the line.
    return _cfg.as_dict(2);
}

FieldMap SimulatedDevice::stored_lora() const
{
    return _lora.as_dict();
}

// Configuration fields are tried first; a name in neither table is ignored without error.
void SimulatedDevice::set_config_value(const QString &field, qint64 value)
{
    const FieldMap one{{field, value}};
    if (find_config_field(field))
        _cfg.apply(one);
    else if (find_lora_field(field))
        _lora.apply(one);
}

QByteArray SimulatedDevice::lora_payload() const
{
    FieldMap lora = _lora.as_dict(_config.proto_ver, has_lora_destination(device_model_value(_config.model)));
    // Only the answer shows 0; the stored key is untouched.
    if (_faults.lora_key_reads_zero)
        lora.set(QStringLiteral("crypt_key"), 0);
    return encode_lora(lora);
}

QByteArray SimulatedDevice::rtc_payload() const
{
    return encode_rtc(rtc_unix(), _rtc_source);
}

QByteArray SimulatedDevice::flights_payload() const
{
    FieldMapList list;
    // The list is capped at `MAX_FLIGHT_ENTRIES`, and duration and altitude are clamped to
    // 0..65535.
    for (const SimFlightEntry &e : _flights.mid(0, MAX_FLIGHT_ENTRIES)) {
        list.append(FieldMap{
            {QStringLiteral("flight_id"), qint64(e.plan.flight_id)},
            {QStringLiteral("start_unix"), qint64(e.plan.start_unix)},
            {QStringLiteral("duration_s"), std::clamp(e.duration_s, 0, 0xFFFF)},
            {QStringLiteral("max_alt_m"), std::clamp(e.max_alt_m, 0, 0xFFFF)},
            {QStringLiteral("status"), e.plan.status & 0xFF},
        });
    }
    return encode_flights(list);
}

// Caches one log by id; asking for another id replaces it. A running stream keeps its own pointer,
// so replacement does not free it.
std::shared_ptr<const SimFlightLog> SimulatedDevice::flight_log(int flight_id)
{
    if (_log_cache && _log_cache_id == flight_id)
        return _log_cache;
    for (const SimFlightEntry &e : _flights) {
        if (e.plan.flight_id == flight_id) {
            _log_cache = cached_flight_log(e.plan);
            _log_cache_id = flight_id;
            return _log_cache;
        }
    }
    return nullptr;
}

} // namespace tolvane
