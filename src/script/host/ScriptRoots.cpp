#include "script/host/ScriptRoots.h"

namespace calyx {

namespace {
ScriptValueRoot* gFirst = nullptr;
// Bumped by the host whenever a context is made or torn down; 0 means none.
uint64_t gLiveGeneration = 0;
uint64_t gNextGeneration = 1;
} // namespace

namespace script {
// The host calls these around its context's life.
void beginRootGeneration()
{
    gLiveGeneration = gNextGeneration++;
}
} // namespace script

ScriptValueRoot::ScriptValueRoot()
    : _generation(gLiveGeneration)
{
    _next = gFirst;
    if (gFirst)
        gFirst->_prev = this;
    gFirst = this;
}

ScriptValueRoot::ScriptValueRoot(const JS::Value& value)
    : ScriptValueRoot()
{
    set(value);
}

ScriptValueRoot::~ScriptValueRoot()
{
    if (_prev)
        _prev->_next = _next;
    else
        gFirst = _next;
    if (_next)
        _next->_prev = _prev;
    // A dead root already holds undefined; a live one drops its value while
    // the context can still see the barrier.
    if (isLive())
        _value = JS::UndefinedValue();
}

void ScriptValueRoot::set(const JS::Value& value)
{
    if (isLive())
        _value = value;
}

bool ScriptValueRoot::isLive() const
{
    return _generation != 0 && _generation == gLiveGeneration;
}

void ScriptValueRoot::traceAll(JSTracer* trc)
{
    for (ScriptValueRoot* root = gFirst; root; root = root->_next) {
        if (root->isLive())
            JS::TraceEdge(trc, &root->_value, "ScriptValueRoot");
    }
}

void ScriptValueRoot::killAll()
{
    for (ScriptValueRoot* root = gFirst; root; root = root->_next) {
        if (root->isLive())
            root->_value = JS::UndefinedValue();
        root->_generation = 0;
    }
    gLiveGeneration = 0;
}

} // namespace calyx
