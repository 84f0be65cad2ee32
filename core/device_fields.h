#pragma once

// The device's writable settings described once: every field of the flight
// configuration and of the LoRa radio parameters with its key, its place and
// width in the payload, the range that can be encoded, its unit and the
// payload version that brought it. The payload codecs, the state records,
// the command-line tool, the simulated devices and the pages all take their
// keys and limits from here, so a key is spelled in one place only.
//
// Beside the table: the names of the charge modes and GNSS receivers, the
// comparison of field values, and the list of the fields whose edited value
// differs from the device's.

#include "core/commands.h"
#include "core/fieldmap.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <array>
#include <cstddef>
#include <optional>

namespace tolvane {

// How a field travels: an unsigned or signed big-endian integer, or one byte
// holding 1 or 0 that is decoded as a truth value.
enum class FieldWire : quint8 { U8, U16, U24, I32, Flag };

// The stretch of its payload a field belongs to; it decides which forms of
// the payload carry the field.
enum class FieldPart : quint8 {
    ConfigBase,      // every configuration form
    ConfigFlightId,  // the device's answers only; never written
    ConfigTail,      // version 2
    ConfigBattery,   // version 2, after the tail, when the capacity is set
    LoRaBase,        // every LoRa form
    LoRaV2,          // version 2
    LoRaDestination, // version 2, flight computer
};

struct DeviceField {
    QStringView key; // refers to a literal: name() shares it without a copy
    FieldWire wire;
    FieldPart part;
    // The values the payload can carry (the wire width, narrower where the
    // protocol says so).
    qint64 min;
    qint64 max;
    // "ms", "cm", "m", "mAh"; empty for codes, levels and switches.
    QStringView unit;

    constexpr bool is_flag() const { return wire == FieldWire::Flag; }
    constexpr bool writable() const { return part != FieldPart::ConfigFlightId; }
    // The payload version that brought the field.
    constexpr int since_version() const
    {
        return part == FieldPart::ConfigBase || part == FieldPart::ConfigFlightId ||
                       part == FieldPart::LoRaBase
                   ? 1
                   : 2;
    }
    // Bytes in the payload.
    constexpr int width() const
    {
        switch (wire) {
        case FieldWire::U8:
        case FieldWire::Flag:
            return 1;
        case FieldWire::U16:
            return 2;
        case FieldWire::U24:
            return 3;
        case FieldWire::I32:
            return 4;
        }
        return 0;
    }
    QString name() const { return Qt::StringLiterals::operator""_s(key.utf16(), std::size_t(key.size())); }
};

// The table itself, in payload order. Each row: member and key name, wire,
// part, range, unit. The name is at once the key, the enumerator below and
// the member of ConfigState or LoRaState, so the compiler holds the three
// together.
#define TOLVANE_CONFIG_FIELDS(X)                                                                             \
    X(apogee_min_time, U16, ConfigBase, 0, 0xFFFF, "ms")                                                     \
    X(main_deploy_altitude, I32, ConfigBase, -2147483648LL, 2147483647LL, "cm")                              \
    X(telemetry_interval, U16, ConfigBase, 0, 0xFFFF, "ms")                                                  \
    X(gnss_mode, U8, ConfigBase, 0, 0xFF, "")                                                                \
    X(charge_mode, U8, ConfigBase, 0, 0xFF, "")                                                              \
    X(led_brightness, U8, ConfigBase, 0, 0xFF, "")                                                           \
    X(buzzer_volume, U8, ConfigBase, 0, 128, "")                                                             \
    X(flight_id, U24, ConfigFlightId, 0, 0xFFFFFF, "")                                                       \
    X(deploy_mode, U8, ConfigTail, 0, 0xFF, "")                                                              \
    X(apogee_channel_open_ms, U16, ConfigTail, 0, 0xFFFF, "ms")                                              \
    X(main_channel_open_ms, U16, ConfigTail, 0, 0xFFFF, "ms")                                                \
    X(safety_altitude_m, U16, ConfigTail, 0, 0xFFFF, "m")                                                    \
    X(comms_enabled, Flag, ConfigTail, 0, 1, "")                                                             \
    X(gnss_time_sync, Flag, ConfigTail, 0, 1, "")                                                            \
    X(battery_capacity_mah, U16, ConfigBattery, 0, 0xFFFF, "mAh")

// One reserved byte, written as 0, stands between air_data_rate and tx_power
// (LORA_RESERVED_OFFSET).
#define TOLVANE_LORA_FIELDS(X)                                                                               \
    X(addr_high, U8, LoRaBase, 0, 0xFF, "")                                                                  \
    X(addr_low, U8, LoRaBase, 0, 0xFF, "")                                                                   \
    X(net_id, U8, LoRaBase, 0, 0xFF, "")                                                                     \
    X(uart_baud, U8, LoRaBase, 0, 0xFF, "")                                                                  \
    X(uart_parity, U8, LoRaBase, 0, 0xFF, "")                                                                \
    X(air_data_rate, U8, LoRaBase, 0, 0xFF, "")                                                              \
    X(tx_power, U8, LoRaBase, 0, 0xFF, "")                                                                   \
    X(channel, U8, LoRaBase, 0, 0xFF, "")                                                                    \
    X(rssi_byte, U8, LoRaBase, 0, 0xFF, "")                                                                  \
    X(fixed_mode, U8, LoRaBase, 0, 0xFF, "")                                                                 \
    X(ambient_rssi, U8, LoRaBase, 0, 0xFF, "")                                                               \
    X(subpacket, U8, LoRaBase, 0, 0xFF, "")                                                                  \
    X(crypt_key, U16, LoRaBase, 0, 0xFFFF, "")                                                               \
    X(wor_role, U8, LoRaV2, 0, 0xFF, "")                                                                     \
    X(wor_cycle, U8, LoRaV2, 0, 0xFF, "")                                                                    \
    X(relay, U8, LoRaV2, 0, 0xFF, "")                                                                        \
    X(lbt, U8, LoRaV2, 0, 0xFF, "")                                                                          \
    X(dest_addr_high, U8, LoRaDestination, 0, 0xFF, "")                                                      \
    X(dest_addr_low, U8, LoRaDestination, 0, 0xFF, "")

#define TOLVANE_FIELD_ENUMERATOR(name, ...) name,
enum class ConfigField : quint8 { TOLVANE_CONFIG_FIELDS(TOLVANE_FIELD_ENUMERATOR) };
enum class LoRaField : quint8 { TOLVANE_LORA_FIELDS(TOLVANE_FIELD_ENUMERATOR) };
#undef TOLVANE_FIELD_ENUMERATOR

#define TOLVANE_FIELD_ROW(name, wire, part, min, max, unit)                                                  \
    DeviceField{QStringView(u"" #name), FieldWire::wire, FieldPart::part, min, max, QStringView(u"" unit)},
inline constexpr std::array CONFIG_FIELDS{TOLVANE_CONFIG_FIELDS(TOLVANE_FIELD_ROW)};
inline constexpr std::array LORA_FIELDS{TOLVANE_LORA_FIELDS(TOLVANE_FIELD_ROW)};
#undef TOLVANE_FIELD_ROW

// Offset of the reserved byte of the LoRa payload.
inline constexpr int LORA_RESERVED_OFFSET = 6;

constexpr const DeviceField &field_of(ConfigField f)
{
    return CONFIG_FIELDS[static_cast<std::size_t>(f)];
}
constexpr const DeviceField &field_of(LoRaField f)
{
    return LORA_FIELDS[static_cast<std::size_t>(f)];
}
// Byte offset of a field from the start of its part (the tail begins at 12
// in the SET form and at 15 in the GET form).
constexpr int offset_in_part(ConfigField f)
{
    const DeviceField &field = field_of(f);
    int offset = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(f); ++i)
        if (CONFIG_FIELDS[i].part == field.part)
            offset += CONFIG_FIELDS[i].width();
    return offset;
}

// Bytes of all the fields of a part.
constexpr int part_size(FieldPart part)
{
    int size = 0;
    for (const DeviceField &f : CONFIG_FIELDS)
        size += f.part == part ? f.width() : 0;
    for (const DeviceField &f : LORA_FIELDS)
        size += f.part == part ? f.width() : 0;
    return size;
}

inline QString key_of(ConfigField f)
{
    return field_of(f).name();
}
inline QString key_of(LoRaField f)
{
    return field_of(f).name();
}

// The row of a key, or nullptr for a key outside the table.
const DeviceField *find_config_field(QStringView key);
const DeviceField *find_lora_field(QStringView key);

// Whether the configuration a device of this payload version accepts in a
// write holds the field (flight_id never does).
constexpr bool config_field_in_form(const DeviceField &f, int proto_ver)
{
    return f.writable() && (proto_ver >= 2 || f.since_version() == 1);
}
// Whether the LoRa parameters of a device of this payload version hold the
// field; the destination address only where the device has one.
constexpr bool lora_field_in_form(const DeviceField &f, int proto_ver, bool destination)
{
    if (f.part == FieldPart::LoRaDestination)
        return proto_ver >= 2 && destination;
    return proto_ver >= 2 || f.since_version() == 1;
}

// Only the flight computer sends its telemetry to a destination address.
constexpr bool has_lora_destination(int model)
{
    return model == device_model_value(DeviceModel::HALVEK);
}

// Names of the charge_mode values (0, 1, 2) and of the gnss_mode values (0
// the maker's receiver module on I2C, 1 a generic UART receiver).
inline constexpr std::array<QStringView, 3> CHARGE_MODES{u"USB100", u"USB500", u"ILIMIT"};
inline constexpr std::array<QStringView, 2> GNSS_RECEIVERS{u"Tessarn", u"Generic GNSS · UART"};
// The name of a value; an empty text for a value outside the list.
QString charge_mode_name(qint64 value);
QString gnss_receiver_name(qint64 value);

// ---- Values ------------------------------------------------------------------

// Checks that value fits the field (a whole number within its range; for a
// switch a truth value or 0 or 1) and returns it as the field's raw number.
// Throws PayloadError naming the key otherwise. The texts are those of the
// payload encoders.
qint64 checked_field_value(const DeviceField &f, const QVariant &value);
// The value as the field's decoded kind: bool for a switch, qint64 for the
// flight id, int otherwise.
QVariant field_variant(const DeviceField &f, qint64 raw);

// Equal values of a field: numbers compare as numbers and a truth value
// counts as 1 or 0, so true equals 1 and 15000 as int equals 15000 as
// qint64. An absent value equals only another absent value.
bool same_field_value(const QVariant &a, const QVariant &b);

// ---- Differences ---------------------------------------------------------------

struct FieldChange {
    QString key;
    QVariant device; // absent when the device's values lack the key
    QVariant edited;

    bool operator==(const FieldChange &) const = default;
};

// The keys of `edited` whose value differs from the one in `device`, with
// both values: the table's fields in the table's order, then any other key
// of `edited` in its own order. A key that `device` lacks always differs.
QList<FieldChange> config_changes(const FieldMap &device, const FieldMap &edited);
QList<FieldChange> lora_changes(const FieldMap &device, const FieldMap &edited);
// Just the keys of such a list.
QStringList changed_keys(const QList<FieldChange> &changes);

} // namespace tolvane
