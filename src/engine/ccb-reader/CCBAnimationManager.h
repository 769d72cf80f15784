#pragma once
// Plays the timelines of one scene document. The reader fills the manager
// while it reads (sequences, per-node keyframe tables, base values, the
// document's outlets and callbacks, the container size its positions are
// relative to) and attaches it to the document's root as its user object.
// Running a sequence turns every keyframe pair into an engine action with its
// easing, resets what the sequence does not animate, plays the callback and
// sound channels, and at the end reports completion and starts the chained
// sequence. Main thread only.
#include "engine/actions/ActionInstant.h"
#include "engine/base/Map.h"
#include "engine/base/Ref.h"
#include "engine/base/Value.h"
#include "engine/base/Vector.h"
#include "engine/ccb-reader/CCBSequence.h"
#include "engine/math/Geometry.h"
#include "engine/scene/Node.h"

#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace calyx {
class Sequence;
} // namespace calyx

namespace calyxbuilder {

// A member function called without arguments (the completion callback) and
// one called with a node (a callback keyframe resolved on its target).
using SEL_CallFunc = void (calyx::Ref::*)();
using SEL_CallFuncN = void (calyx::Ref::*)(calyx::Node*);

// Sequence id to (property name to keyframes).
using NodeSequences = std::map<int, calyx::Map<std::string, CCBSequenceProperty*>>;

// Told when a sequence has completed. A delegate that is also a calyx::Ref is
// retained by the manager it is set on.
class CCBAnimationManagerDelegate {
public:
    virtual ~CCBAnimationManagerDelegate() = default;
    virtual void completedAnimationSequenceNamed(const char* name) = 0;
};

class CCBAnimationManager : public calyx::Ref {
public:
    // Easing types of a keyframe.
    enum EasingType {
        kInstant = 0,
        kLinear,
        kCubicIn,
        kCubicOut,
        kCubicInOut,
        kElasticIn,
        kElasticOut,
        kElasticInOut,
        kBounceIn,
        kBounceOut,
        kBounceInOut,
        kBackIn,
        kBackOut,
        kBackInOut
    };
    // Callback keyframe targets.
    static constexpr int kTargetDocumentRoot = 1;
    static constexpr int kTargetOwner = 2;

    CCBAnimationManager();
    ~CCBAnimationManager() override;
    // Clears the completion callback; answers true.
    virtual bool init();

    calyx::Vector<CCBSequence*>& getSequences() { return _sequences; }
    void setSequences(const calyx::Vector<CCBSequence*>& sequences) { _sequences = sequences; }
    // The first sequence with the id, or null.
    CCBSequence* getSequence(int sequenceId) const;
    // The id of the first sequence named exactly `name`, -1 when none.
    int getSequenceId(const char* name) const;
    // The named sequence's duration, 0 when none has the name.
    float getSequenceDuration(const char* name) const;
    int getAutoPlaySequenceId() const { return _autoPlaySequenceId; }
    void setAutoPlaySequenceId(int id) { _autoPlaySequenceId = id; }

    // The document root, not retained (the root keeps its manager).
    calyx::Node* getRootNode() const { return _rootNode; }
    void setRootNode(calyx::Node* node);
    const calyx::Size& getRootContainerSize() const { return _rootContainerSize; }
    void setRootContainerSize(const calyx::Size& size) { _rootContainerSize = size; }
    // The node's content size, or the root container size for null.
    calyx::Size getContainerSize(calyx::Node* node) const;

    // The object the document was loaded for (not retained).
    calyx::Ref* getOwner() const { return _owner; }
    void setOwner(calyx::Ref* owner) { _owner = owner; }
    CCBAnimationManagerDelegate* getDelegate() const { return _delegate; }
    void setDelegate(CCBAnimationManagerDelegate* delegate);
    const std::string& getDocumentControllerName() const { return _documentControllerName; }
    void setDocumentControllerName(const std::string& name) { _documentControllerName = name; }
    bool isScriptControlled() const { return _scriptControlled; }
    void setScriptControlled(bool on) { _scriptControlled = on; }

    void addDocumentOutletName(const std::string& name) { _documentOutletNames.push_back(calyx::Value(name)); }
    void addDocumentOutletNode(calyx::Node* node);
    void addDocumentCallbackName(const std::string& name) { _documentCallbackNames.push_back(calyx::Value(name)); }
    void addDocumentCallbackNode(calyx::Node* node);
    void addDocumentCallbackControlEvents(int events)
    {
        _documentCallbackControlEvents.push_back(calyx::Value(events));
    }
    const calyx::ValueVector& getDocumentOutletNames() const { return _documentOutletNames; }
    // The outlet and callback nodes belong to the document's tree, which keeps
    // this manager: held without a reference, or the root would keep itself.
    const std::vector<calyx::Node*>& getDocumentOutletNodes() const { return _documentOutletNodes; }
    const calyx::ValueVector& getDocumentCallbackNames() const { return _documentCallbackNames; }
    const std::vector<calyx::Node*>& getDocumentCallbackNodes() const { return _documentCallbackNodes; }
    const calyx::ValueVector& getDocumentCallbackControlEvents() const { return _documentCallbackControlEvents; }
    // "type:name" per callback keyframe of every sequence.
    const calyx::ValueVector& getKeyframeCallbacks() const { return _keyframeCallbacks; }
    void addKeyframeCallback(const std::string& text) { _keyframeCallbacks.push_back(calyx::Value(text)); }

    // The name of the sequence that completed last ("" before any).
    std::string getLastCompletedSequenceName() const { return _lastCompletedSequenceName; }
    // The running sequence's name, or null when none runs.
    const char* getRunningSequenceName() const;

    // The tables are keyed by node. Every node in them except the root is
    // retained until the manager goes (or moveAnimationsFromNode hands its
    // entries on), so a node a script removed from the tree is never touched
    // after it was freed.
    void setNodeSequences(calyx::Node* node, NodeSequences sequences);
    const NodeSequences* getNodeSequences(calyx::Node* node) const;
    void setBaseValue(const calyx::Value& value, calyx::Node* node, const std::string& propertyName);
    const calyx::Value* getBaseValue(calyx::Node* node, const std::string& propertyName) const;
    // Retained; an object stored before under the name is released.
    void setObject(calyx::Ref* object, calyx::Node* node, const std::string& propertyName);
    calyx::Ref* getObject(calyx::Node* node, const std::string& propertyName) const;
    // Hands the timelines, base values and objects of one node to another
    // (a sub-document root taking its placeholder's place).
    void moveAnimationsFromNode(calyx::Node* fromNode, calyx::Node* toNode);

    // Runs the sequence: every first keyframe waits tweenDuration more, and
    // with resetToBase the properties it does not animate go back to their
    // base values. An id naming no sequence logs a line and changes nothing.
    void runAnimationsForSequenceIdTweenDuration(int sequenceId, float tweenDuration, bool resetToBase = true);
    void runAnimationsForSequenceNamedTweenDuration(const char* name, float tweenDuration, bool resetToBase = true);
    void runAnimationsForSequenceNamed(const char* name, bool resetToBase = true);

    // Called on the target after every completed sequence; the target is
    // retained. A null target or function clears the callback.
    void setCompletedAnimationCallback(calyx::Ref* target, SEL_CallFunc callback);
    // Stores the call action (retained) that a callback keyframe with the key
    // "type:name" fires in a script-controlled document; each run fires a
    // clone of it.
    void setCallFunc(calyx::CallFunc* callFunc, const std::string& callbackNamed);
    const calyx::Map<std::string, calyx::CallFunc*>& getKeyframeCallFuncs() const { return _keyframeCallFuncs; }

    // The channel's keyframes as one sequence of delays and calls, or null
    // when no keyframe gives a step.
    calyx::Sequence* actionForCallbackChannel(CCBSequenceProperty* channel);
    calyx::Sequence* actionForSoundChannel(CCBSequenceProperty* channel);

    // Sets the named property of the node to the value (or object), over
    // tweenDuration seconds when it is above 0, at once otherwise. An unknown
    // name logs a line and does nothing.
    void setAnimatedProperty(const std::string& propertyName, calyx::Node* node, const calyx::Value& value,
        calyx::Ref* object, float tweenDuration);

    void debug() { }

private:
    void setFirstFrame(calyx::Node* node, CCBSequenceProperty* property, float tweenDuration);
    void runActionsForProperty(calyx::Node* node, CCBSequenceProperty* property, float tweenDuration);
    calyx::FiniteTimeAction* actionFromKeyframes(
        CCBKeyframe* from, CCBKeyframe* to, const std::string& propertyName, calyx::Node* node);
    calyx::FiniteTimeAction* easedAction(calyx::FiniteTimeAction* action, int easingType, float easingOpt);
    calyx::Vec2 absolutePosition(calyx::Node* node, const calyx::Value& value);
    float scaleFactor(calyx::Node* node) const;
    void sequenceCompleted();
    // Fires whatever the running sequence's channels have not fired yet.
    void finishDueChannelActions();
    void keepNode(calyx::Node* node);
    void forgetNodeIfUnused(calyx::Node* node);

    bool _scriptControlled = false;
    calyx::Ref* _owner = nullptr;
    calyx::Vector<CCBSequence*> _sequences;
    std::unordered_map<calyx::Node*, NodeSequences> _nodeSequences;
    std::unordered_map<calyx::Node*, calyx::ValueMap> _baseValues;
    std::unordered_map<calyx::Node*, calyx::Map<std::string, calyx::Ref*>> _objects;
    std::unordered_set<calyx::Node*> _keptNodes;
    // 0 until a reader stores its document's id (-1: none).
    int _autoPlaySequenceId = 0;
    calyx::Node* _rootNode = nullptr;
    // Whether this manager holds a reference on the root (any root that is
    // not a document root owning this manager).
    bool _rootHeld = false;
    calyx::Size _rootContainerSize;
    CCBAnimationManagerDelegate* _delegate = nullptr;
    // Retained while it runs, so replacing the sequence list mid-run is safe.
    CCBSequence* _runningSequence = nullptr;
    // The running sequence's callback and sound channel actions whose
    // keyframes all lie within the sequence: the completion step finishes
    // them before anything that comes after it stops them.
    calyx::Vector<calyx::Action*> _dueChannelActions;
    // Counts the runs started, so a step can tell that one began under it.
    unsigned _runsStarted = 0;
    calyx::ValueVector _documentOutletNames;
    std::vector<calyx::Node*> _documentOutletNodes;
    calyx::ValueVector _documentCallbackNames;
    std::vector<calyx::Node*> _documentCallbackNodes;
    calyx::ValueVector _documentCallbackControlEvents;
    calyx::ValueVector _keyframeCallbacks;
    calyx::Map<std::string, calyx::CallFunc*> _keyframeCallFuncs;
    std::string _documentControllerName;
    std::string _lastCompletedSequenceName;
    SEL_CallFunc _completionFunction = nullptr;
    calyx::Ref* _completionTarget = nullptr;
};

} // namespace calyxbuilder
