// Keys and the mouse of the window system reach script listeners: SDL events
// pushed into the host's queue are polled, handed to the platform view as the
// player hands them, turned into keyboard and mouse events by the GL view and
// dispatched to the listeners a script registered.

#include "engine/core/view/CCEAGLView.h"
#include "engine/core/view/GLViewImpl.h"
#include "engine/platform/gl/GLContextHost.h"
#include "script/generated/BindingsFixture.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace calyx::test {
namespace {

// A platform view of the surface's 64 x 48 points showing a design area of
// 32 x 24 points: two window points make one design point.
class WindowInputBindings : public DirectorGLBindingsFixture<64, 48, SpecificsBindingsFixture> {
protected:
    void SetUp() override
    {
        DirectorGLBindingsFixture::SetUp();
        if (HasFatalFailure())
            return;
        CCEAGLView::setScreenSurface(&context->host());
        director = Director::getInstance();
        headless = director->getOpenGLView();
        headless->retain();
        GLViewImpl* view = GLViewImpl::createWithViewRect("input", Rect(0, 0, 64, 48));
        ASSERT_NE(view, nullptr);
        director->setOpenGLView(view);
        view->setDesignResolutionSize(32, 24, ResolutionPolicy::EXACT_FIT);
        director->setProjection(Director::Projection::_2D);
        platformView = view->getEAGLView();
        // Nothing another test left in the queue.
        std::vector<platform::HostEvent> lifecycle;
        context->host().pollEvents(lifecycle);
    }
    void TearDown() override
    {
        if (headless) {
            director->setOpenGLView(headless);
            headless->release();
        }
        CCEAGLView::setScreenSurface(nullptr);
        DirectorGLBindingsFixture::TearDown();
    }

    static void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

    static SDL_Event key(SDL_Keycode sym, bool pressed, bool repeat = false)
    {
        SDL_Event event {};
        event.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = repeat ? 1 : 0;
        event.key.keysym.sym = sym;
        return event;
    }

    static SDL_Event button(Uint8 which, bool down, int x, int y, Uint32 mouseId = 0)
    {
        SDL_Event event {};
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.which = mouseId;
        event.button.button = which;
        event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.button.x = x;
        event.button.y = y;
        return event;
    }

    static SDL_Event motion(int x, int y, Uint32 held)
    {
        SDL_Event event {};
        event.type = SDL_MOUSEMOTION;
        event.motion.x = x;
        event.motion.y = y;
        event.motion.state = held;
        return event;
    }

    static SDL_Event wheel(float x, float y, int atX, int atY, bool flipped)
    {
        SDL_Event event {};
        event.type = SDL_MOUSEWHEEL;
        event.wheel.preciseX = x;
        event.wheel.preciseY = y;
        event.wheel.x = static_cast<Sint32>(x);
        event.wheel.y = static_cast<Sint32>(y);
        event.wheel.mouseX = atX;
        event.wheel.mouseY = atY;
        event.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
        return event;
    }

    // One refresh of the player's input: poll the queue, hand over the
    // pointers, keys and mouse.
    void deliverQueuedInput()
    {
        std::vector<platform::HostEvent> lifecycle;
        std::vector<platform::PointerInput> pointers;
        std::vector<platform::TextInput> typed;
        std::vector<platform::KeyInput> keys;
        std::vector<platform::MouseInput> mouse;
        context->host().pollEvents(lifecycle, &pointers, &typed, nullptr, &keys, &mouse);
        for (const platform::PointerInput& p : pointers) {
            const std::vector<PlatformTouch> touch { { p.id, p.x, p.y } };
            if (p.phase == platform::PointerInput::Phase::Began)
                platformView->touchesBegan(touch);
            else if (p.phase == platform::PointerInput::Phase::Moved)
                platformView->touchesMoved(touch);
            else
                platformView->touchesEnded(touch);
        }
        for (const platform::KeyInput& k : keys)
            platformView->keyInput(k);
        for (const platform::MouseInput& m : mouse)
            platformView->mouseInput(m);
    }

    Director* director = nullptr;
    GLView* headless = nullptr;
    CCEAGLView* platformView = nullptr;
};

TEST_F(WindowInputBindings, ScriptListenersHearKeysAndTheMouseWithTheirCodesButtonsAndPoints)
{
    ASSERT_EQ(run("var d = cc.Director.getInstance().getEventDispatcher(); var heard = [];"
                  "function r(n) { return Math.round(n * 100) / 100; }"
                  "function at(e) { var l = e.getLocation(), v = e.getLocationInView(), p = e.getDelta();"
                  "  return [e.getButton(), r(e.getLocationX()), r(e.getLocationY()), r(v.x), r(v.y), r(l.x), r(l.y),"
                  "    r(p.x), r(p.y)].join(','); }"
                  "var k = cc.EventListenerKeyboard.create();"
                  "k.onKeyPressed = function (code, e) { heard.push('press ' + code + ' ' + e.getType()); };"
                  "k.onKeyReleased = function (code, e) { heard.push('release ' + code); };"
                  "d.addEventListenerWithFixedPriority(k, 1);"
                  "var m = cc.EventListenerMouse.create();"
                  "m.onMouseDown = function (e) { heard.push('down ' + at(e)); };"
                  "m.onMouseUp = function (e) { heard.push('up ' + at(e)); };"
                  "m.onMouseMove = function (e) { heard.push('move ' + at(e)); };"
                  "m.onMouseScroll = function (e) {"
                  "  heard.push('scroll ' + r(e.getScrollX()) + ',' + r(e.getScrollY()) + ' ' + at(e)); };"
                  "d.addEventListenerWithFixedPriority(m, 1);"
                  "var t = cc.EventListenerTouchOneByOne.create();"
                  "t.onTouchBegan = function (touch) { var l = touch.getLocation();"
                  "  heard.push('touch ' + r(l.x) + ',' + r(l.y)); return true; };"
                  "t.onTouchMoved = function (touch) { heard.push('touch moved'); };"
                  "t.onTouchEnded = function (touch) { heard.push('touch ended'); };"
                  "d.addEventListenerWithFixedPriority(t, 1); 'ok'"),
        "ok");

    // A key held until the window system repeats it, a letter, a key
    // without a code (nothing), Escape and a modifier.
    for (const SDL_Event& event : { key(SDLK_LEFT, true), key(SDLK_LEFT, true, true), key(SDLK_LEFT, false),
             key(SDLK_a, true), key(SDLK_a, false), key(SDLK_F13, true), key(SDLK_ESCAPE, true), key(SDLK_RSHIFT, true),
             key(SDLK_DOWN, true) })
        push(event);
    // The cursor comes in, the left button goes down, drags and goes up;
    // the right button clicks; the wheel turns up, then right on a flipped
    // wheel; a touch screen's copy of its touch as the mouse is left out.
    for (const SDL_Event& event : { motion(10, 20, 0), button(SDL_BUTTON_LEFT, true, 10, 20),
             motion(14, 22, SDL_BUTTON_LMASK), button(SDL_BUTTON_LEFT, false, 14, 22),
             button(SDL_BUTTON_RIGHT, true, 14, 22), motion(16, 22, SDL_BUTTON_RMASK | SDL_BUTTON_X1MASK),
             button(SDL_BUTTON_RIGHT, false, 16, 22), wheel(0, 1.5f, 16, 22, false), wheel(2, 0, 16, 22, true),
             button(SDL_BUTTON_LEFT, true, 1, 1, SDL_TOUCH_MOUSEID) })
        push(event);
    deliverQueuedInput();

    // The player hands over pointers first, then keys, then the mouse. Window
    // points halve into the 32 x 24 design area; GL points count from its
    // bottom. Each mouse event's previous point is the one of the event before.
    EXPECT_EQ(run("heard.join('\\n')"),
        "touch 5,14\n"
        "touch moved\n"
        "touch ended\n"
        "press 156 1\n"
        "press 156 1\n"
        "release 156\n"
        "press 65 1\n"
        "release 65\n"
        "press 27 1\n"
        "press 141 1\n"
        "press 159 1\n"
        "move -1,5,10,5,10,5,14,0,0\n"
        "down 0,5,10,5,10,5,14,0,0\n"
        "move 0,7,11,7,11,7,13,2,-1\n"
        "up 0,7,11,7,11,7,13,0,0\n"
        "down 2,7,11,7,11,7,13,0,0\n"
        "move 2,8,11,8,11,8,13,1,0\n"
        "up 2,8,11,8,11,8,13,0,0\n"
        "scroll 0,1.5 -1,8,11,8,11,8,13,0,0\n"
        "scroll -2,0 -1,8,11,8,11,8,13,0,0");
}

} // namespace
} // namespace calyx::test
