#pragma once

// Payloads of identification and of the polled telemetry: IDENTIFY,
// GET_STATUS, GET_POWER, GET_SENSORS, GET_GNSS, and the clock (GET_RTC answer,
// SET_RTC request). Each layout serves both directions: the decoders turn a
// device's answer into a field map, the encoders build the answer as the
// device sends it (the simulated device uses them) and the SET_RTC request.
//
// Decoders throw PayloadError on a payload shorter than its layout; bytes
// beyond it are ignored. Encoders throw PayloadError naming the field when a
// value is missing or does not fit its field, before any byte is produced.
//
// Value types in the maps: truth values are bool, counts and codes qint64
// (u32/i32 fields) or int, scaled values double, the device id a QString.

#include "core/commands.h"
#include "core/fieldmap.h"
#include "core/protocol_bytes.h"

#include <QByteArray>
#include <QByteArrayView>

namespace tolvane {

// ---- IDENTIFY -------------------------------------------------------------

inline constexpr int IDENTIFY_SIZE = 22;     // without signature and battery status
inline constexpr int IDENTIFY_EXT_SIZE = 27; // with sig_serial and sig_status
inline constexpr int DEVICE_ID_SIZE = 12;    // bytes; 24 hexadecimal digits as text

// Bits of sig_status.
inline constexpr int SIG_BLOCK = 1;
inline constexpr int SIG_ECDSA = 2;
inline constexpr int SIG_MAC = 4;
inline constexpr int SIG_NONCE = 8;
inline constexpr int BAT_PRESENT = 16;
inline constexpr int BAT_DETERMINATE = 32;
inline constexpr int BAT_CONFIG_LOCKED = 64;
inline constexpr int SIG_LOCKED = 128;

// Keys: magic (qint64), model, hw_rev, fw_version, proto_ver (int), device_id
// (24 upper-case hex digits), flight_count (int), sig_serial (qint64; absent
// in the 22-byte form), sig_status (int; 0 in the 22-byte form), bat_present,
// bat_determinate, bat_config_locked, sig_valid (bool; the 22-byte form gives
// true, false, false, false). The magic is reported, not checked: refusing a
// foreign device is the identification step's decision.
FieldMap decode_identify(QByteArrayView payload);

// The identity as a device reports it.
struct IdentityValues {
    int model = device_model_value(DeviceModel::HALVEK);
    int hw_rev = 0;
    int fw_version = 0;   // major * 256 + minor
    QByteArray device_id; // raw bytes; padded with zeros or cut to 12
    int flight_count = 0;
    int proto_ver = PROTO_VER;
    qint64 sig_serial = 0;
    int sig_status = 0;
    qint64 magic = IDENTIFY_MAGIC;
};
// Always the 27-byte form.
QByteArray encode_identify(const IdentityValues &values);
// From a map with decode_identify's keys. device_id is hex text (at most 24
// digits, even count); magic, proto_ver, sig_serial and sig_status are
// optional (defaults IDENTIFY_MAGIC, PROTO_VER, 0); without sig_status the
// status is built from the bat_* and sig_valid truth values that are present.
QByteArray encode_identify(const FieldMap &identity);

// 24 upper-case hexadecimal digits of a raw device id.
QString device_id_text(QByteArrayView raw);

// ---- STATUS ---------------------------------------------------------------

inline constexpr int STATUS_SIZE = 7;

// Bits of health_flags.
inline constexpr int HEALTH_BARO_OK = 1;
inline constexpr int HEALTH_IMU_OK = 2;
inline constexpr int HEALTH_GNSS_FIX = 4;
inline constexpr int HEALTH_BATTERY_OK = 8;
inline constexpr int HEALTH_LOW_BATTERY = 16;

// Keys: flight_state (int), health_flags (int), flash_healthy (bool),
// flash_free_kb (qint64).
FieldMap decode_status(QByteArrayView payload);
QByteArray encode_status(const FieldMap &status);

// ---- POWER ----------------------------------------------------------------

inline constexpr int POWER_SIZE = 14;

// Keys: usb_present, charging, low_battery (bool), charge_mode, voltage_mv,
// soc_percent, current_ma (signed), remaining_mah, full_mah, soh_percent,
// runtime_min (signed) (int).
FieldMap decode_power(QByteArrayView payload);
QByteArray encode_power(const FieldMap &power);

// ---- SENSORS --------------------------------------------------------------

inline constexpr int SENSORS_SIZE = 30;
inline constexpr int SENSORS_MAG_SIZE = 36;

// Keys: baro_valid, imu_valid, mag_valid (bool), ax_mg, ay_mg, az_mg (int),
// gx, gy, gz, roll, pitch, yaw (double: raw / 100), pressure_pa (qint64),
// temperature_c (double: raw / 100), altitude_cm (qint64), calib_sys,
// calib_gyro, calib_acc, calib_mag (int 0..3), mx_ut, my_ut, mz_ut (double:
// raw / 10; absent unless the payload has 36 bytes and mag_valid is set).
FieldMap decode_sensors(QByteArrayView payload);
// Scaled values are truncated toward zero. mag_valid is set and the three
// magnetometer values appended (an absent one as 0) when mag_valid is true
// or any magnetometer value is present; otherwise 30 bytes.
QByteArray encode_sensors(const FieldMap &sensors);

// ---- GNSS -----------------------------------------------------------------

inline constexpr int GNSS_SIZE = 17;

// Keys: fix, satellites (int), hdop (double: raw / 10), latitude, longitude
// (double: raw / 10^7 degrees), gnss_altitude_m (double: raw cm / 100),
// vertical_speed_ms (double: raw / 10).
FieldMap decode_gnss(QByteArrayView payload);
// HDOP is rounded to the nearest tenth, the other scaled values truncated
// toward zero.
QByteArray encode_gnss(const FieldMap &gnss);

// ---- Clock ----------------------------------------------------------------

inline constexpr int RTC_SIZE = 5;     // GET_RTC answer
inline constexpr int SET_RTC_SIZE = 4; // SET_RTC request

inline constexpr int RTC_SOURCE_UNSET = 0;
inline constexpr int RTC_SOURCE_PC = 1;
inline constexpr int RTC_SOURCE_GNSS = 2;

// Keys: unix_time (qint64), source (int).
FieldMap decode_rtc(QByteArrayView payload);
// The GET_RTC answer from unix_time and source (both required). The time is
// kept to its low 32 bits and the source to 8 bits.
QByteArray encode_rtc(const FieldMap &rtc);
QByteArray encode_rtc(qint64 unix_time, int source);
// The SET_RTC request: the time's low 32 bits.
QByteArray encode_set_rtc(qint64 unix_time);
// Device side: the time of a SET_RTC request (4 bytes).
qint64 decode_set_rtc(QByteArrayView payload);

} // namespace tolvane
