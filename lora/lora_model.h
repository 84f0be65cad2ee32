#pragma once

// The application's vocabulary for the E22 radio settings carried in the
// LoRa payload: the option lists behind the protocol's codes, the ranges of
// the editable settings, the carrier frequency of a channel, the address
// conversions, and the product-wide fixed profile that every send writes
// again.

#include "core/fieldmap.h"
#include "core/state.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <utility>

namespace tolvane {

// Option lists: the position is the code carried in the protocol field.
extern const QStringList AIR_RATES;   // air_data_rate
extern const QStringList TX_POWERS;   // tx_power
extern const QStringList UART_BAUDS;  // uart_baud
extern const QStringList PARITIES;    // uart_parity
extern const QStringList SUBPACKETS;  // subpacket
extern const QStringList TRAN_MODES;  // fixed_mode
extern const QStringList SWITCH_TEXT; // on/off fields

inline constexpr int ADDRESS_MAX = 65535;
inline constexpr int NET_ID_MAX = 255;
inline constexpr int CHANNEL_MAX = 83;
inline constexpr int CRYPT_KEY_MAX = 65535;
inline constexpr double FREQUENCY_BASE_MHZ = 850.125;
inline constexpr int TELEMETRY_MIN = 200;
inline constexpr int TELEMETRY_MAX = 10000;
inline constexpr int TELEMETRY_STEP = 100;

// Carrier frequency of a channel in MHz (850.125 + channel × 1 MHz).
double channel_frequency_mhz(int channel);

// One setting of the fixed profile.
struct FixedParameter {
    QString label;  // the tile's name
    QString text;   // the fixed value as shown
    QString reason; // one sentence, the tile's tool-tip
    QString key;    // protocol field; empty when the protocol does not carry it
    int value = 0;  // the fixed code

    bool in_protocol() const { return !key.isEmpty(); }
};

// The eleven fixed settings, in display order.
extern const QList<FixedParameter> FIXED_PROFILE;
// Field → code of the settings the protocol carries, in profile order.
extern const FieldMap FIXED_VALUES;

// The device's own address: high × 256 + low, each byte modulo 256.
int address_of(const LoRaState &lora);
// The flight computer's destination address (the ground station it sends to).
int dest_address_of(const LoRaState &lora);
// (high, low) of the value clamped to 0 … 65535.
std::pair<int, int> address_bytes(int value);
// "0x002F" for 47: the clamped value in four upper-case hexadecimal digits.
QString address_hex(int value);
// The in-protocol entries of the fixed profile, in profile order, whose
// field in `lora` differs from the fixed code.
QList<FixedParameter> profile_mismatches(const LoRaState &lora);
// The same for a payload mapping; a missing field counts as matching.
QList<FixedParameter> profile_mismatches(const FieldMap &lora);

// Parses an encryption key as typed: decimal, or hexadecimal (0x), octal
// (0o) or binary (0b), surrounding spaces ignored. False for anything else
// or a value outside 0 … CRYPT_KEY_MAX.
bool parse_crypt_key(const QString &text, int *value);

} // namespace tolvane
