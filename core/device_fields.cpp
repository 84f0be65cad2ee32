/*
 * Checks the field tables at compile time and answers lookups, range checks and value comparisons
 * over them. The static_asserts reject a table with an empty or duplicate key, an inverted range
 * or rows out of part order before the program can run. same_field_value, built on as_number,
 * supplies the equality used both here and by the editor. changes_in walks the table and then the
 * leftover keys, so the listed changes come in a stable order.
 */
#include "core/device_fields.h"

#include "core/protocol_bytes.h"
#include "core/protocol_fields.h"

#include <QMetaType>

namespace tolvane {

namespace {

// Code units are compared one by one because this runs inside a constant expression through
// well_formed.
constexpr bool same_key(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a.utf16()[i] != b.utf16()[i])
            return false;
    return true;
}

// Every key once, and the rows of each payload in the order of its parts:
// the codecs read and write the table from top to bottom.
template <std::size_t N> constexpr bool well_formed(const std::array<DeviceField, N> &table)
{
    for (std::size_t i = 0; i < N; ++i) {
        // A row with an empty key, or with min greater than max, fails the check.
        if (table[i].key.isEmpty() || table[i].min > table[i].max)
            return false;
        // Parts may repeat but never go back in enum order; for example, a ConfigBase row after
        // ConfigTail fails.
        if (i > 0 && table[i].part < table[i - 1].part)
            return false;
        // This pairwise scan is quadratic, but it runs only at compile time.
        for (std::size_t j = i + 1; j < N; ++j)
            if (same_key(table[i].key, table[j].key))
                return false;
    }
    return true;
}
static_assert(well_formed(CONFIG_FIELDS));
static_assert(well_formed(LORA_FIELDS));

template <std::size_t N> const DeviceField *find_in(const std::array<DeviceField, N> &table, QStringView key)
{
    for (const DeviceField &f : table)
        if (key == f.key)
            return &f;
    return nullptr;
}

template <std::size_t N> QString name_in(const std::array<QStringView, N> &names, qint64 value)
{
    // Negative or too-large values give an empty string; with three names, charge mode 3 yields
    // empty.
    if (value < 0 || value >= qint64(N))
        return {};
    return names[std::size_t(value)].toString();
}

std::optional<double> as_number(const QVariant &v)
{
    // A boolean becomes 1.0 or 0.0, so true equals a stored 1.
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1.0 : 0.0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    // Strings and byte arrays are refused even when they parse, so "5" is not taken as the number
    // 5.
    if (!ok || v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray)
        return std::nullopt;
    return d;
}

template <std::size_t N>
QList<FieldChange> changes_in(const std::array<DeviceField, N> &table, const FieldMap &device,
                              const FieldMap &edited)
{
    QList<FieldChange> out;
    auto compare = [&](const QString &key) {
        const QVariant before = device.value(key);
        const QVariant after = edited.value(key);
        // A key the device lacks is always listed.
        if (!before.isValid() || !same_field_value(before, after))
            out.append(FieldChange{key, before, after});
    };
    // Table keys come first, in payload order, whatever the order of edited.
    for (const DeviceField &f : table) {
        const QString key = f.name();
        if (edited.contains(key))
            compare(key);
    }
    for (const auto &item : edited)
        if (!find_in(table, item.first))
            compare(item.first);
    return out;
}

} // namespace

const DeviceField *find_config_field(QStringView key)
{
    return find_in(CONFIG_FIELDS, key);
}

const DeviceField *find_lora_field(QStringView key)
{
    return find_in(LORA_FIELDS, key);
}

QString charge_mode_name(qint64 value)
{
    return name_in(CHARGE_MODES, value);
}

QString gnss_receiver_name(qint64 value)
{
    return name_in(GNSS_RECEIVERS, value);
}

qint64 checked_field_value(const DeviceField &f, const QVariant &value)
{
    const QString key = f.name();
    std::optional<qint64> raw;
    if (f.is_flag()) {
        // A flag becomes 1 or 0 from whatever optional_bool_value accepts; other fields are
        // checked against the row's min and max.
        if (const auto b = fields::optional_bool_value(key, value))
            raw = *b ? 1 : 0;
    } else {
        raw = fields::optional_int_value(key, value, f.min, f.max);
    }
    if (!raw)
        fields::fail_missing(key);
    return *raw;
}

QVariant field_variant(const DeviceField &f, qint64 raw)
{
    if (f.is_flag())
        return raw != 0;
    // Only U24 stays qint64; I32 values fit int, so main_deploy_altitude comes back as int.
    if (f.wire == FieldWire::U24)
        return raw;
    return static_cast<int>(raw);
}

bool same_field_value(const QVariant &a, const QVariant &b)
{
    // Two absent values are equal; one absent and one present are not.
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    const auto x = as_number(a);
    const auto y = as_number(b);
    if (x && y)
        return *x == *y;
    // A pair where either value is not numeric, such as two strings, falls back to QVariant
    // equality.
    return a == b;
}

QList<FieldChange> config_changes(const FieldMap &device, const FieldMap &edited)
{
    return changes_in(CONFIG_FIELDS, device, edited);
}

QList<FieldChange> lora_changes(const FieldMap &device, const FieldMap &edited)
{
    return changes_in(LORA_FIELDS, device, edited);
}

QStringList changed_keys(const QList<FieldChange> &changes)
{
    QStringList keys;
    keys.reserve(changes.size());
    for (const FieldChange &c : changes)
        keys << c.key;
    return keys;
}

} // namespace tolvane
