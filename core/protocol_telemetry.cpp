/*
 * Converts device-information payloads (identity, status, power, sensors, GNSS and clock) between
 * bytes and field maps. Each decode_* checks a minimum size, reads fixed fields in order with
 * ByteReader, and stores scaled or bit-split values in a FieldMap. Each encode_* reads the same
 * keys back, range-checks them and writes the same layout with ByteWriter. IDENTIFY and SENSORS
 * have optional tails that are decoded only when present: encode_identify always writes its tail,
 * and encode_sensors writes its tail only when the map asks for it. The device id travels as raw
 * bytes and appears in maps as upper-case hex text.
 */
#include "core/protocol_telemetry.h"

#include "core/protocol_fields.h"

#include <limits>

using namespace tolvane::fields;

namespace tolvane {

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// Gives 0 to 15 for a hex digit of either case and −1 for anything else; device_id_bytes treats −1
// as an error.
int hex_digit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

QByteArray device_id_bytes(const QString &text)
{
    // The text must have an even number of hex digits, at most 2 × DEVICE_ID_SIZE; shorter ids are
    // padded later by encode_identify.
    if (text.size() % 2 != 0 || text.size() > 2 * DEVICE_ID_SIZE)
        throw PayloadError(
            QStringLiteral("device_id 24 onaltilik haneyi asmayan cift sayida hane olmali: %1").arg(text));
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); i += 2) {
        const int hi = hex_digit(text[i]);
        const int lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0)
            throw PayloadError(QStringLiteral("device_id onaltilik degil: %1").arg(text));
        // Two digits make one byte, high digit first: "0A1B" gives 0x0A and 0x1B.
        out.append(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

} // namespace

// ---- IDENTIFY -------------------------------------------------------------

QString device_id_text(QByteArrayView raw)
{
    // Bytes 0x0A and 0x1B give "0A1B", the form device_id_bytes parses back.
    return QString::fromLatin1(raw.toByteArray().toHex()).toUpper();
}

FieldMap decode_identify(QByteArrayView payload)
{
    // Only the base layout is required; the five extended bytes are read only when present.
    require_size(payload, IDENTIFY_SIZE, "IDENTIFY yaniti");
    ByteReader r(payload);
    FieldMap m;
    m.set(key("magic"), static_cast<qint64>(r.u32()));
    m.set(key("model"), static_cast<int>(r.u8()));
    m.set(key("hw_rev"), static_cast<int>(r.u8()));
    m.set(key("fw_version"), static_cast<int>(r.u16()));
    m.set(key("proto_ver"), static_cast<int>(r.u8()));
    m.set(key("device_id"), device_id_text(r.bytes(DEVICE_ID_SIZE)));
    m.set(key("flight_count"), static_cast<int>(r.u8()));
    // The extension is a u32 signature serial followed by a status byte whose bits give the
    // battery and signature flags.
    if (r.has(5)) {
        m.set(key("sig_serial"), static_cast<qint64>(r.u32()));
        const int status = r.u8();
        m.set(key("sig_status"), status);
        m.set(key("bat_present"), (status & BAT_PRESENT) != 0);
        m.set(key("bat_determinate"), (status & BAT_DETERMINATE) != 0);
        m.set(key("bat_config_locked"), (status & BAT_CONFIG_LOCKED) != 0);
        m.set(key("sig_valid"), (status & SIG_LOCKED) != 0);
    } else {
        // Without the extension, serial is null, status is 0, the battery counts as present and
        // the other flags are false.
        m.set(key("sig_serial"), QVariant());
        m.set(key("sig_status"), 0);
        m.set(key("bat_present"), true);
        m.set(key("bat_determinate"), false);
        m.set(key("bat_config_locked"), false);
        m.set(key("sig_valid"), false);
    }
    return m;
}

QByteArray encode_identify(const IdentityValues &v)
{
    checked_range(v.magic, 0, U32_MAX, key("magic"));
    checked_range(v.model, 0, U8_MAX, key("model"));
    checked_range(v.hw_rev, 0, U8_MAX, key("hw_rev"));
    checked_range(v.fw_version, 0, U16_MAX, key("fw_version"));
    checked_range(v.proto_ver, 0, U8_MAX, key("proto_ver"));
    checked_range(v.flight_count, 0, U8_MAX, key("flight_count"));
    checked_range(v.sig_serial, 0, U32_MAX, key("sig_serial"));
    checked_range(v.sig_status, 0, U8_MAX, key("sig_status"));
    // The id is cut or zero-padded to exactly DEVICE_ID_SIZE bytes, so the layout stays fixed.
    QByteArray id = v.device_id.left(DEVICE_ID_SIZE);
    id.append(QByteArray(DEVICE_ID_SIZE - id.size(), '\0'));

    // Always writes the extended layout, serial and status included.
    ByteWriter w(IDENTIFY_EXT_SIZE);
    w.u32(static_cast<quint32>(v.magic))
        .u8(static_cast<quint8>(v.model))
        .u8(static_cast<quint8>(v.hw_rev))
        .u16(static_cast<quint16>(v.fw_version))
        .u8(static_cast<quint8>(v.proto_ver))
        .bytes(id)
        .u8(static_cast<quint8>(v.flight_count))
        .u32(static_cast<quint32>(v.sig_serial))
        .u8(static_cast<quint8>(v.sig_status));
    return w.take();
}

QByteArray encode_identify(const FieldMap &m)
{
    IdentityValues v;
    // magic and proto_ver fall back to IDENTIFY_MAGIC and PROTO_VER when absent.
    v.magic = optional_int_field(m, key("magic"), 0, U32_MAX).value_or(IDENTIFY_MAGIC);
    v.model = static_cast<int>(int_field(m, key("model"), 0, U8_MAX));
    v.hw_rev = static_cast<int>(int_field(m, key("hw_rev"), 0, U8_MAX));
    v.fw_version = static_cast<int>(int_field(m, key("fw_version"), 0, U16_MAX));
    v.proto_ver = static_cast<int>(optional_int_field(m, key("proto_ver"), 0, U8_MAX).value_or(PROTO_VER));
    const QVariant id = m.value(key("device_id"));
    // A missing or null device_id throws; any other value is converted to text and must parse as
    // hex.
    if (!id.isValid() || id.isNull())
        throw PayloadError(QStringLiteral("device_id alani eksik"));
    v.device_id = device_id_bytes(id.toString());
    v.flight_count = static_cast<int>(int_field(m, key("flight_count"), 0, U8_MAX));
    v.sig_serial = optional_int_field(m, key("sig_serial"), 0, U32_MAX).value_or(0);
    // An explicit sig_status wins. Only without it is the byte rebuilt from the four flags, each
    // absent flag counting as false. A map from decode_identify carries both, so it re-encodes
    // from sig_status.
    if (const auto status = optional_int_field(m, key("sig_status"), 0, U8_MAX)) {
        v.sig_status = static_cast<int>(*status);
    } else {
        int bits = 0;
        if (optional_bool_field(m, key("bat_present")).value_or(false))
            bits |= BAT_PRESENT;
        if (optional_bool_field(m, key("bat_determinate")).value_or(false))
            bits |= BAT_DETERMINATE;
        if (optional_bool_field(m, key("bat_config_locked")).value_or(false))
            bits |= BAT_CONFIG_LOCKED;
        if (optional_bool_field(m, key("sig_valid")).value_or(false))
            bits |= SIG_LOCKED;
        v.sig_status = bits;
    }
    return encode_identify(v);
}

// ---- STATUS ---------------------------------------------------------------

FieldMap decode_status(QByteArrayView payload)
{
    require_size(payload, STATUS_SIZE, "STATUS yaniti");
    ByteReader r(payload);
    FieldMap m;
    m.set(key("flight_state"), static_cast<int>(r.u8()));
    m.set(key("health_flags"), static_cast<int>(r.u8()));
    // Any non-zero byte counts as healthy; encode_status writes 1 or 0.
    m.set(key("flash_healthy"), r.u8() != 0);
    m.set(key("flash_free_kb"), static_cast<qint64>(r.u32()));
    return m;
}

QByteArray encode_status(const FieldMap &m)
{
    const auto state = int_field(m, key("flight_state"), 0, U8_MAX);
    const auto health = int_field(m, key("health_flags"), 0, U8_MAX);
    const bool healthy = bool_field(m, key("flash_healthy"));
    const auto free_kb = int_field(m, key("flash_free_kb"), 0, U32_MAX);
    ByteWriter w(STATUS_SIZE);
    w.u8(static_cast<quint8>(state))
        .u8(static_cast<quint8>(health))
        .u8(healthy ? 1 : 0)
        .u32(static_cast<quint32>(free_kb));
    return w.take();
}

// ---- POWER ----------------------------------------------------------------

FieldMap decode_power(QByteArrayView payload)
{
    require_size(payload, POWER_SIZE, "POWER yaniti");
    ByteReader r(payload);
    FieldMap m;
    // Bits 0, 1 and 2 are USB present, charging and low battery; the other bits are dropped.
    const int flags = r.u8();
    m.set(key("usb_present"), (flags & 1) != 0);
    m.set(key("charging"), (flags & 2) != 0);
    m.set(key("low_battery"), (flags & 4) != 0);
    m.set(key("charge_mode"), static_cast<int>(r.u8()));
    m.set(key("voltage_mv"), static_cast<int>(r.u16()));
    m.set(key("soc_percent"), static_cast<int>(r.u8()));
    // Current and runtime are signed 16-bit fields; the other multi-byte fields are unsigned.
    m.set(key("current_ma"), static_cast<int>(r.i16()));
    m.set(key("remaining_mah"), static_cast<int>(r.u16()));
    m.set(key("full_mah"), static_cast<int>(r.u16()));
    m.set(key("soh_percent"), static_cast<int>(r.u8()));
    m.set(key("runtime_min"), static_cast<int>(r.i16()));
    return m;
}

QByteArray encode_power(const FieldMap &m)
{
    int flags = 0;
    if (bool_field(m, key("usb_present")))
        flags |= 1;
    if (bool_field(m, key("charging")))
        flags |= 2;
    if (bool_field(m, key("low_battery")))
        flags |= 4;
    const auto charge_mode = int_field(m, key("charge_mode"), 0, U8_MAX);
    const auto voltage = int_field(m, key("voltage_mv"), 0, U16_MAX);
    const auto soc = int_field(m, key("soc_percent"), 0, U8_MAX);
    const auto current = int_field(m, key("current_ma"), I16_MIN, I16_MAX);
    const auto remaining = int_field(m, key("remaining_mah"), 0, U16_MAX);
    const auto full = int_field(m, key("full_mah"), 0, U16_MAX);
    const auto soh = int_field(m, key("soh_percent"), 0, U8_MAX);
    const auto runtime = int_field(m, key("runtime_min"), I16_MIN, I16_MAX);
    ByteWriter w(POWER_SIZE);
    w.u8(static_cast<quint8>(flags))
        .u8(static_cast<quint8>(charge_mode))
        .u16(static_cast<quint16>(voltage))
        .u8(static_cast<quint8>(soc))
        .i16(static_cast<qint16>(current))
        .u16(static_cast<quint16>(remaining))
        .u16(static_cast<quint16>(full))
        .u8(static_cast<quint8>(soh))
        .i16(static_cast<qint16>(runtime));
    return w.take();
}

// ---- SENSORS --------------------------------------------------------------

namespace {
// Each array fixes both the map keys and the byte order of its group, for decoder and encoder
// alike.
const char *const ACC_KEYS[] = {"ax_mg", "ay_mg", "az_mg"};
const char *const GYRO_KEYS[] = {"gx", "gy", "gz"};
const char *const ATT_KEYS[] = {"roll", "pitch", "yaw"};
const char *const MAG_KEYS[] = {"mx_ut", "my_ut", "mz_ut"};
const char *const CALIB_KEYS[] = {"calib_sys", "calib_gyro", "calib_acc", "calib_mag"};
} // namespace

FieldMap decode_sensors(QByteArrayView payload)
{
    require_size(payload, SENSORS_SIZE, "SENSORS yaniti");
    ByteReader r(payload);
    FieldMap m;
    const int valid = r.u8();
    m.set(key("baro_valid"), (valid & 1) != 0);
    m.set(key("imu_valid"), (valid & 2) != 0);
    m.set(key("mag_valid"), (valid & 4) != 0);
    for (const char *k : ACC_KEYS)
        m.set(key(k), static_cast<int>(r.i16()));
    // Gyro and attitude are stored × 100, so a raw 1234 reads as 12.34.
    for (const char *k : GYRO_KEYS)
        m.set(key(k), r.i16() / 100.0);
    for (const char *k : ATT_KEYS)
        m.set(key(k), r.i16() / 100.0);
    m.set(key("pressure_pa"), static_cast<qint64>(r.u32()));
    m.set(key("temperature_c"), r.i16() / 100.0);
    m.set(key("altitude_cm"), static_cast<qint64>(r.i32()));
    const int calib = r.u8();
    // Four 2-bit levels, high bits first: 0xE4 gives sys 3, gyro 2, acc 1 and mag 0.
    for (int i = 0; i < 4; ++i)
        m.set(key(CALIB_KEYS[i]), (calib >> (6 - 2 * i)) & 3);
    // Magnetometer values are read only when the valid bit is set and six more bytes remain;
    // otherwise the three keys are null.
    const bool mag = (valid & 4) != 0 && r.has(6);
    for (const char *k : MAG_KEYS)
        m.set(key(k), mag ? QVariant(r.i16() / 10.0) : QVariant());
    return m;
}

QByteArray encode_sensors(const FieldMap &m)
{
    int valid = 0;
    if (bool_field(m, key("baro_valid")))
        valid |= 1;
    if (bool_field(m, key("imu_valid")))
        valid |= 2;
    // The magnetometer part is written when mag_valid is true or any magnetometer value is given,
    // and missing axes become 0.
    bool mag = optional_bool_field(m, key("mag_valid")).value_or(false);
    qint64 mag_raw[3];
    for (int i = 0; i < 3; ++i) {
        const auto v = optional_scaled_field(m, key(MAG_KEYS[i]), 10.0, I16_MIN, I16_MAX);
        mag = mag || v.has_value();
        mag_raw[i] = v.value_or(0);
    }
    if (mag)
        valid |= 4;

    qint64 acc[3], gyro[3], att[3];
    for (int i = 0; i < 3; ++i) {
        acc[i] = int_field(m, key(ACC_KEYS[i]), I16_MIN, I16_MAX);
        gyro[i] = scaled_field(m, key(GYRO_KEYS[i]), 100.0, I16_MIN, I16_MAX);
        att[i] = scaled_field(m, key(ATT_KEYS[i]), 100.0, I16_MIN, I16_MAX);
    }
    const auto pressure = int_field(m, key("pressure_pa"), 0, U32_MAX);
    const auto temp = scaled_field(m, key("temperature_c"), 100.0, I16_MIN, I16_MAX);
    const auto altitude = int_field(m, key("altitude_cm"), I32_MIN, I32_MAX);
    int calib = 0;
    for (int i = 0; i < 4; ++i)
        calib |= static_cast<int>(int_field(m, key(CALIB_KEYS[i]), 0, 3)) << (6 - 2 * i);

    ByteWriter w(SENSORS_MAG_SIZE);
    w.u8(static_cast<quint8>(valid));
    for (qint64 v : acc)
        w.i16(static_cast<qint16>(v));
    for (qint64 v : gyro)
        w.i16(static_cast<qint16>(v));
    for (qint64 v : att)
        w.i16(static_cast<qint16>(v));
    w.u32(static_cast<quint32>(pressure))
        .i16(static_cast<qint16>(temp))
        .i32(static_cast<qint32>(altitude))
        .u8(static_cast<quint8>(calib));
    // Without magnetometer data the payload ends after the calibration byte, which is the shorter
    // layout decode_sensors accepts.
    if (mag)
        for (qint64 v : mag_raw)
            w.i16(static_cast<qint16>(v));
    return w.take();
}

// ---- GNSS -----------------------------------------------------------------

FieldMap decode_gnss(QByteArrayView payload)
{
    require_size(payload, GNSS_SIZE, "GNSS yaniti");
    ByteReader r(payload);
    FieldMap m;
    m.set(key("fix"), static_cast<int>(r.u8()));
    m.set(key("satellites"), static_cast<int>(r.u8()));
    // hdop is stored × 10, coordinates in degrees × 10^7, altitude in cm and vertical speed in 0.1
    // m/s.
    m.set(key("hdop"), r.u8() / 10.0);
    m.set(key("latitude"), r.i32() / 10000000.0);
    m.set(key("longitude"), r.i32() / 10000000.0);
    m.set(key("gnss_altitude_m"), r.i32() / 100.0);
    m.set(key("vertical_speed_ms"), r.i16() / 10.0);
    return m;
}

QByteArray encode_gnss(const FieldMap &m)
{
    const auto fix = int_field(m, key("fix"), 0, U8_MAX);
    const auto sats = int_field(m, key("satellites"), 0, U8_MAX);
    // Only hdop asks for Rounding::Nearest; the other scaled fields use the default of
    // scaled_field.
    const auto hdop = scaled_field(m, key("hdop"), 10.0, 0, U8_MAX, Rounding::Nearest);
    const auto lat = scaled_field(m, key("latitude"), 1e7, I32_MIN, I32_MAX);
    const auto lon = scaled_field(m, key("longitude"), 1e7, I32_MIN, I32_MAX);
    const auto alt = scaled_field(m, key("gnss_altitude_m"), 100.0, I32_MIN, I32_MAX);
    const auto vs = scaled_field(m, key("vertical_speed_ms"), 10.0, I16_MIN, I16_MAX);
    ByteWriter w(GNSS_SIZE);
    w.u8(static_cast<quint8>(fix))
        .u8(static_cast<quint8>(sats))
        .u8(static_cast<quint8>(hdop))
        .i32(static_cast<qint32>(lat))
        .i32(static_cast<qint32>(lon))
        .i32(static_cast<qint32>(alt))
        .i16(static_cast<qint16>(vs));
    return w.take();
}

// ---- Clock ----------------------------------------------------------------

FieldMap decode_rtc(QByteArrayView payload)
{
    require_size(payload, RTC_SIZE, "RTC yaniti");
    ByteReader r(payload);
    FieldMap m;
    m.set(key("unix_time"), static_cast<qint64>(r.u32()));
    m.set(key("source"), static_cast<int>(r.u8()));
    return m;
}

QByteArray encode_rtc(qint64 unix_time, int source)
{
    ByteWriter w(RTC_SIZE);
    // No range check is made: only the low 32 bits of the time and the low 8 bits of source are
    // written, so 0x100000005 is sent as 5.
    w.u32(static_cast<quint32>(unix_time & 0xFFFFFFFF)).u8(static_cast<quint8>(source & 0xFF));
    return w.take();
}

QByteArray encode_rtc(const FieldMap &m)
{
    // The full qint64 range is passed, so no limit is enforced here; the masking in encode_rtc
    // decides what is sent.
    const auto t = int_field(m, key("unix_time"), std::numeric_limits<qint64>::min(),
                             std::numeric_limits<qint64>::max());
    const auto source =
        int_field(m, key("source"), std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
    return encode_rtc(t, static_cast<int>(source & 0xFF));
}

QByteArray encode_set_rtc(qint64 unix_time)
{
    ByteWriter w(SET_RTC_SIZE);
    // The same 32-bit masking as encode_rtc is applied.
    w.u32(static_cast<quint32>(unix_time & 0xFFFFFFFF));
    return w.take();
}

qint64 decode_set_rtc(QByteArrayView payload)
{
    require_size(payload, SET_RTC_SIZE, "SET_RTC istegi");
    // Only the first four bytes are read; any others are ignored.
    return be_u32(payload, 0);
}

} // namespace tolvane
