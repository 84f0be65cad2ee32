#include "core/protocol_config.h"

#include "core/protocol_fields.h"

using namespace tolvane::fields;

namespace tolvane {

const QStringList CONFIG_BASE_FIELDS = {
    QStringLiteral("apogee_min_time"),    QStringLiteral("main_deploy_altitude"),
    QStringLiteral("telemetry_interval"), QStringLiteral("gnss_mode"),
    QStringLiteral("charge_mode"),        QStringLiteral("led_brightness"),
    QStringLiteral("buzzer_volume"),
};

const QStringList CONFIG_V2_FIELDS = {
    QStringLiteral("deploy_mode"),          QStringLiteral("apogee_channel_open_ms"),
    QStringLiteral("main_channel_open_ms"), QStringLiteral("safety_altitude_m"),
    QStringLiteral("comms_enabled"),        QStringLiteral("gnss_time_sync"),
};

const QStringList LORA_BYTE_FIELDS = {
    QStringLiteral("addr_high"),  QStringLiteral("addr_low"),     QStringLiteral("net_id"),
    QStringLiteral("uart_baud"),  QStringLiteral("uart_parity"),  QStringLiteral("air_data_rate"),
    QStringLiteral("tx_power"),   QStringLiteral("channel"),      QStringLiteral("rssi_byte"),
    QStringLiteral("fixed_mode"), QStringLiteral("ambient_rssi"), QStringLiteral("subpacket"),
};

const QStringList LORA_V2_FIELDS = {
    QStringLiteral("wor_role"),
    QStringLiteral("wor_cycle"),
    QStringLiteral("relay"),
    QStringLiteral("lbt"),
};

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

void decode_base(ByteReader &r, FieldMap &m)
{
    m.set(key("apogee_min_time"), static_cast<int>(r.u16()));
    m.set(key("main_deploy_altitude"), static_cast<int>(r.i32()));
    m.set(key("telemetry_interval"), static_cast<int>(r.u16()));
    m.set(key("gnss_mode"), static_cast<int>(r.u8()));
    m.set(key("charge_mode"), static_cast<int>(r.u8()));
    m.set(key("led_brightness"), static_cast<int>(r.u8()));
    m.set(key("buzzer_volume"), static_cast<int>(r.u8()));
}

void decode_tail(ByteReader &r, FieldMap &m, bool battery)
{
    m.set(key("deploy_mode"), static_cast<int>(r.u8()));
    m.set(key("apogee_channel_open_ms"), static_cast<int>(r.u16()));
    m.set(key("main_channel_open_ms"), static_cast<int>(r.u16()));
    m.set(key("safety_altitude_m"), static_cast<int>(r.u16()));
    m.set(key("comms_enabled"), r.u8() != 0);
    m.set(key("gnss_time_sync"), r.u8() != 0);
    if (battery)
        m.set(key("battery_capacity_mah"), static_cast<int>(r.u16()));
}

void encode_base(ByteWriter &w, const FieldMap &m)
{
    const auto apogee = int_field(m, key("apogee_min_time"), 0, U16_MAX);
    const auto main_alt = int_field(m, key("main_deploy_altitude"), I32_MIN, I32_MAX);
    const auto telemetry = int_field(m, key("telemetry_interval"), 0, U16_MAX);
    const auto gnss = int_field(m, key("gnss_mode"), 0, U8_MAX);
    const auto charge = int_field(m, key("charge_mode"), 0, U8_MAX);
    const auto led = int_field(m, key("led_brightness"), 0, U8_MAX);
    const auto buzzer = int_field(m, key("buzzer_volume"), 0, BUZZER_VOLUME_MAX);
    w.u16(static_cast<quint16>(apogee))
        .i32(static_cast<qint32>(main_alt))
        .u16(static_cast<quint16>(telemetry))
        .u8(static_cast<quint8>(gnss))
        .u8(static_cast<quint8>(charge))
        .u8(static_cast<quint8>(led))
        .u8(static_cast<quint8>(buzzer));
}

// Appends the tail when the map holds every version-2 field, then the
// battery field when it is present and not zero. The battery field only
// ever follows the tail: after the bare base it would be read as a flight id.
void encode_tail(ByteWriter &w, const FieldMap &m)
{
    for (const QString &k : CONFIG_V2_FIELDS)
        if (m.isAbsent(k))
            return;
    const auto deploy = int_field(m, key("deploy_mode"), 0, U8_MAX);
    const auto apogee_ms = int_field(m, key("apogee_channel_open_ms"), 0, U16_MAX);
    const auto main_ms = int_field(m, key("main_channel_open_ms"), 0, U16_MAX);
    const auto safety = int_field(m, key("safety_altitude_m"), 0, U16_MAX);
    const bool comms = bool_field(m, key("comms_enabled"));
    const bool sync = bool_field(m, key("gnss_time_sync"));
    const auto battery = optional_int_field(m, key("battery_capacity_mah"), 0, U16_MAX);
    w.u8(static_cast<quint8>(deploy))
        .u16(static_cast<quint16>(apogee_ms))
        .u16(static_cast<quint16>(main_ms))
        .u16(static_cast<quint16>(safety))
        .u8(comms ? 1 : 0)
        .u8(sync ? 1 : 0);
    if (battery && *battery != 0)
        w.u16(static_cast<quint16>(*battery));
}

} // namespace

// ---- Configuration --------------------------------------------------------

FieldMap decode_config(QByteArrayView payload)
{
    require_size(payload, CONFIG_BASE_SIZE, "Konfigurasyon yuku");
    const qsizetype n = payload.size();
    ByteReader r(payload);
    FieldMap m;
    decode_base(r, m);
    if (n == CONFIG_SET_V2_SIZE || n == CONFIG_SET_V2_BATTERY_SIZE) {
        decode_tail(r, m, n == CONFIG_SET_V2_BATTERY_SIZE);
        return m;
    }
    if (n >= CONFIG_GET_V1_SIZE)
        m.set(key("flight_id"), read_u24(r));
    if (n >= CONFIG_GET_V2_SIZE)
        decode_tail(r, m, n >= CONFIG_GET_V2_BATTERY_SIZE);
    return m;
}

QByteArray encode_set_config(const FieldMap &config)
{
    ByteWriter w(CONFIG_SET_V2_BATTERY_SIZE);
    encode_base(w, config);
    encode_tail(w, config);
    return w.take();
}

QByteArray encode_get_config(const FieldMap &config, qint64 flight_id, int proto_ver)
{
    checked_range(flight_id, 0, U24_MAX, key("flight_id"));
    ByteWriter w(CONFIG_GET_V2_BATTERY_SIZE);
    encode_base(w, config);
    write_u24(w, flight_id);
    if (proto_ver >= 2)
        encode_tail(w, config);
    return w.take();
}

// ---- LoRa -----------------------------------------------------------------

FieldMap decode_lora(QByteArrayView payload)
{
    require_size(payload, LORA_V1_SIZE, "LoRa yuku");
    ByteReader r(payload);
    FieldMap m;
    for (qsizetype i = 0; i < LORA_BYTE_FIELDS.size(); ++i) {
        if (i == 6)
            r.skip(1); // reserved
        m.set(LORA_BYTE_FIELDS[i], static_cast<int>(r.u8()));
    }
    m.set(key("crypt_key"), static_cast<int>(r.u16()));
    if (r.has(4)) {
        for (const QString &k : LORA_V2_FIELDS)
            m.set(k, static_cast<int>(r.u8()));
        if (r.has(2)) {
            m.set(key("dest_addr_high"), static_cast<int>(r.u8()));
            m.set(key("dest_addr_low"), static_cast<int>(r.u8()));
        }
    }
    return m;
}

QByteArray encode_lora(const FieldMap &lora)
{
    qint64 bytes[12];
    for (qsizetype i = 0; i < LORA_BYTE_FIELDS.size(); ++i)
        bytes[i] = int_field(lora, LORA_BYTE_FIELDS[i], 0, U8_MAX);
    const auto crypt = optional_int_field(lora, key("crypt_key"), 0, U16_MAX).value_or(0);

    bool v2 = true;
    for (const QString &k : LORA_V2_FIELDS)
        v2 = v2 && !lora.isAbsent(k);
    qint64 v2_bytes[4] = {};
    if (v2)
        for (int i = 0; i < 4; ++i)
            v2_bytes[i] = int_field(lora, LORA_V2_FIELDS[i], 0, U8_MAX);
    const bool dest = v2 && !lora.isAbsent(key("dest_addr_high")) && !lora.isAbsent(key("dest_addr_low"));
    qint64 dest_bytes[2] = {};
    if (dest) {
        dest_bytes[0] = int_field(lora, key("dest_addr_high"), 0, U8_MAX);
        dest_bytes[1] = int_field(lora, key("dest_addr_low"), 0, U8_MAX);
    }

    ByteWriter w(LORA_V2_DEST_SIZE);
    for (int i = 0; i < 12; ++i) {
        if (i == 6)
            w.u8(0); // reserved
        w.u8(static_cast<quint8>(bytes[i]));
    }
    w.u16(static_cast<quint16>(crypt));
    if (v2)
        for (qint64 b : v2_bytes)
            w.u8(static_cast<quint8>(b));
    if (dest)
        for (qint64 b : dest_bytes)
            w.u8(static_cast<quint8>(b));
    return w.take();
}

} // namespace tolvane
