#include "core/fieldmap.h"

#include <QDebug>

namespace tolvane {

FieldMap::FieldMap(std::initializer_list<Item> items)
{
    for (const auto &item : items)
        set(item.first, item.second);
}

void FieldMap::set(const QString &key, const QVariant &value)
{
    for (auto &item : _items) {
        if (item.first == key) {
            item.second = value;
            return;
        }
    }
    _items.emplace_back(key, value);
}

bool FieldMap::remove(const QString &key)
{
    for (auto it = _items.begin(); it != _items.end(); ++it) {
        if (it->first == key) {
            _items.erase(it);
            return true;
        }
    }
    return false;
}

bool FieldMap::contains(const QString &key) const
{
    for (const auto &item : _items)
        if (item.first == key)
            return true;
    return false;
}

QVariant FieldMap::value(const QString &key) const
{
    for (const auto &item : _items)
        if (item.first == key)
            return item.second;
    return {};
}

QVariant FieldMap::value(const QString &key, const QVariant &fallback) const
{
    for (const auto &item : _items)
        if (item.first == key)
            return item.second;
    return fallback;
}

bool FieldMap::isAbsent(const QString &key) const
{
    return !value(key).isValid();
}

QStringList FieldMap::keys() const
{
    QStringList out;
    out.reserve(size());
    for (const auto &item : _items)
        out << item.first;
    return out;
}

bool FieldMap::operator==(const FieldMap &other) const
{
    return _items == other._items;
}

QString FieldMap::toDebugString() const
{
    QStringList parts;
    for (const auto &[key, value] : _items) {
        QString text;
        if (!value.isValid())
            text = QStringLiteral("absent");
        else if (value.canConvert<FieldMap>() && value.metaType() == QMetaType::fromType<FieldMap>())
            text = value.value<FieldMap>().toDebugString();
        else
            text = value.toString();
        parts << key + QStringLiteral("=") + text;
    }
    return QStringLiteral("{") + parts.join(QStringLiteral(", ")) + QStringLiteral("}");
}

} // namespace tolvane
