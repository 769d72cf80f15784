#pragma once

// Shared doubles for the node tests: a node that records what is done to it,
// and a script engine that records the events it receives.

#include "engine/base/AutoreleasePool.h"
#include "engine/base/ScriptSupport.h"
#include "engine/scene/Node.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace calyx::test {

// Records lifecycle calls and draws as "<event> <name>" lines.
class TraceNode : public Node {
public:
    static TraceNode* create(std::string name, std::vector<std::string>* trace)
    {
        auto* node = new TraceNode(std::move(name), trace);
        node->autorelease();
        return node;
    }

    void onEnter() override
    {
        record("enter");
        Node::onEnter();
    }
    void onEnterTransitionDidFinish() override
    {
        record("enterDone");
        Node::onEnterTransitionDidFinish();
    }
    void onExitTransitionDidStart() override
    {
        record("exitStart");
        Node::onExitTransitionDidStart();
    }
    void onExit() override
    {
        record("exit");
        Node::onExit();
    }
    void cleanup() override
    {
        record("cleanup");
        Node::cleanup();
    }
    void setParent(Node* parent) override
    {
        if (parent == nullptr)
            record("orphan");
        Node::setParent(parent);
    }
    void draw(Renderer*, const Mat4& transform, uint32_t flags) override
    {
        record("draw");
        lastDrawTransform = transform;
        lastDrawFlags = flags;
    }

    const std::string& label() const { return _label; }
    Mat4 lastDrawTransform;
    uint32_t lastDrawFlags = 0;

private:
    TraceNode(std::string name, std::vector<std::string>* trace)
        : _label(std::move(name))
        , _trace(trace)
    {
    }
    void record(const char* event)
    {
        if (_trace != nullptr)
            _trace->push_back(std::string(event) + " " + _label);
    }

    std::string _label;
    std::vector<std::string>* _trace;
};

struct RecordedEvent {
    int type;
    void* object;
    int action;
};

// A script engine of a chosen kind that records node and component events and
// answers them as `handles` says.
class RecordingScriptEngine : public ScriptEngineProtocol {
public:
    explicit RecordingScriptEngine(int kind)
        : _kind(kind)
    {
    }
    int getScriptType() override { return _kind; }
    void removeScriptObject(Ref*) override { }
    void removeScriptHandler(int handler) override { removedHandlers.push_back(handler); }
    int sendEvent(ScriptEvent* event) override
    {
        auto* data = static_cast<ScriptEventObjectData*>(event->data);
        int action = -1;
        void* object = nullptr;
        if (event->type == kNodeEvent || event->type == kComponentEvent) {
            object = data->nativeObject;
            action = *static_cast<int*>(data->value);
        }
        events.push_back({ event->type, object, action });
        return handles ? handles(events.back()) : 0;
    }
    bool parseConfig(int, const std::string&) override { return false; }

    std::vector<RecordedEvent> events;
    std::vector<int> removedHandlers;
    std::function<int(const RecordedEvent&)> handles;

private:
    int _kind;
};

// Installs a recording engine for the scope of a test; nodes made inside the
// scope take its script kind.
class ScopedScriptEngine {
public:
    explicit ScopedScriptEngine(int kind)
        : engine(new RecordingScriptEngine(kind))
    {
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
    }
    ~ScopedScriptEngine()
    {
        // Objects autoreleased under the engine go first, while it still exists.
        AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
    }
    ScopedScriptEngine(const ScopedScriptEngine&) = delete;
    ScopedScriptEngine& operator=(const ScopedScriptEngine&) = delete;

    RecordingScriptEngine* engine;
};

inline void drainAutoreleasePool()
{
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
}

} // namespace calyx::test
