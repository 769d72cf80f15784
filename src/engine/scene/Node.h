#pragma once

#include "engine/base/Ref.h"
#include "engine/base/Vector.h"
#include "engine/math/AffineTransform.h"
#include "engine/math/Geometry.h"
#include "engine/math/Mat4.h"
#include "engine/math/Types.h"
#include "engine/math/Vec2.h"
#include "engine/math/Vec3.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace calyx {

class Action;
class ActionManager;
class Component;
class ComponentContainer;
class EventDispatcher;
class GLProgram;
class GLProgramState;
class PhysicsBody;
class Renderer;
class Scene;
class Scheduler;
class Touch;

// What few nodes use, kept apart so that every node carries one pointer for
// it: the cached inverse of the node-to-parent matrix, the additional
// transform, the normalized position, the name, user data and object, the
// components, the scale a physics body started from and the lifecycle
// callbacks. Made on first write.
struct NodeExtras {
    Mat4 inverse;
    Mat4 additionalTransform;
    Vec2 normalizedPosition;
    std::string name;
    size_t hashOfName = 0;
    void* userData = nullptr;
    Ref* userObject = nullptr; // retained
    ComponentContainer* componentContainer = nullptr; // owned
    float physicsScaleStartX = 1.0f;
    float physicsScaleStartY = 1.0f;
    std::function<void()> onEnterCallback;
    std::function<void()> onExitCallback;
    std::function<void()> onEnterTransitionDidFinishCallback;
    std::function<void()> onExitTransitionDidStartCallback;
};

// A member function of a target called by a scheduler timer with the elapsed time.
using SEL_SCHEDULE = void (Ref::*)(float);

// The element of the scene graph. A node owns (retains) its children, knows
// its parent (not retained), carries its placement in the parent, its colour
// and opacity, the engine services it schedules work on, and optional
// components. Every visible engine object derives from it. Main thread only.
//
// Ordering: siblings are drawn by local Z order, then by order of arrival
// (a process-wide counter starting at 1, taken at insertion and reorder).
class Node : public Ref {
public:
    // Bits of the flag word passed down the tree by the visit.
    static constexpr uint32_t FLAGS_TRANSFORM_DIRTY = 1;
    static constexpr uint32_t FLAGS_CONTENT_SIZE_DIRTY = 2;
    static constexpr uint32_t FLAGS_DIRTY_MASK = FLAGS_TRANSFORM_DIRTY | FLAGS_CONTENT_SIZE_DIRTY;

    // An autoreleased node, or null when init fails (the base never fails).
    static Node* create();

    // "<Node | Tag = N".
    virtual std::string getDescription() const;

    // ---- ordering -------------------------------------------------------
    // When the value changes: stores it, lets the parent re-sort this node
    // (reorderChild) and tells the event dispatcher that the drawn order changed.
    virtual void setLocalZOrder(int localZOrder);
    virtual void setLocalZOrderAlias(int localZOrder);
    // Stores the value only: the parent's list is not marked for sorting.
    virtual void setLocalZOrderNoReorder(int localZOrder);
    virtual int getLocalZOrder() const { return _localZOrder; }
    virtual int getLocalZOrderAlias() const;
    // Order of this node's render commands across the frame; a change tells
    // the event dispatcher.
    virtual void setGlobalZOrder(float globalZOrder);
    virtual float getGlobalZOrder() const { return _globalZOrder; }

    // ---- placement (setters do nothing when the value is unchanged) ----
    virtual void setScaleX(float scaleX);
    virtual float getScaleX() const;
    virtual void setScaleY(float scaleY);
    virtual float getScaleY() const;
    virtual void setScaleZ(float scaleZ);
    virtual float getScaleZ() const;
    virtual void setScale(float scale);
    // Scale X (the Y and Z scales may differ).
    virtual float getScale() const;
    virtual void setScale(float scaleX, float scaleY);
    virtual void setPosition(const Vec2& position);
    // Position as a fraction of the parent's content size, resolved at each
    // visit while it is in use; setPosition ends its use.
    virtual void setNormalizedPosition(const Vec2& position);
    virtual const Vec2& getPosition() const;
    virtual const Vec2& getNormalizedPosition() const;
    virtual void setPosition(float x, float y);
    virtual void getPosition(float* x, float* y) const;
    virtual void setPositionX(float x);
    virtual float getPositionX() const;
    virtual void setPositionY(float y);
    virtual float getPositionY() const;
    virtual void setPosition3D(const Vec3& position);
    virtual Vec3 getPosition3D() const;
    // Also sets the global Z order to the same value.
    virtual void setPositionZ(float positionZ);
    virtual void setVertexZ(float vertexZ);
    virtual float getPositionZ() const;
    virtual float getVertexZ() const;
    virtual void setSkewX(float skewX);
    virtual float getSkewX() const;
    virtual void setSkewY(float skewY);
    virtual float getSkewY() const;
    // While a physics body is attached only (0.5, 0.5) is accepted.
    virtual void setAnchorPoint(const Vec2& anchorPoint);
    virtual const Vec2& getAnchorPoint() const;
    virtual const Vec2& getAnchorPointInPoints() const;
    virtual void setContentSize(const Size& contentSize);
    virtual const Size& getContentSize() const;
    // Making the node visible marks its transform changed.
    virtual void setVisible(bool visible);
    virtual bool isVisible() const;
    // Degrees, clockwise on screen; sets both Z rotation parts.
    virtual void setRotation(float rotation);
    virtual float getRotation() const;
    // x and y rotate about those axes; z sets both Z rotation parts.
    virtual void setRotation3D(const Vec3& rotation);
    virtual Vec3 getRotation3D() const;
    virtual void setRotationSkewX(float rotationX);
    virtual void setRotationX(float rotationX);
    virtual float getRotationSkewX() const;
    virtual float getRotationX() const;
    virtual void setRotationSkewY(float rotationY);
    virtual void setRotationY(float rotationY);
    virtual float getRotationSkewY() const;
    virtual float getRotationY() const;
    // When set, the position places the node's bottom-left corner instead of its anchor.
    virtual void ignoreAnchorPointForPosition(bool ignore);
    virtual bool isIgnoreAnchorPointForPosition() const;

    // ---- children -------------------------------------------------------
    // Each form inserts the child (retained). A null child, a child that
    // already has a parent, this node itself or one of its ancestors is
    // refused with a log line and nothing changes. Adding costs the same at
    // any depth: the ancestor check takes at most about the smaller of this
    // node's depth and the child's subtree, and no other step walks the
    // ancestors. Adding to a running parent enters the child's subtree,
    // walked without recursion (see "traversal").
    // With the child's own local Z order and name.
    virtual void addChild(Node* child);
    // With the child's own name.
    virtual void addChild(Node* child, int localZOrder);
    // Sets the child's tag; its name is left alone.
    virtual void addChild(Node* child, int localZOrder, int tag);
    // Sets the child's name; its tag is left alone.
    virtual void addChild(Node* child, int localZOrder, const std::string& name);
    // First child in list order with the tag, or null.
    virtual Node* getChildByTag(int tag) const;
    // First child whose name equals the argument, or null.
    virtual Node* getChildByName(const std::string& name) const;
    // Calls the callback on children whose names match the pattern (an
    // ECMAScript regular expression per path step); the callback answers true
    // to stop. "//" in front searches at any depth; "/.." at the end matches
    // under direct children with alphanumeric names. An invalid expression, or
    // a step longer than 1,024 characters, is logged and visits nothing; a
    // child whose name is longer than 4,096 characters matches no step.
    virtual void enumerateChildren(const std::string& name, const std::function<bool(Node*)>& callback) const;
    virtual Vector<Node*>& getChildren() { return _children; }
    virtual const Vector<Node*>& getChildren() const { return _children; }
    virtual ssize_t getChildrenCount() const;
    // Stores the parent (not retained) and marks the transform changed.
    virtual void setParent(Node* parent);
    virtual Node* getParent() { return _parent; }
    virtual const Node* getParent() const { return _parent; }
    // With cleanup.
    virtual void removeFromParent();
    virtual void removeFromParentAndCleanup(bool cleanup);
    // Nothing when the node is not a child of this node. With cleanup the
    // child loses its actions and scheduled callbacks.
    virtual void removeChild(Node* child, bool cleanup = true);
    virtual void removeChildByTag(int tag, bool cleanup = true);
    virtual void removeChildByName(const std::string& name, bool cleanup = true);
    // With cleanup.
    virtual void removeAllChildren();
    virtual void removeAllChildrenWithCleanup(bool cleanup);
    // Stores the local Z in the child, gives it a fresh order of arrival and
    // marks the list for sorting at the next visit. Does not check that the
    // child belongs to this node.
    virtual void reorderChild(Node* child, int localZOrder);
    // Sorts the children (local Z, then order of arrival; stable) when they
    // are marked for sorting.
    virtual void sortAllChildren();

    // ---- identity -------------------------------------------------------
    virtual int getTag() const;
    virtual void setTag(int tag);
    virtual std::string getName() const;
    virtual void setName(const std::string& name);
    virtual void* getUserPointer() { return _extras ? _extras->userData : nullptr; }
    virtual const void* getUserPointer() const { return _extras ? _extras->userData : nullptr; }
    // Opaque, not owned.
    virtual void setUserPointer(void* userPointer);
    virtual Ref* getUserObject() { return _extras ? _extras->userObject : nullptr; }
    virtual const Ref* getUserObject() const { return _extras ? _extras->userObject : nullptr; }
    // Whether `node` is this node or one of its ancestors: a node that holds
    // it (a retained part) would keep itself alive through it.
    bool isThisOrAncestor(const Node* node) const;
    // Retains the new object, then releases the old one. The node itself is
    // refused with a log line: it would keep itself alive.
    virtual void setUserObject(Ref* userObject);

    // ---- program state --------------------------------------------------
    // Retains the state and releases the previous one.
    virtual void setGLProgramState(GLProgramState* glProgramState);
    // Takes the program's shared state, unless the current state already uses it.
    virtual void setGLProgram(GLProgram* glProgram);

    // ---- lifecycle ------------------------------------------------------
    virtual bool isRunning() const;
    virtual void onEnter();
    virtual void onEnterTransitionDidFinish();
    virtual void onExit();
    virtual void onExitTransitionDidStart();
    // Removes the node's actions and scheduled callbacks, then its children's.
    virtual void cleanup();

    // ---- traversal ------------------------------------------------------
    // The lifecycle operations above, visit, cleanup and the displayed colour
    // and opacity cascades walk the subtree with a stack of their own instead
    // of the native one, so a tree of any depth is walked. A node whose class
    // has its own version of the operation (a widget, a clipping node, a
    // label ...) is handed to it, and that version walks its children again:
    // such nodes nested in one another use the native stack, and at most
    // kMaxNestedWalks of those walks run inside one another. Past that the
    // subtree below is left out (not drawn, entered, exited or cleaned up)
    // with one log line naming the operation.
    static constexpr int kMaxNestedWalks = 1000;

    // Adds this node's render commands; nothing in the base.
    virtual void draw(Renderer* renderer, const Mat4& transform, uint32_t flags);
    // draw with the director's renderer, the model-view matrix and flags 1.
    virtual void draw();
    // Resolves flags and matrices, then draws the negative-Z children, this
    // node (when its camera mask meets the visiting camera) and the rest.
    // An invisible node returns at once.
    virtual void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags);
    // visit with the director's renderer, the top of its model-view stack and flags 1.
    virtual void visit();
    // The scene this node belongs to, or null when detached.
    virtual Scene* getScene() const;
    // The content rectangle in the parent's space.
    virtual Rect getBoundingBox() const;
    virtual Rect getBoundingBoxAlias() const;

    // ---- services -------------------------------------------------------
    // Each replacement first removes this node's work from the old service;
    // nothing is moved to the new one.
    virtual void setEventDispatcher(EventDispatcher* dispatcher);
    virtual EventDispatcher* getEventDispatcher() const { return _eventDispatcher; }
    virtual void setActionManager(ActionManager* actionManager);
    virtual ActionManager* getActionManager() { return _actionManager; }
    virtual const ActionManager* getActionManager() const { return _actionManager; }
    virtual void setScheduler(Scheduler* scheduler);
    virtual Scheduler* getScheduler() { return _scheduler; }
    virtual const Scheduler* getScheduler() const { return _scheduler; }
    // Resume and pause this node's timers, actions and event listeners (not the children's).
    virtual void resume();
    virtual void pause();
    // Per-frame update: the script update, then the components.
    virtual void update(float delta);
    // Lets every child rewrite its geometry (sprites in batches).
    virtual void updateTransform();

    // ---- transforms -----------------------------------------------------
    // The node-to-parent matrix, rebuilt when dirty.
    virtual const Mat4& getNodeToParentTransform() const;
    virtual AffineTransform getNodeToParentAffineTransform() const;
    // Replaces the node-to-parent matrix; the cached inverse is not refreshed.
    virtual void setNodeToParentTransform(const Mat4& transform);
    virtual AffineTransform getNodeToParentAffineTransformAlias() const;
    // The cached inverse of the node-to-parent matrix. A matrix stored with
    // setNodeToParentTransform is not inverted until a setter marks the
    // transform changed.
    virtual const Mat4& getParentToNodeTransform() const;
    virtual AffineTransform getParentToNodeAffineTransform() const;
    virtual AffineTransform getParentToNodeAffineTransformAlias() const;
    virtual Mat4 getNodeToWorldTransform() const;
    virtual AffineTransform getNodeToWorldAffineTransform() const;
    virtual AffineTransform getNodeToWorldAffineTransformAlias() const;
    virtual Mat4 getWorldToNodeTransform() const;
    virtual AffineTransform getWorldToNodeAffineTransform() const;
    virtual AffineTransform getWorldToNodeAffineTransformAlias() const;

    // ---- components -----------------------------------------------------
    // False when a component with the same name is attached.
    virtual bool addComponent(Component* component);
    // False when no component has that name.
    virtual bool removeComponent(const std::string& name);
    // False when the node never held components (or removeAllComponents
    // emptied them); true for one that is not attached to it.
    virtual bool removeComponent(Component* component);
    // Also ends the node's per-frame update.
    virtual void removeAllComponents();

    // ---- colour and opacity ---------------------------------------------
    virtual uint8_t getOpacity() const;
    virtual uint8_t getDisplayedOpacity() const;
    virtual void setOpacity(uint8_t opacity);
    virtual void updateDisplayedOpacity(uint8_t parentOpacity);
    virtual bool isCascadeOpacityEnabled() const;
    virtual void setCascadeOpacityEnabled(bool cascadeOpacityEnabled);
    virtual const Color3B& getColor() const;
    virtual const Color3B& getDisplayedColor() const;
    virtual void setColor(const Color3B& color);
    virtual void updateDisplayedColor(const Color3B& parentColor);
    virtual bool isCascadeColorEnabled() const;
    virtual void setCascadeColorEnabled(bool cascadeColorEnabled);
    virtual void setOpacityModifyRGB(bool value);
    virtual bool isOpacityModifyRGB() const;

    virtual bool init();

    virtual void applyCascadeOpacity();
    virtual void disableCascadeOpacity();
    virtual void applyCascadeColor();
    virtual void disableCascadeColor();
    // Called whenever the displayed colour or opacity was recomputed.
    virtual void onDisplayedColorChanged();

    // ---- physics hooks ----------------------------------------------------
    // Each runs on the node, then on every child, with the scene the body
    // lives in (an ancestor) or null: they hand the node's position,
    // rotation and scale (in the scene's space) to its body. The position
    // and rotation hooks stop at a body that is writing this node itself.
    void updatePhysicsBodyPosition(Scene* scene);
    void updatePhysicsBodyRotation(Scene* scene);
    void updatePhysicsBodyScale(Scene* scene);

    // ---- non-virtual operations -----------------------------------------
    // True when a's local Z is lower, or equal with an earlier arrival.
    static bool childOrderLess(Node* a, Node* b);

    int getOrderOfArrival() const { return _orderOfArrival; }
    void setOrderOfArrival(int orderOfArrival);

    void setOnEnterCallback(const std::function<void()>& callback) { extras().onEnterCallback = callback; }
    const std::function<void()>& getOnEnterCallback() const { return extrasOrDefault().onEnterCallback; }
    void setOnExitCallback(const std::function<void()>& callback) { extras().onExitCallback = callback; }
    const std::function<void()>& getOnExitCallback() const { return extrasOrDefault().onExitCallback; }
    void setonEnterTransitionDidFinishCallback(const std::function<void()>& callback)
    {
        extras().onEnterTransitionDidFinishCallback = callback;
    }
    const std::function<void()>& getonEnterTransitionDidFinishCallback() const
    {
        return extrasOrDefault().onEnterTransitionDidFinishCallback;
    }
    void setonExitTransitionDidStartCallback(const std::function<void()>& callback)
    {
        extras().onExitTransitionDidStartCallback = callback;
    }
    const std::function<void()>& getonExitTransitionDidStartCallback() const
    {
        return extrasOrDefault().onExitTransitionDidStartCallback;
    }

    // True when no camera is being visited or the visiting camera's flag
    // shares a bit with this node's camera mask.
    bool isVisibleToVisitingCamera() const;
    // Stores the mask; with applyChildren, in every descendant as well.
    void setCameraMask(unsigned short mask, bool applyChildren = true);
    unsigned short getCameraMask() const { return _cameraMask; }

    // The visit's first step: resolves a normalized position, merges this
    // node's changes into the parent's flags, refreshes the model-view
    // matrix when the merged flags say so, and answers the merged flags.
    uint32_t resolveVisitFlags(const Mat4& parentTransform, uint32_t parentFlags);
    // parentTransform × the node-to-parent matrix.
    Mat4 computeModelViewTransform(const Mat4& parentTransform);
    // The model-view matrix of the last visit.
    const Mat4& getModelViewTransform() const { return _modelViewTransform; }
    bool isTransformUpdated() const { return _transformUpdated; }

    // Extra matrix applied after the node's own placement; null stops its use.
    void setAdditionalTransform(const Mat4* additionalTransform);
    void setAdditionalTransform(const AffineTransform& additionalTransform);

    // World points: the node's content space uses its bottom-left corner as
    // origin; the AR forms use the anchor point.
    Vec2 convertToNodeSpace(const Vec2& worldPoint) const;
    Vec2 convertToWorldSpace(const Vec2& nodePoint) const;
    Vec2 convertToNodeSpaceAR(const Vec2& worldPoint) const;
    Vec2 convertToWorldSpaceAR(const Vec2& nodePoint) const;
    Vec2 convertTouchToNodeSpace(Touch* touch) const;
    Vec2 convertTouchToNodeSpaceAR(Touch* touch) const;

    GLProgramState* getGLProgramState() const { return _glProgramState; }
    // The state's program, or null without a state.
    GLProgram* getGLProgram() const;

    // ---- scheduler glue (work starts paused while the node is not running) ----
    void scheduleUpdate();
    void scheduleUpdateWithPriority(int priority);
    void unscheduleUpdate();
    void schedule(SEL_SCHEDULE selector);
    void schedule(SEL_SCHEDULE selector, float interval);
    void schedule(SEL_SCHEDULE selector, float interval, unsigned int repeat, float delay);
    // A null selector is ignored.
    void unschedule(SEL_SCHEDULE selector);
    void unscheduleAllCallbacks();
    bool isScheduled(SEL_SCHEDULE selector);

    // ---- action glue ----------------------------------------------------
    // Answers the action; it stays paused until the node runs.
    Action* runAction(Action* action);
    void stopAllActions();
    void stopAction(Action* action);
    void stopActionByTag(int tag);
    void stopAllActionsByTag(int tag);
    Action* getActionByTag(int tag);
    ssize_t getNumberOfRunningActions() const;

    // ---- components -----------------------------------------------------
    // The component with the name, or null.
    Component* getComponent(const std::string& name);

    // ---- physics ----------------------------------------------------------
    // Attaches the body (retained; taken from the node it was on) or, with
    // null, detaches the current one from its node and its world. A body
    // replacing one in a world joins that world; otherwise it joins the world
    // of the nearest physics scene above. The anchor becomes (0.5, 0.5).
    void setPhysicsBody(PhysicsBody* body);
    PhysicsBody* getPhysicsBody() const { return _physicsBody; }
    // Takes this node's and its descendants' bodies out of their world.
    void removeFromPhysicsWorld();

    // ---- walks without recursion ----------------------------------------
    // One step of a walk: a node and the index of its next child.
    struct WalkFrame {
        Node* node;
        ssize_t next;
    };
    // The frames of the walks running on this thread. Walks run inside one
    // another (a callback adds a child, which enters): each works above the
    // frames it found and leaves them as they were.
    static std::vector<WalkFrame>& walkFrames();
    // Calls visit(node, parent) on root (parent null) and on every node
    // below it, each node before its children, children in list order;
    // visit answers whether to go below the node, and for each node it
    // answered true leave(node) comes once its subtree is done. childrenOf(node)
    // gives the list to follow, read by index as the walk reaches each
    // entry, so children added or removed meanwhile are seen as a loop over
    // the list would see them.
    template <class ChildrenOf, class Visit, class Leave>
    static void walkSubtree(Node* root, ChildrenOf&& childrenOf, Visit&& visit, Leave&& leave);
    template <class ChildrenOf, class Visit> static void walkSubtree(Node* root, ChildrenOf&& childrenOf, Visit&& visit)
    {
        walkSubtree(root, childrenOf, visit, [](Node*) {});
    }

    // Script kind copied from the script engine at construction (0 none, 1 other, 2 JavaScript).
    int getScriptType() const { return _scriptType; }
    int getUpdateScriptHandler() const { return _updateScriptHandler; }
    // The id of a script-side per-frame update; 0 for none.
    void setUpdateScriptHandler(int handler) { _updateScriptHandler = handler; }

protected:
    Node();
    ~Node() override;

    // Adds the child; setTag chooses whether the tag or the name is stored.
    virtual void insertChild(Node* child, int localZOrder, int tag, const std::string& name, bool setTag);
    // Runs the exit steps for the child at the index and erases it (may destroy it).
    void detachChild(Node* child, ssize_t index, bool doCleanup);
    // Refuses (with a log line) children that would break the tree.
    bool canAdopt(const Node* child, const char* operation) const;

    // The operations of the walks, one bit each, for keepsNodeStep.
    enum WalkStep : uint16_t {
        kStepVisit = 1 << 0,
        kStepEnter = 1 << 1,
        kStepEnterTransitionDidFinish = 1 << 2,
        kStepExitTransitionDidStart = 1 << 3,
        kStepExit = 1 << 4,
        kStepCleanup = 1 << 5,
        kStepDisplayedColor = 1 << 6,
        kStepDisplayedOpacity = 1 << 7,
        // Set once the class has been looked up.
        kStepsKnown = 1 << 15,
    };
    // Whether the node's class runs Node's own version of the operation:
    // a walk then runs it in place instead of calling the virtual function.
    // Known for the scene module's classes that keep it (Node, Sprite,
    // Scene, the layers, ...); every other class is handed the call.
    bool keepsNodeStep(WalkStep step) const
    {
        if (_walkSteps == 0)
            _walkSteps = stepsKeptByClass(*this);
        return (_walkSteps & step) != 0;
    }

    // Holds one level of walks running inside one another for its lifetime.
    // Past kMaxNestedWalks it holds none and converts to false: the caller
    // leaves its subtree out (the first time with a log line naming the
    // operation).
    class NestedWalk {
    public:
        explicit NestedWalk(const char* operation)
            : _held(s_nested < kMaxNestedWalks)
        {
            if (_held)
                ++s_nested;
            else
                reportTooDeep(operation);
        }
        ~NestedWalk()
        {
            if (_held)
                --s_nested;
        }
        NestedWalk(const NestedWalk&) = delete;
        NestedWalk& operator=(const NestedWalk&) = delete;
        explicit operator bool() const { return _held; }

    private:
        static void reportTooDeep(const char* operation);
        // The walks running inside one another (nodes are main thread only).
        static inline int s_nested = 0;
        bool _held;
    };

    // Whether any node carries a physics body: while none does, nothing
    // needs the scene above or a physics world.
    static bool anyPhysicsBodyAttached();

    // Gives the children's references to the release queue: the tree below
    // a node being destroyed goes one node after another, at the end of the
    // outermost destructor, instead of one destructor inside another. For
    // the destructors of nodes with child lists of their own.
    static void releaseChildrenLater(Vector<Node*>& children);
    // Releases what releaseChildrenLater queued, unless a destructor further
    // out is doing so. ~Node calls it last.
    static void releaseQueuedChildren();
    // Marks the three transform flags.
    void markTransformDirty();
    // Runs the scale, position and rotation hooks with the node's scene.
    void runPhysicsHooks(bool position, bool rotation, bool scale);
    // Tells the event dispatcher that the drawn order changed.
    void notifyOrderChanged();
    // Forgets the child's parent without the setParent call, for destructors.
    static void clearParentPointer(Node* child) { child->_parent = nullptr; }

    // The extras, made on first use; extrasOrDefault reads them without
    // making them (an empty record when there are none).
    NodeExtras& extras() const;
    const NodeExtras& extrasOrDefault() const;

    // Members are ordered by use: what a moving node's setters, its visit
    // and its draw touch every frame comes first, in few cache lines.

    // What a position setter touches, together in the object's first bytes:
    // a script that moves many nodes each frame reads one cache line of each.
    Vec2 _position;
    mutable bool _transformDirty = true;
    bool _transformUpdated = true;
    bool _contentSizeDirty = false;
    bool _usingNormalizedPosition = false;
    bool _normalizedPositionDirty = false;
    bool _useAdditionalTransform = false;
    bool _ignoreAnchorPointForPosition = false;
    bool _visible = true;
    bool _running = false;
    bool _reorderChildDirty = false;
    bool _isTransitionFinished = false;
    bool _cascadeColorEnabled = false;
    bool _cascadeOpacityEnabled = false;
    // The cached inverse in the extras is out of date. Kept here, beside the
    // other flags a setter writes, so that moving a node never reads its
    // extras.
    mutable bool _inverseDirty = true;
    unsigned short _cameraMask = 1;
    // The WalkStep bits of the node's class, 0 until first asked for.
    mutable uint16_t _walkSteps = 0;
    mutable std::unique_ptr<NodeExtras> _extras;

    // Placement.
    float _positionZ = 0.0f;
    float _scaleX = 1.0f;
    float _scaleY = 1.0f;
    float _scaleZ = 1.0f;
    float _rotationZ_X = 0.0f;
    float _rotationZ_Y = 0.0f;
    float _rotationX = 0.0f;
    float _rotationY = 0.0f;
    float _skewX = 0.0f;
    float _skewY = 0.0f;
    Vec2 _anchorPointInPoints;
    Vec2 _anchorPoint;
    Size _contentSize;
    PhysicsBody* _physicsBody = nullptr;

    // Tree.
    int _localZOrder = 0;
    float _globalZOrder = 0.0f;
    Node* _parent = nullptr;
    Vector<Node*> _children;

    // Matrices (the node-to-parent cache is rebuilt from const getters).
    mutable Mat4 _transform;
    Mat4 _modelViewTransform;

    GLProgramState* _glProgramState = nullptr;
    int _tag = -1;
    int _orderOfArrival = 0;

    uint8_t _displayedOpacity = 255;
    uint8_t _realOpacity = 255;
    Color3B _displayedColor { 255, 255, 255 };
    Color3B _realColor { 255, 255, 255 };

    // Services (retained).
    Scheduler* _scheduler = nullptr;
    ActionManager* _actionManager = nullptr;
    EventDispatcher* _eventDispatcher = nullptr;

    int _updateScriptHandler = 0;
    int _scriptType = 0;

    // The next order of arrival handed out; process-wide, starts at 1.
    static int s_globalOrderOfArrival;

private:
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // The WalkStep bits of the node's dynamic class.
    static uint16_t stepsKeptByClass(const Node& node);
    // Whether node is in the subtree of root (below it, not root itself).
    static bool liesBelow(const Node* node, const Node* root);
    // The physics hooks' steps for this node alone; false when the body is
    // writing this node itself and the hook stops here.
    bool updateOwnBodyPosition(Scene* scene);
    bool updateOwnBodyRotation(Scene* scene);

    // Node's own lifecycle operations split around the children: begin runs
    // before them and answers false when the children and end are left out
    // (a script took the operation over), end runs after them.
    struct LifecycleWalk;
    bool beginEnter();
    void endEnter();
    bool beginEnterTransitionDidFinish();
    void endEnterTransitionDidFinish();
    bool beginExitTransitionDidStart();
    void endExitTransitionDidStart();
    bool beginExit();
    void endExit();
    bool beginCleanup();
    void endCleanup();
    // Runs the operation on this node and its subtree.
    void walkLifecycle(const LifecycleWalk& walk);

    // The visit's steps for one node: resolves its flags and matrix and
    // pushes the matrix; a node without children is drawn and done at once
    // (false), one with children gets a frame in `frames` (true).
    struct VisitFrame;
    bool openVisit(
        Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags, std::vector<VisitFrame>& frames);

    // The displayed colour or opacity of this node from its parent's, then
    // of the subtree as far as the cascade reaches.
    void cascadeDisplayedColor(const Color3B& parentColor);
    void cascadeDisplayedOpacity(uint8_t parentOpacity);
};

template <class ChildrenOf, class Visit, class Leave>
void Node::walkSubtree(Node* root, ChildrenOf&& childrenOf, Visit&& visit, Leave&& leave)
{
    if (root == nullptr || !visit(root, nullptr))
        return;
    std::vector<WalkFrame>& frames = walkFrames();
    const size_t base = frames.size();
    frames.push_back({ root, 0 });
    while (frames.size() > base) {
        const size_t top = frames.size() - 1;
        Node* node = frames[top].node;
        const Vector<Node*>& children = childrenOf(node);
        if (frames[top].next >= children.size()) {
            frames.pop_back();
            leave(node);
            continue;
        }
        Node* child = children.at(frames[top].next++);
        if (child != nullptr && visit(child, node))
            frames.push_back({ child, 0 });
    }
}

// The colour and opacity operations as a separate interface, for objects
// that scripts treat as coloured without knowing they are nodes.
class __RGBAProtocol {
public:
    virtual ~__RGBAProtocol() = default;
    virtual void setColor(const Color3B& color) = 0;
    virtual const Color3B& getColor() const = 0;
    virtual const Color3B& getDisplayedColor() const = 0;
    virtual uint8_t getDisplayedOpacity() const = 0;
    virtual uint8_t getOpacity() const = 0;
    virtual void setOpacity(uint8_t opacity) = 0;
    virtual void setOpacityModifyRGB(bool value) = 0;
    virtual bool isOpacityModifyRGB() const = 0;
    virtual bool isCascadeColorEnabled() const = 0;
    virtual void setCascadeColorEnabled(bool cascadeColorEnabled) = 0;
    virtual void updateDisplayedColor(const Color3B& color) = 0;
    virtual bool isCascadeOpacityEnabled() const = 0;
    virtual void setCascadeOpacityEnabled(bool cascadeOpacityEnabled) = 0;
    virtual void updateDisplayedOpacity(uint8_t opacity) = 0;
};

// A plain node that also answers the colour interface; exists so that
// scripts can create one.
class __NodeRGBA : public Node, public __RGBAProtocol {
public:
    static __NodeRGBA* create();

    void setColor(const Color3B& color) override { Node::setColor(color); }
    const Color3B& getColor() const override { return Node::getColor(); }
    const Color3B& getDisplayedColor() const override { return Node::getDisplayedColor(); }
    uint8_t getDisplayedOpacity() const override { return Node::getDisplayedOpacity(); }
    uint8_t getOpacity() const override { return Node::getOpacity(); }
    void setOpacity(uint8_t opacity) override { Node::setOpacity(opacity); }
    void setOpacityModifyRGB(bool value) override { Node::setOpacityModifyRGB(value); }
    bool isOpacityModifyRGB() const override { return Node::isOpacityModifyRGB(); }
    bool isCascadeColorEnabled() const override { return Node::isCascadeColorEnabled(); }
    void setCascadeColorEnabled(bool enabled) override { Node::setCascadeColorEnabled(enabled); }
    void updateDisplayedColor(const Color3B& color) override { Node::updateDisplayedColor(color); }
    bool isCascadeOpacityEnabled() const override { return Node::isCascadeOpacityEnabled(); }
    void setCascadeOpacityEnabled(bool enabled) override { Node::setCascadeOpacityEnabled(enabled); }
    void updateDisplayedOpacity(uint8_t opacity) override { Node::updateDisplayedOpacity(opacity); }

protected:
    __NodeRGBA() = default;
};

} // namespace calyx
