// Payload codecs: identity and telemetry, configuration and LoRa, flight
// list, download, flight log and pyro. Known layouts byte for byte, device
// encoder to host decoder round trips, short payloads and range refusals.

#include "core/commands.h"
#include "core/protocol.h"
#include "core/protocol_config.h"
#include "core/protocol_flight.h"
#include "core/protocol_telemetry.h"

#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

using namespace tolvane;
using namespace Qt::StringLiterals;

namespace {

// Turns hex text into raw bytes. QByteArray::fromHex skips characters that are not hex digits, so
// the spaces in the tables below only separate fields: "0202 01" yields three bytes.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

using Decoder = std::function<FieldMap(QByteArrayView)>;
using Encoder = std::function<QByteArray(const FieldMap &)>;
using Action = std::function<void()>;

// Same keys in the same order, each value of the same type and equal (an
// absent value only matches an absent one).
QString mapDifference(const FieldMap &actual, const FieldMap &expected)
{
    // Key order counts here. Two maps with the same fields in a different order fail, and both key
    // lists are printed joined by commas.
    if (actual.keys() != expected.keys())
        return QStringLiteral("keys %1 != %2").arg(actual.keys().join(u','), expected.keys().join(u','));
    for (const auto &[k, want] : expected) {
        const QVariant got = actual.value(k);
        // QVariant equality can hold across numeric types, so the typeId check makes a qint64 in a
        // table row demand a qint64 from the decoder. The isValid check keeps an absent value from
        // matching a present zero.
        if (got.isValid() != want.isValid() || (want.isValid() && got.typeId() != want.typeId()) ||
            got != want)
            return QStringLiteral("%1: got %2 (%3), want %4 (%5)")
                .arg(k, got.toString(), QString::fromLatin1(got.typeName()), want.toString(),
                     QString::fromLatin1(want.typeName()));
    }
    // An empty string means the maps agree, and COMPARE_MAP accepts only that.
    return {};
}

// The do/while wrapper makes the macro one statement after an if. QVERIFY2 returns from the
// function it expands in, so the macro belongs directly in a test slot.
#define COMPARE_MAP(actual, expected)                                                                        \
    do {                                                                                                     \
        const QString diff_ = mapDifference((actual), (expected));                                           \
        QVERIFY2(diff_.isEmpty(), qPrintable(diff_));                                                        \
    } while (0)

// The text of the PayloadError that fn throws; empty when it throws none.
template <typename Fn> QString payloadErrorText(Fn fn)
{
    // Only PayloadError is caught here. Any other exception propagates out of the test function.
    try {
        fn();
    } catch (const PayloadError &e) {
        return e.text();
    }
    // Returning empty when fn completes lets callers test a refusal with !isEmpty() and an
    // acceptance with isEmpty().
    return {};
}

// Holds only the seven base keys. From this map the config encoders write just the 12-byte base
// form, as CONFIG_BASE_HEX shows.
FieldMap baseConfig()
{
    return {{u"apogee_min_time"_s, 2000},   {u"main_deploy_altitude"_s, -100},
            {u"telemetry_interval"_s, 500}, {u"gnss_mode"_s, 0},
            {u"charge_mode"_s, 1},          {u"led_brightness"_s, 128},
            {u"buzzer_volume"_s, 64}};
}

// Base fields plus the six v2 fields and the battery capacity. A nonzero battery adds two bytes
// after the tail, e.g. 5000 as 1388, while 0 adds none.
FieldMap v2Config(int battery)
{
    FieldMap m = baseConfig();
    m.set(u"deploy_mode"_s, 1);
    m.set(u"apogee_channel_open_ms"_s, 1000);
    m.set(u"main_channel_open_ms"_s, 1500);
    m.set(u"safety_altitude_m"_s, 500);
    m.set(u"comms_enabled"_s, true);
    m.set(u"gnss_time_sync"_s, false);
    m.set(u"battery_capacity_mah"_s, battery);
    return m;
}

// Twelve single-byte fields plus the two-byte crypt_key. In the known layout these fill 15 bytes,
// because one extra zero byte sits at offset 6.
FieldMap loraV1()
{
    return {{u"addr_high"_s, 0x12},  {u"addr_low"_s, 0x34},   {u"net_id"_s, 7},       {u"uart_baud"_s, 3},
            {u"uart_parity"_s, 0},   {u"air_data_rate"_s, 3}, {u"tx_power"_s, 1},     {u"channel"_s, 23},
            {u"rssi_byte"_s, 1},     {u"fixed_mode"_s, 1},    {u"ambient_rssi"_s, 0}, {u"subpacket"_s, 2},
            {u"crypt_key"_s, 0xBEEF}};
}

// Twelve bytes for baseConfig: 07d0 is 2000, ffffff9c is -100 as signed 32-bit, 01f4 is 500, then
// the single bytes 00, 01, 80 (128) and 40 (64).
const char *const CONFIG_BASE_HEX = "07d0ffffff9c01f400018040";
// The nine-byte v2 tail for v2Config: 01, 03e8 (1000), 05dc (1500), 01f4 (500), 01 for true and 00
// for false. Base plus tail is 21 bytes.
const char *const CONFIG_TAIL_HEX = "0103e805dc01f40100";

// Concatenates encoded records in the given order, so decode_flight_log sees them back to back.
QByteArray records(std::initializer_list<QByteArray> parts)
{
    QByteArray out;
    for (const QByteArray &p : parts)
        out += p;
    return out;
}

double t(const FieldMap &m)
{
    return m.value(u"t_s"_s).toDouble();
}

} // namespace

// Registers the std::function aliases with the meta-type system so QTest::addColumn and QFETCH can
// carry them in data rows.
Q_DECLARE_METATYPE(Decoder)
Q_DECLARE_METATYPE(Encoder)
Q_DECLARE_METATYPE(Action)

class TstPayloads : public QObject {
    Q_OBJECT
private slots:
    // Identity and telemetry
    void knownLayouts_data();
    void knownLayouts();
    void identifyForms_data();
    void identifyForms();
    void identifyEncoderFromValues();
    void sensorsMagnetometer_data();
    void sensorsMagnetometer();
    void scaledEncoding_data();
    void scaledEncoding();
    void clockKeepsLowBits();
    // Configuration and LoRa
    void configDecodeForms_data();
    void configDecodeForms();
    void configEncodeForms_data();
    void configEncodeForms();
    void configRoundTrip();
    void loraForms_data();
    void loraForms();
    // Flight list, download, pyro
    void flightList();
    void downloadAssembly();
    void pyroAndErase();
    // Flight log
    void flightLogModern();
    void flightLogLegacy();
    void flightLogDamagedRecords();
    void flightLogOrigin();
    void flightLogPadNoise();
    void flightLogSlowFix_data();
    void flightLogSlowFix();
    void flightLogEvents();
    void deriveVerticalSpeed();
    // Bad input
    void shortPayloads_data();
    void shortPayloads();
    void encoderRefusals_data();
    void encoderRefusals();
};

// ---- Identity and telemetry -----------------------------------------------

void TstPayloads::knownLayouts_data()
{
    // Each row pairs a payload with the exact map its decoder must produce and with the
    // device-side encoder that must rebuild the same bytes from that map.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<FieldMap>("fields");
    QTest::addColumn<Decoder>("decode");
    QTest::addColumn<Encoder>("encode");

    // In order: four-byte magic, model 01, hw_rev 03, fw_version 0202 (514), proto_ver 02, twelve
    // id bytes shown as upper-case hex, and flight_count 07, which ends the 22-byte form. Then
    // come sig_serial 0000002a (42) and status d0. The lambda selects the FieldMap overload, since
    // encode_identify also takes IdentityValues.
    QTest::newRow("identify 27") << hex("51454e32 01 03 0202 02 0102030405060708090a0b0c 07 0000002a d0")
                                 << FieldMap{{u"magic"_s, qint64(0x51454E32)},
                                             {u"model"_s, 1},
                                             {u"hw_rev"_s, 3},
                                             {u"fw_version"_s, 514},
                                             {u"proto_ver"_s, 2},
                                             {u"device_id"_s, QStringLiteral("0102030405060708090A0B0C")},
                                             {u"flight_count"_s, 7},
                                             {u"sig_serial"_s, qint64(42)},
                                             {u"sig_status"_s, 0xD0},
                                             {u"bat_present"_s, true},
                                             {u"bat_determinate"_s, false},
                                             {u"bat_config_locked"_s, true},
                                             {u"sig_valid"_s, true}}
                                 << Decoder(decode_identify)
                                 << Encoder([](const FieldMap &m) { return encode_identify(m); });
    // 07 state, 0f health flags, 01 flash healthy, then the four bytes 00001000 read as 4096 kB
    // free.
    QTest::newRow("status") << hex("07 0f 01 00001000")
                            << FieldMap{{u"flight_state"_s, 7},
                                        {u"health_flags"_s, 15},
                                        {u"flash_healthy"_s, true},
                                        {u"flash_free_kb"_s, qint64(4096)}}
                            << Decoder(decode_status) << Encoder(encode_status);
    // The 03 flag byte sets usb_present and charging with low_battery clear, then charge_mode 01.
    // 0e74 is 3700 mV, 55 is 85 %, ff38 is -200 mA and fff6 is -10 min, both read as signed
    // 16-bit.
    QTest::newRow("power") << hex("03 01 0e74 55 ff38 0fa0 1388 62 fff6")
                           << FieldMap{{u"usb_present"_s, true},  {u"charging"_s, true},
                                       {u"low_battery"_s, false}, {u"charge_mode"_s, 1},
                                       {u"voltage_mv"_s, 3700},   {u"soc_percent"_s, 85},
                                       {u"current_ma"_s, -200},   {u"remaining_mah"_s, 4000},
                                       {u"full_mah"_s, 5000},     {u"soh_percent"_s, 98},
                                       {u"runtime_min"_s, -10}}
                           << Decoder(decode_power) << Encoder(encode_power);
    // Flag 07 sets all three valid bits. Accel is in mg, while gyro 007b/ff85 and the angles
    // 2328/f060/4650 are hundredths (1.23, 90.0, -40.0, 180.0). fdda is -550, giving -5.5 °C. Byte
    // 1b packs the calibration levels as 0<<6 | 1<<4 | 2<<2 | 3. The last six bytes 01f4 fe0c 0064
    // are the magnetometer in tenths: 50.0, -50.0, 10.0.
    QTest::newRow("sensors with magnetometer")
        << hex("07 0064ff9c03e8 007bff850000 2328f0604650 00018a92 fdda 0000c350 1b 01f4fe0c0064")
        << FieldMap{{u"baro_valid"_s, true},
                    {u"imu_valid"_s, true},
                    {u"mag_valid"_s, true},
                    {u"ax_mg"_s, 100},
                    {u"ay_mg"_s, -100},
                    {u"az_mg"_s, 1000},
                    {u"gx"_s, 1.23},
                    {u"gy"_s, -1.23},
                    {u"gz"_s, 0.0},
                    {u"roll"_s, 90.0},
                    {u"pitch"_s, -40.0},
                    {u"yaw"_s, 180.0},
                    {u"pressure_pa"_s, qint64(101010)},
                    {u"temperature_c"_s, -5.5},
                    {u"altitude_cm"_s, qint64(50000)},
                    {u"calib_sys"_s, 0},
                    {u"calib_gyro"_s, 1},
                    {u"calib_acc"_s, 2},
                    {u"calib_mag"_s, 3},
                    {u"mx_ut"_s, 50.0},
                    {u"my_ut"_s, -50.0},
                    {u"mz_ut"_s, 10.0}}
        << Decoder(decode_sensors) << Encoder(encode_sensors);
    // 03 fix, 09 satellites, 0c hdop in tenths (1.2). 1871fcc0 is 410123456 and eeb6f380 is
    // -290000000, both in units of 1e-7 degrees. 00003039 is 12345 cm, and fff4 is -12 tenths of
    // m/s. The payload is 17 bytes.
    QTest::newRow("gnss") << hex("03090c1871fcc0eeb6f38000003039fff4")
                          << FieldMap{{u"fix"_s, 3},
                                      {u"satellites"_s, 9},
                                      {u"hdop"_s, 1.2},
                                      {u"latitude"_s, 41.0123456},
                                      {u"longitude"_s, -29.0},
                                      {u"gnss_altitude_m"_s, 123.45},
                                      {u"vertical_speed_ms"_s, -1.2}}
                          << Decoder(decode_gnss) << Encoder(encode_gnss);
    // Four bytes of Unix time, then the source byte. The lambda picks the FieldMap overload of
    // encode_rtc over the (time, source) one.
    QTest::newRow("rtc") << hex("65f00000 01")
                         << FieldMap{{u"unix_time"_s, qint64(0x65F00000)}, {u"source"_s, 1}}
                         << Decoder(decode_rtc) << Encoder([](const FieldMap &m) { return encode_rtc(m); });
    // After the 15-byte v1 part come wor_role, wor_cycle, relay and lbt at one byte each (19
    // bytes). The two destination address bytes follow, for 21.
    QTest::newRow("lora v2 with destination")
        << hex("1234 07 03 00 03 00 01 17 01 01 00 02 beef 01 02 00 01 00 2f")
        << FieldMap{{u"addr_high"_s, 0x12},   {u"addr_low"_s, 0x34},  {u"net_id"_s, 7},
                    {u"uart_baud"_s, 3},      {u"uart_parity"_s, 0},  {u"air_data_rate"_s, 3},
                    {u"tx_power"_s, 1},       {u"channel"_s, 23},     {u"rssi_byte"_s, 1},
                    {u"fixed_mode"_s, 1},     {u"ambient_rssi"_s, 0}, {u"subpacket"_s, 2},
                    {u"crypt_key"_s, 0xBEEF}, {u"wor_role"_s, 1},     {u"wor_cycle"_s, 2},
                    {u"relay"_s, 0},          {u"lbt"_s, 1},          {u"dest_addr_high"_s, 0},
                    {u"dest_addr_low"_s, 47}}
        << Decoder(decode_lora) << Encoder(encode_lora);
}

void TstPayloads::knownLayouts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(FieldMap, fields);
    QFETCH(Decoder, decode);
    QFETCH(Encoder, encode);

    // Since COMPARE_MAP checks key order and value types, this also checks that the decoder emits
    // keys in the table's order and 64-bit values where the row uses qint64.
    COMPARE_MAP(decode(bytes), fields);
    // The device-side encoder builds exactly these bytes from the map.
    QCOMPARE(encode(fields).toHex(' '), bytes.toHex(' '));
    // Bytes beyond the layout are ignored.
    COMPARE_MAP(decode(bytes + hex("aabbcc")), fields);
}

void TstPayloads::identifyForms_data()
{
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<QVariant>("serial");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("sigValid");
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("determinate");
    QTest::addColumn<bool>("locked");

    // The short form: sig_serial is present as a key with an absent value, sig_status reads as 0,
    // and bat_present still comes out true while the other flags are false.
    QTest::newRow("22 bytes") << QByteArray() << QVariant() << 0 << false << true << false << false;
    QTest::newRow("27 bytes, status 0xD0")
        << hex("00000007 d0") << QVariant(qint64(7)) << 0xD0 << true << true << false << true;
    QTest::newRow("27 bytes, no battery, certain")
        << hex("00000000 20") << QVariant(qint64(0)) << 0x20 << false << false << true << false;
    // With the low four bits set, no checked flag is true and sig_valid stays false. So none of
    // these flags comes from those bits.
    QTest::newRow("27 bytes, signature bits only")
        << hex("ffffffff 0f") << QVariant(qint64(0xFFFFFFFF)) << 0x0F << false << false << false << false;
}

void TstPayloads::identifyForms()
{
    QFETCH(QByteArray, tail);
    QFETCH(QVariant, serial);
    QFETCH(int, status);
    QFETCH(bool, sigValid);
    QFETCH(bool, present);
    QFETCH(bool, determinate);
    QFETCH(bool, locked);

    // The header uses model 02 and proto 01, unlike the known-layout row, so these checks rest on
    // this payload. The byte 00 before the tail is flight_count.
    const FieldMap m = decode_identify(hex("51454e32 02 01 0202 01 a1b2c3d4e5f60718293a4b5c 00") + tail);
    QCOMPARE(m.value(u"model"_s).toInt(), 2);
    QCOMPARE(m.value(u"fw_version"_s).toInt(), 514);
    QCOMPARE(m.value(u"device_id"_s).toString(), QStringLiteral("A1B2C3D4E5F60718293A4B5C"));
    // contains and value are checked separately: for the 22-byte row the key must exist while its
    // value equals the invalid QVariant fetched from the row.
    QCOMPARE(m.contains(u"sig_serial"_s), true);
    QCOMPARE(m.value(u"sig_serial"_s), serial);
    QCOMPARE(m.value(u"sig_status"_s).toInt(), status);
    QCOMPARE(m.value(u"sig_valid"_s).toBool(), sigValid);
    QCOMPARE(m.value(u"bat_present"_s).toBool(), present);
    QCOMPARE(m.value(u"bat_determinate"_s).toBool(), determinate);
    QCOMPARE(m.value(u"bat_config_locked"_s).toBool(), locked);

    // Re-encoded by the device side, the 27-byte form carries the same status
    // byte (the 22-byte form's battery default is not a status bit).
    const FieldMap again = decode_identify(encode_identify(m));
    // For the 22-byte row this expects status 0 and bat_present false after the round trip, even
    // though the first decode reported bat_present true.
    QCOMPARE(again.value(u"sig_status"_s).toInt(), status);
    QCOMPARE(again.value(u"bat_present"_s).toBool(), (status & BAT_PRESENT) != 0);
}

void TstPayloads::identifyEncoderFromValues()
{
    // Fields left unset keep their defaults. The expected bytes show proto_ver 01, a magic equal
    // to the 51454e32 prefix, and zero serial and status.
    IdentityValues v;
    v.model = 2;
    v.hw_rev = 4;
    v.fw_version = 0x0203;
    // A two-byte device id is padded with zeros to the twelve id bytes.
    v.device_id = hex("0102");
    v.flight_count = 3;
    QCOMPARE(encode_identify(v).toHex(),
             hex("51454e32 02 04 0203 01 010200000000000000000000 03 00000000 00").toHex());

    // Fifteen id bytes go in and only the first twelve come back, as the decoded string shows. The
    // map path in encoderRefusals refuses an overlong id instead.
    v.device_id = hex("000102030405060708090a0b0c0d0e");
    v.proto_ver = 2;
    v.magic = 0x12345678;
    const FieldMap m = decode_identify(encode_identify(v));
    QCOMPARE(m.value(u"device_id"_s).toString(), QStringLiteral("000102030405060708090A0B"));
    QCOMPARE(m.value(u"proto_ver"_s).toInt(), 2);
    QCOMPARE(m.value(u"magic"_s).toLongLong(), qint64(0x12345678));

    // Without sig_status the map's truth values build the status.
    FieldMap fields = decode_identify(encode_identify(IdentityValues{}));
    fields.remove(u"sig_status"_s);
    fields.set(u"bat_present"_s, true);
    fields.set(u"bat_config_locked"_s, true);
    QCOMPARE(decode_identify(encode_identify(fields)).value(u"sig_status"_s).toInt(),
             BAT_PRESENT | BAT_CONFIG_LOCKED);
}

void TstPayloads::sensorsMagnetometer_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("magPresent");
    // Twenty-nine zero bytes cover everything after the flag byte up to the 30-byte form.
    const QByteArray base = hex("00000000000000000000000000000000000000000000000000000000 00");
    QVERIFY(base.size() == 29);
    // 03 leaves the magnetometer bit (value 4, as the encoder check below tests) clear. The 30-
    // and 35-byte rows set it but are too short for six magnetometer bytes, so only the last row
    // yields values.
    QTest::newRow("36 bytes, mag_valid clear") << QByteArray(hex("03") + base + hex("01f4fe0c0064")) << false;
    QTest::newRow("30 bytes, mag_valid set") << QByteArray(hex("07") + base) << false;
    QTest::newRow("35 bytes, mag_valid set") << QByteArray(hex("07") + base + hex("01f4fe0c00")) << false;
    QTest::newRow("36 bytes, mag_valid set") << QByteArray(hex("07") + base + hex("01f4fe0c0064")) << true;
}

void TstPayloads::sensorsMagnetometer()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, magPresent);
    const FieldMap m = decode_sensors(payload);
    // The three keys exist in every row. Only their values become absent when the magnetometer
    // data is not usable.
    for (const QString &k : {u"mx_ut"_s, u"my_ut"_s, u"mz_ut"_s}) {
        QVERIFY(m.contains(k));
        QCOMPARE(m.isAbsent(k), !magPresent);
    }
    if (magPresent)
        QCOMPARE(m.value(u"my_ut"_s).toDouble(), -50.0);

    // Encoder: without magnetometer values and flag, 30 bytes; one value
    // present is enough for the 36-byte form, the others written as 0.
    FieldMap enc = m;
    // Clearing the flag and all three values must give the 30-byte form, so a stale flag alone
    // does not make the encoder write magnetometer bytes.
    enc.set(u"mag_valid"_s, false);
    for (const QString &k : {u"mx_ut"_s, u"my_ut"_s, u"mz_ut"_s})
        enc.set(k, QVariant());
    QCOMPARE(encode_sensors(enc).size(), SENSORS_SIZE);
    enc.set(u"my_ut"_s, 12.3);
    const QByteArray out = encode_sensors(enc);
    QCOMPARE(out.size(), SENSORS_MAG_SIZE);
    QCOMPARE(quint8(out[0]) & 4, 4);
    // 12.3 in tenths is 123, written 007b in the middle pair. The unset x and z are written as
    // 0000.
    QCOMPARE(out.right(6).toHex(), QByteArray("0000007b0000"));
}

// Each row sets one field on an all-zero GNSS map and checks only the bytes at that field's
// offset, so the rounding rule of each field is tested on its own.
void TstPayloads::scaledEncoding_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("offset");

    // GNSS: hdop at 2 (u8), latitude at 3 (i32), vertical speed at 15 (i16).
    QTest::newRow("hdop rounds to nearest tenth") << "hdop" << 1.26 << hex("0d") << 2;
    // 25.5 is the largest hdop: 255 fills the byte. encoderRefusals refuses 25.6.
    QTest::newRow("hdop 25.5") << "hdop" << 25.5 << hex("ff") << 2;
    // -12.345678919 × 1e7 = -123456789.19, truncated toward zero to -123456789, which is f8a432eb
    // as signed 32-bit.
    QTest::newRow("latitude truncates toward zero") << "latitude" << -12.345678919 << hex("f8a432eb") << 3;
    // A latitude produced by dividing the raw integer by 1e7 must encode back to the same integer,
    // 1871fcc0, despite truncation toward zero.
    QTest::newRow("decoded latitude encodes back") << "latitude" << 410123456 / 1e7 << hex("1871fcc0") << 3;
    // -1.29 × 10 = -12.9 is truncated to -12 = fff4. Rounding would give -13.
    QTest::newRow("vertical speed truncates") << "vertical_speed_ms" << -1.29 << hex("fff4") << 15;
    // 0.3 has no exact binary form. The row expects 3, not 2, after scaling and truncation.
    QTest::newRow("vertical speed 0.3 is 3") << "vertical_speed_ms" << 0.3 << hex("0003") << 15;
}

void TstPayloads::scaledEncoding()
{
    QFETCH(QString, field);
    QFETCH(double, value);
    QFETCH(QByteArray, raw);
    QFETCH(int, offset);
    // Decoding zeros gives a map with every GNSS key, so the encoder finds all fields and only the
    // one set by the row is nonzero.
    FieldMap m = decode_gnss(QByteArray(GNSS_SIZE, '\0'));
    m.set(field, value);
    QCOMPARE(encode_gnss(m).mid(offset, raw.size()).toHex(), raw.toHex());
}

void TstPayloads::clockKeepsLowBits()
{
    // Only the low 32 bits of the time are sent: 0x1700000005 becomes 00000005.
    QCOMPARE(encode_set_rtc(0x1700000005LL).toHex(), QByteArray("00000005"));
    QCOMPARE(decode_set_rtc(encode_set_rtc(1700000000)), qint64(1700000000));
    // Both arguments keep only their low bits: time 0x100000001 becomes 00000001, and source 0x102
    // becomes the byte 02.
    QCOMPARE(encode_rtc(0x100000001LL, 0x102).toHex(), QByteArray("0000000102"));
    const FieldMap m = decode_rtc(encode_rtc(1700000000, RTC_SOURCE_GNSS));
    QCOMPARE(m.value(u"unix_time"_s).toLongLong(), qint64(1700000000));
    QCOMPARE(m.value(u"source"_s).toInt(), RTC_SOURCE_GNSS);
}

// ---- Configuration and LoRa -----------------------------------------------

void TstPayloads::configDecodeForms_data()
{
    // Row names give the payload length: 12 base, 15 with the three-byte flight id, 21 with the
    // nine-byte tail, and 23 or 26 with the two-byte battery.
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QVariant>("flightId");
    QTest::addColumn<bool>("tail");
    QTest::addColumn<QVariant>("battery");

    const QByteArray base = hex(CONFIG_BASE_HEX);
    // The 24-bit flight id, high byte first: 0x01 × 65536 + 0x2c × 256 + 0x05.
    const QByteArray id = hex("01 2c 05"); // 76805
    const QByteArray tail = hex(CONFIG_TAIL_HEX);
    const QByteArray bat = hex("1388");
    QTest::newRow("12 SET v1") << base << QVariant() << false << QVariant();
    QTest::newRow("15 GET v1") << QByteArray(base + id) << QVariant(qint64(76805)) << false << QVariant();
    QTest::newRow("21 SET v2") << QByteArray(base + tail) << QVariant() << true << QVariant();
    QTest::newRow("23 SET v2 battery")
        << QByteArray(base + tail + bat) << QVariant() << true << QVariant(5000);
    QTest::newRow("24 GET v2") << QByteArray(base + id + tail) << QVariant(qint64(76805)) << true
                               << QVariant();
    // One byte past the 24-byte form is too few for the two-byte battery, so it is ignored.
    QTest::newRow("25 decodes like 24")
        << QByteArray(base + id + tail + hex("13")) << QVariant(qint64(76805)) << true << QVariant();
    QTest::newRow("26 GET v2 battery")
        << QByteArray(base + id + tail + bat) << QVariant(qint64(76805)) << true << QVariant(5000);
    // Three stray bytes after the id are too few for the nine-byte tail, so the payload decodes as
    // version 1.
    QTest::newRow("18 GET v1 with stray bytes")
        << QByteArray(base + id + hex("010203")) << QVariant(qint64(76805)) << false << QVariant();
}

void TstPayloads::configDecodeForms()
{
    QFETCH(QByteArray, payload);
    QFETCH(QVariant, flightId);
    QFETCH(bool, tail);
    QFETCH(QVariant, battery);

    // The expected map is built in the decoder's key order, because COMPARE_MAP compares key lists
    // as well as values.
    FieldMap want = baseConfig();
    if (flightId.isValid())
        want.set(u"flight_id"_s, flightId);
    if (tail) {
        // v2Config(0) supplies the tail's values. Only the keys listed in CONFIG_V2_FIELDS are
        // copied into the expectation.
        const FieldMap v2 = v2Config(0);
        for (const QString &k : CONFIG_V2_FIELDS)
            want.set(k, v2.value(k));
    }
    if (battery.isValid())
        want.set(u"battery_capacity_mah"_s, battery);
    COMPARE_MAP(decode_config(payload), want);
}

void TstPayloads::configEncodeForms_data()
{
    // The SET encoder writes the tail only when all six v2 fields hold values. It writes the
    // battery only after a tail and only when the capacity is nonzero, so five of six fields with
    // battery 5000 still gives the base alone.
    QTest::addColumn<FieldMap>("config");
    QTest::addColumn<QByteArray>("setForm");

    const QByteArray base = hex(CONFIG_BASE_HEX);
    const QByteArray tail = hex(CONFIG_TAIL_HEX);
    QTest::newRow("base only") << baseConfig() << base;
    FieldMap fiveOfSix = v2Config(5000);
    fiveOfSix.remove(u"gnss_time_sync"_s);
    QTest::newRow("five of six v2 fields, battery not written") << fiveOfSix << base;
    FieldMap absentOne = v2Config(0);
    absentOne.set(u"safety_altitude_m"_s, QVariant());
    QTest::newRow("an absent v2 field counts as missing") << absentOne << base;
    QTest::newRow("v2, battery 0") << v2Config(0) << QByteArray(base + tail);
    QTest::newRow("v2, battery 5000") << v2Config(5000) << QByteArray(base + tail + hex("1388"));
    FieldMap withoutBattery = v2Config(0);
    withoutBattery.remove(u"battery_capacity_mah"_s);
    QTest::newRow("v2 without battery key") << withoutBattery << QByteArray(base + tail);
    FieldMap intTruths = v2Config(0);
    intTruths.set(u"comms_enabled"_s, 1);
    intTruths.set(u"gnss_time_sync"_s, 0);
    // Integers 1 and 0 are accepted as truth values. encoderRefusals refuses 2.
    QTest::newRow("truth values given as 1 and 0") << intTruths << QByteArray(base + tail);
}

void TstPayloads::configEncodeForms()
{
    QFETCH(FieldMap, config);
    QFETCH(QByteArray, setForm);
    QCOMPARE(encode_set_config(config).toHex(' '), setForm.toHex(' '));

    // GET forms: version 1 always base + flight id; version 2 adds what SET adds.
    const QByteArray id = hex("00 01 2c");
    // The id 300 is 00 01 2c. Version 1 GET is the 12 base bytes plus the id and drops any tail
    // the SET form has.
    QCOMPARE(encode_get_config(config, 300).toHex(' '), QByteArray(setForm.left(12) + id).toHex(' '));
    // With version 2 the tail and battery follow the id exactly as in SET, so GET is three bytes
    // longer than SET.
    QCOMPARE(encode_get_config(config, 300, 2).toHex(' '),
             QByteArray(setForm.left(12) + id + setForm.mid(12)).toHex(' '));
}

void TstPayloads::configRoundTrip()
{
    // SET form decoded by the device, GET form decoded by the application.
    for (const FieldMap &cfg : {baseConfig(), v2Config(0), v2Config(8000)}) {
        FieldMap want = cfg;
        // A zero battery is not written, so the decoded map lacks the key and the expectation
        // removes it to match.
        if (want.value(u"battery_capacity_mah"_s) == QVariant(0))
            want.remove(u"battery_capacity_mah"_s);
        COMPARE_MAP(decode_config(encode_set_config(cfg)), want);

        // Only maps holding deploy_mode are treated as v2 here, and that choice decides the GET
        // version passed.
        const bool v2 = cfg.contains(u"deploy_mode"_s);
        // 0xFFFFFF is the largest 24-bit id. encoderRefusals refuses 1 << 24.
        FieldMap got = decode_config(encode_get_config(cfg, 0xFFFFFF, v2 ? 2 : 1));
        QCOMPARE(got.value(u"flight_id"_s), QVariant(qint64(0xFFFFFF)));
        got.remove(u"flight_id"_s);
        COMPARE_MAP(got, want);
    }
    // -100 must come back negative, so the four-byte altitude field is read as signed.
    QCOMPARE(decode_config(encode_set_config(baseConfig())).value(u"main_deploy_altitude"_s).toInt(), -100);
}

void TstPayloads::loraForms_data()
{
    QTest::addColumn<FieldMap>("lora");
    QTest::addColumn<int>("size");
    QTest::addColumn<QStringList>("extraKeys");

    // Sizes: 15 for v1 and 19 once all four v2 fields are set. The size reaches 21 only when both
    // destination bytes are set as well. One destination byte, or a destination without the v2
    // fields, adds nothing.
    QTest::newRow("v1") << loraV1() << 15 << QStringList();
    FieldMap noKey = loraV1();
    noKey.remove(u"crypt_key"_s);
    // Without crypt_key the encoder still writes 15 bytes, and the key decodes as 0.
    QTest::newRow("v1 without key") << noKey << 15 << QStringList();
    FieldMap v2 = loraV1();
    v2.set(u"wor_role"_s, 1);
    v2.set(u"wor_cycle"_s, 3);
    v2.set(u"relay"_s, 0);
    v2.set(u"lbt"_s, 1);
    QTest::newRow("v2") << v2 << 19 << QStringList{u"wor_role"_s, u"wor_cycle"_s, u"relay"_s, u"lbt"_s};
    FieldMap halfDest = v2;
    halfDest.set(u"dest_addr_high"_s, 1);
    QTest::newRow("v2, one destination byte")
        << halfDest << 19 << QStringList{u"wor_role"_s, u"wor_cycle"_s, u"relay"_s, u"lbt"_s};
    FieldMap dest = halfDest;
    dest.set(u"dest_addr_low"_s, 47);
    QTest::newRow("v2 with destination")
        << dest << 21 << QStringList{u"wor_role"_s, u"wor_cycle"_s,      u"relay"_s,
                                     u"lbt"_s,      u"dest_addr_high"_s, u"dest_addr_low"_s};
    FieldMap destNoV2 = loraV1();
    destNoV2.set(u"wor_role"_s, 1);
    destNoV2.set(u"dest_addr_high"_s, 1);
    destNoV2.set(u"dest_addr_low"_s, 2);
    QTest::newRow("destination without all v2 fields") << destNoV2 << 15 << QStringList();
}

void TstPayloads::loraForms()
{
    QFETCH(FieldMap, lora);
    QFETCH(int, size);
    QFETCH(QStringList, extraKeys);

    FieldMap withReserved = lora;
    withReserved.set(u"reserved"_s, 0x55); // never written
    const QByteArray out = encode_lora(withReserved);
    QCOMPARE(out.size(), size);
    // Offset 6 must stay zero even though the map offers 0x55 under reserved.
    QCOMPARE(int(out[6]), 0);

    const FieldMap back = decode_lora(out);
    // The decoder emits the byte fields, then crypt_key, then whichever optional keys the length
    // allows. A 19-byte payload yields no destination keys.
    QCOMPARE(back.keys(), QStringList(LORA_BYTE_FIELDS) << u"crypt_key"_s << extraKeys);
    for (const QString &k : LORA_BYTE_FIELDS + extraKeys)
        QCOMPARE(back.value(k), lora.value(k));
    // The default 0 stands in for a map without crypt_key, matching the zero key bytes the encoder
    // wrote.
    QCOMPARE(back.value(u"crypt_key"_s).toInt(), lora.value(u"crypt_key"_s, 0).toInt());
}

// ---- Flight list, download, pyro ------------------------------------------

void TstPayloads::flightList()
{
    // An empty list encodes as a lone count byte 00.
    QCOMPARE(encode_flights({}).toHex(), QByteArray("00"));
    QVERIFY(decode_flights(hex("00")).isEmpty());

    // Count 02, then 12-byte entries: a 24-bit flight id, u32 start time, u16 duration 0096 (150
    // s), u16 maximum altitude 0c80 (3200 m) and a status byte.
    const QByteArray two = hex("02"
                               "00002a 65f00000 0096 0c80 01"
                               "ffffff ffffffff ffff ffff ff");
    const FieldMapList list = decode_flights(two);
    QCOMPARE(list.size(), 2);
    COMPARE_MAP(list[0], (FieldMap{{u"flight_id"_s, qint64(42)},
                                   {u"start_unix"_s, qint64(0x65F00000)},
                                   {u"duration_s"_s, 150},
                                   {u"max_alt_m"_s, 3200},
                                   {u"status"_s, 1}}));
    // The all-ones entry reads back as 0xFFFFFF and 0xFFFFFFFF, not -1, so id and start time are
    // unsigned.
    QCOMPARE(list[1].value(u"flight_id"_s).toLongLong(), qint64(0xFFFFFF));
    QCOMPARE(list[1].value(u"start_unix"_s).toLongLong(), qint64(0xFFFFFFFF));
    QCOMPARE(encode_flights(list).toHex(), two.toHex());

    // A count that promises more entries than the payload holds.
    QVERIFY(!payloadErrorText([&] { decode_flights(two.left(two.size() - 1)); }).isEmpty());
    // 256 entries do not fit a one-byte count. The error text names the flights field.
    QVERIFY(payloadErrorText([&] { encode_flights(FieldMapList(256, list[0])); }).contains(u"flights"_s));
}

void TstPayloads::downloadAssembly()
{
    // The 24-bit id is sent as three bytes, high first.
    QCOMPARE(encode_download_request(0x01022A).toHex(), QByteArray("01022a"));
    QCOMPARE(decode_download_request(hex("01022a")), qint64(0x01022A));

    // Header, a short frame (skipped), data behind 2-byte prefixes, and more
    // data than announced (cut).
    const QList<QByteArray> frames = {hex("00000005 00000002 00001000"), hex("99"), hex("0000 aabb"),
                                      hex("0001 ccddeeff")};
    // The header holds three u32 values: total size 5, record count 2 and flash address 0x1000.
    // The one-byte frame is skipped. Data frames carry a two-byte prefix (0000, 0001), and the
    // last frame's four bytes are cut to the three still needed.
    const FlightDownload d = assemble_flight_download(frames);
    QCOMPARE(d.total_size, qint64(5));
    QCOMPARE(d.record_count, qint64(2));
    QCOMPARE(d.flash_address, qint64(0x1000));
    // aabb plus ccddee makes five bytes, with ff dropped.
    QCOMPARE(d.data.toHex(), QByteArray("aabbccddee"));

    // An announced size far beyond the data allocates nothing and keeps all.
    const FlightDownload huge = assemble_flight_download({hex("ffffffff 00000000 00000000"), hex("0000 01")});
    QCOMPARE(huge.data.toHex(), QByteArray("01"));

    // An eleven-byte header, one short of the twelve needed, raises PayloadError, and so does an
    // empty frame list.
    QVERIFY(!payloadErrorText([] { assemble_flight_download({hex("0000000500000002000010")}); }).isEmpty());
    QVERIFY(!payloadErrorText([] { assemble_flight_download({}); }).isEmpty());

    // Device side: chunks within the frame limit, joined back exactly.
    QByteArray log(5000, '\0');
    // The byte pattern i × 7, cut to 8 bits, makes misplaced or reordered chunks show in the final
    // comparison.
    for (int i = 0; i < log.size(); ++i)
        log[i] = char(i * 7);
    // 5000 bytes need five data payloads within MAX_PAYLOAD, plus one header payload carrying 156
    // records and address 0x2000.
    const QList<QByteArray> payloads = encode_flight_download(log, 156, 0x2000);
    QCOMPARE(payloads.size(), 1 + 5);
    for (const QByteArray &p : payloads)
        QVERIFY(p.size() <= MAX_PAYLOAD);
    const FlightDownload back = assemble_flight_download(payloads);
    QCOMPARE(back.record_count, qint64(156));
    QCOMPARE(back.flash_address, qint64(0x2000));
    QCOMPARE(back.data, log);
    // Empty data still yields the header payload alone.
    QCOMPARE(encode_flight_download({}, 0).size(), 1);
}

void TstPayloads::pyroAndErase()
{
    // Arm answer: the u16 token 1234, then the auto-disarm seconds 0a.
    COMPARE_MAP(decode_pyro_arm_resp(hex("1234 0a")),
                (FieldMap{{u"arm_token"_s, 0x1234}, {u"auto_disarm_s"_s, 10}}));
    QCOMPARE(encode_pyro_arm_resp(0x1234, 10).toHex(), QByteArray("12340a"));
    QCOMPARE(encode_pyro_arm(2).toHex(), QByteArray("02"));
    QCOMPARE(decode_pyro_arm(encode_pyro_arm(2)), 2);
    // Fire: the channel byte, then the u16 token from the arm answer.
    QCOMPARE(encode_pyro_fire(2, 0xBEEF).toHex(), QByteArray("02beef"));
    COMPARE_MAP(decode_pyro_fire(encode_pyro_fire(1, 65535)),
                (FieldMap{{u"channel"_s, 1}, {u"arm_token"_s, 65535}}));
    QCOMPARE(encode_erase_token(0xA55A).toHex(), QByteArray("a55a"));
    // The decoder reads the first two bytes, and the trailing ff is ignored.
    QCOMPARE(decode_erase_token(hex("a55a ff")), 0xA55A);
}

// ---- Flight log -----------------------------------------------------------

void TstPayloads::flightLogModern()
{
    const QByteArray log = records({
        encode_log_header(10000, 9990), encode_log_sample({10000, 0, 0, 0, 1000}),
        encode_log_slow({10500, 410123456, 290000000, 12345, -12, 2150, 3950, -250, 87, 9, 12}),
        encode_log_sample({11000, 1000, 3000, 4000, 0}), // 10 m, |(3,4,0)| g = 5 g
        encode_log_event({11000, 2, 0x55, 2, 1}), encode_log_f2(12000),
        encode_log_sample({12000, 2000, 0, 0, 0}),
        hex("0102030405"), // trailing part shorter than a record
    });
    // Sample records hold time ms, altitude cm and three accelerations in mg. Times are offsets
    // from the header's first argument, so 10000 ms becomes 0 s. The encode_log_f2 record adds
    // nothing to the three series checked below.
    const FlightLog f = decode_flight_log(log);
    QVERIFY(!f.legacy);

    QCOMPARE(f.samples.size(), 3);
    // Altitudes 0, 10 and 20 m at 0, 1 and 2 s give 10 m/s from any difference, so smoothing
    // leaves the middle sample at 10. velocity_derived marks the speed as computed, not logged.
    COMPARE_MAP(f.samples[1], (FieldMap{{u"t_s"_s, 1.0},
                                        {u"altitude_m"_s, 10.0},
                                        {u"velocity_ms"_s, 10.0},
                                        {u"accel_g"_s, 5.0},
                                        {u"velocity_derived"_s, true}}));
    QCOMPARE(t(f.samples[0]), 0.0);
    QCOMPARE(f.samples[0].value(u"accel_g"_s).toDouble(), 1.0);
    QCOMPARE(t(f.samples[2]), 2.0);

    // The slow record at 10500 ms is 0.5 s after the origin. 2150 becomes 21.5 °C, -12 becomes
    // -1.2 m/s, 12345 cm becomes 123.45 m and hdop 12 becomes 1.2.
    QCOMPARE(f.slow.size(), 1);
    COMPARE_MAP(f.slow[0], (FieldMap{{u"t_s"_s, 0.5},
                                     {u"lat"_s, 41.0123456},
                                     {u"lon"_s, 29.0},
                                     {u"gnss_alt_m"_s, 123.45},
                                     {u"vspeed_ms"_s, -1.2},
                                     {u"temp_c"_s, 21.5},
                                     {u"batt_mv"_s, 3950},
                                     {u"current_ma"_s, -250},
                                     {u"soc"_s, 87},
                                     {u"sats"_s, 9},
                                     {u"hdop"_s, 1.2}}));

    QCOMPARE(f.events.size(), 1);
    // Event arguments: time, flight state 2, 0x55, event flag 2 and counter 1. Flag 2 is labelled
    // LIFTOFF, and the 0x55 value appears nowhere in the map.
    COMPARE_MAP(f.events[0], (FieldMap{{u"t_s"_s, 1.0},
                                       {u"label"_s, QStringLiteral("LIFTOFF")},
                                       {u"event_flag"_s, 2},
                                       {u"flight_state"_s, 2},
                                       {u"counter"_s, 1},
                                       {u"source"_s, QStringLiteral("recorded")}}));
}

void TstPayloads::flightLogLegacy()
{
    // First record looks like a sample but its length byte is 27: legacy.
    QByteArray first = encode_log_sample({0, 0, 0, 0, 0});
    first[1] = 27;
    // Legacy mode is chosen from the first record alone. A single record suffices for the flag.
    QVERIFY(decode_flight_log(first).legacy);

    // Legacy records hold time ms, altitude cm, velocity cm/s and acceleration mg: 2500 gives 2.5
    // s, -150 gives -1.5 m, -320 gives -3.2 m/s and 9810 gives 9.81 g.
    const QByteArray log = records(
        {encode_legacy_record(2500, -150, -320, 9810), encode_legacy_record(1000, 123456, 2500, -500)});
    const FlightLog f = decode_flight_log(log);
    QVERIFY(f.legacy);
    QVERIFY(f.events.isEmpty());
    QVERIFY(f.slow.isEmpty());
    // Legacy times are the logged milliseconds converted to seconds, with no origin subtracted:
    // 2500 stays 2.5 s.
    QCOMPARE(f.samples.size(), 2);
    // Log order kept, no velocity_derived key.
    COMPARE_MAP(
        f.samples[0],
        (FieldMap{{u"t_s"_s, 2.5}, {u"altitude_m"_s, -1.5}, {u"velocity_ms"_s, -3.2}, {u"accel_g"_s, 9.81}}));
    COMPARE_MAP(
        f.samples[1],
        (FieldMap{
            {u"t_s"_s, 1.0}, {u"altitude_m"_s, 1234.56}, {u"velocity_ms"_s, 25.0}, {u"accel_g"_s, -0.5}}));
}

void TstPayloads::flightLogDamagedRecords()
{
    QByteArray corrupt = encode_log_sample({2000, 500, 0, 0, 0});
    // A single flipped bit in byte 8 leaves type and length unchanged, yet the record must still
    // be dropped.
    corrupt[8] = char(corrupt[8] ^ 0x01);
    QByteArray badLength = encode_log_sample({2500, 600, 0, 0, 0});
    // 0x1B is the length byte that marks a legacy log when it comes first. After a valid first
    // record it only invalidates this record.
    badLength[1] = 0x1B;
    QByteArray unknown = encode_log_sample({2600, 700, 0, 0, 0});
    // An unknown type byte 0xD2 makes the record skipped, not the rest of the log.
    unknown[0] = char(0xD2);
    QByteArray badCrc = encode_log_event({2700, 3, 0, 8, 1});
    // Bit 7 of byte 31 of the event record is flipped, and the whole event must be rejected.
    badCrc[31] = char(badCrc[31] ^ 0x80);

    const FlightLog f = decode_flight_log(records({
        encode_log_sample({1000, 100, 0, 0, 0}),
        corrupt,
        badLength,
        unknown,
        badCrc,
        encode_log_sample({3000, 300, 0, 0, 0}),
    }));
    QVERIFY(!f.legacy);
    // Only the first and last samples survive: 100 cm and 300 cm. 3000 ms is 2.0 s after the
    // earliest surviving time, 1000 ms.
    QCOMPARE(f.samples.size(), 2);
    QCOMPARE(f.samples[0].value(u"altitude_m"_s).toDouble(), 1.0);
    QCOMPARE(f.samples[1].value(u"altitude_m"_s).toDouble(), 3.0);
    QCOMPARE(t(f.samples[1]), 2.0);
    QVERIFY(f.events.isEmpty());

    // A log of nothing but damaged records: three empty series, no exception.
    const FlightLog none = decode_flight_log(records({corrupt, badCrc}));
    QVERIFY(none.samples.isEmpty() && none.events.isEmpty() && none.slow.isEmpty());
    // An empty buffer also decodes to empty series.
    QVERIFY(decode_flight_log({}).samples.isEmpty());
}

void TstPayloads::flightLogOrigin()
{
    // No header: the earliest timestamp (here of an event) is the origin.
    const FlightLog noHeader = decode_flight_log(records({
        encode_log_sample({5000, 0, 0, 0, 0}),
        encode_log_event({4000, 1, 0, 1, 0}),
        encode_log_sample({4500, 0, 0, 0, 0}),
    }));
    // The origin is 4000 ms from the event, so 4500 becomes 0.5 s and 5000 becomes 1.0 s. The
    // samples come out sorted although 5000 was logged first.
    QCOMPARE(t(noHeader.samples[0]), 0.5);
    QCOMPARE(t(noHeader.samples[1]), 1.0);
    QCOMPARE(t(noHeader.events[0]), 0.0);

    // A sample before the header's origin gets time 0; samples are sorted.
    const FlightLog header = decode_flight_log(records({
        encode_log_sample({9000, 0, 0, 0, 0}),
        encode_log_header(10000),
        encode_log_sample({12500, 0, 0, 0, 0}),
        encode_log_sample({11000, 0, 0, 0, 0}),
    }));
    QCOMPARE(header.samples.size(), 3);
    // 9000 ms lies before the 10000 origin and is clamped to 0 instead of -1.0. 11000 and 12500
    // give 1.0 and 2.5 after sorting.
    QCOMPARE(t(header.samples[0]), 0.0);
    QCOMPARE(t(header.samples[1]), 1.0);
    QCOMPARE(t(header.samples[2]), 2.5);

    // Only the first header counts.
    const FlightLog two = decode_flight_log(records({
        encode_log_header(1000),
        encode_log_header(5000),
        encode_log_sample({6000, 0, 0, 0, 0}),
    }));
    // The second header would give 1.0 s. 5.0 s shows the origin stays at 1000 ms.
    QCOMPARE(t(two.samples[0]), 5.0);
}

// Ten seconds on the pad before the origin, with 10 cm of barometer noise,
// then a slow climb: the noise must not turn into a speed.
void TstPayloads::flightLogPadNoise()
{
    QList<QByteArray> recs{encode_log_header(10000)};
    // 100 pad samples from 0 to 9900 ms step between 990 and 1010 cm in pairs: 990, 990, 1010,
    // 1010, 990, and so on.
    for (int i = 0; i < 100; ++i)
        recs << encode_log_sample({i * 100, 1000 + ((i / 2) % 2 ? 10 : -10), 0, 0, 1000});
    // 21 climb samples run from the origin at 10000 ms to 12000 ms, rising 10 cm every 100 ms.
    for (int i = 0; i <= 20; ++i)
        recs << encode_log_sample({10000 + i * 100, 1000 + i * 10, 0, 0, 1000}); // 1 m/s
    const FlightLog log = decode_flight_log(recs.join());
    QCOMPARE(log.samples.size(), 121);
    // valid_records counts the header as well as the 121 samples.
    QCOMPARE(log.valid_records, qsizetype(122));
    double fastest = 0;
    int at_origin = 0;
    for (const FieldMap &m : log.samples) {
        fastest = std::max(fastest, std::abs(m.value(u"velocity_ms"_s).toDouble()));
        QVERIFY(t(m) >= 0.0);
        at_origin += t(m) == 0.0;
    }
    // The pad noise must stay below 2.5 m/s. With the logged 100 ms spacing, its central
    // differences are at most 20 cm over 0.2 s, which is 1 m/s.
    QVERIFY2(fastest < 2.5, qPrintable(QString::number(fastest)));
    // 100 pad samples are clamped to 0, and the first climb sample sits exactly at 0.
    QCOMPARE(at_origin, 101); // the pad samples and the one at the origin
    QCOMPARE(t(log.samples.last()), 2.0);
    // Sample 110 is the tenth climb sample, 1.0 s into a steady rise, with only climb samples
    // within two places on either side.
    QVERIFY(std::abs(log.samples.at(110).value(u"velocity_ms"_s).toDouble() - 1.0) < 1e-9);
}

void TstPayloads::flightLogSlowFix_data()
{
    QTest::addColumn<qint64>("lat");
    QTest::addColumn<qint64>("lon");
    QTest::addColumn<qint64>("alt");
    QTest::addColumn<bool>("fix");

    // All three values zero means no fix. Any one nonzero value counts as a fix, even altitude
    // alone or a latitude of -1.
    QTest::newRow("0, 0, 0 is no fix") << qint64(0) << qint64(0) << qint64(0) << false;
    QTest::newRow("0, 0 at 100 cm is a fix") << qint64(0) << qint64(0) << qint64(100) << true;
    QTest::newRow("latitude only") << qint64(-1) << qint64(0) << qint64(0) << true;
}

void TstPayloads::flightLogSlowFix()
{
    QFETCH(qint64, lat);
    QFETCH(qint64, lon);
    QFETCH(qint64, alt);
    QFETCH(bool, fix);

    // With 0 satellites and hdop_x10 255, both are still reported as numbers (hdop 25.5) rather
    // than as absent.
    LogSlowRecord rec;
    rec.t_ms = 1000;
    rec.lat_e7 = lat;
    rec.lon_e7 = lon;
    rec.gnss_alt_cm = alt;
    rec.batt_mv = 4100;
    rec.sats = 0;
    rec.hdop_x10 = 255;
    const FlightLog f = decode_flight_log(encode_log_slow(rec));
    QCOMPARE(f.slow.size(), 1);
    const FieldMap &s = f.slow[0];
    // The key list is the same in every case. Without a fix, lat, lon and gnss_alt_m remain keys
    // with absent values.
    QCOMPARE(s.keys(),
             (QStringList{u"t_s"_s, u"lat"_s, u"lon"_s, u"gnss_alt_m"_s, u"vspeed_ms"_s, u"temp_c"_s,
                          u"batt_mv"_s, u"current_ma"_s, u"soc"_s, u"sats"_s, u"hdop"_s}));
    for (const QString &k : {u"lat"_s, u"lon"_s, u"gnss_alt_m"_s})
        QCOMPARE(s.isAbsent(k), !fix);
    if (fix) {
        QCOMPARE(s.value(u"lat"_s).toDouble(), lat / 1e7);
        QCOMPARE(s.value(u"gnss_alt_m"_s).toDouble(), alt / 100.0);
    }
    QCOMPARE(s.value(u"batt_mv"_s).toInt(), 4100);
    QCOMPARE(s.value(u"hdop"_s).toDouble(), 25.5);
    QCOMPARE(s.value(u"sats"_s).toInt(), 0);
}

void TstPayloads::flightLogEvents()
{
    // Events are ordered by time, then by counter at equal times. Events whose flag matches no
    // single label, such as 32, 256 or the two-bit value 24, do not appear in the result.
    const FlightLog f = decode_flight_log(records({
        encode_log_header(0), encode_log_event({3000, 4, 0, 512, 9}), encode_log_event({2000, 3, 0, 8, 5}),
        encode_log_event({2000, 3, 0, 16, 4}),  // same time, lower counter: first
        encode_log_event({2000, 3, 0, 32, 3}),  // no label
        encode_log_event({2000, 3, 0, 256, 2}), // no label
        encode_log_event({2000, 3, 0, 24, 1}),  // bits of two labels: no label
    }));
    QStringList labels;
    QList<int> counters;
    for (const FieldMap &e : f.events) {
        labels << e.value(u"label"_s).toString();
        counters << e.value(u"counter"_s).toInt();
    }
    QCOMPARE(labels, (QStringList{u"APOGEE PYRO"_s, u"APOGEE"_s, u"LANDED"_s}));
    // The unlabelled events with counters 1 to 3 are dropped, not kept with an empty label.
    QCOMPARE(counters, (QList<int>{4, 5, 9}));
    // flight_event_label works on its own, and a zero flag gives an empty string.
    QCOMPARE(flight_event_label(64), QStringLiteral("MAIN DEPLOY"));
    QCOMPARE(flight_event_label(0), QString());
}

void TstPayloads::deriveVerticalSpeed()
{
    // Every point starts with velocity 99, so a value left unchanged by the derivation would show.
    auto series = [](std::initializer_list<std::pair<double, double>> points) {
        FieldMapList out;
        for (const auto &[time, alt] : points)
            out.append(FieldMap{
                {u"t_s"_s, time}, {u"altitude_m"_s, alt}, {u"velocity_ms"_s, 99.0}, {u"accel_g"_s, 1.0}});
        return out;
    };
    // A NaN is appended after any sample not marked velocity_derived true. The extra element makes
    // the list longer than expected, so a missing mark fails the comparison.
    auto speeds = [](const FieldMapList &s) {
        QList<double> out;
        for (const FieldMap &m : s) {
            out << m.value(u"velocity_ms"_s).toDouble();
            if (m.value(u"velocity_derived"_s) != QVariant(true))
                out << qQNaN();
        }
        return out;
    };

    FieldMapList none;
    derive_vertical_speed(none);
    QVERIFY(none.isEmpty());

    FieldMapList one = series({{0.0, 50.0}});
    derive_vertical_speed(one);
    // A single sample has no neighbour and gets speed 0.
    QCOMPARE(speeds(one), QList<double>{0.0});

    FieldMapList two = series({{0.0, 0.0}, {1.0, 10.0}});
    derive_vertical_speed(two);
    // With two samples, both ends use the one difference: 10 m over 1 s.
    QCOMPARE(speeds(two), (QList<double>{10.0, 10.0}));

    // Equal times: dt is taken as 1 ms.
    FieldMapList same = series({{1.0, 0.0}, {1.0, 0.002}});
    // At equal times, 0.002 m over 1 ms is 2 m/s for both samples.
    derive_vertical_speed(same);
    QCOMPARE(speeds(same), (QList<double>{2.0, 2.0}));

    // A spike is spread over five samples. Raw speeds (central differences)
    // of altitudes 0,0,10,0,0,0 at 1 s spacing: 0, 5, 0, -5, 0, 0.
    FieldMapList spike = series({{0, 0}, {1, 0}, {2, 10}, {3, 0}, {4, 0}, {5, 0}});
    derive_vertical_speed(spike);
    // The raw speeds 0, 5, 0, -5, 0, 0 are averaged over centred windows of up to five, cut at the
    // ends. First: (0+5+0)/3 = 5/3. Second: (0+5+0-5)/4 = 0. Third and fourth: sums of 0 over
    // five. Fifth: (0-5+0+0)/4. Last: (-5+0+0)/3.
    QCOMPARE(speeds(spike), (QList<double>{5.0 / 3, 0.0, 0.0, 0.0, -5.0 / 4, -5.0 / 3}));
}

// ---- Bad input ------------------------------------------------------------

void TstPayloads::shortPayloads_data()
{
    QTest::addColumn<Decoder>("decode");
    QTest::addColumn<int>("minimum");

    // wrap adapts decoders that return something other than a FieldMap so they fit the Decoder
    // column. Their result is discarded, and only a throw matters.
    auto wrap = [](auto fn) {
        return Decoder([fn](QByteArrayView p) {
            fn(p);
            return FieldMap();
        });
    };
    QTest::newRow("identify") << Decoder(decode_identify) << IDENTIFY_SIZE;
    QTest::newRow("status") << Decoder(decode_status) << STATUS_SIZE;
    QTest::newRow("power") << Decoder(decode_power) << POWER_SIZE;
    QTest::newRow("sensors") << Decoder(decode_sensors) << SENSORS_SIZE;
    QTest::newRow("gnss") << Decoder(decode_gnss) << GNSS_SIZE;
    QTest::newRow("rtc") << Decoder(decode_rtc) << RTC_SIZE;
    QTest::newRow("set rtc") << wrap(decode_set_rtc) << SET_RTC_SIZE;
    QTest::newRow("config") << Decoder(decode_config) << CONFIG_BASE_SIZE;
    QTest::newRow("lora") << Decoder(decode_lora) << LORA_V1_SIZE;
    // The flight list needs at least its count byte.
    QTest::newRow("flights") << wrap(decode_flights) << 1;
    QTest::newRow("download request") << wrap(decode_download_request) << DOWNLOAD_REQUEST_SIZE;
    QTest::newRow("pyro arm") << wrap(decode_pyro_arm) << 1;
    QTest::newRow("pyro arm answer") << Decoder(decode_pyro_arm_resp) << PYRO_ARM_RESP_SIZE;
    QTest::newRow("pyro fire") << Decoder(decode_pyro_fire) << PYRO_FIRE_SIZE;
    QTest::newRow("erase token") << wrap(decode_erase_token) << 2;
}

void TstPayloads::shortPayloads()
{
    QFETCH(Decoder, decode);
    QFETCH(int, minimum);

    // Decoding from a view into a larger buffer: a read past the view's end
    // would see 0xEE bytes instead of failing.
    const QByteArray backing(minimum + 8, char(0xEE));
    // Every length from 0 up to one below the minimum must throw PayloadError with text containing
    // "kisa". Exactly the minimum, as zeros, must decode without error.
    for (int n = 0; n < minimum; ++n) {
        const QString text = payloadErrorText([&] { decode(QByteArrayView(backing).first(n)); });
        QVERIFY2(text.contains(QStringLiteral("kisa")),
                 qPrintable(QStringLiteral("n=%1: %2").arg(n).arg(text)));
    }
    QVERIFY(payloadErrorText([&] { decode(QByteArray(minimum, '\0')); }).isEmpty());
}

void TstPayloads::encoderRefusals_data()
{
    // Each row holds a call that must throw PayloadError and the field name its text must begin
    // with.
    QTest::addColumn<std::function<void()>>("encode");
    QTest::addColumn<QString>("field");

    // Each call starts from a complete v2 map with battery 5000, so only the replaced field can
    // trigger the refusal. The map is copied into the lambda.
    auto cfg = [](const QString &k, QVariant v) {
        FieldMap m = v2Config(5000);
        m.set(k, v);
        return std::function<void()>([m] { encode_set_config(m); });
    };
    // The limits tried here: buzzer above 128, LED above 255, a negative apogee time, an altitude
    // of 2^31, and a battery of 70000, beyond 16 bits.
    QTest::newRow("buzzer 129") << cfg(u"buzzer_volume"_s, 129) << "buzzer_volume";
    QTest::newRow("led 256") << cfg(u"led_brightness"_s, 256) << "led_brightness";
    QTest::newRow("apogee time negative") << cfg(u"apogee_min_time"_s, -1) << "apogee_min_time";
    QTest::newRow("main altitude beyond i32")
        << cfg(u"main_deploy_altitude"_s, qint64(1) << 31) << "main_deploy_altitude";
    QTest::newRow("battery 70000") << cfg(u"battery_capacity_mah"_s, 70000) << "battery_capacity_mah";
    QTest::newRow("truth value 2") << cfg(u"comms_enabled"_s, 2) << "comms_enabled";
    // A fractional value is refused for an integer field rather than rounded. Text is refused even
    // when it holds a digit.
    QTest::newRow("fractional count") << cfg(u"telemetry_interval"_s, 500.5) << "telemetry_interval";
    QTest::newRow("text for a number") << cfg(u"gnss_mode"_s, QStringLiteral("1")) << "gnss_mode";
    // An absent base field is refused, whereas an absent v2 field only drops the tail, as
    // configEncodeForms shows.
    QTest::newRow("absent base field") << cfg(u"charge_mode"_s, QVariant()) << "charge_mode";
    // 1 << 24 is one past the largest 24-bit flight id.
    QTest::newRow("get form flight id")
        << std::function<void()>([] { encode_get_config(baseConfig(), 1 << 24); }) << "flight_id";

    auto lora = [](const QString &k, QVariant v) {
        FieldMap m = loraV1();
        m.set(k, v);
        return std::function<void()>([m] { encode_lora(m); });
    };
    // channel is one byte, crypt_key two bytes, and a missing byte field such as net_id is
    // refused.
    QTest::newRow("lora channel 256") << lora(u"channel"_s, 256) << "channel";
    QTest::newRow("lora key 65536") << lora(u"crypt_key"_s, 65536) << "crypt_key";
    QTest::newRow("lora missing net id") << lora(u"net_id"_s, QVariant()) << "net_id";

    auto gnss = [](const QString &k, QVariant v) {
        FieldMap m = decode_gnss(QByteArray(GNSS_SIZE, '\0'));
        m.set(k, v);
        return std::function<void()>([m] { encode_gnss(m); });
    };
    // 25.6 needs 256 tenths, past one byte. 215 degrees × 1e7 is 2.15e9, past a signed 32-bit
    // value.
    QTest::newRow("hdop 25.6") << gnss(u"hdop"_s, 25.6) << "hdop";
    QTest::newRow("latitude 215") << gnss(u"latitude"_s, 215.0) << "latitude";
    // Both NaN and 1e300 are refused for the signed 16-bit vertical speed.
    QTest::newRow("vertical speed NaN") << gnss(u"vertical_speed_ms"_s, qQNaN()) << "vertical_speed_ms";
    QTest::newRow("vertical speed huge") << gnss(u"vertical_speed_ms"_s, 1e300) << "vertical_speed_ms";

    auto sensors = [](const QString &k, QVariant v) {
        FieldMap m = decode_sensors(QByteArray(SENSORS_SIZE, '\0'));
        m.set(k, v);
        return std::function<void()>([m] { encode_sensors(m); });
    };
    // 400 °C in hundredths is 40000, beyond signed 16 bits. Calibration levels take two bits, so 4
    // is out. 3300 µT in tenths is 33000, past 32767.
    QTest::newRow("temperature 400") << sensors(u"temperature_c"_s, 400.0) << "temperature_c";
    QTest::newRow("calibration 4") << sensors(u"calib_gyro"_s, 4) << "calib_gyro";
    QTest::newRow("magnetometer 3300 uT") << sensors(u"mx_ut"_s, 3300.0) << "mx_ut";

    auto status = [](const QString &k, QVariant v) {
        FieldMap m = decode_status(QByteArray(STATUS_SIZE, '\0'));
        m.set(k, v);
        return std::function<void()>([m] { encode_status(m); });
    };
    // flight_state travels as one unsigned byte, so -1 is refused.
    QTest::newRow("flight state UNKNOWN") << status(u"flight_state"_s, -1) << "flight_state";
    auto power = [](const QString &k, QVariant v) {
        FieldMap m = decode_power(QByteArray(POWER_SIZE, '\0'));
        m.set(k, v);
        return std::function<void()>([m] { encode_power(m); });
    };
    // -40000 mA is below the signed 16-bit range.
    QTest::newRow("current -40000") << power(u"current_ma"_s, -40000) << "current_ma";

    // Starting from a decode of default values means every identify key is present before one is
    // replaced.
    auto identify = [](const QString &k, QVariant v) {
        FieldMap m = decode_identify(encode_identify(IdentityValues{}));
        m.set(k, v);
        return std::function<void()>([m] { encode_identify(m); });
    };
    QTest::newRow("device id not hex") << identify(u"device_id"_s, QStringLiteral("XY")) << "device_id";
    // 26 characters describe 13 bytes, one more than the twelve id bytes. Here an overlong string
    // is refused, unlike IdentityValues::device_id, which is cut.
    QTest::newRow("device id too long")
        << identify(u"device_id"_s, QString(26, QChar(u'A'))) << u"device_id"_s;
    // 65536 needs 17 bits, one more than the two-byte fw_version field.
    QTest::newRow("fw version 65536") << identify(u"fw_version"_s, 65536) << "fw_version";

    QTest::newRow("flight id 2^24") << std::function<void()>([] { encode_download_request(1 << 24); })
                                    << "flight_id";
    // Channel 256 is past one byte. A token of -1 is below the u16 range.
    QTest::newRow("pyro channel 256") << std::function<void()>([] { encode_pyro_arm(256); }) << "channel";
    QTest::newRow("pyro token -1") << std::function<void()>([] { encode_pyro_fire(1, -1); }) << "arm_token";
    // A negative altitude is refused for log samples, and the error names altitude_cm.
    QTest::newRow("log altitude below 0") << std::function<void()>([] {
        encode_log_sample({0, -1, 0, 0, 0});
    }) << "altitude_cm";
    // A status of 300 exceeds the one-byte status field of a flight entry.
    QTest::newRow("flight entry status 300") << std::function<void()>([] {
        encode_flights({FieldMap{{u"flight_id"_s, 1},
                                 {u"start_unix"_s, 0},
                                 {u"duration_s"_s, 0},
                                 {u"max_alt_m"_s, 0},
                                 {u"status"_s, 300}}});
    }) << "status";
}

void TstPayloads::encoderRefusals()
{
    QFETCH(std::function<void()>, encode);
    QFETCH(QString, field);
    const QString text = payloadErrorText(encode);
    // The text must begin with the field name and a space. An empty text, meaning nothing was
    // refused, fails as well.
    QVERIFY2(text.startsWith(field + u' '), qPrintable(text));
}

// Runs the tests without a GUI application object. The moc include supplies the Q_OBJECT code for
// this class, which is declared in the .cpp.
QTEST_GUILESS_MAIN(TstPayloads)
#include "tst_payloads.moc"
