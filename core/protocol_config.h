#pragma once

// Payloads of the flight configuration (GET_CONFIG answer, SET_CONFIG
// request) and of the LoRa radio parameters (GET_LORA answer, SET_LORA
// request). Both grew with payload version 2; a map may hold or lack the
// version-2 fields and the encoders choose the form from the keys present.
//
// Configuration forms (base = 12 bytes, tail = 9 bytes, battery = 2 bytes,
// flight id = 3 bytes in the GET forms only):
//   SET v1 12, GET v1 15, SET v2 21, GET v2 24, SET v2+battery 23,
//   GET v2+battery 26.
// LoRa: 15 bytes (v1), 19 (v2), 21 (v2 with destination address).
//
// Decoders throw PayloadError on a payload shorter than 12 (configuration)
// or 15 (LoRa) bytes. Encoders throw PayloadError naming the field when a
// required value is missing or out of its field's range.

#include "core/fieldmap.h"
#include "core/protocol_bytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

namespace tolvane {

// ---- Configuration --------------------------------------------------------

inline constexpr int CONFIG_BASE_SIZE = 12;
inline constexpr int CONFIG_TAIL_SIZE = 9;
inline constexpr int CONFIG_SET_V1_SIZE = 12;
inline constexpr int CONFIG_GET_V1_SIZE = 15;
inline constexpr int CONFIG_SET_V2_SIZE = 21;
inline constexpr int CONFIG_GET_V2_SIZE = 24;
inline constexpr int CONFIG_SET_V2_BATTERY_SIZE = 23;
inline constexpr int CONFIG_GET_V2_BATTERY_SIZE = 26;

inline constexpr int BUZZER_VOLUME_MAX = 128;

// apogee_min_time, main_deploy_altitude, telemetry_interval, gnss_mode,
// charge_mode, led_brightness, buzzer_volume.
extern const QStringList CONFIG_BASE_FIELDS;
// deploy_mode, apogee_channel_open_ms, main_channel_open_ms,
// safety_altitude_m, comms_enabled, gnss_time_sync.
extern const QStringList CONFIG_V2_FIELDS;

// Keys, in order, of the fields the payload holds: the seven base fields
// (int; main_deploy_altitude signed cm), flight_id (qint64, GET forms
// only), the six version-2 fields (deploy_mode and the three numbers int,
// comms_enabled and gnss_time_sync bool), battery_capacity_mah (int).
// A 21- or 23-byte payload is the SET form (no flight_id).
FieldMap decode_config(QByteArrayView payload);

// The SET form: the base; the tail when the map holds all six version-2
// fields; the battery field when the tail was written and
// battery_capacity_mah is present and not zero. Ranges: the wire widths,
// and buzzer_volume 0..128.
QByteArray encode_set_config(const FieldMap &config);

// The GET form as the device sends it: base, flight_id (0..0xFFFFFF), and
// for proto_ver >= 2 the tail and battery as for the SET form.
QByteArray encode_get_config(const FieldMap &config, qint64 flight_id, int proto_ver = 1);

// ---- LoRa -----------------------------------------------------------------

inline constexpr int LORA_V1_SIZE = 15;
inline constexpr int LORA_V2_SIZE = 19;
inline constexpr int LORA_V2_DEST_SIZE = 21;

// addr_high, addr_low, net_id, uart_baud, uart_parity, air_data_rate,
// tx_power, channel, rssi_byte, fixed_mode, ambient_rssi, subpacket (the
// one-byte fields in wire order, reserved byte left out).
extern const QStringList LORA_BYTE_FIELDS;
// wor_role, wor_cycle, relay, lbt.
extern const QStringList LORA_V2_FIELDS;

// Keys (all int), in order: the twelve LORA_BYTE_FIELDS, crypt_key, then
// the four LORA_V2_FIELDS (19 bytes or more), then dest_addr_high and
// dest_addr_low (21 bytes or more).
FieldMap decode_lora(QByteArrayView payload);

// The twelve one-byte fields are required, crypt_key is 0 when absent; the
// four version-2 bytes only when all of LORA_V2_FIELDS are present; the
// destination only after them and when both destination bytes are present.
// The reserved byte is always 0.
QByteArray encode_lora(const FieldMap &lora);

} // namespace tolvane
