/*
 * Defines the option lists, the fixed radio profile and the helpers that convert between protocol
 * codes, addresses, channel frequencies and typed keys. FIXED_PROFILE is built from the option
 * lists above it, and FIXED_VALUES is derived once from FIXED_PROFILE. Both orders hold because
 * all three are defined in this one translation unit. profile_mismatches compares a payload
 * against that same profile, so editing a FIXED_PROFILE entry changes what is written and what is
 * flagged.
 */
#include "lora/lora_model.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tolvane {

const QStringList AIR_RATES = {u"0.3 kbps"_s, u"1.2 kbps"_s,  u"2.4 kbps"_s,  u"4.8 kbps"_s,
                               u"9.6 kbps"_s, u"19.2 kbps"_s, u"38.4 kbps"_s, u"62.5 kbps"_s};
const QStringList TX_POWERS = {u"30 dBm"_s, u"27 dBm"_s, u"24 dBm"_s, u"21 dBm"_s};
const QStringList UART_BAUDS = {u"1200 bps"_s,  u"2400 bps"_s,  u"4800 bps"_s,  u"9600 bps"_s,
                                u"19200 bps"_s, u"38400 bps"_s, u"57600 bps"_s, u"115200 bps"_s};
const QStringList PARITIES = {u"8N1"_s, u"8O1"_s, u"8E1"_s};
const QStringList SUBPACKETS = {u"240 bayt"_s, u"128 bayt"_s, u"64 bayt"_s, u"32 bayt"_s};
const QStringList TRAN_MODES = {u"Şeffaf mod"_s, u"Sabit mod"_s};
const QStringList SWITCH_TEXT = {u"Kapalı"_s, u"Açık"_s};

namespace {

const QString WOR_REASON = u"Uyandırma modu kullanılmıyor; modül varsayılanında kalır"_s;

} // namespace

// The value field is the code written to the protocol, so it must stay equal to the index of the
// text taken from its option list (UART_BAUDS[3] with 3, for example).
const QList<FixedParameter> FIXED_PROFILE = {
    {u"Baud Rate"_s, UART_BAUDS[3], u"Halvek ile modül arasındaki UART hızı"_s, u"uart_baud"_s, 3},
    {u"Parity"_s, PARITIES[0], u"Çerçeve biçimi tüm kartlarda aynı tutulur"_s, u"uart_parity"_s, 0},
    {u"Air Rate"_s, AIR_RATES[3], u"Menzil ve telemetri hızı dengesi bu değerde doğrulandı"_s,
     u"air_data_rate"_s, 3},
    {u"Packet Size"_s, SUBPACKETS[2], u"56 baytlık telemetri çerçevesi tek pakete sığar"_s, u"subpacket"_s,
     2},
    {u"WOR Role"_s, u"Alıcı"_s, WOR_REASON, QString(), 0},
    {u"WOR Cycle"_s, u"500 ms"_s, WOR_REASON, QString(), 0},
    {u"Tran Mode"_s, TRAN_MODES[1], u"Adres ve kanal her pakette taşınır; noktadan noktaya bağlantı"_s,
     u"fixed_mode"_s, 1},
    {u"Relay"_s, SWITCH_TEXT[0], u"Röle zinciri yok; tek atlamalı bağlantı kullanılır"_s, QString(), 0},
    {u"LBT"_s, SWITCH_TEXT[0], u"Dinle-önce-gönder telemetri gecikmesini öngörülemez yapar"_s, QString(), 0},
    {u"Packet RSSI"_s, SWITCH_TEXT[1], u"Yer istasyonu her paketin sinyal gücünü görür"_s, u"rssi_byte"_s, 1},
    {u"Channel RSSI"_s, SWITCH_TEXT[0], u"Sürekli kanal taraması hava trafiğini gereksiz meşgul eder"_s,
     u"ambient_rssi"_s, 0},
};

// Only the seven entries with a protocol key land here. WOR Role, WOR Cycle, Relay and LBT are
// shown but never written.
const FieldMap FIXED_VALUES = [] {
    FieldMap values;
    for (const FixedParameter &p : FIXED_PROFILE) {
        if (p.in_protocol())
            values.set(p.key, p.value);
    }
    return values;
}();

double channel_frequency_mhz(int channel)
{
    // No clamping: channel 10 gives 860.125 MHz, and an out-of-range channel still gets a number.
    return FREQUENCY_BASE_MHZ + double(channel);
}

int address_of(const LoRaState &lora)
{
    // Masking keeps each byte in 0…255. For example, high 0x12 and low 0x34 give 18 × 256 + 52 =
    // 4660.
    return (lora.addr_high & 0xFF) * 256 + (lora.addr_low & 0xFF);
}

int dest_address_of(const LoRaState &lora)
{
    return lora.dest_address();
}

std::pair<int, int> address_bytes(int value)
{
    // Out-of-range input is clamped rather than rejected: 70000 gives (255, 255), and -3 gives (0,
    // 0).
    const int v = std::clamp(value, 0, ADDRESS_MAX);
    return {v >> 8, v & 0xFF};
}

QString address_hex(int value)
{
    const int v = std::clamp(value, 0, ADDRESS_MAX);
    return u"0x"_s + QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
}

QList<FixedParameter> profile_mismatches(const FieldMap &lora)
{
    QList<FixedParameter> out;
    for (const FixedParameter &p : FIXED_PROFILE) {
        if (!p.in_protocol())
            continue;
        const QVariant v = lora.value(p.key);
        // An absent field gives an invalid variant and is skipped, so a partial payload reports
        // only the fields it actually carries.
        if (v.isValid() && v.toInt() != p.value)
            out << p;
    }
    return out;
}

QList<FixedParameter> profile_mismatches(const LoRaState &lora)
{
    return profile_mismatches(lora.as_dict());
}

bool parse_crypt_key(const QString &text, int *value)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    // The prefix test is case-insensitive, so "0X1F" and "0x1f" both select base 16.
    int base = 10;
    QStringView digits(t);
    const QString lower = t.toLower();
    if (lower.startsWith(u"0x"_s))
        base = 16;
    else if (lower.startsWith(u"0o"_s))
        base = 8;
    else if (lower.startsWith(u"0b"_s))
        base = 2;
    if (base != 10)
        digits = digits.mid(2);
    // Digits only: no sign, no spaces inside, no second prefix.
    if (digits.isEmpty())
        return false;
    for (QChar c : digits) {
        // Letters other than a–f map to 99, which exceeds every base. So "-5", "1 2" and "0x0x1"
        // are all rejected here, and "0b102" fails on its digit 2.
        const int d = c.isDigit() ? c.digitValue()
                                  : (c.toLower().unicode() >= 'a' && c.toLower().unicode() <= 'f'
                                         ? c.toLower().unicode() - 'a' + 10
                                         : 99);
        if (d >= base)
            return false;
    }
    bool ok = false;
    const qlonglong v = digits.toLongLong(&ok, base);
    // The digit check above already passed, so this catches overflow and values above
    // CRYPT_KEY_MAX. For example, "0x1F" gives 31, while "0x10000" gives 65536 and is refused.
    if (!ok || v < 0 || v > CRYPT_KEY_MAX)
        return false;
    // A null output pointer turns the call into a pure validity check.
    if (value)
        *value = int(v);
    return true;
}

} // namespace tolvane
