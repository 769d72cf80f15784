// The walks over a node's subtree that run without recursion: the lifecycle
// operations, cleanup and the destruction of a tree. A walk keeps its own
// stack of frames, so a tree of any depth is walked in the native stack
// of one call; visit and the colour cascades use the same scheme (in
// NodeTransform.cpp and NodeColor.cpp).

#include "engine/base/Log.h"
#include "engine/base/ScriptSupport.h"
#include "engine/scene/AtlasNode.h"
#include "engine/scene/Camera.h"
#include "engine/scene/ClippingNode.h"
#include "engine/scene/DrawNode.h"
#include "engine/scene/LabelAtlas.h"
#include "engine/scene/Layer.h"
#include "engine/scene/MotionStreak.h"
#include "engine/scene/Node.h"
#include "engine/scene/NodeGrid.h"
#include "engine/scene/ParallaxNode.h"
#include "engine/scene/ProgressTimer.h"
#include "engine/scene/ProtectedNode.h"
#include "engine/scene/RenderTexture.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatchNode.h"

#include <type_traits>
#include <typeinfo>

namespace calyx {

namespace {

// The class that declares the visit found on T: Node when T keeps Node's.
template <class C> C* visitOwner(void (C::*)(Renderer*, const Mat4&, uint32_t));

// Which of the walks' operations T keeps from Node: those that neither T
// nor a class between it and Node declares.
struct KeptOperations {
    bool visit;
    bool enter;
    bool enterTransitionDidFinish;
    bool exitTransitionDidStart;
    bool exit;
    bool cleanup;
    bool displayedColor;
    bool displayedOpacity;
};

template <class T> constexpr KeptOperations keptBy()
{
    return {
        std::is_same_v<decltype(visitOwner(&T::visit)), Node*>,
        std::is_same_v<decltype(&T::onEnter), void (Node::*)()>,
        std::is_same_v<decltype(&T::onEnterTransitionDidFinish), void (Node::*)()>,
        std::is_same_v<decltype(&T::onExitTransitionDidStart), void (Node::*)()>,
        std::is_same_v<decltype(&T::onExit), void (Node::*)()>,
        std::is_same_v<decltype(&T::cleanup), void (Node::*)()>,
        std::is_same_v<decltype(&T::updateDisplayedColor), void (Node::*)(const Color3B&)>,
        std::is_same_v<decltype(&T::updateDisplayedOpacity), void (Node::*)(uint8_t)>,
    };
}

// Said once per process: a tree nested too deep would otherwise say it at
// every frame.
bool g_nestingReported = false;

// References to nodes whose parent is being destroyed, released one after
// another by the outermost destructor. Never freed: a node may be destroyed
// while the process exits.
struct ReleaseQueue {
    std::vector<Node*> nodes;
    bool draining = false;
};

ReleaseQueue& releaseQueue()
{
    static auto* queue = new ReleaseQueue();
    return *queue;
}

// Sends a lifecycle event straight to the engine, bypassing the
// called-from-script test (cleanup is always reported).
void sendNodeEventDirect(ScriptEngineProtocol* engine, Node* node, int action)
{
    ScriptEventObjectData data { node, &action };
    ScriptEvent event { kNodeEvent, &data };
    engine->sendEvent(&event);
}

bool scriptTookOver(Node* node, int action)
{
    return node->getScriptType() == kScriptTypeJavascript && ScriptEngineManager::currentEngineIfAny() != nullptr
        && ScriptEngineManager::sendNodeEvent(node, action);
}

void tellOtherScripts(Node* node, int action)
{
    if (node->getScriptType() == kScriptTypeOther && ScriptEngineManager::currentEngineIfAny() != nullptr)
        ScriptEngineManager::sendNodeEventAlways(node, action);
}

} // namespace

std::vector<Node::WalkFrame>& Node::walkFrames()
{
    // Never freed, for the same reason as the release queue.
    static auto* frames = new std::vector<WalkFrame>();
    return *frames;
}

uint16_t Node::stepsKeptByClass(const Node& node)
{
    // The bits come from the classes' declarations: a class that declares
    // its own version of an operation (or inherits one from a class between
    // it and Node) never has that bit, so no override is ever skipped.
    const auto stepsOf = [](const KeptOperations& kept) {
        uint16_t steps = kStepsKnown;
        steps |= kept.visit ? kStepVisit : 0;
        steps |= kept.enter ? kStepEnter : 0;
        steps |= kept.enterTransitionDidFinish ? kStepEnterTransitionDidFinish : 0;
        steps |= kept.exitTransitionDidStart ? kStepExitTransitionDidStart : 0;
        steps |= kept.exit ? kStepExit : 0;
        steps |= kept.cleanup ? kStepCleanup : 0;
        steps |= kept.displayedColor ? kStepDisplayedColor : 0;
        steps |= kept.displayedOpacity ? kStepDisplayedOpacity : 0;
        return steps;
    };
    struct Entry {
        const std::type_info& type;
        uint16_t steps;
    };
    // The scene module's node classes; the classes of other modules are
    // handed every call, which is right whatever they override.
    static const Entry entries[] = {
        { typeid(Node), stepsOf(keptBy<Node>()) },
        { typeid(Sprite), stepsOf(keptBy<Sprite>()) },
        { typeid(Scene), stepsOf(keptBy<Scene>()) },
        { typeid(Layer), stepsOf(keptBy<Layer>()) },
        { typeid(LayerColor), stepsOf(keptBy<LayerColor>()) },
        { typeid(LayerGradient), stepsOf(keptBy<LayerGradient>()) },
        { typeid(LayerMultiplex), stepsOf(keptBy<LayerMultiplex>()) },
        { typeid(DrawNode), stepsOf(keptBy<DrawNode>()) },
        { typeid(AtlasNode), stepsOf(keptBy<AtlasNode>()) },
        { typeid(LabelAtlas), stepsOf(keptBy<LabelAtlas>()) },
        { typeid(MotionStreak), stepsOf(keptBy<MotionStreak>()) },
        { typeid(ProgressTimer), stepsOf(keptBy<ProgressTimer>()) },
        { typeid(SpriteBatchNode), stepsOf(keptBy<SpriteBatchNode>()) },
        { typeid(ParallaxNode), stepsOf(keptBy<ParallaxNode>()) },
        { typeid(RenderTexture), stepsOf(keptBy<RenderTexture>()) },
        { typeid(NodeGrid), stepsOf(keptBy<NodeGrid>()) },
        { typeid(ClippingNode), stepsOf(keptBy<ClippingNode>()) },
        { typeid(Camera), stepsOf(keptBy<Camera>()) },
        { typeid(ProtectedNode), stepsOf(keptBy<ProtectedNode>()) },
        { typeid(__NodeRGBA), stepsOf(keptBy<__NodeRGBA>()) },
    };
    const std::type_info& type = typeid(node);
    for (const Entry& entry : entries) {
        if (entry.type == type)
            return entry.steps;
    }
    return kStepsKnown;
}

void Node::NestedWalk::reportTooDeep(const char* operation)
{
    if (g_nestingReported)
        return;
    g_nestingReported = true;
    logMessage("%s: nodes with traversals of their own are nested more than %d deep here; the subtree below is "
               "left out",
        operation, kMaxNestedWalks);
}

// ---- destruction --------------------------------------------------------

void Node::releaseChildrenLater(Vector<Node*>& children)
{
    if (children.empty())
        return;
    std::vector<Node*>& queue = releaseQueue().nodes;
    // Backwards: the queue is taken from its end, so the first child goes
    // first and its subtree before its next sibling, as when each
    // destructor released its children itself.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        (*it)->retain();
        queue.push_back(*it);
    }
    children.clear();
}

void Node::releaseQueuedChildren()
{
    ReleaseQueue& queue = releaseQueue();
    if (queue.draining)
        return;
    queue.draining = true;
    while (!queue.nodes.empty()) {
        Node* node = queue.nodes.back();
        queue.nodes.pop_back();
        node->release();
    }
    queue.draining = false;
}

// ---- lifecycle ------------------------------------------------------------

struct Node::LifecycleWalk {
    WalkStep step;
    bool (Node::*begin)();
    void (Node::*end)();
    // The virtual operation, for nodes whose class has its own.
    void (Node::*operation)();
    const char* name;
};

void Node::walkLifecycle(const LifecycleWalk& walk)
{
    const NestedWalk nested(walk.name);
    if (!nested)
        return;
    walkSubtree(
        this, [](Node* node) -> const Vector<Node*>& { return node->_children; },
        [&walk](Node* node, Node* parent) {
            if (parent == nullptr)
                return (node->*walk.begin)();
            if (!node->keepsNodeStep(walk.step)) {
                (node->*walk.operation)();
                return false;
            }
            // Held while its subtree is walked: a callback may remove it.
            node->retain();
            if ((node->*walk.begin)())
                return true;
            node->release();
            return false;
        },
        [this, &walk](Node* node) {
            // The end of the walk's own node may release it for good
            // (cleanup does): nothing touches it afterwards.
            (node->*walk.end)();
            if (node != this)
                node->release();
        });
}

bool Node::beginEnter()
{
    if (_extras && _extras->onEnterCallback)
        _extras->onEnterCallback();
    if (scriptTookOver(this, kNodeOnEnter))
        return false;
    _isTransitionFinished = false;
    return true;
}

void Node::endEnter()
{
    resume();
    _running = true;
    tellOtherScripts(this, kNodeOnEnter);
}

void Node::onEnter()
{
    static const LifecycleWalk walk { kStepEnter, &Node::beginEnter, &Node::endEnter, &Node::onEnter, "Node::onEnter" };
    walkLifecycle(walk);
}

bool Node::beginEnterTransitionDidFinish()
{
    if (_extras && _extras->onEnterTransitionDidFinishCallback)
        _extras->onEnterTransitionDidFinishCallback();
    if (scriptTookOver(this, kNodeOnEnterTransitionDidFinish))
        return false;
    _isTransitionFinished = true;
    return true;
}

void Node::endEnterTransitionDidFinish()
{
    tellOtherScripts(this, kNodeOnEnterTransitionDidFinish);
}

void Node::onEnterTransitionDidFinish()
{
    static const LifecycleWalk walk { kStepEnterTransitionDidFinish, &Node::beginEnterTransitionDidFinish,
        &Node::endEnterTransitionDidFinish, &Node::onEnterTransitionDidFinish, "Node::onEnterTransitionDidFinish" };
    walkLifecycle(walk);
}

bool Node::beginExitTransitionDidStart()
{
    if (_extras && _extras->onExitTransitionDidStartCallback)
        _extras->onExitTransitionDidStartCallback();
    return !scriptTookOver(this, kNodeOnExitTransitionDidStart);
}

void Node::endExitTransitionDidStart()
{
    tellOtherScripts(this, kNodeOnExitTransitionDidStart);
}

void Node::onExitTransitionDidStart()
{
    static const LifecycleWalk walk { kStepExitTransitionDidStart, &Node::beginExitTransitionDidStart,
        &Node::endExitTransitionDidStart, &Node::onExitTransitionDidStart, "Node::onExitTransitionDidStart" };
    walkLifecycle(walk);
}

bool Node::beginExit()
{
    if (_extras && _extras->onExitCallback)
        _extras->onExitCallback();
    if (scriptTookOver(this, kNodeOnExit))
        return false;
    pause();
    _running = false;
    return true;
}

void Node::endExit()
{
    tellOtherScripts(this, kNodeOnExit);
}

void Node::onExit()
{
    static const LifecycleWalk walk { kStepExit, &Node::beginExit, &Node::endExit, &Node::onExit, "Node::onExit" };
    walkLifecycle(walk);
}

bool Node::beginCleanup()
{
    // Stopping the actions may release the last owner of this node (an
    // action manager entry): keep it alive until the cleanup is through.
    retain();
    stopAllActions();
    unscheduleAllCallbacks();
    if (_scriptType != kScriptTypeNone) {
        if (ScriptEngineProtocol* engine = ScriptEngineManager::currentEngineIfAny())
            sendNodeEventDirect(engine, this, kNodeOnCleanup);
    }
    return true;
}

void Node::endCleanup()
{
    release();
}

void Node::cleanup()
{
    static const LifecycleWalk walk { kStepCleanup, &Node::beginCleanup, &Node::endCleanup, &Node::cleanup,
        "Node::cleanup" };
    walkLifecycle(walk);
}

} // namespace calyx
