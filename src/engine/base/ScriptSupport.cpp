/*
 * Holds the one engine in a lazily created global manager. Ref destructors read it through
 * currentEngineIfAny. The node-event helpers pack a node and an action into a ScriptEvent.
 */
#include "engine/base/ScriptSupport.h"

namespace calyx {

namespace {
ScriptEngineManager* gManager = nullptr;

int sendNodeEventRecord(ScriptEngineProtocol* engine, Ref* node, int action)
{
    // The action is passed by its address in this frame, so the engine may read it only during
    // sendEvent.
    ScriptEventObjectData data { node, &action };
    ScriptEvent event { kNodeEvent, &data };
    return engine->sendEvent(&event);
}
} // namespace

ScriptEngineManager* ScriptEngineManager::getInstance()
{
    if (!gManager)
        gManager = new ScriptEngineManager();
    return gManager;
}

void ScriptEngineManager::destroyInstance()
{
    delete gManager;
    gManager = nullptr;
}

ScriptEngineProtocol* ScriptEngineManager::currentEngineIfAny()
{
    return gManager ? gManager->_engine : nullptr;
}

ScriptEngineManager::~ScriptEngineManager()
{
    // Objects destroyed while the engine itself is torn down must not reach it.
    ScriptEngineProtocol* engine = _engine;
    // Cleared before the delete so that Ref destructors running inside the engine's teardown find
    // no engine.
    _engine = nullptr;
    delete engine;
}

void ScriptEngineManager::setScriptEngine(ScriptEngineProtocol* engine)
{
    if (engine == _engine)
        return;
    ScriptEngineProtocol* old = _engine;
    // The new engine is installed before the old one is deleted, so objects freed during that
    // delete reach the new one.
    _engine = engine;
    delete old;
}

bool ScriptEngineManager::sendNodeEvent(Ref* node, int action)
{
    ScriptEngineProtocol* engine = getInstance()->_engine;
    // The flag marks a call that came from script, and this helper uses it up once.
    if (engine->isCalledFromScript()) {
        engine->setCalledFromScript(false);
        return false;
    }
    return sendNodeEventRecord(engine, node, action) != 0;
}

bool ScriptEngineManager::sendNodeEventUnlessFromScript(Ref* node, int action)
{
    ScriptEngineProtocol* engine = getInstance()->_engine;
    if (engine->isCalledFromScript())
        return false;
    return sendNodeEventRecord(engine, node, action) != 0;
}

int ScriptEngineManager::sendNodeEventAlways(Ref* node, int action)
{
    return sendNodeEventRecord(getInstance()->_engine, node, action);
}

} // namespace calyx
