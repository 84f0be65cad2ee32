#pragma once

// Helpers shared by the payload codecs: taking typed values out of a field
// map with their range checked before anything is encoded, scaling real
// numbers to raw integers, and the length check that opens every decoder.
// Every failure is a PayloadError whose text names the payload or the field.

#include "core/fieldmap.h"
#include "core/protocol_bytes.h"

#include <QByteArrayView>
#include <QString>
#include <QVariant>

#include <optional>

namespace tolvane::fields {

// Throws PayloadError "<what> kisa: <n> bayt, en az <min> bayt gerekli"
// when the payload is shorter than min bytes.
void require_size(QByteArrayView payload, qsizetype min, const char *what);

// An integer out of a QVariant: every integer type, bool (0/1) and a real
// number without a fractional part; nullopt for anything else. Text is not
// a number here: callers that take text convert it themselves.
std::optional<qint64> whole_number(const QVariant &v);

// Throws PayloadError "<key> alani eksik".
[[noreturn]] void fail_missing(const QString &key);

// A value checked as int_field and bool_field check the value of a key;
// nullopt when the value is absent.
std::optional<qint64> optional_int_value(const QString &key, const QVariant &value, qint64 min, qint64 max);
std::optional<bool> optional_bool_value(const QString &key, const QVariant &value);

// The value of key as an integer within [min, max]. Accepts every integer
// type, bool (0/1) and a real number without a fractional part. Throws
// PayloadError naming the key when it is missing or absent, not a number,
// or out of range.
qint64 int_field(const FieldMap &map, const QString &key, qint64 min, qint64 max);
// The same, or nullopt when the key is missing or its value absent.
std::optional<qint64> optional_int_field(const FieldMap &map, const QString &key, qint64 min, qint64 max);

// A truth value: bool, or an integer 0 or 1. Throws like int_field.
bool bool_field(const FieldMap &map, const QString &key);
std::optional<bool> optional_bool_field(const FieldMap &map, const QString &key);

enum class Rounding { TowardZero, Nearest };

// A real value (in the decoded unit) turned into its raw integer: value ×
// scale, truncated toward zero or rounded to the nearest integer (halves
// away from zero), then checked against [min, max]. A product that lies
// within floating-point noise of an integer is taken as that integer, so a
// decoded raw / scale encodes back to raw. Throws PayloadError naming the key
// when the value is missing, not a finite number, or out of range.
qint64 scaled_field(const FieldMap &map, const QString &key, double scale, qint64 min, qint64 max,
                    Rounding rounding = Rounding::TowardZero);
std::optional<qint64> optional_scaled_field(const FieldMap &map, const QString &key, double scale, qint64 min,
                                            qint64 max, Rounding rounding = Rounding::TowardZero);

// Integer ranges of the wire widths.
inline constexpr qint64 U8_MAX = 0xFF;
inline constexpr qint64 U16_MAX = 0xFFFF;
inline constexpr qint64 U24_MAX = 0xFFFFFF;
inline constexpr qint64 U32_MAX = 0xFFFFFFFFLL;
inline constexpr qint64 I16_MIN = -32768;
inline constexpr qint64 I16_MAX = 32767;
inline constexpr qint64 I32_MIN = -2147483648LL;
inline constexpr qint64 I32_MAX = 2147483647LL;

// Reads a 24-bit unsigned big-endian number (three bytes, most significant
// first).
inline qint64 read_u24(ByteReader &r)
{
    const qint64 hi = r.u8();
    const qint64 lo = r.u16();
    return (hi << 16) | lo;
}
inline void write_u24(ByteWriter &w, qint64 v)
{
    w.u8(static_cast<quint8>((v >> 16) & 0xFF));
    w.u16(static_cast<quint16>(v & 0xFFFF));
}

} // namespace tolvane::fields
