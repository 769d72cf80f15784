#include "engine/base/AutoreleasePool.h"

#include "engine/base/Ref.h"

#include <algorithm>

namespace calyx {

namespace {
AutoreleasePoolStack* gPoolStack = nullptr;
}

AutoreleasePool::AutoreleasePool(const std::string& name)
    : _name(name)
{
    _managedObjects.reserve(150);
    AutoreleasePoolStack::getInstance()->push(this);
}

AutoreleasePool::~AutoreleasePool()
{
    clear();
    if (gPoolStack)
        gPoolStack->pop();
}

void AutoreleasePool::addObject(Ref* object)
{
    _managedObjects.push_back(object);
}

void AutoreleasePool::clear()
{
    // Swap the entries out first: a destructor run by a release may autorelease
    // new objects into this very pool, and those must survive until next time.
    _clearing.swap(_managedObjects);
    for (Ref* object : _clearing)
        object->release();
    _clearing.clear();
}

bool AutoreleasePool::contains(const Ref* object) const
{
    return std::find(_managedObjects.begin(), _managedObjects.end(), object) != _managedObjects.end();
}

AutoreleasePoolStack* AutoreleasePoolStack::getInstance()
{
    if (!gPoolStack) {
        gPoolStack = new AutoreleasePoolStack();
        new AutoreleasePool("calyx autorelease pool");
    }
    return gPoolStack;
}

void AutoreleasePoolStack::destroyInstance()
{
    delete gPoolStack;
    gPoolStack = nullptr;
}

AutoreleasePoolStack::AutoreleasePoolStack()
{
    _pools.reserve(10);
}

AutoreleasePoolStack::~AutoreleasePoolStack()
{
    while (!_pools.empty())
        delete _pools.back(); // each pool pops itself
}

AutoreleasePool* AutoreleasePoolStack::getCurrentPool() const
{
    return _pools.empty() ? nullptr : _pools.back();
}

void AutoreleasePoolStack::pop()
{
    if (!_pools.empty())
        _pools.pop_back();
}

} // namespace calyx
