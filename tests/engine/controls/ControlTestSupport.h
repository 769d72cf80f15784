#pragma once

// A fixture for the control tests: the sprite fixture's 192 x 128 headless
// director with the running scene wired to the event dispatcher, touches at
// world points, a recorder of control events and a clock that steps the
// director's scheduler.

#include "engine/controls/Control.h"

#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventTouch.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Touch.h"
#include "engine/scene/SpriteTestSupport.h"
#include "support/FrameShots.h"

#include <string>
#include <vector>

namespace calyx::test {

using extension::Control;
using EventType = Control::EventType;

inline const char* eventName(EventType event)
{
    switch (event) {
    case EventType::TOUCH_DOWN:
        return "down";
    case EventType::DRAG_INSIDE:
        return "drag-inside";
    case EventType::DRAG_OUTSIDE:
        return "drag-outside";
    case EventType::DRAG_ENTER:
        return "drag-enter";
    case EventType::DRAG_EXIT:
        return "drag-exit";
    case EventType::TOUCH_UP_INSIDE:
        return "up-inside";
    case EventType::TOUCH_UP_OUTSIDE:
        return "up-outside";
    case EventType::TOUCH_CANCEL:
        return "cancel";
    case EventType::VALUE_CHANGED:
        return "value";
    }
    return "?";
}

constexpr EventType kAllEvents = static_cast<EventType>(511);

// A target that writes "<name> <event>" for each call into a shared log.
class Recorder : public Ref {
public:
    Recorder(std::vector<std::string>* log, std::string name)
        : _log(log)
        , _name(std::move(name))
    {
    }
    void onEvent(Ref* sender, EventType event)
    {
        lastSender = sender;
        _log->push_back(_name + " " + eventName(event));
        if (then)
            then(event);
    }
    static Control::Handler handler() { return static_cast<Control::Handler>(&Recorder::onEvent); }

    Ref* lastSender = nullptr;
    std::function<void(EventType)> then;

private:
    std::vector<std::string>* _log;
    std::string _name;
};

class ControlFixture : public SpriteFixture {
protected:
    void SetUp() override
    {
        SpriteFixture::SetUp();
        dispatcher = director->getEventDispatcher();
        dispatcher->setSceneGraphRoot(scene);
    }
    void TearDown() override
    {
        for (Touch* t : touches)
            t->release();
        touches.clear();
        for (Recorder* r : recorders)
            r->release();
        recorders.clear();
        dispatcher->setSceneGraphRoot(nullptr);
        SpriteFixture::TearDown();
    }

    // A recorder listening to every event of the control.
    Recorder* record(Control* control, const std::string& name = "c")
    {
        auto* recorder = new Recorder(&log, name);
        recorders.push_back(recorder);
        control->addTargetWithActionForControlEvents(recorder, Recorder::handler(), kAllEvents);
        return recorder;
    }

    // One touch phase at a world point (origin bottom left); `id` picks the finger.
    void touch(EventTouch::EventCode code, float x, float y, int id = 1)
    {
        Touch* t = nullptr;
        for (Touch* known : touches) {
            if (known->getID() == id)
                t = known;
        }
        if (t == nullptr || code == EventTouch::EventCode::BEGAN) {
            if (t != nullptr) {
                touches.erase(std::find(touches.begin(), touches.end(), t));
                t->release();
            }
            t = new Touch();
            touches.push_back(t);
        }
        t->setTouchInfo(id, x, director->getWinSize().height - y);
        EventTouch event;
        event.setEventCode(code);
        event.setTouches({ t });
        dispatcher->dispatchEvent(&event);
    }
    void down(float x, float y, int id = 1) { touch(EventTouch::EventCode::BEGAN, x, y, id); }
    void move(float x, float y, int id = 1) { touch(EventTouch::EventCode::MOVED, x, y, id); }
    void up(float x, float y, int id = 1) { touch(EventTouch::EventCode::ENDED, x, y, id); }
    void cancel(float x, float y, int id = 1) { touch(EventTouch::EventCode::CANCELLED, x, y, id); }

    // Advances the scheduler (timers and actions) in steps of `dt`.
    void advance(float seconds, float dt = 0.01f)
    {
        for (float t = 0; t < seconds - dt * 0.5f; t += dt)
            director->getScheduler()->update(dt);
    }

    void saveFrame(const std::string& name) const
    {
        saveFrameIfAsked(*context, context->width(), context->height(), name);
    }

    EventDispatcher* dispatcher = nullptr;
    std::vector<Touch*> touches;
    std::vector<Recorder*> recorders;
    std::vector<std::string> log;
};

} // namespace calyx::test
