/*
 * Implements the scene-graph node. Construction takes and retains the director's scheduler, action
 * manager and event dispatcher. Destruction unschedules this node and removes its listeners before
 * releasing them. Children live in a retaining list that is sorted lazily: insertion and reorder
 * stamp a process-wide order of arrival and mark the list, and sortAllChildren later sorts it
 * stably by local Z, then arrival. Adding goes through canAdopt, which uses liesBelow to refuse
 * cycles, and then insertChild, which parents, physics-registers and, on a running parent, enters
 * the child. Names, the user object and components live in an extras record that is made on first
 * write; readers use a shared empty default.
 */
#include "engine/scene/Node.h"

#include "engine/actions/ActionManager.h"
#include "engine/base/Log.h"
#include "engine/base/ScriptSupport.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Scheduler.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/rendering/GLProgramState.h"
#include "engine/scene/Component.h"
#include "engine/scene/ComponentContainer.h"
#include "engine/scene/ProtectedNode.h"
#include "engine/scene/Scene.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

namespace calyx {

int Node::s_globalOrderOfArrival = 1;

namespace {

// The empty name hashes to 0, the hash a new node starts with, so that
// unnamed children are found by the empty name.
size_t hashName(const std::string& name)
{
    return name.empty() ? 0 : std::hash<std::string> {}(name);
}

} // namespace

bool Node::liesBelow(const Node* node, const Node* root)
{
    // Searched upwards from node and downwards from root by turns, one step
    // each, so that the search costs at most twice the smaller of node's
    // depth and root's subtree: adding a small subtree under a deep node, or
    // a deep subtree under a new node, costs little either way.

    // The child at the index, ordinary children first and then a protected
    // node's own (both have the node as parent); null past the last.
    const auto childForSearch = [](const Node* parent, ssize_t index) -> const Node* {
        // Indices run through the ordinary children first; past them the index is re-based into a
        // protected node's own list, so one counter walks both lists.
        if (index < parent->_children.size())
            return parent->_children.at(index);
        index -= parent->_children.size();
        const auto* owner = dynamic_cast<const ProtectedNode*>(parent);
        if (owner == nullptr || index >= owner->getProtectedChildren().size())
            return nullptr;
        return owner->getProtectedChildren().at(index);
    };
    const Node* up = node;
    // A depth-first stack of (node, next child index) pairs under root. It is static so its
    // storage is reused, and it is cleared on each call.
    static auto* down = new std::vector<std::pair<const Node*, ssize_t>>();
    down->clear();
    down->emplace_back(root, 0);
    for (;;) {
        // The upward step. Reaching root proves node is below it; running out of ancestors proves
        // it is not.
        up = up->_parent;
        if (up == root)
            return true;
        if (up == nullptr)
            return false;
        // The downward step advances exactly one node in pre-order. Frames whose children are
        // exhausted are popped without counting as a step, and an empty stack means root's whole
        // subtree was seen without node. Example: root has one child c, and node is c's child.
        // Step one goes up to c and down to c. Step two goes up to root and answers true.
        for (bool stepped = false; !stepped;) {
            if (down->empty())
                return false;
            auto& [parent, next] = down->back();
            const Node* child = childForSearch(parent, next++);
            if (child == nullptr) {
                down->pop_back();
                continue;
            }
            if (child == node)
                return true;
            down->emplace_back(child, 0);
            stepped = true;
        }
    }
}

Node::Node()
{
    // Without a director the three services stay null, and every use of them in this file checks
    // for null first.
    Director* director = Director::getInstance();
    if (director != nullptr) {
        _scheduler = director->getScheduler();
        _actionManager = director->getActionManager();
        _eventDispatcher = director->getEventDispatcher();
    }
    if (_scheduler != nullptr)
        _scheduler->retain();
    if (_actionManager != nullptr)
        _actionManager->retain();
    if (_eventDispatcher != nullptr)
        _eventDispatcher->retain();
    ScriptEngineProtocol* engine = ScriptEngineManager::currentEngineIfAny();
    // Copied once; a script engine installed later does not change this node's type.
    _scriptType = engine != nullptr ? engine->getScriptType() : kScriptTypeNone;
}

Node::~Node()
{
    if (_updateScriptHandler != 0) {
        if (ScriptEngineProtocol* engine = ScriptEngineManager::currentEngineIfAny())
            engine->removeScriptHandler(_updateScriptHandler);
    }
    if (_extras && _extras->userObject != nullptr)
        _extras->userObject->release();
    if (_glProgramState != nullptr)
        _glProgramState->release();

    // Cleared before queueing, so a child still referenced elsewhere does not keep a pointer to
    // this freed node.
    for (Node* child : _children)
        child->_parent = nullptr;
    releaseChildrenLater(_children);

    Node::removeAllComponents();
    if (_extras) {
        // The container is owned through the extras, so it is deleted here once
        // removeAllComponents has emptied it.
        delete _extras->componentContainer;
        _extras->componentContainer = nullptr;
    }

    // Detaches any body from this node and from its world before the services go.
    setPhysicsBody(nullptr);

    if (_actionManager != nullptr)
        _actionManager->release();
    if (_scheduler != nullptr) {
        // The scheduler does not retain its targets: a callback left behind
        // would call into freed memory at the next tick.
        _scheduler->unscheduleAllForTarget(this);
        _scheduler->release();
    }
    if (_eventDispatcher != nullptr) {
        _eventDispatcher->removeEventListenersForTarget(this);
        _eventDispatcher->release();
    }

    // The children go now, each of their subtrees in turn, unless an outer
    // destructor is already releasing them (see releaseChildrenLater).
    releaseQueuedChildren();
}

Node* Node::create()
{
    // A failed allocation or init yields null. A node whose init failed is deleted rather than
    // autoreleased.
    Node* node = new (std::nothrow) Node();
    if (node != nullptr && node->init()) {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

bool Node::init()
{
    return true;
}

std::string Node::getDescription() const
{
    // 48 bytes always fit: the prefix is 14 characters and an int takes at most 11.
    char text[48];
    std::snprintf(text, sizeof(text), "<Node | Tag = %d", _tag);
    return text;
}

// ---- ordering -----------------------------------------------------------

void Node::notifyOrderChanged()
{
    if (_eventDispatcher != nullptr)
        _eventDispatcher->markNodeDirty(this);
}

void Node::setLocalZOrder(int localZOrder)
{
    // An unchanged value neither re-sorts the parent nor notifies the dispatcher.
    if (_localZOrder == localZOrder)
        return;
    _localZOrder = localZOrder;
    // reorderChild stores the value again and stamps a fresh arrival, so the node goes after any
    // siblings with the same Z.
    if (_parent != nullptr)
        _parent->reorderChild(this, localZOrder);
    notifyOrderChanged();
}

void Node::setLocalZOrderAlias(int localZOrder)
{
    setLocalZOrder(localZOrder);
}

void Node::setLocalZOrderNoReorder(int localZOrder)
{
    // Nothing marks the parent's list, so the new value takes effect only when some other change
    // triggers a sort.
    _localZOrder = localZOrder;
}

int Node::getLocalZOrderAlias() const
{
    return getLocalZOrder();
}

void Node::setGlobalZOrder(float globalZOrder)
{
    if (_globalZOrder == globalZOrder)
        return;
    _globalZOrder = globalZOrder;
    notifyOrderChanged();
}

void Node::setOrderOfArrival(int orderOfArrival)
{
    _orderOfArrival = orderOfArrival;
}

bool Node::childOrderLess(Node* a, Node* b)
{
    const int za = a->getLocalZOrder();
    const int zb = b->getLocalZOrder();
    // Example: a (Z 1, arrival 5) and b (Z 1, arrival 3) compare equal on Z, so b sorts first.
    return za < zb || (za == zb && a->_orderOfArrival < b->_orderOfArrival);
}

void Node::reorderChild(Node* child, int localZOrder)
{
    if (child == nullptr) {
        logMessage("Node::reorderChild: null child ignored");
        return;
    }
    _reorderChildDirty = true;
    // A fresh stamp from the counter puts the child last among its equal-Z siblings after the
    // sort.
    child->setOrderOfArrival(s_globalOrderOfArrival++);
    child->_localZOrder = localZOrder;
}

void Node::sortAllChildren()
{
    if (!_reorderChildDirty)
        return;
    // Stable, so that equal keys (possible after setOrderOfArrival) keep
    // their order from frame to frame instead of flickering.
    std::stable_sort(_children.begin(), _children.end(), childOrderLess);
    _reorderChildDirty = false;
}

// ---- children -----------------------------------------------------------

bool Node::canAdopt(const Node* child, const char* operation) const
{
    if (child == nullptr) {
        logMessage("%s: null child refused", operation);
        return false;
    }
    // Checked first: a child that is still listed elsewhere would end up with two parents
    // retaining it.
    if (child->_parent != nullptr) {
        logMessage("%s: the child already has a parent; remove it from there first", operation);
        return false;
    }
    // liesBelow(this, child) is true when this node is in the child's subtree, where adopting it
    // would close a cycle.
    if (child == this || liesBelow(this, child)) {
        logMessage("%s: a node cannot become a child of itself or of its descendant", operation);
        return false;
    }
    return true;
}

void Node::addChild(Node* child)
{
    if (child == nullptr) {
        logMessage("Node::addChild: null child refused");
        return;
    }
    // A child without extras reads the empty name, which setName then skips without making extras.
    addChild(child, child->_localZOrder, child->extrasOrDefault().name);
}

void Node::addChild(Node* child, int localZOrder)
{
    if (child == nullptr) {
        logMessage("Node::addChild: null child refused");
        return;
    }
    addChild(child, localZOrder, child->extrasOrDefault().name);
}

void Node::addChild(Node* child, int localZOrder, int tag)
{
    if (!canAdopt(child, "Node::addChild"))
        return;
    // setTag is true, so the empty name is ignored and the child's name is kept.
    insertChild(child, localZOrder, tag, std::string(), true);
}

void Node::addChild(Node* child, int localZOrder, const std::string& name)
{
    if (!canAdopt(child, "Node::addChild"))
        return;
    // A copy: the name may be the child's own field, which setName rewrites.
    const std::string nameCopy = name;
    insertChild(child, localZOrder, 0, nameCopy, false);
}

void Node::insertChild(Node* child, int localZOrder, int tag, const std::string& name, bool setTag)
{
    // Reserves room on the first insertion only; later growth is left to the list.
    if (_children.empty())
        _children.reserve(4);
    _transformUpdated = true;
    // The child stays in insertion order until the next sortAllChildren places it by Z and
    // arrival.
    _reorderChildDirty = true;
    _children.pushBack(child);
    child->_localZOrder = localZOrder;
    if (setTag)
        child->setTag(tag);
    else
        child->setName(name);
    // setParent also marks the child's transform dirty, so its matrix is rebuilt under the new
    // parent.
    child->setParent(this);
    child->setOrderOfArrival(s_globalOrderOfArrival++);

    // Only bodies take part in a physics world: without any, the scene
    // above (found by walking the ancestors) is not looked for.
    Scene* scene = anyPhysicsBodyAttached() ? getScene() : nullptr;
    if (scene != nullptr && scene->getPhysicsWorld() != nullptr) {
        child->updatePhysicsBodyScale(scene);
        child->updatePhysicsBodyPosition(scene);
        child->updatePhysicsBodyRotation(scene);
        scene->addChildToPhysicsWorld(child);
    }

    // Only a running parent enters the child. The transition-finished step follows only if this
    // node's transition has already finished.
    if (_running) {
        child->onEnter();
        if (_isTransitionFinished)
            child->onEnterTransitionDidFinish();
    }
    // Reapplied so the new child picks up the cascaded colour and opacity at once.
    if (_cascadeColorEnabled)
        applyCascadeColor();
    if (_cascadeOpacityEnabled)
        applyCascadeOpacity();
}

Node* Node::getChildByTag(int tag) const
{
    // Untagged nodes keep the default tag -1, so a search for -1 finds the first of them.
    for (Node* child : _children) {
        if (child->_tag == tag)
            return child;
    }
    return nullptr;
}

Node* Node::getChildByName(const std::string& name) const
{
    const size_t hash = hashName(name);
    for (Node* child : _children) {
        const NodeExtras& extras = child->extrasOrDefault();
        // The hash filters first, and strings are compared only when the hashes match. Unnamed
        // children have hash 0 and the name "", so a search for "" finds the first of them.
        if (extras.hashOfName == hash && extras.name == name)
            return child;
    }
    return nullptr;
}

ssize_t Node::getChildrenCount() const
{
    return _children.size();
}

void Node::setParent(Node* parent)
{
    _parent = parent;
    markTransformDirty();
}

Scene* Node::getScene() const
{
    // The nearest scene above answers for itself.
    for (Node* ancestor = _parent; ancestor != nullptr; ancestor = ancestor->_parent) {
        if (dynamic_cast<Scene*>(ancestor) != nullptr)
            return ancestor->getScene();
    }
    return nullptr;
}

void Node::removeFromParent()
{
    removeFromParentAndCleanup(true);
}

void Node::removeFromParentAndCleanup(bool cleanup)
{
    if (_parent != nullptr)
        _parent->removeChild(this, cleanup);
}

void Node::detachChild(Node* child, ssize_t index, bool doCleanup)
{
    (void)index;
    // Held for the exit steps: a callback may remove the child itself.
    child->retain();
    if (_running) {
        child->onExitTransitionDidStart();
        child->onExit();
    }
    // Done before cleanup and before the parent is cleared, while the child is still in the tree.
    child->removeFromPhysicsWorld();
    if (doCleanup)
        child->cleanup();
    child->setParent(nullptr);
    // Looked up again: the callbacks may have changed the list.
    const ssize_t current = _children.getIndex(child);
    // A callback may already have erased the child, in which case the index is -1 and nothing is
    // erased.
    if (current >= 0)
        _children.erase(current);
    // This drops the reference taken above, so the child may be destroyed here.
    child->release();
}

void Node::removeChild(Node* child, bool cleanup)
{
    // An empty list or a null child does nothing. A node that is not a child gives index -1 and is
    // ignored.
    if (_children.empty() || child == nullptr)
        return;
    const ssize_t index = _children.getIndex(child);
    if (index >= 0)
        detachChild(child, index, cleanup);
}

void Node::removeChildByTag(int tag, bool cleanup)
{
    if (Node* child = getChildByTag(tag))
        removeChild(child, cleanup);
}

void Node::removeChildByName(const std::string& name, bool cleanup)
{
    if (Node* child = getChildByName(name))
        removeChild(child, cleanup);
}

void Node::removeAllChildren()
{
    removeAllChildrenWithCleanup(true);
}

void Node::removeAllChildrenWithCleanup(bool cleanup)
{
    if (_children.empty())
        return;
    // A retaining copy: exit callbacks may remove or add siblings.
    const Vector<Node*> leaving = _children;
    for (Node* child : leaving) {
        // A child that a callback already removed or re-parented is skipped; it takes no exit or
        // cleanup steps here.
        if (child->_parent != this)
            continue;
        if (_running) {
            child->onExitTransitionDidStart();
            child->onExit();
        }
        child->removeFromPhysicsWorld();
        if (cleanup)
            child->cleanup();
        child->setParent(nullptr);
    }
    // If the callbacks left the list unchanged, it is cleared in one step.
    if (_children.equals(leaving)) {
        _children.clear();
        return;
    }
    // Children added by a callback stay.
    for (Node* child : leaving) {
        const ssize_t index = _children.getIndex(child);
        // Only the children that this pass detached (parent now null) are erased. Entries added or
        // re-parented by callbacks remain.
        if (index >= 0 && child->_parent == nullptr)
            _children.erase(index);
    }
}

// ---- identity -----------------------------------------------------------

int Node::getTag() const
{
    return _tag;
}

void Node::setTag(int tag)
{
    _tag = tag;
}

std::string Node::getName() const
{
    return extrasOrDefault().name;
}

void Node::setName(const std::string& name)
{
    // Every child added without a name is named "": that is what a node
    // without extras answers already.
    if (name.empty() && !_extras)
        return;
    NodeExtras& e = extras();
    e.name = name;
    // Kept in step with the name so getChildByName can compare hashes first.
    e.hashOfName = hashName(e.name);
}

void Node::setUserPointer(void* userPointer)
{
    extras().userData = userPointer;
}

NodeExtras& Node::extras() const
{
    // The method is const, but the pointer is mutable, so even read paths such as the user object
    // setter create the record.
    if (!_extras)
        _extras = std::make_unique<NodeExtras>();
    return *_extras;
}

const NodeExtras& Node::extrasOrDefault() const
{
    // A shared empty record lets readers avoid creating extras: name "", hash 0, no components.
    static const NodeExtras none;
    return _extras ? *_extras : none;
}

bool Node::isThisOrAncestor(const Node* node) const
{
    // Starts at this node itself, so the node matches as well as its ancestors.
    for (const Node* ancestor = this; ancestor != nullptr; ancestor = ancestor->_parent) {
        if (ancestor == node)
            return true;
    }
    return false;
}

void Node::setUserObject(Ref* userObject)
{
    // The node itself would keep itself alive for ever.
    if (userObject == this) {
        logMessage("Node::setUserObject: a node cannot be its own user object; refused");
        return;
    }
    // extras() runs even when clearing with null, so a null user object still creates the record.
    setRetained(extras().userObject, userObject);
}

// ---- lifecycle ----------------------------------------------------------

bool Node::isRunning() const
{
    return _running;
}

void Node::pause()
{
    if (_scheduler != nullptr)
        _scheduler->pauseTarget(this);
    if (_actionManager != nullptr)
        _actionManager->pauseTarget(this);
    if (_eventDispatcher != nullptr)
        _eventDispatcher->pauseEventListenersForTarget(this);
}

void Node::resume()
{
    if (_scheduler != nullptr)
        _scheduler->resumeTarget(this);
    if (_actionManager != nullptr)
        _actionManager->resumeTarget(this);
    if (_eventDispatcher != nullptr)
        _eventDispatcher->resumeEventListenersForTarget(this);
}

void Node::update(float delta)
{
    if (_updateScriptHandler != 0) {
        if (ScriptEngineProtocol* engine = ScriptEngineManager::currentEngineIfAny()) {
            // The script receives the handler id and delta; components are visited after it.
            ScriptEventScheduleData data { _updateScriptHandler, delta, nullptr };
            ScriptEvent event { kScheduleEvent, &data };
            engine->sendEvent(&event);
        }
    }
    if (_extras && _extras->componentContainer != nullptr && !_extras->componentContainer->isEmpty())
        _extras->componentContainer->visit(delta);
}

void Node::updateTransform()
{
    // A sprite's update runs this for its children: sprites nested in a
    // batch node recurse through it.
    const NestedWalk nested("Node::updateTransform");
    if (!nested)
        return;
    // The size is read on every pass, so children added during the loop are reached too.
    for (ssize_t i = 0; i < _children.size(); ++i)
        _children.at(i)->updateTransform();
}

// ---- components ---------------------------------------------------------

bool Node::addComponent(Component* component)
{
    NodeExtras& e = extras();
    // The container is created on first add and owned by the extras; later adds reuse it.
    if (e.componentContainer == nullptr)
        e.componentContainer = new ComponentContainer(this);
    return e.componentContainer->add(component);
}

bool Node::removeComponent(const std::string& name)
{
    ComponentContainer* components = extrasOrDefault().componentContainer;
    // A node that never held components answers false without creating extras.
    return components != nullptr && components->remove(name);
}

bool Node::removeComponent(Component* component)
{
    ComponentContainer* components = extrasOrDefault().componentContainer;
    return components != nullptr && components->remove(component);
}

void Node::removeAllComponents()
{
    if (ComponentContainer* components = extrasOrDefault().componentContainer)
        components->removeAll();
}

Component* Node::getComponent(const std::string& name)
{
    ComponentContainer* components = extrasOrDefault().componentContainer;
    return components != nullptr ? components->get(name) : nullptr;
}

// ---- program state ------------------------------------------------------

void Node::setGLProgramState(GLProgramState* glProgramState)
{
    setRetained(_glProgramState, glProgramState);
}

void Node::setGLProgram(GLProgram* glProgram)
{
    // The same program keeps the current state, which may carry per-node uniform values.
    if (_glProgramState != nullptr && _glProgramState->getGLProgram() == glProgram)
        return;
    // A null program clears the state, releasing the previous one.
    GLProgramState* state = glProgram != nullptr ? GLProgramState::getOrCreateForProgram(glProgram) : nullptr;
    setRetained(_glProgramState, state);
}

GLProgram* Node::getGLProgram() const
{
    return _glProgramState != nullptr ? _glProgramState->getGLProgram() : nullptr;
}

// ---- __NodeRGBA ---------------------------------------------------------

__NodeRGBA* __NodeRGBA::create()
{
    // Same pattern as Node::create: null on failed allocation or init.
    __NodeRGBA* node = new (std::nothrow) __NodeRGBA();
    if (node != nullptr && node->init()) {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

} // namespace calyx
