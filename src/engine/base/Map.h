#pragma once

#include "engine/base/Log.h"
#include "engine/base/Ref.h"

#include <sys/types.h>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace calyx {

// An unordered map from keys to engine objects (pointers to Ref subclasses).
// Every value held is retained once by the map and released when it leaves it
// (erase, replacement, clear, destruction). Null values are refused with a log
// line. Main thread only.
template <class K, class V> class Map {
    static_assert(std::is_convertible_v<V, Ref*>, "Map holds pointers to Ref subclasses");
    using Table = std::unordered_map<K, V>;

public:
    using iterator = typename Table::iterator;
    using const_iterator = typename Table::const_iterator;

    Map() = default;
    explicit Map(ssize_t capacity) { reserve(capacity); }
    Map(const Map& other)
        : _data(other._data)
    {
        addRefForAllObjects();
    }
    Map(Map&& other) noexcept
        : _data(std::move(other._data))
    {
        other._data.clear();
    }
    ~Map() { clear(); }

    // Clears (releasing), then copies the pairs and retains each value.
    // Self-assignment changes nothing.
    Map& operator=(const Map& other)
    {
        if (this != &other) {
            // Retained before the old values go, in case they share objects.
            Table copy = other._data;
            for (auto& pair : copy)
                pair.second->retain();
            clear();
            _data = std::move(copy);
        }
        return *this;
    }
    Map& operator=(Map&& other) noexcept
    {
        if (this != &other) {
            clear();
            _data = std::move(other._data);
            other._data.clear();
        }
        return *this;
    }

    void reserve(ssize_t capacity)
    {
        if (capacity > 0)
            _data.reserve(static_cast<size_t>(capacity));
    }
    ssize_t bucketCount() const { return static_cast<ssize_t>(_data.bucket_count()); }
    ssize_t size() const { return static_cast<ssize_t>(_data.size()); }
    bool empty() const { return _data.empty(); }

    // Every key, and the keys whose value is the object (unordered).
    std::vector<K> keys() const
    {
        std::vector<K> result;
        result.reserve(_data.size());
        for (const auto& pair : _data)
            result.push_back(pair.first);
        return result;
    }
    std::vector<K> keys(V object) const
    {
        std::vector<K> result;
        for (const auto& pair : _data) {
            if (pair.second == object)
                result.push_back(pair.first);
        }
        return result;
    }

    // The value under the key; null when absent.
    V at(const K& key) const
    {
        auto found = _data.find(key);
        return found != _data.end() ? found->second : nullptr;
    }
    bool contains(const K& key) const { return _data.find(key) != _data.end(); }

    iterator find(const K& key) { return _data.find(key); }
    const_iterator find(const K& key) const { return _data.find(key); }
    iterator begin() { return _data.begin(); }
    const_iterator begin() const { return _data.begin(); }
    iterator end() { return _data.end(); }
    const_iterator end() const { return _data.end(); }
    const_iterator cbegin() const { return _data.cbegin(); }
    const_iterator cend() const { return _data.cend(); }

    // Stores the value under the key and retains it, releasing the value
    // stored there before. The new value is retained before the old one is
    // released, so re-inserting the object already stored is safe even when
    // the map holds its only reference.
    void insert(const K& key, V object)
    {
        if (object == nullptr) {
            logMessage("Map: null value refused");
            return;
        }
        object->retain();
        auto found = _data.find(key);
        if (found == _data.end()) {
            _data.emplace(key, object);
            return;
        }
        V old = found->second;
        found->second = object;
        old->release();
    }

    // Releases the value and removes the entry; nothing when the key is absent.
    void erase(const K& key)
    {
        auto found = _data.find(key);
        if (found != _data.end())
            erase(found);
    }
    // Removes the entry and releases its value; answers the iterator after it.
    iterator erase(const_iterator position)
    {
        V object = position->second;
        iterator next = _data.erase(position);
        object->release();
        return next;
    }
    void erase(const std::vector<K>& keys)
    {
        for (const K& key : keys)
            erase(key);
    }

    // Releases every value and empties the table.
    void clear()
    {
        // Taken out first: a released object's destructor may touch this map.
        Table old;
        old.swap(_data);
        for (auto& pair : old)
            pair.second->release();
    }

private:
    void addRefForAllObjects()
    {
        for (auto& pair : _data)
            pair.second->retain();
    }

    Table _data;
};

} // namespace calyx
