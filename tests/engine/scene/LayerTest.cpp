/*
 * Drives Layer, LayerColor, LayerGradient and LayerMultiplex through the director's event
 * dispatcher and the renderer. RecordingLayer writes each input handler it receives into the
 * fixture's log. The fixture helpers clear that log, dispatch synthetic touch, keyboard or
 * acceleration events, and return what was recorded, so each test compares ordered strings.
 * TouchScriptEngine stands in for a script engine and records every forwarded event, letting the
 * script test check which handlers a Layer hands to scripts for each script kind. Touches come
 * from a pool that the fixture releases in TearDown.
 */
#include "engine/scene/Layer.h"

#include "engine/base/ScriptSupport.h"
#include "engine/core/Acceleration.h"
#include "engine/core/EventAcceleration.h"
#include "engine/core/EventKeyboard.h"
#include "engine/core/EventListenerTouch.h"
#include "engine/core/EventTouch.h"
#include "engine/core/Touch.h"
#include "engine/core/view/CCAccelerometerDispatcher.h"
#include "engine/platform/device/MotionManager.h"
#include "engine/rendering/Renderer.h"

#include "DrawTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace calyx {
namespace {

using Strings = std::vector<std::string>;

::testing::AssertionResult sameVec(const Vec2& actual, const Vec2& expected)
{
    // Exact comparison is intended: every expected coordinate here is an integer or 0.5.
    if (actual.x == expected.x && actual.y == expected.y)
        return ::testing::AssertionSuccess();
    // The failure message prints both vectors so a wrong corner shows its actual value.
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ") is not (" << expected.x << ", "
                                         << expected.y << ")";
}

// A layer that logs every input handler it receives as "<name> <handler>".
class RecordingLayer : public Layer {
public:
    // The constructor is private, so layers come only from here, already initialised and
    // autoreleased; attaching to the scene keeps them alive.
    static RecordingLayer* create(std::string name, Strings* log)
    {
        auto* layer = new RecordingLayer(std::move(name), log);
        layer->init();
        layer->autorelease();
        return layer;
    }

    // Returning the base result leaves the claim decision to Layer; the one-by-one tests expect
    // moved and ended to follow began, so Layer claims the touch there.
    bool onTouchBegan(Touch* touch, Event* event) override
    {
        record("began " + std::to_string(touch->getID()));
        return Layer::onTouchBegan(touch, event);
    }
    // Single-touch handlers log only the id, for example "a moved 1".
    void onTouchMoved(Touch* touch, Event*) override { record("moved " + std::to_string(touch->getID())); }
    void onTouchEnded(Touch* touch, Event*) override { record("ended " + std::to_string(touch->getID())); }
    void onTouchCancelled(Touch* touch, Event*) override { record("cancelled " + std::to_string(touch->getID())); }
    // Multi-touch handlers log every id in the vector, in order.
    void onTouchesBegan(const std::vector<Touch*>& touches, Event*) override { record("touchesBegan", touches); }
    void onTouchesMoved(const std::vector<Touch*>& touches, Event*) override { record("touchesMoved", touches); }
    void onTouchesEnded(const std::vector<Touch*>& touches, Event*) override { record("touchesEnded", touches); }
    void onTouchesCancelled(const std::vector<Touch*>& touches, Event*) override
    {
        record("touchesCancelled", touches);
    }
    void onKeyPressed(EventKeyboard::KeyCode key, Event*) override
    {
        // Key codes are logged as integers, so pressing 42 yields "a keyPressed 42".
        record("keyPressed " + std::to_string(static_cast<int>(key)));
    }
    void onKeyReleased(EventKeyboard::KeyCode key, Event*) override
    {
        record("keyReleased " + std::to_string(static_cast<int>(key)));
    }
    void onAcceleration(Acceleration* acceleration, Event*) override
    {
        // x is truncated to int, so an acceleration of 3.0 logs "a acceleration 3".
        record("acceleration " + std::to_string(static_cast<int>(acceleration->x)));
    }

private:
    RecordingLayer(std::string name, Strings* log)
        : _name(std::move(name))
        , _log(log)
    {
    }
    // Every entry is prefixed with the layer's name so entries from several layers can be told
    // apart in one log.
    void record(const std::string& what) { _log->push_back(_name + " " + what); }
    void record(const std::string& what, const std::vector<Touch*>& touches)
    {
        // Each id brings its own leading space, giving "touchesBegan 1" and "touchesBegan 1 2" for
        // two touches.
        std::string ids;
        for (Touch* touch : touches)
            ids += " " + std::to_string(touch->getID());
        record(what + ids);
    }

    std::string _name;
    // Points at the fixture's log, which RecordingLayer does not own.
    Strings* _log;
};

// One forwarded script event reduced to the fields the script test compares.
struct ScriptCall {
    int type;
    int action; // touch action or key code; -1 otherwise
    void* object;
    void* payload; // the touch, touch vector or acceleration
};

// A script engine that records everything Layer forwards and answers with a fixed value.
class TouchScriptEngine : public ScriptEngineProtocol {
public:
    explicit TouchScriptEngine(int kind)
        : _kind(kind)
    {
    }
    // Layer decides what to forward from this kind; the script test varies it per case.
    int getScriptType() override { return _kind; }
    void removeScriptObject(Ref*) override { }
    void removeScriptHandler(int) override { }
    // Node lifecycle events from addChild are dropped, so calls holds only input events.
    int sendEvent(ScriptEvent* event) override
    {
        // Node lifecycle events are another story.
        if (event->type == kNodeEvent)
            return 0;
        // Defaults of -1 and null stay for any event type not handled below.
        ScriptCall call { event->type, -1, nullptr, nullptr };
        if (event->type == kTouchEvent || event->type == kTouchesEvent) {
            auto* data = static_cast<ScriptEventTouchData*>(event->data);
            // The payload is the touches field; for a single-touch event the test expects the
            // Touch itself there, for a touches event the vector.
            call = { event->type, data->actionType, data->nativeObject, data->touches };
        } else if (event->type == kKeypadEvent) {
            auto* data = static_cast<ScriptEventKeyData*>(event->data);
            call = { event->type, data->keyCode, data->nativeObject, nullptr };
        } else if (event->type == kAccelerometerEvent) {
            auto* data = static_cast<ScriptEventObjectData*>(event->data);
            call = { event->type, -1, data->nativeObject, data->value };
        }
        calls.push_back(call);
        // For a forwarded touch began, this answer becomes the layer's return value, as the script
        // test checks.
        return answer;
    }
    // Not used by these tests.
    bool parseConfig(int, const std::string&) override { return false; }

    std::vector<ScriptCall> calls;
    int answer = 0;

private:
    int _kind;
};

// Adds touch creation, event dispatch helpers and a shared log to the draw fixture.
class LayerTest : public test::DrawFixture {
protected:
    void TearDown() override
    {
        // Touches are released before the base TearDown takes the director down.
        for (Touch* touch : touchPool)
            touch->release();
        test::DrawFixture::TearDown();
    }

    Touch* touch(int id, float x, float y)
    {
        // The pool keeps the reference from new until TearDown, so a dispatched touch never dies
        // mid-test.
        auto* t = new Touch();
        t->setTouchInfo(id, x, y);
        touchPool.push_back(t);
        return t;
    }

    void dispatchTouches(EventTouch::EventCode code, const std::vector<Touch*>& touches)
    {
        // The event lives on the stack; dispatch completes before it goes out of scope.
        EventTouch event;
        event.setEventCode(code);
        event.setTouches(touches);
        dispatcher->dispatchEvent(&event);
    }

    // began, moved, ended for one touch, then began and cancelled for another.
    Strings replaySequence()
    {
        log.clear();
        Touch* first = touch(1, 10, 10);
        dispatchTouches(EventTouch::EventCode::BEGAN, { first });
        // The touch moves from (10, 10) to (12, 14) between began and moved, so the move event
        // changes its position.
        first->setTouchInfo(1, 12, 14);
        dispatchTouches(EventTouch::EventCode::MOVED, { first });
        dispatchTouches(EventTouch::EventCode::ENDED, { first });
        Touch* second = touch(2, 20, 20);
        dispatchTouches(EventTouch::EventCode::BEGAN, { second });
        dispatchTouches(EventTouch::EventCode::CANCELLED, { second });
        return log;
    }

    // Sends one press and one release of the same key through the dispatcher.
    Strings pressAndRelease(int key)
    {
        log.clear();
        EventKeyboard press(static_cast<EventKeyboard::KeyCode>(key), true);
        dispatcher->dispatchEvent(&press);
        EventKeyboard release(static_cast<EventKeyboard::KeyCode>(key), false);
        dispatcher->dispatchEvent(&release);
        return log;
    }

    Strings accelerate(double x)
    {
        log.clear();
        // Only x is set; RecordingLayer logs nothing else.
        Acceleration sample;
        sample.x = x;
        EventAcceleration event(sample);
        dispatcher->dispatchEvent(&event);
        return log;
    }

    // z decides listener order: layers with higher z are drawn later and hear touches first.
    RecordingLayer* addLayer(const std::string& name, int z = 0)
    {
        RecordingLayer* layer = RecordingLayer::create(name, &log);
        scene->addChild(layer, z);
        return layer;
    }

    // Shared by every RecordingLayer this fixture creates.
    Strings log;
    std::vector<Touch*> touchPool;
};

// A fresh Layer fills the window, ignores its anchor for positioning and registers no input
// listener.
TEST_F(LayerTest, NewLayerCoversTheWindowWithEveryInputSwitchOff)
{
    Layer* layer = Layer::create();
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(sameVec(layer->getAnchorPoint(), Vec2(0.5f, 0.5f)));
    EXPECT_TRUE(layer->isIgnoreAnchorPointForPosition());
    // kWidth and kHeight are the 96 × 64 window of the fixture.
    EXPECT_EQ(layer->getContentSize().width, kWidth);
    EXPECT_EQ(layer->getContentSize().height, kHeight);
    EXPECT_EQ(layer->getTouchMode(), Layer::TouchMode::ALL_AT_ONCE);
    EXPECT_TRUE(layer->isSwallowsTouches());
    EXPECT_FALSE(layer->isTouchEnabled());
    EXPECT_FALSE(layer->isKeyboardEnabled());
    EXPECT_FALSE(layer->isAccelerometerEnabled());
    EXPECT_FALSE(dispatcher->hasEventListener(EventListenerTouchAllAtOnce::LISTENER_ID));
    EXPECT_FALSE(dispatcher->hasEventListener(EventListenerTouchOneByOne::LISTENER_ID));

    layer->setTag(7);
    // The description shows the class name and tag, and LayerColor reports its own name.
    EXPECT_EQ(layer->getDescription(), "<Layer | Tag = 7>");
    LayerColor* color = LayerColor::create();
    color->setTag(3);
    EXPECT_EQ(color->getDescription(), "<LayerColor | Tag = 3>");
}

// Enabling touch twice registers one listener, disabling removes it, and removing the layer takes
// its listener away.
TEST_F(LayerTest, TouchSwitchRegistersOneListenerThatFollowsTheSwitch)
{
    RecordingLayer* layer = addLayer("a");
    EXPECT_EQ(replaySequence(), Strings {});

    layer->setTouchEnabled(true);
    // The second enable must not add another listener; each event below appears once in the log.
    layer->setTouchEnabled(true);
    EXPECT_EQ(replaySequence(),
        (Strings {
            "a touchesBegan 1", "a touchesMoved 1", "a touchesEnded 1", "a touchesBegan 2", "a touchesCancelled 2" }));

    layer->setTouchEnabled(false);
    EXPECT_EQ(replaySequence(), Strings {});
    // Disabling removes the listener from the dispatcher, not just silences it.
    EXPECT_FALSE(dispatcher->hasEventListener(EventListenerTouchAllAtOnce::LISTENER_ID));

    // Removing the layer takes its listener with it.
    layer->setTouchEnabled(true);
    layer->removeFromParent();
    EXPECT_EQ(replaySequence(), Strings {});
}

TEST_F(LayerTest, ModeAndSwallowRebuildTheListener)
{
    RecordingLayer* bottom = addLayer("bottom", 0);
    RecordingLayer* top = addLayer("top", 1);
    // bottom is switched to one-by-one before it is enabled, so its first listener is already of
    // that kind.
    bottom->setTouchMode(Layer::TouchMode::ONE_BY_ONE);
    bottom->setTouchEnabled(true);
    top->setTouchEnabled(true);

    // Switching while enabled replaces the all-at-once listener.
    top->setTouchMode(Layer::TouchMode::ONE_BY_ONE);
    // bottom never had an all-at-once listener, so none may remain once top switches.
    EXPECT_FALSE(dispatcher->hasEventListener(EventListenerTouchAllAtOnce::LISTENER_ID));

    // The top layer is drawn last, hears first and swallows what it claims.
    EXPECT_EQ(
        replaySequence(), (Strings { "top began 1", "top moved 1", "top ended 1", "top began 2", "top cancelled 2" }));

    // Without swallowing, every event reaches top and then bottom.
    top->setSwallowsTouches(false);
    EXPECT_EQ(replaySequence(),
        (Strings { "top began 1", "bottom began 1", "top moved 1", "bottom moved 1", "top ended 1", "bottom ended 1",
            "top began 2", "bottom began 2", "top cancelled 2", "bottom cancelled 2" }));

    // Back to all at once: the one-by-one bottom layer now hears first and
    // its swallowing hides the touch from the all-at-once listener.
    top->setTouchMode(Layer::TouchMode::ALL_AT_ONCE);
    log.clear();
    // Touch 5 is never ended; each check here looks only at began.
    dispatchTouches(EventTouch::EventCode::BEGAN, { touch(5, 1, 1) });
    EXPECT_EQ(log, (Strings { "bottom began 5" }));
    bottom->setSwallowsTouches(false);
    log.clear();
    dispatchTouches(EventTouch::EventCode::BEGAN, { touch(6, 1, 1) });
    // bottom now lets the touch through, so top's all-at-once listener gets it after bottom.
    EXPECT_EQ(log, (Strings { "bottom began 6", "top touchesBegan 6" }));
}

// The keyboard and keypad setters share one switch, and the accelerometer switch drives the motion
// manager and its interval.
TEST_F(LayerTest, KeyboardAndAccelerometerSwitches)
{
    RecordingLayer* layer = addLayer("a");
    EXPECT_EQ(pressAndRelease(42), Strings {});
    EXPECT_EQ(accelerate(3), Strings {});

    layer->setKeyboardEnabled(true);
    // Enabling twice still yields one entry per key event.
    layer->setKeyboardEnabled(true);
    // isKeypadEnabled reports the keyboard switch, and setKeypadEnabled(false) below turns it off.
    EXPECT_TRUE(layer->isKeypadEnabled());
    EXPECT_EQ(pressAndRelease(42), (Strings { "a keyPressed 42", "a keyReleased 42" }));
    layer->setKeypadEnabled(false);
    EXPECT_FALSE(layer->isKeyboardEnabled());
    EXPECT_EQ(pressAndRelease(42), Strings {});

    platform::MotionManager* motion = CCAccelerometerDispatcher::sharedAccelerometerDispather()->getMotionManager();
    const double interval = motion->getAccelerometerUpdateInterval();
    // While the accelerometer is off the interval is not passed to the motion manager.
    layer->setAccelerometerInterval(0.25);
    EXPECT_EQ(motion->getAccelerometerUpdateInterval(), interval);

    layer->setAccelerometerEnabled(true);
    layer->setAccelerometerEnabled(true);
    // Enabling the layer turns on the shared motion manager.
    EXPECT_TRUE(motion->isAccelerometerActive());
    layer->setAccelerometerInterval(0.25);
    // Once enabled, the interval does reach the motion manager.
    EXPECT_DOUBLE_EQ(motion->getAccelerometerUpdateInterval(), 0.25);
    EXPECT_EQ(accelerate(3), Strings { "a acceleration 3" });
    layer->setAccelerometerEnabled(false);
    // Disabling turns the motion manager off again, and further samples are not delivered.
    EXPECT_FALSE(motion->isAccelerometerActive());
    EXPECT_EQ(accelerate(3), Strings {});
}

// For each script kind, calls every input handler of a plain Layer directly and compares what
// reaches the script engine.
TEST_F(LayerTest, ScriptEventsFollowTheScriptKind)
{
    struct Case {
        int kind;
        int answer;
        bool touchesForwarded;
        bool keyAndAccelerationForwarded;
    };
    // None forwards nothing and began returns true; Other forwards everything and began follows
    // the engine's answer; Javascript forwards key and acceleration events but no touch handlers.
    const Case cases[] = {
        { kScriptTypeNone, 0, false, false },
        { kScriptTypeOther, 1, true, true },
        { kScriptTypeOther, 0, true, true },
        { kScriptTypeJavascript, 0, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("script kind " + std::to_string(c.kind) + ", answer " + std::to_string(c.answer));
        auto* engine = new TouchScriptEngine(c.kind);
        engine->answer = c.answer;
        // A new engine is installed per case and removed at the end of it.
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        {
            Layer* layer = Layer::create();
            scene->addChild(layer);
            Touch* t = touch(4, 5, 5);
            Acceleration sample;

            // Handlers are called directly with a null event; the dispatcher is not involved.
            const bool began = layer->onTouchBegan(t, nullptr);
            layer->onTouchMoved(t, nullptr);
            layer->onTouchEnded(t, nullptr);
            layer->onTouchCancelled(t, nullptr);
            const std::vector<Touch*> touches { t };
            layer->onTouchesBegan(touches, nullptr);
            layer->onTouchesCancelled(touches, nullptr);
            layer->onKeyPressed(static_cast<EventKeyboard::KeyCode>(9), nullptr);
            layer->onKeyReleased(static_cast<EventKeyboard::KeyCode>(9), nullptr);
            layer->onAcceleration(&sample, nullptr);

            std::vector<ScriptCall> expected;
            if (c.touchesForwarded) {
                // Actions 0 to 3 follow the order of the single-touch calls above: began, moved,
                // ended, cancelled.
                for (int action = 0; action < 4; ++action)
                    expected.push_back({ kTouchEvent, action, layer, t });
                // The touches began and cancelled calls carry actions 0 and 3 with the vector's
                // address as payload.
                expected.push_back({ kTouchesEvent, 0, layer, const_cast<std::vector<Touch*>*>(&touches) });
                expected.push_back({ kTouchesEvent, 3, layer, const_cast<std::vector<Touch*>*>(&touches) });
            }
            if (c.keyAndAccelerationForwarded) {
                // The press and release together produce one keypad call with code 9.
                expected.push_back({ kKeypadEvent, 9, layer, nullptr });
                expected.push_back({ kAccelerometerEvent, -1, layer, &sample });
            }
            // When touches are not forwarded, began comes from Layer alone and is true.
            EXPECT_EQ(began, c.touchesForwarded ? c.answer != 0 : true);
            ASSERT_EQ(engine->calls.size(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i) {
                EXPECT_EQ(engine->calls[i].type, expected[i].type) << i;
                EXPECT_EQ(engine->calls[i].action, expected[i].action) << i;
                EXPECT_EQ(engine->calls[i].object, expected[i].object) << i;
                EXPECT_EQ(engine->calls[i].payload, expected[i].payload) << i;
            }
            // The layer is removed and the pool drained inside the block, so it is gone before the
            // engine is unset.
            scene->removeAllChildren();
            AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
        }
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
    }
}

TEST_F(LayerTest, LayerColorGeometryColoursAndPixels)
{
    // Alpha 128 becomes 128/255 ≈ 0.502 in each corner colour.
    LayerColor* layer = LayerColor::create(Color4B(255, 0, 0, 128), 40, 20);
    ASSERT_NE(layer, nullptr);
    // Corner order is bottom left, bottom right, top left, top right.
    const Vec2* v = layer->getSquareVertices();
    EXPECT_TRUE(sameVec(v[0], Vec2(0, 0)));
    EXPECT_TRUE(sameVec(v[1], Vec2(40, 0)));
    EXPECT_TRUE(sameVec(v[2], Vec2(0, 20)));
    EXPECT_TRUE(sameVec(v[3], Vec2(40, 20)));
    for (int i = 0; i < 4; ++i) {
        const Color4F& c = layer->getSquareColors()[i];
        EXPECT_FLOAT_EQ(c.r, 1.0f);
        EXPECT_FLOAT_EQ(c.g, 0.0f);
        EXPECT_NEAR(c.a, 0.502f, 0.001f);
    }
    // The expected blend function for this layer is BlendFunc::NonPremultiplied.
    EXPECT_EQ(layer->getBlendFunc(), BlendFunc::NonPremultiplied);

    // changeWidth leaves the height; changeHeight below leaves the width.
    layer->changeWidth(30);
    EXPECT_EQ(layer->getContentSize().width, 30.0f);
    EXPECT_EQ(layer->getContentSize().height, 20.0f);
    EXPECT_TRUE(sameVec(layer->getSquareVertices()[3], Vec2(30, 20)));
    layer->changeHeight(24);
    EXPECT_TRUE(sameVec(layer->getSquareVertices()[3], Vec2(30, 24)));

    // With the anchor ignored, (10, 8) is the bottom left, so the layer covers x 10–40 and y 8–32.
    layer->setPosition(10, 8);
    scene->addChild(layer);
    renderFrame();
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1);
    // Half-transparent red over black, blended by source alpha.
    EXPECT_TRUE(pixelNear(12, 10, 128, 0, 0));
    // (12, 10) and (38, 30) lie inside, while (41, 10), (12, 33) and (9, 10) lie just right of,
    // above and left of the layer; 128 ≈ 255 × 0.502.
    EXPECT_TRUE(pixelNear(38, 30, 128, 0, 0));
    EXPECT_TRUE(pixelNear(41, 10, 0, 0, 0));
    EXPECT_TRUE(pixelNear(12, 33, 0, 0, 0));
    EXPECT_TRUE(pixelNear(9, 10, 0, 0, 0));

    // The corners follow later colour and opacity changes.
    layer->setColor(Color3B(0, 255, 0));
    // Opacity 255 makes the new green corners fully opaque.
    layer->setOpacity(255);
    renderFrame();
    EXPECT_TRUE(pixelNear(20, 20, 0, 255, 0));
}

// Checks the gradient's corner colours for several vectors in both interpolation modes, then its
// pixels and alpha.
TEST_F(LayerTest, GradientCornersAndPixels)
{
    const Color4B red(255, 0, 0, 255);
    const Color4B blue(0, 0, 255, 255);
    LayerGradient* layer = LayerGradient::create(red, blue);
    ASSERT_NE(layer, nullptr);
    // The gradient fills the window, so edge pixels sample the corner colours.
    layer->changeWidthAndHeight(kWidth, kHeight);
    scene->addChild(layer);

    // Corners: bottom left, bottom right, top left, top right.
    struct Case {
        Vec2 vector;
        bool compressed;
        float redWeight[4];
    };
    // A vector points from the start colour toward the end colour, so (0, -1) puts red at the top.
    // Its length is ignored: (0, 5) behaves like (0, 1).
    const Case cases[] = {
        { Vec2(0, -1), true, { 0, 0, 1, 1 } },
        { Vec2(1, 0), true, { 1, 0, 1, 0 } },
        { Vec2(0, 5), true, { 1, 1, 0, 0 } },
        // Plain interpolation reaches the pure colours only along a diagonal.
        { Vec2(1, 1), true, { 1, 0.5f, 0.5f, 0 } },
        { Vec2(1, 1), false, { 1, 0.5f, 0.5f, 0 } },
        { Vec2(1, 0), false, { 0.853553f, 0.146447f, 0.853553f, 0.146447f } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("vector (" + std::to_string(c.vector.x) + ", " + std::to_string(c.vector.y) + ")"
            + (c.compressed ? " compressed" : " plain"));
        layer->setCompressedInterpolation(c.compressed);
        layer->setVector(c.vector);
        for (int i = 0; i < 4; ++i) {
            const Color4F& corner = layer->getSquareColors()[i];
            EXPECT_NEAR(corner.r, c.redWeight[i], 1e-4f) << "corner " << i;
            // The end colour is pure blue, so blue always equals 1 minus the red weight.
            EXPECT_NEAR(corner.b, 1.0f - c.redWeight[i], 1e-4f) << "corner " << i;
            EXPECT_NEAR(corner.a, 1.0f, 1e-5f) << "corner " << i;
        }
    }

    layer->setCompressedInterpolation(true);
    layer->setVector(Vec2(0, -1));
    renderFrame();
    // Pixel rows count upward: y = kHeight − 1 is the top row, red for vector (0, -1), and y = 0
    // is blue.
    EXPECT_TRUE(pixelNear(2, kHeight - 1, 255, 0, 0, 6));
    EXPECT_TRUE(pixelNear(kWidth - 3, kHeight - 1, 255, 0, 0, 6));
    EXPECT_TRUE(pixelNear(2, 0, 0, 0, 255, 6));
    // The middle of the window mixes both colours about equally.
    EXPECT_TRUE(pixelNear(kWidth / 2, kHeight / 2, 128, 0, 128, 6));

    layer->setVector(Vec2(1, 0));
    renderFrame();
    EXPECT_TRUE(pixelNear(0, kHeight / 2, 255, 0, 0, 6));
    EXPECT_TRUE(pixelNear(kWidth - 1, kHeight / 2, 0, 0, 255, 6));

    // Alpha: the start fades by the start opacity and the layer's opacity,
    // the end by the end opacity; blended over black.
    layer->setStartColor(Color3B(255, 255, 255));
    // The start colour set here is read back unchanged.
    EXPECT_EQ(layer->getStartColor(), Color3B(255, 255, 255));
    layer->setEndColor(Color3B(255, 255, 255));
    layer->setStartOpacity(255);
    layer->setEndOpacity(0);
    layer->setOpacity(128);
    // Start alpha is 255/255 × 128/255, the start opacity times the layer's; end alpha is 0 from
    // end opacity 0.
    EXPECT_NEAR(layer->getSquareColors()[0].a, 128.0f / 255.0f, 1e-4f);
    EXPECT_NEAR(layer->getSquareColors()[1].a, 0.0f, 1e-5f);
    renderFrame();
    // White at alpha 128/255 over black gives grey 128 on the left; the transparent right edge
    // stays black.
    EXPECT_TRUE(pixelNear(0, kHeight / 2, 128, 128, 128, 6));
    EXPECT_TRUE(pixelNear(kWidth - 1, kHeight / 2, 0, 0, 0, 6));

    // A zero vector leaves the plain colour of the layer.
    layer->setVector(Vec2(0, 0));
    // Every corner falls back to the layer's colour with its opacity of 128/255.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(layer->getSquareColors()[i].a, 128.0f / 255.0f, 1e-4f);
}

// The multiplex shows only its enabled layer, keeps its own references to the rest, and refuses
// indexes that are out of range or empty.
TEST_F(LayerTest, MultiplexShowsOneLayerAndRefusesBadIndexes)
{
    Vector<Layer*> layers;
    LayerColor* a = LayerColor::create(Color4B(255, 0, 0, 255));
    LayerColor* b = LayerColor::create(Color4B(0, 255, 0, 255));
    LayerColor* c = LayerColor::create(Color4B(0, 0, 255, 255));
    layers.pushBack(a);
    layers.pushBack(b);
    layers.pushBack(c);
    // Only the first layer, a, becomes a child; b and c are held without being shown.
    LayerMultiplex* multiplex = LayerMultiplex::createWithArray(layers);
    ASSERT_NE(multiplex, nullptr);
    multiplex->setTag(2);
    scene->addChild(multiplex);
    EXPECT_EQ(multiplex->getDescription(), "<LayerMultiplex | Tag = 2, Layers = 1");
    EXPECT_EQ(multiplex->getChildren().size(), 1);
    EXPECT_EQ(multiplex->getChildren().at(0), a);

    renderFrame();
    EXPECT_TRUE(pixelNear(10, 10, 255, 0, 0));

    // Baseline for showing that switching away drops only the child reference.
    const auto aReferences = a->getReferenceCount();
    multiplex->switchTo(2);
    EXPECT_EQ(multiplex->getChildren().size(), 1);
    EXPECT_EQ(multiplex->getChildren().at(0), c);
    EXPECT_EQ(a->getParent(), nullptr);
    EXPECT_EQ(a->getReferenceCount(), aReferences - 1); // no longer a child, still held
    // The shown layer runs because the multiplex is in a running scene.
    EXPECT_TRUE(c->isRunning());
    renderFrame();
    EXPECT_TRUE(pixelNear(10, 10, 0, 0, 255));

    // Switching to the shown layer removes and adds it again.
    multiplex->switchTo(2);
    // Switching to the shown index removes c and adds it again, and it runs afterwards.
    EXPECT_EQ(multiplex->getChildren().at(0), c);
    EXPECT_TRUE(c->isRunning());

    // Out of range: nothing changes.
    for (int bad : { -1, 3, 1000 }) {
        // Neither call may change the enabled index or the shown child for any bad index.
        multiplex->switchTo(bad);
        multiplex->switchToAndReleaseMe(bad);
        EXPECT_EQ(multiplex->getEnabledLayer(), 2);
        EXPECT_EQ(multiplex->getChildren().at(0), c);
    }

    // The released entry stays empty and cannot be shown again.
    const auto cReferences = c->getReferenceCount();
    // Releasing c removes it as a child and clears its entry in the multiplex, then b is shown.
    multiplex->switchToAndReleaseMe(1);
    EXPECT_EQ(multiplex->getLayerAt(2), nullptr);
    EXPECT_EQ(c->getReferenceCount(), cReferences - 2); // neither child nor held
    EXPECT_EQ(multiplex->getChildren().at(0), b);
    // Entry 2 is now null, so the switch is refused and b stays enabled.
    multiplex->switchTo(2);
    EXPECT_EQ(multiplex->getEnabledLayer(), 1);
    EXPECT_EQ(multiplex->getChildren().at(0), b);
    // Releasing the shown layer and showing it again is refused too.
    multiplex->switchToAndReleaseMe(1);
    // Releasing the shown layer to show it again leaves its entry and the child unchanged.
    EXPECT_EQ(multiplex->getLayerAt(1), b);
    EXPECT_EQ(multiplex->getChildren().at(0), b);

    // An empty multiplex shows nothing until it has a layer to switch to.
    LayerMultiplex* empty = LayerMultiplex::createWithArray(Vector<Layer*>());
    ASSERT_NE(empty, nullptr);
    // With no layers, index 0 is out of range and nothing is added.
    empty->switchTo(0);
    EXPECT_EQ(empty->getChildrenCount(), 0);
    empty->addLayer(a);
    // addLayer only stores the layer; it is not shown until a switch.
    EXPECT_EQ(empty->getChildrenCount(), 0);
    empty->switchTo(0);
    EXPECT_EQ(empty->getChildren().at(0), a);

    // A multiplex holding itself (or an ancestor) would never go.
    empty->addLayer(empty);
    // Adding the multiplex to itself is refused, so the count stays at one.
    EXPECT_EQ(empty->getLayerCount(), 1);
}

} // namespace
} // namespace calyx
