/*
 * Turns QVariant values from a field map into range-checked integers and truth values for the
 * payload encoders, and checks payload lengths for the decoders. A value passes through
 * whole_number or as_real and then through checked_range. The optional variants return nullopt for
 * an invalid or null QVariant, and the required variants turn that nullopt into fail_missing.
 * Every failure throws PayloadError with the key or payload name in its text.
 */
#include "core/protocol_fields.h"

#include <QMetaType>

#include <cmath>
#include <limits>

namespace tolvane::fields {

namespace {

[[noreturn]] void fail_not_number(const QString &key, const QVariant &v)
{
    throw PayloadError(QStringLiteral("%1 sayi degil: %2").arg(key, v.toString()));
}

} // namespace

void fail_missing(const QString &key)
{
    throw PayloadError(QStringLiteral("%1 alani eksik").arg(key));
}

// Text and other non-numeric types fall to default and give nullopt.
std::optional<qint64> whole_number(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
        return v.toLongLong();
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::UChar:
    case QMetaType::ULongLong: {
        // Unsigned values above the qint64 maximum clamp to that maximum, which still fails any
        // later range check.
        const qulonglong u = v.toULongLong();
        if (u > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return std::numeric_limits<qint64>::max();
        return static_cast<qint64>(u);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        // 3.0 gives 3, while 2.5, NaN and infinity give nullopt. The 9e18 bound stays below the
        // qint64 maximum of about 9.22e18, so the cast that follows is defined.
        if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.0e18)
            return std::nullopt;
        return static_cast<qint64>(d);
    }
    default:
        return std::nullopt;
    }
}

namespace {

// Accepts bool and every integer type as a double, so very large 64-bit integers can lose
// precision here.
std::optional<double> as_real(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::UChar:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble();
    default:
        return std::nullopt;
    }
}

} // namespace

void require_size(QByteArrayView payload, qsizetype min, const char *what)
{
    if (payload.size() < min)
        throw PayloadError(QStringLiteral("%1 kisa: %2 bayt, en az %3 bayt gerekli")
                               .arg(QString::fromLatin1(what))
                               .arg(payload.size())
                               .arg(min));
}

std::optional<qint64> optional_int_value(const QString &key, const QVariant &v, qint64 min, qint64 max)
{
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    // A present value that is not whole throws instead of giving nullopt, so only absence is
    // optional.
    const auto n = whole_number(v);
    if (!n)
        throw PayloadError(QStringLiteral("%1 tamsayi degil: %2").arg(key, v.toString()));
    return checked_range(*n, min, max, key);
}

std::optional<qint64> optional_int_field(const FieldMap &map, const QString &key, qint64 min, qint64 max)
{
    return optional_int_value(key, map.value(key), min, max);
}

qint64 int_field(const FieldMap &map, const QString &key, qint64 min, qint64 max)
{
    const auto n = optional_int_field(map, key, min, max);
    if (!n)
        fail_missing(key);
    return *n;
}

std::optional<bool> optional_bool_value(const QString &key, const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    // A bool passes directly. Any other value must be the whole number 0 or 1, so 1.0 gives true
    // and 2 throws.
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    const auto n = whole_number(v);
    if (!n || (*n != 0 && *n != 1))
        throw PayloadError(QStringLiteral("%1 dogruluk degeri degil: %2").arg(key, v.toString()));
    return *n == 1;
}

std::optional<bool> optional_bool_field(const FieldMap &map, const QString &key)
{
    return optional_bool_value(key, map.value(key));
}

bool bool_field(const FieldMap &map, const QString &key)
{
    const auto b = optional_bool_field(map, key);
    if (!b)
        fail_missing(key);
    return *b;
}

std::optional<qint64> optional_scaled_field(const FieldMap &map, const QString &key, double scale, qint64 min,
                                            qint64 max, Rounding rounding)
{
    const QVariant v = map.value(key);
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    const auto real = as_real(v);
    if (!real)
        fail_not_number(key, v);
    if (!std::isfinite(*real))
        throw PayloadError(QStringLiteral("%1 sonlu bir sayi degil").arg(key));
    // The 9e15 bound keeps x below 2^53 (about 9.007e15), where doubles hold integers exactly, and
    // makes the later cast to qint64 defined. The error reports the bounds in the decoded unit,
    // min / scale and max / scale.
    const double x = *real * scale;
    // Far outside every wire width: refuse before converting to an integer.
    if (std::fabs(x) > 9.0e15)
        throw PayloadError(QStringLiteral("%1 sinir disi: %2 (izinli %3..%4)")
                               .arg(key)
                               .arg(*real)
                               .arg(static_cast<double>(min) / scale)
                               .arg(static_cast<double>(max) / scale));
    const double nearest = std::round(x);
    double raw;
    // With scale 100, a value of 0.29 gives 28.999999999999996. That lies within 1e-9 of 29, so it
    // becomes 29 even under TowardZero. A value of 1.25 with scale 10 gives 12.5, which becomes 12
    // under TowardZero and 13 under Nearest.
    if (rounding == Rounding::Nearest || std::fabs(x - nearest) <= std::max(1e-9, std::fabs(x) * 1e-12))
        raw = nearest;
    else
        raw = std::trunc(x);
    return checked_range(static_cast<qint64>(raw), min, max, key);
}

qint64 scaled_field(const FieldMap &map, const QString &key, double scale, qint64 min, qint64 max,
                    Rounding rounding)
{
    const auto n = optional_scaled_field(map, key, scale, min, max, rounding);
    if (!n)
        fail_missing(key);
    return *n;
}

} // namespace tolvane::fields
