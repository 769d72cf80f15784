#pragma once

// The link tables themselves: the engine bindings' table (ScriptLink.h
// answers from it), and the class that a module with links of its own (the
// plug-in module) makes its table of.

#include "script/host/ScriptLink.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace calyx::script::detail {

// The script-keyed side must survive moving collections: its keys are traced
// (which also keeps linked objects alive) and hashed by the engine's stable
// cell ids rather than by address.
using ScriptKeyedMap
    = js::HashMap<JS::Heap<JSObject*>, js_proxy*, js::MovableCellHasher<JS::Heap<JSObject*>>, js::SystemAllocPolicy>;

// A cache in front of the script-keyed table for objects without link slots
// (script subclass instances): links by current address, open addressing
// with linear probing. An entry is trusted only while its link's object is
// still at that address; an object that moved leaves a stale entry, which
// the next lookup of the address drops. Each link is indexed under at most
// one address (js_proxy::indexedAt), so unlinking leaves no entry behind.
class AddressIndex {
public:
    js_proxy* find(JSObject* obj)
    {
        if (_count == 0)
            return nullptr;
        for (size_t i = slotOf(obj);; i = (i + 1) & _mask) {
            Slot& slot = _slots[i];
            if (slot.key == nullptr)
                return nullptr;
            if (slot.key == obj) {
                js_proxy* proxy = slot.proxy;
                if (proxy->obj.unbarrieredGet() == obj)
                    return proxy;
                erase(proxy);
                return nullptr;
            }
        }
    }

    void insert(JSObject* obj, js_proxy* proxy)
    {
        erase(proxy);
        if ((_count + 1) * 4 > capacity() * 3)
            grow();
        size_t i = slotOf(obj);
        while (_slots[i].key != nullptr) {
            if (_slots[i].key == obj) {
                // A stale entry for an object that moved away from here.
                _slots[i].proxy->indexedAt = nullptr;
                break;
            }
            i = (i + 1) & _mask;
        }
        if (_slots[i].key == nullptr)
            ++_count;
        _slots[i] = { obj, proxy };
        proxy->indexedAt = obj;
    }

    void erase(js_proxy* proxy)
    {
        JSObject* key = proxy->indexedAt;
        if (key == nullptr)
            return;
        proxy->indexedAt = nullptr;
        size_t i = slotOf(key);
        while (_slots[i].key != key)
            i = (i + 1) & _mask;
        // Backward-shift deletion keeps every probe run unbroken.
        for (size_t j = (i + 1) & _mask;; j = (j + 1) & _mask) {
            if (_slots[j].key == nullptr)
                break;
            const size_t home = slotOf(_slots[j].key);
            const bool movable = i <= j ? (home <= i || home > j) : (home <= i && home > j);
            if (movable) {
                _slots[i] = _slots[j];
                i = j;
            }
        }
        _slots[i] = {};
        --_count;
    }

    size_t size() const { return _count; }

private:
    struct Slot {
        JSObject* key = nullptr;
        js_proxy* proxy = nullptr;
    };

    size_t capacity() const { return _slots ? _mask + 1 : 0; }
    size_t slotOf(JSObject* obj) const
    {
        // Fibonacci hashing of the address (cells are 8-byte aligned).
        const uint64_t bits = reinterpret_cast<uintptr_t>(obj) >> 3;
        return static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> _shift);
    }

    void grow()
    {
        const size_t oldCapacity = capacity();
        const size_t newCapacity = oldCapacity ? oldCapacity * 2 : 64;
        std::unique_ptr<Slot[]> old = std::move(_slots);
        _slots = std::make_unique<Slot[]>(newCapacity);
        _mask = newCapacity - 1;
        _shift = 64 - static_cast<unsigned>(__builtin_ctzll(newCapacity));
        _count = 0;
        for (size_t i = 0; i < oldCapacity; ++i) {
            if (old[i].key == nullptr)
                continue;
            size_t j = slotOf(old[i].key);
            while (_slots[j].key != nullptr)
                j = (j + 1) & _mask;
            _slots[j] = old[i];
            ++_count;
        }
    }

    std::unique_ptr<Slot[]> _slots;
    size_t _mask = 0;
    unsigned _shift = 64;
    size_t _count = 0;
};

} // namespace calyx::script::detail

namespace calyx::script {

// One table of links between natives and their script objects. A native or
// an object linked in one table is unknown to every other table.
//
// Every table survives collections one way: the script-keyed side is hashed
// by stable cell ids; the host traces its keys (traceAll), which keeps the
// objects of traced links alive and current across moves, and updates the
// objects of untraced links after each collection (sweepAllUntraced), which
// drops the link of an object that died and releases what the link owned.
//
// Main thread only.
class LinkTable {
public:
    // `useLinkSlots`: objects of classes with link slots (jsb_linked_class_ops)
    // keep their link there too (the engine table's fast path).
    explicit LinkTable(bool useLinkSlots);
    LinkTable(const LinkTable&) = delete;
    LinkTable& operator=(const LinkTable&) = delete;

    // Links `native` and `obj` (neither null; an earlier link of either goes
    // first) and answers the one record both sides find. An untraced link
    // (`traced` false) leaves the object to die; `release` then deletes the
    // native when the object dies or the table is cleared first.
    js_proxy* link(void* native, JSObject* obj, calyx::Ref* ref, bool traced = true, void (*release)(void*) = nullptr);
    js_proxy* findByNative(void* native) const;
    // By the object's cell (slots are not read); null for null.
    js_proxy* findByObject(JSObject* obj);
    // Removes the link of the record; the script object is left as an
    // ordinary object and nothing is released.
    void unlink(js_proxy* proxy);
    size_t size() const { return _byNative.size(); }
    // Removes every link, releasing what untraced links own.
    void clear();
    // Gives back every reference scripts hold through the links ("retain",
    // objects made for the script): each engine object is released as many
    // times as its link counts, and may go (unlinking itself). For the end
    // of the scripts' engine, when nothing can release them any more.
    void giveBackScriptRetains();
    template <class F> void forEach(F&& visit)
    {
        for (auto& entry : _byNative)
            visit(entry.second);
    }

    // The host's collection hooks, over every table.
    static void traceAll(JSTracer* trc);
    static void sweepAllUntraced(JSTracer* trc);

private:
    void trace(JSTracer* trc);
    void sweepUntraced(JSTracer* trc);
    void removeFromScriptSide(js_proxy* proxy);

    bool _useLinkSlots;
    std::unordered_map<void*, js_proxy*> _byNative;
    detail::ScriptKeyedMap _byScript;
    detail::AddressIndex _byAddress;
    // Untraced links: a table without any is not swept.
    size_t _untraced = 0;
};

// The engine bindings' table.
LinkTable& engineLinks();

} // namespace calyx::script
