#pragma once

// A widget that records its hooks and interceptions and can stand in for a
// clipping container, and a fixture with a running scene under a headless
// 96 x 64 director.

#include "engine/widgets/Widget.h"

#include "engine/core/EventTouch.h"
#include "engine/core/Touch.h"
#include "engine/scene/DrawTestSupport.h"
#include "support/FrameShots.h"

#include <string>
#include <vector>

namespace calyx::test {

class ProbeWidget : public ui::Widget {
public:
    static ProbeWidget* create(std::vector<std::string>* log = nullptr, const std::string& name = "")
    {
        auto* widget = new ProbeWidget();
        widget->_log = log;
        widget->_probeName = name;
        widget->init();
        widget->autorelease();
        return widget;
    }

    // A fixed-size widget at a position, with touches on and size not ignored.
    static ProbeWidget* sized(
        float w, float h, float x, float y, std::vector<std::string>* log = nullptr, const std::string& name = "")
    {
        ProbeWidget* widget = create(log, name);
        widget->ignoreContentAdaptWithSize(false);
        widget->setContentSize(Size(w, h));
        widget->setPosition(Vec2(x, y));
        return widget;
    }

    void interceptTouchEvent(TouchEventType event, ui::Widget* sender, Touch* touch) override
    {
        note("intercept " + std::to_string(static_cast<int>(event)) + " from " + nameOf(sender));
        ui::Widget::interceptTouchEvent(event, sender, touch);
    }

    bool clips = false;
    int normalHooks = 0;
    int pressedHooks = 0;
    int disabledHooks = 0;

protected:
    bool clipsTouches() const override { return clips; }
    void onPressStateChangedToNormal() override { ++normalHooks; }
    void onPressStateChangedToPressed() override { ++pressedHooks; }
    void onPressStateChangedToDisabled() override { ++disabledHooks; }
    ui::Widget* createCloneInstance() override { return create(_log, _probeName); }

private:
    static std::string nameOf(ui::Widget* w)
    {
        auto* probe = dynamic_cast<ProbeWidget*>(w);
        return probe ? probe->_probeName : "?";
    }
    void note(const std::string& line)
    {
        if (_log)
            _log->push_back(_probeName + ": " + line);
    }

    std::vector<std::string>* _log = nullptr;
    std::string _probeName;
};

inline const char* phaseName(ui::Widget::TouchEventType type)
{
    static const char* names[] = { "BEGAN", "MOVED", "ENDED", "CANCELED" };
    return names[static_cast<int>(type)];
}

class WidgetFixture : public DrawFixture {
protected:
    void TearDown() override
    {
        for (Touch* t : touches)
            t->release();
        touches.clear();
        DrawFixture::TearDown();
    }

    // One touch phase at a world point (origin bottom left).
    void touch(EventTouch::EventCode code, float x, float y)
    {
        if (code == EventTouch::EventCode::BEGAN || touches.empty())
            touches.push_back(new Touch());
        Touch* t = touches.back();
        t->setTouchInfo(1, x, kHeight - y);
        EventTouch event;
        event.setEventCode(code);
        event.setTouches({ t });
        dispatcher->dispatchEvent(&event);
    }

    // Records touch phases and clicks of the widget into `log`.
    void listen(ui::Widget* widget, const std::string& name)
    {
        widget->addTouchEventListener(
            [this, name](Ref*, ui::Widget::TouchEventType type) { log.push_back(name + " " + phaseName(type)); });
        widget->addClickEventListener([this, name](Ref*) { log.push_back(name + " click"); });
    }

    // Saves the frame as PNG into $CALYX_TEST_FRAMES (nothing when unset).
    void saveFrame(const std::string& name) const { saveFrameIfAsked(*context, kWidth, kHeight, name); }

    std::vector<Touch*> touches;
    std::vector<std::string> log;
};

} // namespace calyx::test
