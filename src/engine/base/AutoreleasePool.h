#pragma once

#include <string>
#include <vector>

namespace calyx {

class Ref;

// A list of objects that each owe one release. Does not retain what it holds;
// an object added twice is released twice. Constructing a pool pushes it onto
// the pool stack, making it current; destroying it clears it and pops it.
class AutoreleasePool {
public:
    explicit AutoreleasePool(const std::string& name);
    ~AutoreleasePool();
    AutoreleasePool(const AutoreleasePool&) = delete;
    AutoreleasePool& operator=(const AutoreleasePool&) = delete;

    void addObject(Ref* object);
    // Releases every entry once, in insertion order. Objects autoreleased while
    // the clear runs (by a destructor, say) stay for the next clear.
    void clear();

    bool contains(const Ref* object) const;
    size_t size() const { return _managedObjects.size(); }
    const std::string& getName() const { return _name; }

private:
    std::vector<Ref*> _managedObjects;
    std::vector<Ref*> _clearing; // reused between clears to avoid allocation
    std::string _name;
};

// The stack of pools; the last one is current. Owns its pools.
class AutoreleasePoolStack {
public:
    // Creates the stack and its first pool, "calyx autorelease pool", on first use.
    static AutoreleasePoolStack* getInstance();
    // Deletes every pool from the top down (releasing their objects).
    static void destroyInstance();

    AutoreleasePool* getCurrentPool() const;
    size_t depth() const { return _pools.size(); }

private:
    friend class AutoreleasePool;
    AutoreleasePoolStack();
    ~AutoreleasePoolStack();
    void push(AutoreleasePool* pool) { _pools.push_back(pool); }
    void pop();

    std::vector<AutoreleasePool*> _pools;
};

} // namespace calyx
