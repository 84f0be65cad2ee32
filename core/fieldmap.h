#pragma once

// An ordered mapping of field name to value: the shape in which payloads
// travel between the codecs, the device service and its callers. Key order
// is the order of insertion and is observable (lists of differences and
// exported documents keep it). A value that the device did not report is
// "absent": an invalid QVariant, which is different from zero.

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <utility>
#include <vector>

namespace tolvane {

class FieldMap {
public:
    using Item = std::pair<QString, QVariant>;

    FieldMap() = default;
    FieldMap(std::initializer_list<Item> items);

    // Replaces the value of an existing key in place, else appends.
    void set(const QString &key, const QVariant &value);
    // Removes the key if present; returns whether it was.
    bool remove(const QString &key);

    bool contains(const QString &key) const;
    // The value, or an invalid QVariant when the key is missing.
    QVariant value(const QString &key) const;
    QVariant value(const QString &key, const QVariant &fallback) const;
    QVariant operator[](const QString &key) const { return value(key); }
    // True when the key is missing or its value is absent.
    bool isAbsent(const QString &key) const;

    QStringList keys() const;
    const std::vector<Item> &items() const { return _items; }
    int size() const { return static_cast<int>(_items.size()); }
    bool isEmpty() const { return _items.empty(); }
    void clear() { _items.clear(); }
    void reserve(int n) { _items.reserve(static_cast<std::size_t>(n)); }

    auto begin() const { return _items.begin(); }
    auto end() const { return _items.end(); }

    bool operator==(const FieldMap &other) const;
    bool operator!=(const FieldMap &other) const { return !(*this == other); }

    // Readable one-line form, for logs and test failures.
    QString toDebugString() const;

private:
    std::vector<Item> _items;
};

using FieldMapList = QList<FieldMap>;

} // namespace tolvane

Q_DECLARE_METATYPE(tolvane::FieldMap)
