/*
 * Converts QVariant values into LooseValue and reads numbers back out of it. number_of is the
 * shared step that turns numbers, truth values and numeric text into a double, on which
 * finite_number and whole_number apply their fallback and range rules. The records_detail
 * overloads read a QVariant holding a map or a hash member by member.
 */
#include "records/loose_value.h"

#include <cmath>
#include <limits>

namespace tolvane {

namespace {

// 2^63 as a double: the first value a qint64 cannot hold.
constexpr double INT64_LIMIT = 9223372036854775808.0;

std::optional<double> number_of(const LooseValue &v)
{
    switch (v.kind) {
    case LooseValue::Kind::Number:
    case LooseValue::Kind::Boolean:
        return v.number;
    case LooseValue::Kind::Text: {
        bool ok = false;
        // Blanks around the text are trimmed before conversion, so ' 2.5 ' gives 2.5; text that
        // fails to convert gives no number.
        const double d = v.text.trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
        return d;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

bool LooseValue::truthy() const
{
    switch (kind) {
    case Kind::Missing:
    case Kind::Null:
        return false;
    case Kind::Number:
        return integer ? *integer != 0 : number != 0.0;
    case Kind::Boolean:
        return number != 0.0;
    case Kind::Text:
        return !text.isEmpty();
    case Kind::Other:
        return true;
    }
    // Reached only for a kind outside the enumerators.
    return false;
}

LooseValue loose_value(const QVariant &value)
{
    if (!value.isValid())
        return LooseValue::null();
    switch (value.typeId()) {
    case QMetaType::Bool:
        return LooseValue::of_boolean(value.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Char:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return LooseValue::of_integer(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = value.toULongLong();
        // Unsigned values above the qint64 maximum become doubles and lose exactness, e.g. 2^64 -
        // 1 reads as 18446744073709551616.0.
        if (u <= qulonglong(std::numeric_limits<qint64>::max()))
            return LooseValue::of_integer(qint64(u));
        return LooseValue::of_number(double(u));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return LooseValue::of_number(value.toDouble());
    case QMetaType::QString:
        return LooseValue::of_text(value.toString());
    case QMetaType::QByteArray:
        return LooseValue::of_text(QString::fromUtf8(value.toByteArray()));
    case QMetaType::Nullptr:
        return LooseValue::null();
    default:
        return LooseValue::other();
    }
}

double finite_number(const LooseValue &value, double fallback)
{
    const std::optional<double> d = number_of(value);
    if (!d || !std::isfinite(*d))
        return fallback;
    return *d;
}

std::optional<qint64> whole_number(const LooseValue &value, qint64 minimum, qint64 maximum)
{
    qint64 n = 0;
    // An exact integer skips the double path, so values above 2^53 such as 9007199254740993 are
    // not rounded.
    if (value.kind == LooseValue::Kind::Number && value.integer) {
        n = *value.integer;
    } else {
        const std::optional<double> d = number_of(value);
        if (!d || !std::isfinite(*d))
            return std::nullopt;
        const double t = std::trunc(*d);
        // Truncation goes toward zero, so -2.9 gives -2; checking the range before the cast keeps
        // the conversion defined: -2^63 is accepted, 2^63 and above are not.
        if (t < -INT64_LIMIT || t >= INT64_LIMIT)
            return std::nullopt;
        n = qint64(t);
    }
    if (n < minimum || n > maximum)
        return std::nullopt;
    return n;
}

namespace records_detail {

bool is_mapping(const QVariant &element)
{
    const int id = element.typeId();
    return id == QMetaType::QVariantMap || id == QMetaType::QVariantHash;
}

LooseValue member(const QVariant &element, const FieldKey &key)
{
    if (element.typeId() == QMetaType::QVariantMap) {
        const QVariantMap m = element.toMap();
        const auto it = m.constFind(key.name);
        // A present key maps through loose_value, so an invalid QVariant stored there reads as
        // null, while an absent key reads as missing.
        return it == m.cend() ? LooseValue::missing() : loose_value(*it);
    }
    if (element.typeId() == QMetaType::QVariantHash) {
        const QVariantHash m = element.toHash();
        const auto it = m.constFind(key.name);
        return it == m.cend() ? LooseValue::missing() : loose_value(*it);
    }
    return LooseValue::missing();
}

} // namespace records_detail

} // namespace tolvane
