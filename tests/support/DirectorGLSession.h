#pragma once

// A fresh director drawing into a headless GL context of a fixed size (window
// size in points the same, 2D projection), for test suites that render real
// frames. Header-only: the suites that use it link the engine themselves.

#include "engine/base/AutoreleasePool.h"
#include "engine/core/Director.h"
#include "engine/core/view/CCDirectorCaller.h"
#include "engine/core/view/GLView.h"
#include "support/GLTestContext.h"

namespace calyx::test {

// A GL view over the test context: the frame stays in the back buffer so that
// tests can read it.
class HeadlessGLView : public GLView {
public:
    static HeadlessGLView* create(float width, float height)
    {
        auto* view = new HeadlessGLView();
        view->setFrameSize(width, height);
        view->autorelease();
        return view;
    }
    void end() override { }
    bool isOpenGLReady() override { return true; }
    void swapBuffers() override { }
    void setIMEKeyboardState(bool) override { }
};

// Ends the director a previous suite left (it holds GL objects of a context
// that is gone) and releases what the frame autoreleased.
inline void endTestDirector()
{
    if (Director* director = Director::peekInstance()) {
        director->end();
        director->mainLoop();
    }
    CCDirectorCaller::destroy();
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
}

// Opens a width x height context and gives a fresh director a view of that
// size. The caller owns the context; check ok() before use.
inline GLTestContext* openDirectorGLSession(int width, int height)
{
    endTestDirector();
    auto* context = new GLTestContext(width, height);
    if (!context->ok())
        return context;
    Director* director = Director::getInstance();
    director->setOpenGLView(HeadlessGLView::create(static_cast<float>(width), static_cast<float>(height)));
    director->setProjection(Director::Projection::_2D);
    return context;
}

inline void closeDirectorGLSession(GLTestContext*& context)
{
    endTestDirector();
    delete context;
    context = nullptr;
}

} // namespace calyx::test
