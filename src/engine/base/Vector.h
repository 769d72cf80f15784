#pragma once

#include "engine/base/Log.h"
#include "engine/base/Ref.h"

#include <algorithm>
#include <initializer_list>
#include <sys/types.h>
#include <type_traits>
#include <utility>
#include <vector>

namespace calyx {

// An ordered container of engine objects (pointers to Ref subclasses). Every
// element held is retained once by the container and released when it leaves
// it (erase, replace, clear, destruction). Null elements are refused with a
// log line. Main thread only.
template <class T> class Vector {
    static_assert(std::is_convertible_v<T, Ref*>, "Vector holds pointers to Ref subclasses");

public:
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;
    using reverse_iterator = typename std::vector<T>::reverse_iterator;
    using const_reverse_iterator = typename std::vector<T>::const_reverse_iterator;

    Vector() = default;
    explicit Vector(ssize_t capacity) { reserve(capacity); }
    Vector(std::initializer_list<T> list)
    {
        reserve(static_cast<ssize_t>(list.size()));
        for (T object : list)
            pushBack(object);
    }
    Vector(const Vector& other)
        : _data(other._data)
    {
        addRefForAllObjects();
    }
    Vector(Vector&& other) noexcept
        : _data(std::move(other._data))
    {
        other._data.clear();
    }
    ~Vector() { clear(); }

    // Clears (releasing), then copies the pointers and retains each.
    // Self-assignment changes nothing.
    Vector& operator=(const Vector& other)
    {
        if (this != &other) {
            // Retained before the old elements go, in case they share objects.
            std::vector<T> copy = other._data;
            for (T object : copy)
                object->retain();
            clear();
            _data = std::move(copy);
        }
        return *this;
    }
    Vector& operator=(Vector&& other) noexcept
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
    ssize_t capacity() const { return static_cast<ssize_t>(_data.capacity()); }
    ssize_t size() const { return static_cast<ssize_t>(_data.size()); }
    bool empty() const { return _data.empty(); }
    ssize_t max_size() const { return static_cast<ssize_t>(_data.max_size()); }

    // Index of the first occurrence; -1 when absent.
    ssize_t getIndex(T object) const
    {
        auto found = std::find(_data.begin(), _data.end(), object);
        return found != _data.end() ? found - _data.begin() : -1;
    }
    const_iterator find(T object) const { return std::find(_data.begin(), _data.end(), object); }
    iterator find(T object) { return std::find(_data.begin(), _data.end(), object); }

    iterator begin() { return _data.begin(); }
    const_iterator begin() const { return _data.begin(); }
    iterator end() { return _data.end(); }
    const_iterator end() const { return _data.end(); }
    const_iterator cbegin() const { return _data.cbegin(); }
    const_iterator cend() const { return _data.cend(); }
    reverse_iterator rbegin() { return _data.rbegin(); }
    const_reverse_iterator rbegin() const { return _data.rbegin(); }
    reverse_iterator rend() { return _data.rend(); }
    const_reverse_iterator rend() const { return _data.rend(); }

    // The element at the index; null outside 0..size-1.
    T at(ssize_t index) const { return index >= 0 && index < size() ? _data[static_cast<size_t>(index)] : nullptr; }
    // The first and last elements; null when empty.
    T front() const { return _data.empty() ? nullptr : _data.front(); }
    T back() const { return _data.empty() ? nullptr : _data.back(); }

    bool contains(T object) const { return getIndex(object) != -1; }
    // Same elements in the same order.
    bool equals(const Vector& other) const { return _data == other._data; }

    // Appends the object, then retains it.
    void pushBack(T object)
    {
        if (!accept(object))
            return;
        _data.push_back(object);
        object->retain();
    }
    // Appends every element of the other vector, retaining each.
    void pushBack(const Vector& other)
    {
        // Copied first: the other vector may be this one.
        std::vector<T> copy = other._data;
        for (T object : copy)
            pushBack(object);
    }
    // Inserts the object before the index (0..size) and retains it.
    // Other indexes are refused with a log line.
    void insert(ssize_t index, T object)
    {
        if (!accept(object))
            return;
        if (index < 0 || index > size()) {
            logMessage("Vector: insertion index %zd outside 0..%zd refused", index, size());
            return;
        }
        _data.insert(_data.begin() + index, object);
        object->retain();
    }

    // Removes and releases the last element.
    void popBack()
    {
        if (_data.empty())
            return;
        T last = _data.back();
        _data.pop_back();
        last->release();
    }

    // Removes the first occurrence of the object (every occurrence when
    // `removeAll`), releasing each after it is taken out.
    void eraseObject(T object, bool removeAll = false)
    {
        if (object == nullptr)
            return;
        if (removeAll) {
            const auto count = std::count(_data.begin(), _data.end(), object);
            _data.erase(std::remove(_data.begin(), _data.end(), object), _data.end());
            for (std::ptrdiff_t i = 0; i < count; ++i)
                object->release();
            return;
        }
        auto found = std::find(_data.begin(), _data.end(), object);
        if (found != _data.end()) {
            _data.erase(found);
            object->release();
        }
    }
    // Removes and releases the element at the position; answers the position
    // after it.
    iterator erase(iterator position)
    {
        T object = *position;
        iterator next = _data.erase(position);
        // The release may destroy the object; the iterator stays valid.
        const auto offset = next - _data.begin();
        object->release();
        return _data.begin() + offset;
    }
    iterator erase(iterator first, iterator last)
    {
        std::vector<T> removed(first, last);
        const auto offset = first - _data.begin();
        _data.erase(first, last);
        for (T object : removed)
            object->release();
        return _data.begin() + offset;
    }
    // Removes and releases the element at the index; indexes outside
    // 0..size-1 are ignored with a log line.
    iterator erase(ssize_t index)
    {
        if (index < 0 || index >= size()) {
            logMessage("Vector: erase index %zd outside 0..%zd ignored", index, size() - 1);
            return _data.end();
        }
        return erase(_data.begin() + index);
    }

    // Releases the elements from first to last and empties the vector.
    void clear()
    {
        // Taken out first: a released object's destructor may touch this vector.
        std::vector<T> old;
        old.swap(_data);
        for (T object : old)
            object->release();
    }

    // Swaps the places of two elements (both must be held).
    void swap(T object1, T object2)
    {
        const ssize_t index1 = getIndex(object1);
        const ssize_t index2 = getIndex(object2);
        if (index1 < 0 || index2 < 0)
            return;
        std::swap(_data[static_cast<size_t>(index1)], _data[static_cast<size_t>(index2)]);
    }
    void swap(ssize_t index1, ssize_t index2)
    {
        if (index1 < 0 || index1 >= size() || index2 < 0 || index2 >= size())
            return;
        std::swap(_data[static_cast<size_t>(index1)], _data[static_cast<size_t>(index2)]);
    }

    // Puts the object at the index (0..size-1), retaining it and releasing
    // the element it replaces.
    void replace(ssize_t index, T object)
    {
        if (!accept(object))
            return;
        if (index < 0 || index >= size()) {
            logMessage("Vector: replace index %zd outside 0..%zd refused", index, size() - 1);
            return;
        }
        object->retain();
        T old = _data[static_cast<size_t>(index)];
        _data[static_cast<size_t>(index)] = object;
        old->release();
    }

    void reverse() { std::reverse(_data.begin(), _data.end()); }
    void shrinkToFit() { _data.shrink_to_fit(); }

private:
    static bool accept(T object)
    {
        if (object != nullptr)
            return true;
        logMessage("Vector: null element refused");
        return false;
    }
    void addRefForAllObjects()
    {
        for (T object : _data)
            object->retain();
    }

    std::vector<T> _data;
};

} // namespace calyx
