#include "engine/core/view/CCDirectorCaller.h"

#include "engine/base/Log.h"
#include "engine/core/Console.h"
#include "engine/core/Director.h"
#include "engine/core/view/CCEAGLView.h"
#include "engine/core/view/GLView.h"

#include <cmath>

namespace calyx {

namespace {

CCDirectorCaller* g_caller = nullptr;

} // namespace

CCDirectorCaller* CCDirectorCaller::sharedDirectorCaller()
{
    if (!g_caller)
        g_caller = new CCDirectorCaller();
    return g_caller;
}

void CCDirectorCaller::destroy()
{
    if (!g_caller)
        return;
    g_caller->stopMainLoop();
    delete g_caller;
    g_caller = nullptr;
}

void CCDirectorCaller::startMainLoop()
{
    stopMainLoop();
    _linked = true;
    _refreshesSinceCall = 0;
}

void CCDirectorCaller::stopMainLoop()
{
    _linked = false;
}

void CCDirectorCaller::setAnimationInterval(double seconds)
{
    if (!std::isfinite(seconds)) {
        logMessage("CCDirectorCaller: a frame interval must be a finite number of seconds (%g); refused", seconds);
        return;
    }
    stopMainLoop();
    // A frame interval of 0 would be no valid link at all: intervals below one
    // refresh run at every refresh.
    const double refreshes = seconds * 60.0;
    int interval = refreshes >= 2147483647.0 ? 2147483647 : static_cast<int>(refreshes);
    if (interval < 1)
        interval = 1;
    _interval = interval;
    _linked = true;
    _refreshesSinceCall = 0;
}

void CCDirectorCaller::doCaller()
{
    ++_calls;
    if (_beforeFrame)
        _beforeFrame();
    Director* director = Director::getInstance();
    makeContextCurrent(director);
    runConsoleWork(director);
    director->mainLoop();
}

bool CCDirectorCaller::onRefresh()
{
    if (_linked && ++_refreshesSinceCall >= (_interval > 0 ? _interval : 1)) {
        _refreshesSinceCall = 0;
        doCaller();
        return true;
    }
    // A refresh that calls no frame (a paused director's, or none linked)
    // still takes the console's work.
    if (Director* director = Director::peekInstance())
        runConsoleWork(director);
    return false;
}

void CCDirectorCaller::makeContextCurrent(Director* director)
{
    if (GLView* view = director->getOpenGLView()) {
        if (CCEAGLView* eaglView = view->getEAGLView())
            eaglView->makeContextCurrent();
    }
}

void CCDirectorCaller::runConsoleWork(Director* director)
{
    Console* console = director->getConsole();
    if (!console || console->getQueuedWork() == 0)
        return;
    // The work may draw or free GL objects ("texture flush").
    makeContextCurrent(director);
    // The work may end the director, whose console goes with it.
    console->retain();
    console->runQueuedWork();
    console->release();
}

} // namespace calyx
