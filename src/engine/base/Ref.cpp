/*
 * Object ids come from a shared atomic counter. Reference counting itself is plain, and
 * destruction notifies any installed script engine.
 */
#include "engine/base/Ref.h"

#include "engine/base/AutoreleasePool.h"
#include "engine/base/ScriptSupport.h"

#include <atomic>
#include <cassert>

namespace calyx {

namespace {
// Images are made on loader threads too, so ids are handed out atomically.
std::atomic<unsigned int> gObjectCount { 0 };
} // namespace

Ref::Ref()
    : _objectId(gObjectCount.fetch_add(1, std::memory_order_relaxed) + 1)
{
}

unsigned int Ref::lastObjectId()
{
    return gObjectCount.load(std::memory_order_relaxed);
}

Ref::~Ref()
{
    // This asks without creating the manager, so objects dying after destroyInstance skip the
    // notification.
    ScriptEngineProtocol* engine = ScriptEngineManager::currentEngineIfAny();
    if (!engine)
        return;
    if (_scriptHandle != 0 || engine->getScriptType() == kScriptTypeJavascript)
        engine->removeScriptObject(this);
}

void Ref::release()
{
    assert(_referenceCount > 0 && "release of an object without references");
    --_referenceCount;
    // Nothing after the delete may touch members.
    if (_referenceCount == 0)
        delete this;
}

Ref* Ref::autorelease()
{
    AutoreleasePoolStack::getInstance()->getCurrentPool()->addObject(this);
    return this;
}

} // namespace calyx
