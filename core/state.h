#pragma once

// The central record of everything known about the connected device. Plain
// data with a few derived read-only values; no signals, no knowledge of
// threads. The device service owns one instance and guards it with its lock.
//
// Times called "stamp" are wall-clock seconds since 1970-01-01 UTC as a real
// number; 0 means never. A value the device did not report is std::nullopt.

#include "core/device_fields.h"
#include "core/fieldmap.h"

#include <QList>
#include <QMap>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace tolvane {

// Wall-clock seconds since 1970-01-01 UTC, with sub-second resolution.
double now_stamp();

// Seconds on a steady clock, which never jumps with the wall clock: the clock
// of the live ages. Only differences between two readings mean anything.
double steady_seconds();
// The same clock in whole milliseconds (press-and-hold and count-down timers).
qint64 steady_ms();
// Tests put a clock of their own in its place (any thread may read it);
// nullptr restores the real one.
void set_steady_clock(double (*clock)());

// A polled value older than this is no longer live: three polls missed at
// the polling rate (a little more than four times the poll interval).
inline constexpr double LIVE_MAX_AGE_S = 1.0;
// Refusals in a row after which the device counts as not sending a section.
inline constexpr int SECTION_REFUSAL_LIMIT = 2;

struct ConnectionState {
    bool connected = false;
    QString transport = QStringLiteral("—");
    QString port;
    double last_packet_ts = 0.0;
    double packet_loss = 0.0;

    // Seconds since the last good answer, never negative;
    // 1 000 000 000 when no answer was ever received.
    double age_s() const;
    double age_s(double now) const;
};

struct DeviceInfo {
    int model = 0;
    QString model_name = QStringLiteral("—");
    QString device_id;
    int hw_rev = 0;
    int fw_version = 0;
    int proto_version = 0;
    int flight_count = 0;
    std::optional<qint64> sig_serial;
    int sig_status = 0;
    bool sig_valid = false;
    bool bat_present = true;
    bool bat_determinate = false;
    bool bat_config_locked = false;
    double last_seen = 0.0;

    QString signature_label() const;
    QString battery_warning() const;
};

struct BatteryState {
    int soc_percent = 0;
    int voltage_mv = 0;
    int current_ma = 0;
    int charge_mode = 0;
    bool usb_present = false;
    bool charging = false;
    bool low_battery = false;
    int remaining_mah = 0;
    int full_mah = 0;
    int soh_percent = 0;
    int runtime_min = 0;
    double last_update = 0.0;

    double voltage_v() const { return voltage_mv / 1000.0; }
    double power_w() const { return double(voltage_mv) * double(current_ma) / 1000000.0; }
};

struct SensorState {
    bool imu_valid = false;
    bool baro_valid = false;
    bool mag_valid = false;
    int ax_mg = 0;
    int ay_mg = 0;
    int az_mg = 0;
    double gx = 0.0;
    double gy = 0.0;
    double gz = 0.0;
    double roll = 0.0;
    double pitch = 0.0;
    double yaw = 0.0;
    std::optional<double> mx_ut;
    std::optional<double> my_ut;
    std::optional<double> mz_ut;
    qint64 pressure_pa = 0;
    double temperature_c = 0.0;
    qint64 altitude_cm = 0;
    int calib_sys = 0;
    int calib_gyro = 0;
    int calib_acc = 0;
    int calib_mag = 0;
    double last_update = 0.0;

    double pressure_mbar() const { return pressure_pa / 100.0; }
    double altitude_m() const { return altitude_cm / 100.0; }
    bool calib_complete() const;
};

struct GnssState {
    int fix = 0;
    int satellites = 0;
    double hdop = 99.0;
    double latitude = 0.0;
    double longitude = 0.0;
    double gnss_altitude_m = 0.0;
    double vertical_speed_ms = 0.0;
    // Highest GNSS altitude seen with a 3-D fix since the service was created.
    double max_altitude_m = 0.0;
    double last_update = 0.0;

    QString quality_label() const;
};

// Free flight storage (KiB) below which the flash counts as failed; exactly
// this much passes.
inline constexpr int FLASH_LOW_FREE_KB = 256;

struct StorageState {
    bool flash_healthy = false;
    qint64 flash_free_kb = 0;
    // As the service last judged it with ready_for().
    bool ready_to_record = false;
    double last_update = 0.0;

    double free_mb() const { return flash_free_kb / 1024.0; }
    // A flash that can record a flight: healthy, with at least
    // FLASH_LOW_FREE_KB free. The readiness verdict reports a flash error
    // exactly when this is false.
    static bool ready_for(bool healthy, qint64 free_kb) { return healthy && free_kb >= FLASH_LOW_FREE_KB; }
};

struct LoRaState {
    int addr_high = 0;
    int addr_low = 0;
    int net_id = 0;
    int uart_baud = 0;
    int uart_parity = 0;
    int air_data_rate = 0;
    int tx_power = 0;
    int channel = 0;
    int rssi_byte = 0;
    int fixed_mode = 0;
    int ambient_rssi = 0;
    int subpacket = 0;
    int crypt_key = 0;
    int wor_role = 0;
    int wor_cycle = 0;
    int relay = 0;
    int lbt = 0;
    int dest_addr_high = 0;
    int dest_addr_low = 47;
    double last_update = 0.0;

    int dest_address() const { return (dest_addr_high & 255) * 256 + (dest_addr_low & 255); }
    // The nineteen parameter fields under their own names, in the order of
    // LORA_FIELDS.
    FieldMap as_dict() const;
    // The fields that a device of this payload version (with or without a
    // destination address) reports and accepts.
    FieldMap as_dict(int proto_ver, bool destination) const;
    // as_dict(proto_ver, destination) with the values of `changes` put in.
    // Throws PayloadError when a key is not in that form or its value does
    // not fit the field; nothing else is checked.
    FieldMap with_changes(int proto_ver, bool destination, const FieldMap &changes) const;
    QVariant value(LoRaField field) const;
    // Copies every field of the mapping that names a LoRa parameter and holds
    // a value; other keys and absent values are ignored.
    void apply(const FieldMap &values);
};

struct ConfigState {
    int apogee_min_time = 2000;
    qint64 main_deploy_altitude = 15000;
    int telemetry_interval = 500;
    int gnss_mode = 0;
    int charge_mode = 1;
    int led_brightness = 128;
    int buzzer_volume = 64;
    qint64 flight_id = 0;
    int deploy_mode = 1;
    int apogee_channel_open_ms = 1000;
    int main_channel_open_ms = 1000;
    int safety_altitude_m = 500;
    bool comms_enabled = true;
    bool gnss_time_sync = true;
    int battery_capacity_mah = 5000;

    // Integer metres, rounded down.
    qint64 main_deploy_altitude_m() const;
    // The writable fields: seven base fields, plus the seven version-2
    // fields when proto_ver is 2 or more. flight_id is never included.
    FieldMap as_dict(int proto_ver = 1) const;
    // as_dict(proto_ver) with only the keys of `changes` replaced: what a
    // page writes when it changes a few fields of the device's
    // configuration. Throws PayloadError when a key is not a writable field
    // of that version's configuration or its value does not fit the field.
    FieldMap with_changes(int proto_ver, const FieldMap &changes) const;
    // One field as the decoder gives it (a switch as bool).
    QVariant value(ConfigField field) const;
    // Copies every configuration field that the mapping holds with a value
    // (flight_id included); other keys and absent values are ignored.
    void apply(const FieldMap &values);
};

struct FlightLogEntry {
    qint64 flight_id = 0;
    qint64 start_unix = 0;
    int duration_s = 0;
    int max_alt_m = 0;
    int status = 0;
    bool downloaded = false;
};

struct FlightLogState {
    QList<FlightLogEntry> entries;
    double last_update = 0.0;
};

// The parts of the state that answers from the device fill, each on its own.
enum class Section { Identity, Status, Sensors, Gnss, Power, Config, LoRa, Clock, Flights };
inline constexpr int SECTION_COUNT = 9;

// Why a section's values are not live.
enum class NotLive {
    None,         // live: read on this connection within LIVE_MAX_AGE_S
    Disconnected, // no device connected
    NotRead,      // not read on this connection yet
    Paused,       // polling waits for a flight download to end
    Refused,      // the device refused the last reads of it
    Late,         // no answer for longer than LIVE_MAX_AGE_S
};

struct Liveness {
    NotLive reason = NotLive::Disconnected;
    // Seconds since the section was last read on this connection; absent
    // when it was not read on this connection.
    std::optional<double> age_s;

    bool live() const { return reason == NotLive::None; }
};

// What the interface shows beside a section that is not live: a short
// reason (Turkish source text, translated by the interface); empty when live.
QString not_live_text(Section section, NotLive reason);

struct DeviceState {
    static constexpr int FLIGHT_STATE_UNKNOWN = -1;
    static constexpr int FLIGHT_STATE_IDLE = 0;
    static constexpr int FLIGHT_STATE_CONFIG = 7;

    ConnectionState connection;
    DeviceInfo info;
    BatteryState battery;
    SensorState sensors;
    GnssState gnss;
    StorageState storage;
    LoRaState lora;
    ConfigState config;
    FlightLogState flights;
    int flight_state = FLIGHT_STATE_IDLE;
    int health_flags = 0;
    bool config_dirty = false;
    qint64 rtc_unix = 0;
    int rtc_source = 0;
    double rtc_read_at = 0.0;

    // The connection on which the device was last identified (0: none yet);
    // a new connection, even to the same device, has a new one.
    quint64 session = 0;
    // The session in which each section was last read.
    std::array<quint64, SECTION_COUNT> section_session{};
    // Steady-clock reading (steady_seconds) of each section's last read.
    std::array<double, SECTION_COUNT> section_read_at{};
    // Refusals in a row of each section's read (0 after a good read).
    std::array<int, SECTION_COUNT> section_refusals{};
    // A flight download is running: polling waits for it to end.
    bool downloading = false;
    // Unsent edits, by source (a page or a part of one): the values the source
    // holds for configuration keys. config_dirty is set while any is held.
    // An empty mapping holds edits of unknown keys.
    QMap<QString, FieldMap> unsent_edits;

    bool is_config_mode() const { return flight_state == FLIGHT_STATE_CONFIG; }
    // True when the section was read from the device of the current
    // connection: values of an earlier connection or device never count.
    bool is_fresh(Section section) const
    {
        return connection.connected && session != 0 &&
               section_session[static_cast<size_t>(section)] == session;
    }
    // Whether and why not the section's values are live at the steady-clock
    // reading `now`: read on the current connection no more than
    // LIVE_MAX_AGE_S ago. Only live values may be shown or used as current.
    Liveness liveness(Section section, double now) const;
    Liveness liveness(Section section) const { return liveness(section, steady_seconds()); }
    bool is_live(Section section, double now) const { return liveness(section, now).live(); }
    bool is_live(Section section) const { return liveness(section).live(); }
    // Seconds since the section was read on this connection; absent when it
    // was not.
    std::optional<double> age(Section section, double now) const { return liveness(section, now).age_s; }
    std::optional<double> age(Section section) const { return liveness(section).age_s; }
    // The device clock projected to the given wall-clock stamp.
    double device_time_at(double now) const { return double(rtc_unix) + (now - rtc_read_at); }
};

} // namespace tolvane
