#pragma once

// Values of outside input (a decoded payload, a file, a caller's list) as
// the flight-record rules see them before they are cleaned: missing, null,
// a number, a truth value, a text, or something else. Adapters turn a
// QVariant, or any Qt-style mapping with contains() and value() (QVariantMap,
// the device layer's field maps), into this form, so the normalisers accept
// them all without this library depending on where the data came from.

#include <QString>
#include <QVariant>
#include <QVariantHash>
#include <QVariantMap>

#include <concepts>
#include <optional>

namespace tolvane {

struct LooseValue {
    enum class Kind { Missing, Null, Number, Boolean, Text, Other };

    Kind kind = Kind::Missing;
    double number = 0.0;           // Number; Boolean as 0 or 1
    std::optional<qint64> integer; // Number held exactly as an integer by its source
    QString text;                  // Text

    static LooseValue missing() { return {}; }
    static LooseValue null() { return {Kind::Null, 0.0, std::nullopt, {}}; }
    static LooseValue of_number(double v) { return {Kind::Number, v, std::nullopt, {}}; }
    static LooseValue of_integer(qint64 v) { return {Kind::Number, double(v), v, {}}; }
    static LooseValue of_boolean(bool v) { return {Kind::Boolean, v ? 1.0 : 0.0, std::nullopt, {}}; }
    static LooseValue of_text(QString v) { return {Kind::Text, 0.0, std::nullopt, std::move(v)}; }
    static LooseValue other() { return {Kind::Other, 0.0, std::nullopt, {}}; }

    bool is_absent() const { return kind == Kind::Missing || kind == Kind::Null; }
    // Truth in the loose sense: true, a non-zero number, a non-empty text,
    // any other value; never missing or null.
    bool truthy() const;
};

// An invalid or null QVariant is null (a field map's "absent"); integer
// types keep their exact value; strings and byte arrays are text.
LooseValue loose_value(const QVariant &value);

// The value converted to a number (a number, a truth value, or text that
// spells a number, surrounding blanks allowed); the fallback when it cannot
// be converted or is not finite.
double finite_number(const LooseValue &value, double fallback = 0.0);

// A whole number in [minimum, maximum]: a finite number truncated toward
// zero, a truth value as 0 or 1, or text that spells a finite number; absent
// for anything else and for a value outside the range.
std::optional<qint64> whole_number(const LooseValue &value, qint64 minimum, qint64 maximum);

// The name of a member as Qt mappings and JSON spell it; index is the
// member's place among the series fields (-1 for other names).
struct FieldKey {
    QString name;
    const char *utf8;
    int index = -1;
};

namespace records_detail {

template <typename M>
concept QtMapping = requires(const M &m, const QString &k)
{
    {
        m.contains(k)
        } -> std::convertible_to<bool>;
    {
        m.value(k)
        } -> std::convertible_to<QVariant>;
};

template <QtMapping M> bool is_mapping(const M &)
{
    return true;
}
template <QtMapping M> LooseValue member(const M &m, const FieldKey &key)
{
    if (!m.contains(key.name))
        return LooseValue::missing();
    return loose_value(QVariant(m.value(key.name)));
}

// A QVariant element is a mapping when it holds a QVariantMap or QVariantHash.
bool is_mapping(const QVariant &element);
LooseValue member(const QVariant &element, const FieldKey &key);

} // namespace records_detail

} // namespace tolvane
