/*
 * Keeps script callbacks callable from native code and routes engine touch events to plain script
 * objects. JSCallbackWrapper::call first checks that the wrapper and the host's context still
 * live. It then enters the host's global realm and calls the stored function on the stored this,
 * handing a thrown error to the host's failure report. JSTouchDelegate instances sit in a
 * process-wide list searched by their rooted target; insert replaces an older delegate of the same
 * target, and unregisterTouchDelegate undoes registration and drops the list's reference. Each
 * delegate retains up to two listeners whose callbacks are bound to its own members and pass the
 * phases began, moved, ended and cancelled to the host as 0, 1, 2 and 3.
 */
#include "script/host/CallbackWrappers.h"

#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventListenerTouch.h"
#include "engine/core/EventTouch.h"
#include "engine/core/Touch.h"
#include "script/host/ScriptLink.h"
#include "script/host/ScriptingCore.h"

#include <algorithm>
#include <functional>

// --- JSCallbackWrapper ------------------------------------------------------------

JSCallbackWrapper::JSCallbackWrapper() = default;

JSCallbackWrapper::~JSCallbackWrapper() = default;

bool JSCallbackWrapper::call(const JS::HandleValueArray& args, bool skipNull)
{
    ScriptingCore* host = ScriptingCore::peekInstance();
    // isLive is tested first: once the host's context is torn down the roots hold nothing, and the
    // call answers false without touching the engine.
    if (!isLive() || !host || !host->getContext())
        return false;
    JSContext* cx = host->getContext();
    // The function is copied into a rooted local before anything can run script, so a collection
    // during the call cannot lose it.
    JS::RootedValue function(cx, _function.get());
    // Undefined is always a no-op; null is one only with skipNull, otherwise it reaches the call
    // and comes back as a reported failure.
    if (function.isUndefined() || (skipNull && function.isNull()))
        return false;
    JS::RootedObject global(cx, host->getGlobal());
    JSAutoRealm realm(cx, global);
    // A stored this that is not an object becomes null.
    JS::RootedObject thisObj(cx, _this.toObjectOrNull());
    JS::RootedValue rval(cx);
    ScriptingCore::ScriptCallScope scope(host);
    if (!JS_CallFunctionValue(cx, thisObj, function, args, &rval)) {
        // The thrown error is handed to the host's failure report; the caller only sees false.
        ScriptingCore::reportFailedCall(cx);
        return false;
    }
    return true;
}

// --- JSTouchDelegate ----------------------------------------------------------------

namespace {

// Registered delegates. Few exist at a time; a target is found by comparing
// the delegates' rooted targets, which stay current across moving collections.
std::vector<JSTouchDelegate*>& delegates()
{
    // Allocated once and never freed, so the list stays usable however late unregisterAll runs.
    static auto* list = new std::vector<JSTouchDelegate*>();
    return *list;
}

calyx::EventDispatcher* dispatcher()
{
    calyx::Director* director = calyx::Director::getInstance();
    // Null when no director exists; every registration then does nothing.
    return director ? director->getEventDispatcher() : nullptr;
}

} // namespace

JSTouchDelegate::JSTouchDelegate() = default;

JSTouchDelegate::~JSTouchDelegate() = default;

void JSTouchDelegate::setTarget(JSObject* target)
{
    // The target is kept alive while registered, whether or not it has an
    // engine object: touches must never reach a collected object.
    _target.set(target ? JS::ObjectValue(*target) : JS::UndefinedValue());
}

void JSTouchDelegate::registerStandardDelegate(int priority)
{
    calyx::EventDispatcher* events = dispatcher();
    if (!events)
        return;
    // A second registration of the same kind first removes and releases the earlier listener, so a
    // delegate holds at most one all-at-once listener.
    if (_touchesListener) {
        events->removeEventListener(_touchesListener);
        _touchesListener->release();
        _touchesListener = nullptr;
    }
    auto* listener = calyx::EventListenerTouchAllAtOnce::create();
    // If creation fails the old listener is already gone, leaving the delegate with none of this
    // kind.
    if (!listener)
        return;
    using namespace std::placeholders;
    // The callbacks hold a raw this, which is why unregisterTouchDelegate removes these listeners
    // before the delegate can be destroyed.
    listener->onTouchesBegan = std::bind(&JSTouchDelegate::onTouchesBegan, this, _1, _2);
    listener->onTouchesMoved = std::bind(&JSTouchDelegate::onTouchesMoved, this, _1, _2);
    listener->onTouchesEnded = std::bind(&JSTouchDelegate::onTouchesEnded, this, _1, _2);
    listener->onTouchesCancelled = std::bind(&JSTouchDelegate::onTouchesCancelled, this, _1, _2);
    events->addEventListenerWithFixedPriority(listener, priority);
    // This reference is separate from the dispatcher's; it is dropped by the next registration of
    // this kind or by unregisterTouchDelegate.
    listener->retain();
    _touchesListener = listener;
}

void JSTouchDelegate::registerTargetedDelegate(int priority, bool swallowsTouches)
{
    calyx::EventDispatcher* events = dispatcher();
    if (!events)
        return;
    // Same replacement rule as the all-at-once listener, for the one-by-one kind.
    if (_touchListener) {
        events->removeEventListener(_touchListener);
        _touchListener->release();
        _touchListener = nullptr;
    }
    auto* listener = calyx::EventListenerTouchOneByOne::create();
    if (!listener)
        return;
    listener->setSwallowTouches(swallowsTouches);
    using namespace std::placeholders;
    listener->onTouchBegan = std::bind(&JSTouchDelegate::onTouchBegan, this, _1, _2);
    listener->onTouchMoved = std::bind(&JSTouchDelegate::onTouchMoved, this, _1, _2);
    listener->onTouchEnded = std::bind(&JSTouchDelegate::onTouchEnded, this, _1, _2);
    listener->onTouchCancelled = std::bind(&JSTouchDelegate::onTouchCancelled, this, _1, _2);
    events->addEventListenerWithFixedPriority(listener, priority);
    listener->retain();
    _touchListener = listener;
}

void JSTouchDelegate::unregisterTouchDelegate()
{
    // Order matters: out of the list first, then the target unrooted and the listeners detached,
    // and release last, because it may destroy this and nothing may touch members after it.
    auto& list = delegates();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    _target.set(JS::UndefinedValue());
    // peekInstance is asked first so that no director is fetched through getInstance when none
    // exists.
    calyx::EventDispatcher* events = calyx::Director::peekInstance() ? dispatcher() : nullptr;
    // The listeners are released here, not only removed: their callbacks name
    // this delegate.
    for (calyx::EventListener** slot : { reinterpret_cast<calyx::EventListener**>(&_touchesListener),
             reinterpret_cast<calyx::EventListener**>(&_touchListener) }) {
        if (*slot) {
            // Without a dispatcher the listener is still released, so the delegate's reference to
            // it is not kept.
            if (events)
                events->removeEventListener(*slot);
            (*slot)->release();
            *slot = nullptr;
        }
    }
    release();
}

JSTouchDelegate* JSTouchDelegate::findForTarget(JSObject* target)
{
    // A null target matches nothing, so delegates whose target was cleared are never returned.
    if (!target)
        return nullptr;
    for (JSTouchDelegate* delegate : delegates())
        if (delegate->getTarget() == target)
            return delegate;
    return nullptr;
}

void JSTouchDelegate::insert(JSTouchDelegate* delegate)
{
    // The host does not know this module: it learns what to drop at its
    // cleanup from the first registration.
    ScriptingCore::addShutdownStep(&JSTouchDelegate::unregisterAll);
    // The old delegate of the same target is unregistered, which drops its reference, before the
    // new one is appended.
    if (JSTouchDelegate* old = findForTarget(delegate->getTarget()); old && old != delegate)
        old->unregisterTouchDelegate();
    delegates().push_back(delegate);
}

void JSTouchDelegate::unregisterTarget(JSObject* target)
{
    if (JSTouchDelegate* delegate = findForTarget(target))
        delegate->unregisterTouchDelegate();
}

void JSTouchDelegate::unregisterAll()
{
    // Each unregisterTouchDelegate erases its delegate from the list, so the list shrinks by one
    // each pass and the loop ends when it is empty.
    while (!delegates().empty())
        delegates().back()->unregisterTouchDelegate();
}

bool JSTouchDelegate::onTouchBegan(calyx::Touch* touch, calyx::Event*)
{
    ScriptingCore* host = ScriptingCore::peekInstance();
    JSObject* target = getTarget();
    if (!host || !host->getContext() || !target)
        return false;
    // The script may unregister this delegate from inside the call.
    retain();
    JS::RootedValue answer(host->getContext());
    host->executeDelegateTouchEventWithResult(0, touch, target, &answer);
    release();
    // Only a boolean true claims the touch: a script that returns 1 or nothing gives false.
    return answer.isBoolean() && answer.toBoolean();
}

namespace {
// Shared guard for the phases without a result: no host, no context or no target skips the script,
// and the delegate is retained around the body as in onTouchBegan.
template <class F> void forward(JSTouchDelegate* delegate, F&& body)
{
    ScriptingCore* host = ScriptingCore::peekInstance();
    JSObject* target = delegate->getTarget();
    if (!host || !host->getContext() || !target)
        return;
    delegate->retain();
    body(host, target);
    delegate->release();
}
} // namespace

void JSTouchDelegate::onTouchMoved(calyx::Touch* touch, calyx::Event*)
{
    forward(
        this, [touch](ScriptingCore* host, JSObject* target) { host->executeDelegateTouchEvent(1, touch, target); });
}

void JSTouchDelegate::onTouchEnded(calyx::Touch* touch, calyx::Event*)
{
    forward(
        this, [touch](ScriptingCore* host, JSObject* target) { host->executeDelegateTouchEvent(2, touch, target); });
}

void JSTouchDelegate::onTouchCancelled(calyx::Touch* touch, calyx::Event*)
{
    forward(
        this, [touch](ScriptingCore* host, JSObject* target) { host->executeDelegateTouchEvent(3, touch, target); });
}

// The lambda captures the vector by reference; it is used only inside forward, while the
// dispatcher's vector still exists.
void JSTouchDelegate::onTouchesBegan(const std::vector<calyx::Touch*>& touches, calyx::Event*)
{
    forward(this,
        [&touches](ScriptingCore* host, JSObject* target) { host->executeDelegateTouchesEvent(0, touches, target); });
}

void JSTouchDelegate::onTouchesMoved(const std::vector<calyx::Touch*>& touches, calyx::Event*)
{
    forward(this,
        [&touches](ScriptingCore* host, JSObject* target) { host->executeDelegateTouchesEvent(1, touches, target); });
}

void JSTouchDelegate::onTouchesEnded(const std::vector<calyx::Touch*>& touches, calyx::Event*)
{
    forward(this,
        [&touches](ScriptingCore* host, JSObject* target) { host->executeDelegateTouchesEvent(2, touches, target); });
}

void JSTouchDelegate::onTouchesCancelled(const std::vector<calyx::Touch*>& touches, calyx::Event*)
{
    forward(this,
        [&touches](ScriptingCore* host, JSObject* target) { host->executeDelegateTouchesEvent(3, touches, target); });
}
