/*
 * Implements the instant actions that show, hide or toggle a node, remove it from its parent, set
 * a sprite's flip, place a node or call a function. Each create goes through makeAction, which
 * allocates, initialises and autoreleases; a clone is made again from the stored arguments. Show
 * and Hide reverse into each other and the flips into the opposite flag, while the rest reverse
 * into a copy of themselves. The updates act on _target and do nothing while it is null; the flips
 * also do nothing on a node that is not a Sprite.
 */
#include "engine/actions/ActionInstant.h"

#include "engine/scene/Node.h"
#include "engine/scene/Sprite.h"

#include <new>

namespace calyx {

namespace {

template <class T, class Init> T* makeAction(Init&& init)
{
    T* action = new (std::nothrow) T();
    if (action == nullptr)
        return nullptr;
    // The answer of init is not checked; every init used here answers true.
    init(action);
    action->autorelease();
    return action;
}

template <class T> T* makeAction()
{
    return makeAction<T>([](T*) { return true; });
}

} // namespace

// ---- Show, Hide, ToggleVisibility ----

Show* Show::create()
{
    return makeAction<Show>();
}

Show* Show::clone() const
{
    return create();
}

ActionInstant* Show::reverse() const
{
    return Hide::create();
}

void Show::update(float)
{
    if (_target != nullptr)
        _target->setVisible(true);
}

Hide* Hide::create()
{
    return makeAction<Hide>();
}

Hide* Hide::clone() const
{
    return create();
}

ActionInstant* Hide::reverse() const
{
    return Show::create();
}

void Hide::update(float)
{
    if (_target != nullptr)
        _target->setVisible(false);
}

ToggleVisibility* ToggleVisibility::create()
{
    return makeAction<ToggleVisibility>();
}

ToggleVisibility* ToggleVisibility::clone() const
{
    return create();
}

ToggleVisibility* ToggleVisibility::reverse() const
{
    // A toggle is its own inverse.
    return create();
}

void ToggleVisibility::update(float)
{
    // Reads the current visibility, so running it twice restores the original state.
    if (_target != nullptr)
        _target->setVisible(!_target->isVisible());
}

// ---- RemoveSelf ----

RemoveSelf* RemoveSelf::create(bool isNeedCleanUp)
{
    return makeAction<RemoveSelf>([=](RemoveSelf* a) { return a->init(isNeedCleanUp); });
}

bool RemoveSelf::init(bool isNeedCleanUp)
{
    _isNeedCleanUp = isNeedCleanUp;
    return true;
}

RemoveSelf* RemoveSelf::clone() const
{
    return create(_isNeedCleanUp);
}

RemoveSelf* RemoveSelf::reverse() const
{
    return create(_isNeedCleanUp);
}

void RemoveSelf::update(float)
{
    // With cleanup this removes every action of the node, this one included;
    // the action manager keeps this action alive until its step returns.
    if (_target != nullptr)
        _target->removeFromParentAndCleanup(_isNeedCleanUp);
}

// ---- FlipX, FlipY ----

FlipX* FlipX::create(bool x)
{
    return makeAction<FlipX>([=](FlipX* a) { return a->initWithFlipX(x); });
}

bool FlipX::initWithFlipX(bool x)
{
    _flipX = x;
    return true;
}

FlipX* FlipX::clone() const
{
    return create(_flipX);
}

FlipX* FlipX::reverse() const
{
    // Sets the opposite of this action's flag, whatever flip the sprite had before the action ran.
    return create(!_flipX);
}

void FlipX::update(float)
{
    // Scripts can run a flip on any node; only a sprite has a flip to set.
    if (auto* sprite = dynamic_cast<Sprite*>(_target))
        sprite->setFlippedX(_flipX);
}

FlipY* FlipY::create(bool y)
{
    return makeAction<FlipY>([=](FlipY* a) { return a->initWithFlipY(y); });
}

bool FlipY::initWithFlipY(bool y)
{
    _flipY = y;
    return true;
}

FlipY* FlipY::clone() const
{
    return create(_flipY);
}

FlipY* FlipY::reverse() const
{
    return create(!_flipY);
}

void FlipY::update(float)
{
    if (auto* sprite = dynamic_cast<Sprite*>(_target))
        sprite->setFlippedY(_flipY);
}

// ---- Place ----

Place* Place::create(const Vec2& pos)
{
    return makeAction<Place>([&](Place* a) { return a->initWithPosition(pos); });
}

bool Place::initWithPosition(const Vec2& pos)
{
    _position = pos;
    return true;
}

Place* Place::clone() const
{
    return create(_position);
}

Place* Place::reverse() const
{
    // Places at the same position again, not back where the node was.
    return clone();
}

void Place::update(float)
{
    if (_target != nullptr)
        _target->setPosition(_position);
}

// ---- CallFunc, CallFuncN ----

CallFunc* CallFunc::create(const std::function<void()>& func)
{
    return makeAction<CallFunc>([&](CallFunc* a) { return a->initWithFunction(func); });
}

bool CallFunc::initWithFunction(const std::function<void()>& func)
{
    _function = func;
    return true;
}

void CallFunc::execute()
{
    // An empty function is skipped instead of raising std::bad_function_call.
    if (_function)
        _function();
}

CallFunc* CallFunc::clone() const
{
    return create(_function);
}

CallFunc* CallFunc::reverse() const
{
    // The reverse calls the same function again; it undoes nothing.
    return clone();
}

void CallFunc::update(float)
{
    execute();
}

CallFuncN* CallFuncN::create(const std::function<void(Node*)>& func)
{
    return makeAction<CallFuncN>([&](CallFuncN* a) { return a->initWithFunction(func); });
}

bool CallFuncN::initWithFunction(const std::function<void(Node*)>& func)
{
    _functionN = func;
    return true;
}

void CallFuncN::execute()
{
    // The function gets the target as it is, null when none is set.
    if (_functionN)
        _functionN(_target);
}

CallFuncN* CallFuncN::clone() const
{
    return create(_functionN);
}

CallFuncN* CallFuncN::reverse() const
{
    return clone();
}

} // namespace calyx
