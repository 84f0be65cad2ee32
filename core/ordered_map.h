#pragma once

// An ordered mapping from text key to value: key order is the order of
// insertion and is observable (field maps of payloads, colour palettes).
// Lookups walk the list; the maps this serves hold tens of keys.

#include <QString>
#include <QStringList>

#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

namespace tolvane {

template <typename Value> class OrderedMap {
public:
    using Item = std::pair<QString, Value>;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<Item> items)
    {
        for (const Item &item : items)
            set(item.first, item.second);
    }

    // Replaces the value of an existing key in place, else appends.
    void set(const QString &key, const Value &value)
    {
        for (Item &item : _items) {
            if (item.first == key) {
                item.second = value;
                return;
            }
        }
        _items.emplace_back(key, value);
    }

    // Removes the key if present; returns whether it was.
    bool remove(const QString &key)
    {
        for (auto it = _items.begin(); it != _items.end(); ++it) {
            if (it->first == key) {
                _items.erase(it);
                return true;
            }
        }
        return false;
    }

    bool contains(const QString &key) const { return find(key) != nullptr; }
    // The value of the key, or nullptr when the map lacks it.
    const Value *find(const QString &key) const
    {
        for (const Item &item : _items)
            if (item.first == key)
                return &item.second;
        return nullptr;
    }
    // The value of the key, or `fallback` when the map lacks it.
    Value value(const QString &key, const Value &fallback = Value()) const
    {
        const Value *found = find(key);
        return found ? *found : fallback;
    }
    Value operator[](const QString &key) const { return value(key); }

    QStringList keys() const
    {
        QStringList out;
        out.reserve(size());
        for (const Item &item : _items)
            out << item.first;
        return out;
    }
    const std::vector<Item> &items() const { return _items; }
    int size() const { return static_cast<int>(_items.size()); }
    bool isEmpty() const { return _items.empty(); }
    void clear() { _items.clear(); }
    void reserve(int n) { _items.reserve(static_cast<std::size_t>(n)); }

    auto begin() const { return _items.begin(); }
    auto end() const { return _items.end(); }

    bool operator==(const OrderedMap &other) const { return _items == other._items; }
    bool operator!=(const OrderedMap &other) const { return !(*this == other); }

private:
    std::vector<Item> _items;
};

} // namespace tolvane
