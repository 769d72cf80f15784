/*
 * Forwards component lifecycle callbacks to the script host, but only when the script engine that
 * was current at construction is JavaScript. The engine's script type is read once in the
 * constructor, so a later engine change does not alter how an existing component routes its
 * events. create pairs a nothrow allocation with init and hands back an autoreleased object.
 */
#include "engine/scene/Component.h"

#include "engine/base/ScriptSupport.h"

#include <new>

namespace calyx {

Component::Component()
{
    ScriptEngineProtocol* engine = ScriptEngineManager::currentEngineIfAny();
    _scriptType = engine != nullptr ? engine->getScriptType() : kScriptTypeNone;
}

Component::~Component() = default;

Component* Component::create()
{
    Component* component = new (std::nothrow) Component();
    if (component != nullptr && component->init()) {
        component->autorelease();
        return component;
    }
    delete component;
    return nullptr;
}

bool Component::init()
{
    return true;
}

void Component::sendComponentEvent(int action)
{
    ScriptEngineProtocol* engine = ScriptEngineManager::currentEngineIfAny();
    if (engine == nullptr)
        return;
    // The script is already running this very handler and called the native
    // one from it; sending the event back would loop.
    if (engine->isCalledFromScript()) {
        engine->setCalledFromScript(false);
        return;
    }
    // The event holds pointers to this component and to the local action, which stay valid only
    // while sendEvent runs.
    ScriptEventObjectData data { this, &action };
    ScriptEvent event { kComponentEvent, &data };
    engine->sendEvent(&event);
}

void Component::onEnter()
{
    if (_scriptType == kScriptTypeJavascript)
        sendComponentEvent(kComponentOnEnter);
}

void Component::onExit()
{
    if (_scriptType == kScriptTypeJavascript)
        sendComponentEvent(kComponentOnExit);
}

void Component::update(float delta)
{
    (void)delta;
    if (_scriptType == kScriptTypeJavascript)
        sendComponentEvent(kComponentOnUpdate);
}

bool Component::serialize(void* record)
{
    (void)record;
    return true;
}

bool Component::isEnabled() const
{
    return _enabled;
}

void Component::setEnabled(bool enabled)
{
    _enabled = enabled;
}

} // namespace calyx
