/*
 * Builds engine actions from the keyframe tables a reader stores per node, runs them, and keeps
 * those nodes alive while the tables name them. A run stops the actions of the root and of every
 * table node. It puts each animated property at its first keyframe and chains each keyframe pair
 * into an eased action. It can also reset properties the sequence does not animate to their base
 * values. It then runs on the root a completion step plus the callback and sound channel
 * sequences. The completion step fires the channel steps still due, clears the running sequence,
 * starts the chained sequence, and tells the delegate and the completion target. Reference counts
 * are kept by hand, and the manager retains itself during run setup and through the completion
 * step's shared handle.
 */
#include "engine/ccb-reader/CCBAnimationManager.h"

#include "engine/actions/ActionAppearance.h"
#include "engine/actions/ActionComposite.h"
#include "engine/actions/ActionEase.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionMotion.h"
#include "engine/base/Log.h"
#include "engine/ccb-reader/CCBReader.h"
#include "engine/ccb-reader/CCBTimelineActions.h"
#include "engine/ccb-reader/NodeLoader.h"
#include "engine/scene/Node.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"

#include <climits>
#include <cstring>
#include <memory>
#include <set>

namespace calyxbuilder {

namespace {

// An element of a vector value as a number; 0 when the value is no vector or
// is too short (a hand-made or hostile timeline).
float numberAt(const calyx::Value& value, size_t index)
{
    if (value.getKind() != calyx::Value::Kind::Vector || value.vectorRef().size() <= index)
        return 0.0f;
    return value.vectorRef()[index].toFloat();
}

// Same guard as numberAt, for integers; the reference corner and unit codes of a base position are
// read with it, so a base value with fewer elements falls back to code 0.
int integerAt(const calyx::Value& value, size_t index)
{
    if (value.getKind() != calyx::Value::Kind::Vector || value.vectorRef().size() <= index)
        return 0;
    return value.vectorRef()[index].toInt();
}

// A missing element gives an empty name, which the non-script callback path then skips.
std::string textAt(const calyx::Value& value, size_t index)
{
    if (value.getKind() != calyx::Value::Kind::Vector || value.vectorRef().size() <= index)
        return std::string();
    return value.vectorRef()[index].toString();
}

// A number truncated toward zero and kept to its low 8 bits; numbers beyond
// the integer range (or not numbers at all) give 0.
uint8_t truncatedByte(float number)
{
    // The negated comparison also rejects NaN, which fails both tests. Example: 300.7 truncates to
    // 300, whose low 8 bits give 44.
    if (!(number > static_cast<float>(INT_MIN) && number < static_cast<float>(INT_MAX)))
        return 0;
    return static_cast<uint8_t>(static_cast<int>(number));
}

// An opacity value as a byte: timelines give 0..1; a byte base value (the
// opacity property of sprites and layers) already is the byte.
uint8_t opacityByte(const calyx::Value& value)
{
    // Example: a timeline value of 0.5 gives 127.5, truncated to 127; a value of 1.0 gives 255.
    if (value.getKind() == calyx::Value::Kind::Byte)
        return value.toByte();
    return truncatedByte(value.toFloat() * 255.0f);
}

calyx::Color3B colourOf(const calyx::Value& value)
{
    // A non-map value gives black, and a missing channel key reads as 0, so a map without "g" has
    // green 0.
    if (value.getKind() != calyx::Value::Kind::Map)
        return calyx::Color3B(0, 0, 0);
    const calyx::ValueMap& map = value.mapRef();
    auto channel = [&map](const char* name) -> uint8_t {
        auto found = map.find(name);
        return found == map.end() ? 0 : found->second.toByte();
    };
    return calyx::Color3B(channel("r"), channel("g"), channel("b"));
}

// Keeps an object alive for as long as any copy of the handle lives (the
// copies a cloned call action makes included).
std::shared_ptr<calyx::Ref> retainedHandle(calyx::Ref* object)
{
    // The deleter gives back the reference taken here once, when the last shared_ptr copy is
    // destroyed.
    object->retain();
    return std::shared_ptr<calyx::Ref>(object, [](calyx::Ref* held) { held->release(); });
}

} // namespace

CCBAnimationManager::CCBAnimationManager()
{
    // Both completion fields are still null here, so init only sets them to null again.
    init();
}

CCBAnimationManager::~CCBAnimationManager()
{
    // The delegate is released only if it is a Ref, matching setDelegate, which retained it only
    // then.
    if (auto* ref = dynamic_cast<calyx::Ref*>(_delegate))
        ref->release();
    if (_completionTarget)
        _completionTarget->release();
    if (_runningSequence)
        _runningSequence->release();
    // The tables are cleared first, so the entries they hold go while the nodes keyed in them
    // still have this manager's reference.
    _objects.clear();
    _nodeSequences.clear();
    _baseValues.clear();
    for (calyx::Node* node : _keptNodes)
        node->release();
    // The root is released only when setRootNode took a reference on it; a root that owns this
    // manager was never retained.
    if (_rootHeld && _rootNode)
        _rootNode->release();
}

bool CCBAnimationManager::init()
{
    _completionFunction = nullptr;
    // Releasing before nulling lets init run again on a live manager without leaking the old
    // target.
    if (_completionTarget)
        _completionTarget->release();
    _completionTarget = nullptr;
    return true;
}

// ---- Tables

CCBSequence* CCBAnimationManager::getSequence(int sequenceId) const
{
    // Ids are not assumed unique; the first match in list order wins.
    for (CCBSequence* sequence : _sequences)
        if (sequence->getSequenceId() == sequenceId)
            return sequence;
    return nullptr;
}

int CCBAnimationManager::getSequenceId(const char* name) const
{
    if (!name)
        return -1;
    for (CCBSequence* sequence : _sequences)
        if (sequence->getName() == name)
            return sequence->getSequenceId();
    return -1;
}

float CCBAnimationManager::getSequenceDuration(const char* name) const
{
    const int id = getSequenceId(name);
    // The -1 lookup is skipped, so an unknown name never matches a sequence whose id happens to be
    // -1.
    CCBSequence* sequence = id == -1 ? nullptr : getSequence(id);
    return sequence ? sequence->getDuration() : 0.0f;
}

void CCBAnimationManager::setRootNode(calyx::Node* node)
{
    // Setting the same root again returns early, so its reference is not taken twice.
    if (node == _rootNode)
        return;
    // The old root is released only at the end, once the new one is in place, and only if this
    // manager held it.
    calyx::Node* previous = _rootHeld ? _rootNode : nullptr;
    _rootNode = node;
    _rootHeld = false;
    if (node) {
        // A document's root keeps this manager (as its user object, or its
        // user pointer while it is read); keeping that root too would keep
        // both for ever. Any other root is held, so that a sequence never
        // runs its actions on a node that is gone.
        if (_keptNodes.erase(node))
            node->release();
        // keepNode never holds the root, so a node kept earlier as a table entry gave that
        // reference back above. It is held again here only if it does not own this manager.
        if (node->getUserObject() != this && node->getUserPointer() != this) {
            node->retain();
            _rootHeld = true;
        }
    }
    if (previous)
        previous->release();
}

calyx::Size CCBAnimationManager::getContainerSize(calyx::Node* node) const
{
    // absolutePosition passes a node's parent, so a node without a parent is placed against the
    // root container size.
    return node ? node->getContentSize() : _rootContainerSize;
}

void CCBAnimationManager::setDelegate(CCBAnimationManagerDelegate* delegate)
{
    if (delegate == _delegate)
        return;
    // Only delegates that are Refs are counted. Retaining the new one before releasing the old one
    // keeps the order right, and the early return above keeps one object from being released by
    // its own replacement.
    if (auto* ref = dynamic_cast<calyx::Ref*>(delegate))
        ref->retain();
    if (auto* ref = dynamic_cast<calyx::Ref*>(_delegate))
        ref->release();
    _delegate = delegate;
}

void CCBAnimationManager::addDocumentOutletNode(calyx::Node* node)
{
    // Null nodes are skipped; the nodes are stored without a reference.
    if (node)
        _documentOutletNodes.push_back(node);
}

void CCBAnimationManager::addDocumentCallbackNode(calyx::Node* node)
{
    if (node)
        _documentCallbackNodes.push_back(node);
}

const char* CCBAnimationManager::getRunningSequenceName() const
{
    // The returned text belongs to the running sequence and is only good while that sequence is
    // held.
    return _runningSequence ? _runningSequence->getName().c_str() : nullptr;
}

void CCBAnimationManager::keepNode(calyx::Node* node)
{
    // insert().second makes a repeated call take no second reference. The root is left to
    // setRootNode.
    if (node && node != _rootNode && _keptNodes.insert(node).second)
        node->retain();
}

void CCBAnimationManager::forgetNodeIfUnused(calyx::Node* node)
{
    // A node still named in any of the three tables keeps its reference; only a node absent from
    // all of them is released.
    if (_nodeSequences.count(node) || _baseValues.count(node) || _objects.count(node))
        return;
    if (_keptNodes.erase(node))
        node->release();
}

void CCBAnimationManager::setNodeSequences(calyx::Node* node, NodeSequences sequences)
{
    if (!node)
        return;
    keepNode(node);
    // Any earlier table for the node is replaced wholesale.
    _nodeSequences[node] = std::move(sequences);
}

const NodeSequences* CCBAnimationManager::getNodeSequences(calyx::Node* node) const
{
    auto found = _nodeSequences.find(node);
    return found == _nodeSequences.end() ? nullptr : &found->second;
}

void CCBAnimationManager::setBaseValue(const calyx::Value& value, calyx::Node* node, const std::string& propertyName)
{
    if (!node)
        return;
    keepNode(node);
    _baseValues[node][propertyName] = value;
}

const calyx::Value* CCBAnimationManager::getBaseValue(calyx::Node* node, const std::string& propertyName) const
{
    auto found = _baseValues.find(node);
    if (found == _baseValues.end())
        return nullptr;
    auto value = found->second.find(propertyName);
    return value == found->second.end() ? nullptr : &value->second;
}

void CCBAnimationManager::setObject(calyx::Ref* object, calyx::Node* node, const std::string& propertyName)
{
    if (!object || !node)
        return;
    keepNode(node);
    _objects[node].insert(propertyName, object);
}

calyx::Ref* CCBAnimationManager::getObject(calyx::Node* node, const std::string& propertyName) const
{
    auto found = _objects.find(node);
    return found == _objects.end() ? nullptr : found->second.at(propertyName);
}

void CCBAnimationManager::moveAnimationsFromNode(calyx::Node* fromNode, calyx::Node* toNode)
{
    // Self-moves and nulls return early; a self-move would erase the entries it had just moved.
    if (fromNode == toNode || !fromNode || !toNode)
        return;
    // Keep the receiving node before the giving one may be let go.
    const bool hasEntries = _baseValues.count(fromNode) || _objects.count(fromNode) || _nodeSequences.count(fromNode);
    // toNode gets its reference before forgetNodeIfUnused may drop fromNode's.
    if (hasEntries)
        keepNode(toNode);
    // Each table entry moves through operator[] and is then erased by key, so any entry toNode
    // already had in that table is replaced.
    if (auto found = _baseValues.find(fromNode); found != _baseValues.end()) {
        _baseValues[toNode] = std::move(found->second);
        _baseValues.erase(fromNode);
    }
    if (auto found = _objects.find(fromNode); found != _objects.end()) {
        _objects[toNode] = std::move(found->second);
        _objects.erase(fromNode);
    }
    if (auto found = _nodeSequences.find(fromNode); found != _nodeSequences.end()) {
        _nodeSequences[toNode] = std::move(found->second);
        _nodeSequences.erase(fromNode);
    }
    // fromNode is released here only if this manager kept it and no table names it any longer.
    forgetNodeIfUnused(fromNode);
}

// ---- Running

void CCBAnimationManager::runAnimationsForSequenceIdTweenDuration(int sequenceId, float tweenDuration, bool resetToBase)
{
    CCBSequence* sequence = getSequence(sequenceId);
    if (!sequence) {
        calyx::logMessage("CCBAnimationManager: no sequence with id %d to run", sequenceId);
        return;
    }
    if (!_rootNode) {
        calyx::logMessage("CCBAnimationManager: sequence %d cannot run without a root node", sequenceId);
        return;
    }
    // Negative and NaN tweens become 0, so the delays built below are never negative.
    if (!(tweenDuration > 0.0f))
        tweenDuration = 0.0f;
    // Stopping actions may let go of what keeps this manager (a call action
    // holding the owner); stay alive until the run is set up.
    retain();
    // The guard gives back the self-reference on every return path from here on.
    struct Release {
        calyx::Ref* ref;
        ~Release() { ref->release(); }
    } releaseAtEnd { this };

    // sequenceCompleted compares this counter before and after firing channel steps, to notice
    // that a callback started a new run.
    ++_runsStarted;
    // Stops the previous run's completion step and channel sequences, which were all run on the
    // root.
    _rootNode->stopAllActions();
    for (auto& [node, sequences] : _nodeSequences) {
        node->stopAllActions();
        // Names this sequence animates on this node, so the reset below leaves them alone.
        std::set<std::string> animated;
        if (auto found = sequences.find(sequenceId); found != sequences.end()) {
            for (const auto& [name, property] : found->second) {
                animated.insert(name);
                // The first keyframe value is applied, or tweened over tweenDuration, while the
                // remaining keyframes wait behind a delay that includes the same tween.
                setFirstFrame(node, property, tweenDuration);
                runActionsForProperty(node, property, tweenDuration);
            }
        }
        if (!resetToBase)
            continue;
        // Base values reset plain properties, and stored objects such as sprite frames are reset
        // with an empty value. Both are tweened like the first frames.
        if (auto base = _baseValues.find(node); base != _baseValues.end())
            for (const auto& [name, value] : base->second)
                if (!animated.count(name))
                    setAnimatedProperty(name, node, value, nullptr, tweenDuration);
        if (auto objects = _objects.find(node); objects != _objects.end())
            for (const auto& [name, object] : objects->second)
                if (!animated.count(name))
                    setAnimatedProperty(name, node, calyx::Value(), object, tweenDuration);
    }

    // The completion step keeps the manager alive: a completion callback may
    // drop the document root, and the manager with it.
    std::shared_ptr<calyx::Ref> self = retainedHandle(this);
    // Example: a 2 s sequence run with a 0.5 s tween completes after 2.5 s, matching the tween
    // delay added before each property's first keyframe.
    auto* completion
        = calyx::Sequence::createWithTwoActions(calyx::DelayTime::create(sequence->getDuration() + tweenDuration),
            calyx::CallFunc::create([self]() { static_cast<CCBAnimationManager*>(self.get())->sequenceCompleted(); }));
    _rootNode->runAction(completion);

    // The previous run's channel actions were stopped with the root's actions above.
    _dueChannelActions.clear();
    const auto runChannel = [&](CCBSequenceProperty* channel, calyx::Sequence* action) {
        if (!action)
            return;
        _rootNode->runAction(action);
        const auto& keyframes = channel->getKeyframes();
        // A channel whose last keyframe lies past the sequence end runs on without being forced to
        // finish. An empty channel passes the test, but it never gets here because its action is
        // null.
        if (keyframes.empty() || keyframes.back()->getTime() <= sequence->getDuration())
            _dueChannelActions.pushBack(action);
    };
    if (CCBSequenceProperty* channel = sequence->getCallbackChannel())
        runChannel(channel, actionForCallbackChannel(channel));
    if (CCBSequenceProperty* channel = sequence->getSoundChannel())
        runChannel(channel, actionForSoundChannel(channel));

    // sequenceCompleted returns at once while no sequence is recorded here.
    calyx::setRetained(_runningSequence, sequence);
}

void CCBAnimationManager::runAnimationsForSequenceNamedTweenDuration(
    const char* name, float tweenDuration, bool resetToBase)
{
    // An unknown or null name gives id -1, which is logged as a missing id unless some sequence
    // has id -1.
    runAnimationsForSequenceIdTweenDuration(getSequenceId(name), tweenDuration, resetToBase);
}

void CCBAnimationManager::runAnimationsForSequenceNamed(const char* name, bool resetToBase)
{
    runAnimationsForSequenceNamedTweenDuration(name, 0.0f, resetToBase);
}

void CCBAnimationManager::setFirstFrame(calyx::Node* node, CCBSequenceProperty* property, float tweenDuration)
{
    const std::string& name = property->getName();
    auto& keyframes = property->getKeyframes();
    // With no keyframes, the base value and object are applied; with neither, an empty value is.
    if (keyframes.empty()) {
        const calyx::Value* base = getBaseValue(node, name);
        setAnimatedProperty(name, node, base ? *base : calyx::Value(), getObject(node, name), tweenDuration);
        return;
    }
    CCBKeyframe* first = keyframes.at(0);
    setAnimatedProperty(name, node, first->getValue(), first->getObject(), tweenDuration);
}

void CCBAnimationManager::runActionsForProperty(calyx::Node* node, CCBSequenceProperty* property, float tweenDuration)
{
    auto& keyframes = property->getKeyframes();
    // With fewer than two keyframes there is no pair to tween; setFirstFrame already applied the
    // single value.
    if (keyframes.size() < 2)
        return;
    calyx::Vector<calyx::FiniteTimeAction*> steps;
    // Example: a first keyframe at 0.25 s with a 0.5 s tween gives a 0.75 s delay; a total of 0
    // adds no delay step.
    const float delay = keyframes.at(0)->getTime() + tweenDuration;
    if (delay > 0.0f)
        steps.pushBack(calyx::DelayTime::create(delay));
    // Each step runs from one keyframe's time to the next and is eased by the earlier keyframe's
    // type and option. A pair that yields no action is skipped.
    for (ssize_t i = 0; i + 1 < keyframes.size(); ++i) {
        CCBKeyframe* from = keyframes.at(i);
        CCBKeyframe* to = keyframes.at(i + 1);
        if (calyx::FiniteTimeAction* action = actionFromKeyframes(from, to, property->getName(), node))
            steps.pushBack(easedAction(action, from->getEasingType(), from->getEasingOpt()));
    }
    if (!steps.empty())
        node->runAction(calyx::Sequence::create(steps));
}

calyx::Vec2 CCBAnimationManager::absolutePosition(calyx::Node* node, const calyx::Value& value)
{
    const calyx::Value* base = getBaseValue(node, "position");
    const calyx::Value none;
    const calyx::Value& units = base ? *base : none;
    return getAbsolutePosition(calyx::Vec2(numberAt(value, 0), numberAt(value, 1)), integerAt(units, 2),
        integerAt(units, 3), integerAt(units, 4), getContainerSize(node->getParent()), "position");
}

float CCBAnimationManager::scaleFactor(calyx::Node* node) const
{
    const calyx::Value* base = getBaseValue(node, "scale");
    return base && integerAt(*base, 2) == 1 ? CCBReader::getResolutionScale() : 1.0f;
}

calyx::FiniteTimeAction* CCBAnimationManager::actionFromKeyframes(
    CCBKeyframe* from, CCBKeyframe* to, const std::string& propertyName, calyx::Node* node)
{
    // A null from starts the step at time 0, as setAnimatedProperty uses for a tween. Example:
    // keyframes at 1.0 s and 1.5 s give 0.5 s.
    float duration = to->getTime() - (from ? from->getTime() : 0.0f);
    // NaN also fails the test and becomes 0.
    if (!(duration >= 0.0f)) {
        calyx::logMessage(
            "CCBReader: keyframes of %s are out of time order; the step takes no time", propertyName.c_str());
        duration = 0.0f;
    }
    const calyx::Value& value = to->getValue();
    const std::string& name = propertyName;
    // Names are matched exactly; each tweens toward the later keyframe's value.
    if (name == "rotation")
        return CCBRotateTo::create(duration, value.toFloat());
    if (name == "rotationX")
        return CCBRotateXTo::create(duration, value.toFloat());
    if (name == "rotationY")
        return CCBRotateYTo::create(duration, value.toFloat());
    if (name == "opacity")
        return calyx::FadeTo::create(duration, opacityByte(value));
    if (name == "color") {
        const calyx::Color3B colour = colourOf(value);
        return calyx::TintTo::create(duration, colour.r, colour.g, colour.b);
    }
    // Visibility and sprite frames are not tweened: the change waits out the step's duration, then
    // happens at once.
    if (name == "visible") {
        calyx::FiniteTimeAction* change
            = value.toBool() ? static_cast<calyx::FiniteTimeAction*>(calyx::Show::create()) : calyx::Hide::create();
        return calyx::Sequence::createWithTwoActions(calyx::DelayTime::create(duration), change);
    }
    if (name == "spriteFrame") {
        return calyx::Sequence::createWithTwoActions(calyx::DelayTime::create(duration),
            CCBSetSpriteFrame::create(dynamic_cast<calyx::SpriteFrame*>(to->getObject())));
    }
    // Position and scale use the node's base value for their units and resolution scale, so
    // keyframe values are read like the base.
    if (name == "position")
        return calyx::MoveTo::create(duration, absolutePosition(node, value));
    if (name == "scale") {
        const float factor = scaleFactor(node);
        return calyx::ScaleTo::create(duration, numberAt(value, 0) * factor, numberAt(value, 1) * factor);
    }
    if (name == "skew")
        return calyx::SkewTo::create(duration, numberAt(value, 0), numberAt(value, 1));
    calyx::logMessage("CCBReader: Failed to create animation for property: %s", name.c_str());
    return nullptr;
}

calyx::FiniteTimeAction* CCBAnimationManager::easedAction(
    calyx::FiniteTimeAction* action, int easingType, float easingOpt)
{
    // Steps made of a delay and an instant change are never eased.
    if (dynamic_cast<calyx::Sequence*>(action))
        return action;
    // Only interval actions can be wrapped in an ease.
    auto* interval = dynamic_cast<calyx::ActionInterval*>(action);
    if (!interval)
        return action;
    calyx::ActionInterval* eased = nullptr;
    switch (easingType) {
    // kLinear and unknown types leave the action unwrapped; the bounce and back eases take no
    // option.
    case kInstant:
        eased = CCBEaseInstant::create(interval);
        break;
    case kLinear:
        return action;
    case kCubicIn:
        eased = calyx::EaseIn::create(interval, easingOpt);
        break;
    case kCubicOut:
        eased = calyx::EaseOut::create(interval, easingOpt);
        break;
    case kCubicInOut:
        eased = calyx::EaseInOut::create(interval, easingOpt);
        break;
    case kElasticIn:
        eased = calyx::EaseElasticIn::create(interval, easingOpt);
        break;
    case kElasticOut:
        eased = calyx::EaseElasticOut::create(interval, easingOpt);
        break;
    case kElasticInOut:
        eased = calyx::EaseElasticInOut::create(interval, easingOpt);
        break;
    case kBounceIn:
        eased = calyx::EaseBounceIn::create(interval);
        break;
    case kBounceOut:
        eased = calyx::EaseBounceOut::create(interval);
        break;
    case kBounceInOut:
        eased = calyx::EaseBounceInOut::create(interval);
        break;
    case kBackIn:
        eased = calyx::EaseBackIn::create(interval);
        break;
    case kBackOut:
        eased = calyx::EaseBackOut::create(interval);
        break;
    case kBackInOut:
        eased = calyx::EaseBackInOut::create(interval);
        break;
    default:
        calyx::logMessage("CCBReader: Unkown easing type %d", easingType);
        return action;
    }
    // A create that gives null falls back to the unwrapped action.
    return eased ? eased : action;
}

void CCBAnimationManager::setAnimatedProperty(const std::string& propertyName, calyx::Node* node,
    const calyx::Value& value, calyx::Ref* object, float tweenDuration)
{
    if (!node)
        return;
    // The tween is a one-off linear keyframe at tweenDuration, timed from 0 by
    // actionFromKeyframes. Example: a 0.5 s tween to opacity 1.0 gives a 0.5 s FadeTo to 255.
    if (tweenDuration > 0.0f) {
        CCBKeyframe* keyframe = CCBKeyframe::create();
        keyframe->setObject(object);
        keyframe->setValue(value);
        keyframe->setTime(tweenDuration);
        keyframe->setEasingType(kLinear);
        if (calyx::FiniteTimeAction* action = actionFromKeyframes(nullptr, keyframe, propertyName, node))
            node->runAction(action);
        return;
    }
    const std::string& name = propertyName;
    if (name == "position") {
        // Placed as the timeline's moves place it: by the reference corner and
        // units of the node's base position.
        node->setPosition(absolutePosition(node, value));
    } else if (name == "scale") {
        // Example: a base scale with type 1 and a resolution scale of 2 turn (0.5, 0.5) into
        // scales of 1.0 and 1.0.
        const float factor = scaleFactor(node);
        node->setScaleX(numberAt(value, 0) * factor);
        node->setScaleY(numberAt(value, 1) * factor);
    } else if (name == "skew") {
        node->setSkewX(numberAt(value, 0));
        node->setSkewY(numberAt(value, 1));
    } else if (name == "rotation") {
        node->setRotation(value.toFloat());
    } else if (name == "rotationX") {
        node->setRotationSkewX(value.toFloat());
    } else if (name == "rotationY") {
        node->setRotationSkewY(value.toFloat());
    } else if (name == "opacity") {
        node->setOpacity(opacityByte(value));
    } else if (name == "spriteFrame" && dynamic_cast<calyx::Sprite*>(node)) {
        if (auto* frame = dynamic_cast<calyx::SpriteFrame*>(object))
            static_cast<calyx::Sprite*>(node)->setSpriteFrame(frame);
    } else if (name == "color") {
        node->setColor(colourOf(value));
    } else if (name == "visible") {
        node->setVisible(value.toBool());
    } else {
        calyx::logMessage("unsupported property name is %s", name.c_str());
    }
}

// ---- Callback and sound channels

namespace {

// Walks a channel's keyframes in order: a delay for every gap since the
// previous keyframe, then what `addStep` appends for the keyframe. Null when
// the walk gave no step.
template <class AddStep> calyx::Sequence* channelSequence(CCBSequenceProperty* channel, AddStep&& addStep)
{
    if (!channel)
        return nullptr;
    calyx::Vector<calyx::FiniteTimeAction*> steps;
    // Keyframe times are absolute, and gaps run from the previous keyframe, the first from 0.
    // Example: times 0.5, 0.5 and 2.0 give a 0.5 s delay, two steps, a 1.5 s delay and one step;
    // out-of-order times add no delay.
    float lastTime = 0.0f;
    for (CCBKeyframe* keyframe : channel->getKeyframes()) {
        const float gap = keyframe->getTime() - lastTime;
        lastTime = keyframe->getTime();
        if (gap > 0.0f)
            steps.pushBack(calyx::DelayTime::create(gap));
        addStep(keyframe->getValue(), steps);
    }
    return steps.empty() ? nullptr : calyx::Sequence::create(steps);
}

} // namespace

calyx::Sequence* CCBAnimationManager::actionForCallbackChannel(CCBSequenceProperty* channel)
{
    return channelSequence(channel, [this](const calyx::Value& value, calyx::Vector<calyx::FiniteTimeAction*>& steps) {
        // A callback keyframe's value holds the name in element 0 and the target type in element
        // 1.
        const std::string name = textAt(value, 0);
        const int targetType = integerAt(value, 1);
        if (_scriptControlled) {
            // Each run fires its own copy of the stored action.
            if (calyx::CallFunc* call = _keyframeCallFuncs.at(std::to_string(targetType) + ":" + name))
                if (calyx::CallFunc* copy = call->clone())
                    steps.pushBack(copy);
            return;
        }
        // Only the document root and the owner can be targets; any other type, or a target that is
        // no CCBSelectorResolver, adds no step.
        calyx::Ref* target = targetType == kTargetDocumentRoot ? _rootNode
            : targetType == kTargetOwner                       ? _owner
                                                               : nullptr;
        auto* resolver = dynamic_cast<CCBSelectorResolver*>(target);
        if (!resolver || name.empty())
            return;
        const SEL_CallFuncN selector = resolver->onResolveCallFuncSelector(target, name.c_str());
        if (!selector)
            return;
        // The call's captured handle holds the target for as long as any copy of the action lives,
        // though the manager does not retain the owner itself.
        std::shared_ptr<calyx::Ref> held = retainedHandle(target);
        steps.pushBack(
            calyx::CallFuncN::create([held, selector](calyx::Node* node) { (held.get()->*selector)(node); }));
    });
}

calyx::Sequence* CCBAnimationManager::actionForSoundChannel(CCBSequenceProperty* channel)
{
    return channelSequence(channel, [](const calyx::Value& value, calyx::Vector<calyx::FiniteTimeAction*>& steps) {
        // A sound keyframe gives a file name and three numbers, passed in that order; missing
        // elements read as "" or 0.
        steps.pushBack(CCBSoundEffect::actionWithSoundFile(
            textAt(value, 0), numberAt(value, 1), numberAt(value, 2), numberAt(value, 3)));
    });
}

// ---- Completion

void CCBAnimationManager::setCompletedAnimationCallback(calyx::Ref* target, SEL_CallFunc callback)
{
    calyx::setRetained(_completionTarget, target);
    _completionFunction = callback;
}

void CCBAnimationManager::setCallFunc(calyx::CallFunc* callFunc, const std::string& callbackNamed)
{
    // A null action removes the key instead.
    if (callFunc)
        _keyframeCallFuncs.insert(callbackNamed, callFunc);
    else
        _keyframeCallFuncs.erase(callbackNamed);
}

void CCBAnimationManager::finishDueChannelActions()
{
    // Taken out first: a callback may start another run, which sets up its own.
    calyx::Vector<calyx::Action*> actions = std::move(_dueChannelActions);
    // Cleared explicitly rather than relying on the state of a moved-from container.
    _dueChannelActions.clear();
    for (calyx::Action* action : actions) {
        // Channels that finished on their own are skipped.
        if (action->isDone())
            continue;
        // Steps that already ran are not run again.
        action->update(1.0f);
        // Stopped afterwards so the root does not step the action again. The root is checked
        // because a fired callback may have changed it.
        if (_rootNode)
            _rootNode->stopAction(action);
    }
}

void CCBAnimationManager::sequenceCompleted()
{
    // Returns when no sequence is recorded as running.
    if (!_runningSequence)
        return;
    // Keyframes at the very end fall due in the frame of this step, which may
    // come first; the chained run (or one that a callback starts) would stop
    // them unfired.
    const unsigned run = _runsStarted;
    finishDueChannelActions();
    // A fired callback started another run, which now owns completion, so this step ends here.
    if (_runsStarted != run)
        return;
    // Kept until the step ends: the sequence list may be replaced meanwhile.
    CCBSequence* completed = _runningSequence;
    _runningSequence = nullptr;
    const std::string name = completed->getName();
    const int chainedId = completed->getChainedSequenceId();
    // Released only after its name and chained id are copied; the rest of the step does not read
    // it.
    completed->release();

    _lastCompletedSequenceName = name;
    // The chained run resets to base values with no tween, and it starts before the delegate hears
    // of the completion.
    if (chainedId != -1)
        runAnimationsForSequenceIdTweenDuration(chainedId, 0.0f, true);

    // Retained around the call, so a call that clears the delegate cannot free it mid-call.
    if (_delegate) {
        auto* held = dynamic_cast<calyx::Ref*>(_delegate);
        if (held)
            held->retain();
        _delegate->completedAnimationSequenceNamed(name.c_str());
        if (held)
            held->release();
    }
    // Copied to locals and retained, so a callback that replaces or drops the completion callback
    // does not affect the call in progress.
    if (_completionTarget && _completionFunction) {
        calyx::Ref* target = _completionTarget;
        const SEL_CallFunc function = _completionFunction;
        target->retain();
        (target->*function)();
        target->release();
    }
}

} // namespace calyxbuilder
