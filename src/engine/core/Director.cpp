/*
 * Runs the engine's frame loop and owns its shared services: the scheduler, action manager, event
 * dispatcher, texture cache, renderer and console, made in init and released in a set order by
 * tearDown and the destructor. Scenes live on a stack that holds one reference per entry.
 * pushScene, replaceScene and the pops only choose _nextScene, and drawScene swaps it in at the
 * start of the next frame through switchToNextScene. end only marks the director, and
 * DisplayLinkDirector::mainLoop tears it down on its next call. Between drawn frames the pool of
 * autoreleased objects is cleared and registered steps run.
 */
#include "engine/core/Director.h"

#include "engine/actions/ActionManager.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/FrameProfile.h"
#include "engine/base/Log.h"
#include "engine/core/Console.h"
#include "engine/core/EventCustom.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Scheduler.h"
#include "engine/core/view/Application.h"
#include "engine/core/view/CCAccelerometerDispatcher.h"
#include "engine/core/view/CCDirectorCaller.h"
#include "engine/core/view/GLView.h"
#include "engine/platform/clock/WallClock.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/platform/files/UserDefault.h"
#include "engine/platform/gl/GLFrame.h"
#include "engine/rendering/Configuration.h"
#include "engine/rendering/GLProgramCache.h"
#include "engine/rendering/GLProgramState.h"
#include "engine/rendering/GLStateCache.h"
#include "engine/rendering/Image.h"
#include "engine/rendering/Renderer.h"
#include "engine/rendering/Texture2D.h"
#include "engine/rendering/TextureCache.h"
#include "engine/scene/AnimationCache.h"
#include "engine/scene/DrawingPrimitives.h"
#include "engine/scene/LabelAtlas.h"
#include "engine/scene/RenderTexture.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SpriteFrameCache.h"
#include "engine/scene/Transition.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

namespace calyx {

Director* Director::s_sharedDirector = nullptr;

namespace {

// Log sink registered in init: the opaque context is the director's Console, so every logged line
// is handed to it.
void forwardLogToConsole(void* console, const char* text, size_t length)
{
    static_cast<Console*>(console)->log(text, length);
}

// Deep enough for every push the frame and its nodes make; the stacks keep
// their storage between frames.
constexpr size_t kMatrixStackReserve = 32;
constexpr ssize_t kSceneStackReserve = 15;
// 0.25 s, so a paused director is driven four times a second.
constexpr double kPausedAnimationInterval = 1.0 / 4;

} // namespace

// Names the events are dispatched under; each event carries this director as its user data.
const char* Director::EVENT_PROJECTION_CHANGED = "director_projection_changed";
const char* Director::EVENT_AFTER_DRAW = "director_after_draw";
const char* Director::EVENT_AFTER_VISIT = "director_after_visit";
const char* Director::EVENT_AFTER_UPDATE = "director_after_update";

// ---- MatrixStack ----

MatrixStack::MatrixStack()
{
    // Storage is reserved before the first matrix, so pushes up to the reserve do not reallocate.
    _matrices.reserve(kMatrixStackReserve);
    // Every stack starts with one default matrix, which pop keeps, so back() is always valid.
    _matrices.emplace_back();
}

void MatrixStack::push()
{
    // push_back of an element of the vector itself is unsafe when it grows.
    const Mat4 copy = _matrices.back();
    _matrices.push_back(copy);
}

void MatrixStack::pop()
{
    // The bottom matrix stays: with one left, a pop only logs.
    if (_matrices.size() <= 1) {
        logMessage("Director: pop of the last matrix of a stack ignored (unbalanced push and pop)");
        return;
    }
    _matrices.pop_back();
}

void MatrixStack::reset()
{
    _matrices.clear();
    _matrices.emplace_back();
}

// ---- creation and life ----

Director* Director::createInstance()
{
    if (!s_sharedDirector) {
        // The shared director is always the display-link kind; later calls return the same one
        // until its destructor clears s_sharedDirector.
        s_sharedDirector = new (std::nothrow) DisplayLinkDirector();
        if (!s_sharedDirector) {
            logMessage("Director: out of memory");
            return nullptr;
        }
        // init's result is not checked; it returns true in every case.
        s_sharedDirector->init();
    }
    return s_sharedDirector;
}

Director* Director::peekInstance()
{
    return s_sharedDirector;
}

Director::Director()
{
    CCAccelerometerDispatcher::connectDevice();
}

bool Director::init()
{
    setDefaultValues();

    _scenesStack.reserve(static_cast<size_t>(kSceneStackReserve));
    _runningScene = nullptr;
    _nextScene = nullptr;
    _notificationNode = nullptr;
    _accumDt = 0.0f;
    _frameRate = 0.0f;
    _FPSLabel = _drawnBatchesLabel = _drawnVerticesLabel = nullptr;
    _totalFrames = _frames = 0;
    // Time of the last frame's start, zeroed until startAnimation or the first frame sets it.
    _lastUpdate = new timeval {};
    _paused = false;
    _purgeDirectorInNextLoop = false;
    _winSizeInPoints = Size::Zero;
    _openGLView = nullptr;
    _contentScaleFactor = 1.0f;

    _scheduler = new Scheduler();
    _actionManager = new ActionManager();
    // The action manager advances its actions as part of every scheduler update.
    _scheduler->scheduleUpdate(_actionManager, kPriorityActionManager, false);

    _eventDispatcher = new EventDispatcher();
    _eventAfterDraw = new EventCustom(EVENT_AFTER_DRAW);
    _eventAfterDraw->setUserData(this);
    _eventAfterVisit = new EventCustom(EVENT_AFTER_VISIT);
    _eventAfterVisit->setUserData(this);
    _eventAfterUpdate = new EventCustom(EVENT_AFTER_UPDATE);
    _eventAfterUpdate->setUserData(this);
    _eventProjectionChanged = new EventCustom(EVENT_PROJECTION_CHANGED);
    _eventProjectionChanged->setUserData(this);

    createTextureCache();
    resetMatrixStack();
    _renderer = new Renderer();
    _console = new Console();
    // From here on, logged lines also reach the console; the destructor unhooks it before
    // releasing it.
    setLogConsole(&forwardLogToConsole, _console);
    return true;
}

void Director::setDefaultValues()
{
    Configuration* conf = Configuration::getInstance();

    // The fps setting becomes the frame interval: 30 gives 1/30, about 0.0333 s, and 60 is used
    // when the key is absent.
    const double fps = conf->getValue("calyx.x.fps", Value(60)).toDouble();
    if (std::isfinite(fps) && fps > 0) {
        _oldAnimationInterval = _animationInterval = 1.0 / fps;
    } else {
        // 1/0 would stop time altogether; keep the 60 Hz default.
        logMessage("Director: calyx.x.fps must be a number above 0; using 60");
        _oldAnimationInterval = _animationInterval = 1.0 / 60;
    }

    _displayStats = conf->getValue("calyx.x.display_fps", Value(false)).toBool();

    const std::string projection = conf->getValue("calyx.x.gl.projection", Value("3d")).toString();
    // An unrecognised projection name leaves _projection as it was.
    if (projection == "3d")
        _projection = Projection::_3D;
    else if (projection == "2d")
        _projection = Projection::_2D;
    else if (projection == "custom")
        _projection = Projection::CUSTOM;

    const std::string pngFormat = conf->getValue("calyx.x.texture.pixel_format_for_png", Value("rgba8888")).toString();
    // An unrecognised name leaves the texture default pixel format unchanged.
    if (pngFormat == "rgba8888")
        Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGBA8888);
    else if (pngFormat == "rgba4444")
        Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGBA4444);
    else if (pngFormat == "rgba5551")
        Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGB5A1);

    Image::setPVRImagesHavePremultipliedAlpha(
        conf->getValue("calyx.x.texture.pvrv2_has_alpha_premultiplied", Value(false)).toBool());
}

Director::~Director()
{
    if (_runningScene)
        _runningScene->release();
    _runningScene = nullptr;
    _nextScene = nullptr;
    // Scenes still stacked (a director destroyed without end()) go while the
    // services they may call on still exist.
    stackClear();
    // Nodes kept only by their running actions keep the manager too.
    if (_actionManager)
        _actionManager->removeAllActions();
    // Before the scheduler goes: the cache unschedules its pending loads.
    deleteTextureCache();
    if (_notificationNode)
        _notificationNode->release();
    if (_scheduler)
        _scheduler->release();
    if (_actionManager)
        _actionManager->release();

    if (_eventAfterUpdate)
        _eventAfterUpdate->release();
    if (_eventAfterDraw)
        _eventAfterDraw->release();
    if (_eventAfterVisit)
        _eventAfterVisit->release();
    if (_eventProjectionChanged)
        _eventProjectionChanged->release();

    delete _renderer;
    if (_console) {
        // A line logged on another thread meanwhile finishes before the console goes.
        setLogConsole(nullptr, nullptr);
        _console->release();
        _console = nullptr;
    }
    if (_eventDispatcher)
        _eventDispatcher->release();
    // A director destroyed without end() still holds its view.
    if (_openGLView)
        _openGLView->release();

    delete _lastUpdate;
    Configuration::destroyInstance();
    // The shared pointer is cleared only when it still points at this director.
    if (s_sharedDirector == this)
        s_sharedDirector = nullptr;
}

void Director::end()
{
    // Deferred: the next mainLoop call tears the director down instead of drawing.
    _purgeDirectorInNextLoop = true;
}

void Director::tearDown()
{
    // Callbacks and events are cut off first, so nothing scheduled runs into the teardown that
    // follows.
    _scheduler->unscheduleAllCallbacks();
    _eventDispatcher->setEnabled(false);

    if (_runningScene) {
        _runningScene->onExit();
        _runningScene->cleanup();
        _runningScene->release();
    }
    _runningScene = nullptr;
    _nextScene = nullptr;
    stackClear();
    // A node that runs actions outside any scene is kept only by the manager's
    // entry, and the node keeps the manager: the entries go while the
    // services their nodes may call on still exist.
    _actionManager->removeAllActions();
    // Nothing is rendered any more: render textures still begun give back
    // their hold on themselves, which their end commands would have.
    _renderer->clean();
    RenderTexture::dropUnfinished();

    stopAnimation();

    // The statistics labels are released and their pointers cleared so no later frame uses them.
    for (LabelAtlas* label : { _FPSLabel, _drawnBatchesLabel, _drawnVerticesLabel }) {
        if (label)
            label->release();
    }
    _FPSLabel = _drawnBatchesLabel = _drawnVerticesLabel = nullptr;

    runCachePurgers(true);
    releaseDrawingPrimitives();
    AnimationCache::destroyInstance();
    SpriteFrameCache::destroyInstance();
    GLProgramCache::destroyInstance();
    GLProgramStateCache::destroyInstance();
    FileUtils::destroyInstance();
    UserDefault::destroyInstance();
    ccGLInvalidateStateCache();
    deleteTextureCache();

    if (_openGLView) {
        _openGLView->end();
        // The director holds the view's only lasting reference.
        _openGLView->release();
        _openGLView = nullptr;
    }

    // The last step can destroy this director; callers must not touch it afterwards.
    release();
}

void Director::setWallClock(platform::WallClock* clock)
{
    _wallClock = clock;
}

bool Director::readWallClock(timeval& now) const
{
    // Without a clock set through setWallClock, the system clock is read; the director does not
    // own a clock that is set.
    platform::WallClock& clock = _wallClock ? *_wallClock : platform::systemWallClock();
    return clock.now(now);
}

void Director::createTextureCache()
{
    _textureCache = new TextureCache();
}

void Director::deleteTextureCache()
{
    if (_textureCache) {
        // The cache is waited on before its release, so none of its pending work outlives it.
        _textureCache->waitForQuit();
        _textureCache->release();
    }
    _textureCache = nullptr;
}

// ---- frame ----

void Director::computeDeltaTime()
{
    timeval now {};
    if (!readWallClock(now)) {
        logMessage("Director: the wall clock cannot be read; the frame is skipped");
        // A zero delta makes drawScene skip the frame.
        _deltaTime = 0;
        return;
    }
    // After startAnimation or resume, the first frame gets no time, so a stop or pause is never
    // passed on as elapsed time.
    if (_nextDeltaTimeZero) {
        _deltaTime = 0;
        _nextDeltaTimeZero = false;
    } else {
        // Example: last 10 s 900000 µs, now 11 s 100000 µs gives 1 + (100000 − 900000) / 1000000 =
        // 0.2 s.
        _deltaTime = static_cast<float>(now.tv_sec - _lastUpdate->tv_sec)
            + static_cast<float>(now.tv_usec - _lastUpdate->tv_usec) / 1000000.0f;
        // A clock that went back clamps to 0, which skips the frame as well.
        if (_deltaTime < 0)
            _deltaTime = 0;
    }
    *_lastUpdate = now;
}

void Director::drawScene()
{
    if (_drawingFrame) {
        logMessage("Director: a frame cannot start while one is being drawn; ignored");
        return;
    }
    // The flag is cleared on every way out of drawScene, early returns included, so a later frame
    // is not refused.
    struct FrameMark {
        bool& drawing;
        explicit FrameMark(bool& flag)
            : drawing(flag)
        {
            drawing = true;
        }
        ~FrameMark() { drawing = false; }
    } mark(_drawingFrame);

    computeDeltaTime();
    // Frames with no elapsed time draw nothing: not even the scene switch or a swap happens.
    if (_deltaTime < FLT_EPSILON)
        return;

    if (_openGLView)
        _openGLView->pollEvents();

    // While paused, frames still draw but the scheduler, and so every action, gets no update.
    if (!_paused) {
        FrameProfile::Scope profile(FrameProfile::Update);
        _scheduler->update(_deltaTime);
        _eventDispatcher->dispatchEvent(_eventAfterUpdate);
    }

    platform::clearColorAndDepth();

    if (_nextScene)
        switchToNextScene();
    // What a script began in a render texture and did not end (in its
    // update, its events, a scene's onEnter, since the last frame) would
    // take the scene into the texture: it ends here.
    RenderTexture::endUnfinished("before the frame's scene was drawn");

    // The modelview push is paired with the pop after the renderer has run, leaving the stack
    // balanced for the next frame.
    pushMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);

    if (_runningScene) {
        _renderer->clearDrawStats();
        {
            FrameProfile::Scope profile(FrameProfile::Scene);
            _runningScene->render(_renderer);
        }
        _eventDispatcher->dispatchEvent(_eventAfterVisit);
    }

    if (_notificationNode)
        _notificationNode->visit(_renderer, Mat4::Identity, 0);

    // Statistics are drawn after the scene but before the renderer flushes its queue, so they show
    // on top.
    if (_displayStats)
        drawStatistics();

    _renderer->render();
    _eventDispatcher->dispatchEvent(_eventAfterDraw);

    popMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);

    ++_totalFrames;
    FrameProfile::countFrame();

    if (_openGLView) {
        FrameProfile::Scope profile(FrameProfile::Present);
        _openGLView->swapBuffers();
    }

    if (_displayStats) {
        timeval now {};
        if (readWallClock(now)) {
            // _lastUpdate holds this frame's start, so this is the time the frame took to draw and
            // present.
            _secondsPerFrame = static_cast<float>(now.tv_sec - _lastUpdate->tv_sec)
                + static_cast<float>(now.tv_usec - _lastUpdate->tv_usec) / 1000000.0f;
        }
    }
}

void Director::switchToNextScene()
{
    // A transition holds the scene it replaces and takes it out of the running
    // state itself; its incoming scene, which it entered, takes over from it
    // without entering again. Any other scene that stops or starts running
    // here gets its exit or enter from the director: replacing or popping a
    // transition before its hand-over still enters the scene that comes.
    auto* runningTransition = dynamic_cast<TransitionScene*>(_runningScene);
    auto* nextTransition = dynamic_cast<TransitionScene*>(_nextScene);
    const bool heldByNext
        = nextTransition != nullptr && _runningScene != nullptr && nextTransition->getOutScene() == _runningScene;
    // Example: replacing running A with a transition out of A into B sets heldByNext, so A gets no
    // exit here. When the transition later hands over to B, enteredByRunning is set: the
    // transition exits, and B is not entered twice.
    const bool enteredByRunning = runningTransition != nullptr && runningTransition->getInScene() == _nextScene;

    if (!heldByNext) {
        if (_runningScene) {
            _runningScene->onExitTransitionDidStart();
            _runningScene->onExit();
        }
        // Only a replaced or popped scene is cleaned up; a scene covered by a push keeps its
        // state.
        if (_sendCleanupToScene && _runningScene)
            _runningScene->cleanup();
    }

    // Retained before the old one goes: both may be the same scene.
    Scene* incoming = _nextScene;
    incoming->retain();
    if (_runningScene)
        _runningScene->release();
    _runningScene = incoming;
    _nextScene = nullptr;

    // A transition entering here runs its own enter; a plain scene becomes fully entered before
    // the next update.
    if (!enteredByRunning && _runningScene) {
        _runningScene->onEnter();
        _runningScene->onEnterTransitionDidFinish();
    }
}

// ---- run state ----

void Director::pause()
{
    if (_paused)
        return;
    // The running interval is kept for resume, and a second pause returns early so it is not
    // overwritten by the slow one.
    _oldAnimationInterval = _animationInterval;
    setAnimationInterval(kPausedAnimationInterval);
    _paused = true;
}

void Director::resume()
{
    if (!_paused)
        return;
    setAnimationInterval(_oldAnimationInterval);
    _paused = false;
    _deltaTime = 0;
    // The time spent paused is not passed to the first update after resume.
    setNextDeltaTimeZero(true);
}

// ---- scene stack ----

void Director::runWithScene(Scene* scene)
{
    if (!scene) {
        logMessage("Director: runWithScene without a scene ignored");
        return;
    }
    // The scene only becomes next; it starts running in the first frame drawn after
    // startAnimation.
    pushScene(scene);
    startAnimation();
}

void Director::pushScene(Scene* scene)
{
    if (!scene) {
        logMessage("Director: pushScene without a scene ignored");
        return;
    }
    // The covered scene will exit without cleanup, so it resumes intact when popped back to.
    _sendCleanupToScene = false;
    stackPush(scene);
    _nextScene = scene;
}

void Director::replaceScene(Scene* scene)
{
    if (!scene) {
        logMessage("Director: replaceScene without a scene ignored");
        return;
    }
    if (!_runningScene) {
        runWithScene(scene);
        return;
    }
    // Asking for the scene already pending changes nothing.
    if (scene == _nextScene)
        return;
    // A pending scene that never became the running one is exited, if it ran, and cleaned up,
    // since it will never be switched in.
    if (_nextScene) {
        if (_nextScene->isRunning())
            _nextScene->onExit();
        _nextScene->cleanup();
        _nextScene = nullptr;
    }
    _sendCleanupToScene = true;
    // The top of the stack is replaced in place: the new scene is retained before the old entry is
    // released, so the count stays right when both are the same.
    if (_scenesStack.empty())
        stackPush(scene);
    else {
        scene->retain();
        Scene* old = _scenesStack.back();
        _scenesStack.back() = scene;
        old->release();
    }
    _nextScene = scene;
}

void Director::popScene()
{
    if (_scenesStack.empty())
        return;
    // The popped scene lives on through _runningScene's own reference until the switch.
    stackPop();
    if (_scenesStack.empty()) {
        // Popping the last scene ends the director.
        end();
    } else {
        _sendCleanupToScene = true;
        _nextScene = _scenesStack.back();
    }
}

void Director::popToRootScene()
{
    popToSceneStackLevel(1);
}

void Director::popToSceneStackLevel(int level)
{
    if (level == 0) {
        end();
        return;
    }
    auto count = static_cast<ssize_t>(_scenesStack.size());
    // Only levels below the current depth act: with three scenes, level 3 or more does nothing,
    // and level 0 ends the director.
    if (level < 0 || level >= count)
        return;

    // The running scene gets its exit and cleanup from switchToNextScene, so it is only popped
    // here.
    if (_scenesStack.back() == _runningScene) {
        stackPop();
        --count;
    }
    // Example: stack [A, B, C] with C running and level 1: C is popped, B is exited and cleaned up
    // then popped, and A becomes next.
    while (count > level) {
        Scene* current = _scenesStack.back();
        if (current->isRunning())
            current->onExit();
        current->cleanup();
        stackPop();
        --count;
    }
    _nextScene = _scenesStack.back();
    _sendCleanupToScene = true;
}

void Director::stackPush(Scene* scene)
{
    // Each stack entry holds one reference, given back by stackPop.
    scene->retain();
    _scenesStack.push_back(scene);
}

void Director::stackPop()
{
    Scene* top = _scenesStack.back();
    _scenesStack.pop_back();
    top->release();
}

void Director::stackClear()
{
    // Popped one by one: a scene's destructor may look at the stack.
    while (!_scenesStack.empty())
        stackPop();
}

// ---- services ----

void Director::setScheduler(Scheduler* scheduler)
{
    if (_scheduler == scheduler)
        return;
    // The new service is retained before the old is released; a null one is accepted and leaves
    // the slot empty.
    if (scheduler)
        scheduler->retain();
    if (_scheduler)
        _scheduler->release();
    _scheduler = scheduler;
}

void Director::setActionManager(ActionManager* actionManager)
{
    if (_actionManager == actionManager)
        return;
    if (actionManager)
        actionManager->retain();
    if (_actionManager)
        _actionManager->release();
    _actionManager = actionManager;
}

void Director::setEventDispatcher(EventDispatcher* dispatcher)
{
    if (_eventDispatcher == dispatcher)
        return;
    if (dispatcher)
        dispatcher->retain();
    if (_eventDispatcher)
        _eventDispatcher->release();
    _eventDispatcher = dispatcher;
}

// ---- display-link director ----

static std::vector<void (*)()>& betweenFramesSteps()
{
    // Function-local, so the list exists on first use whatever the order of static setup.
    static std::vector<void (*)()> steps;
    return steps;
}

void Director::addBetweenFramesStep(void (*step)())
{
    auto& steps = betweenFramesSteps();
    // A null step or one already listed is ignored, so each runs once per frame.
    if (step && std::find(steps.begin(), steps.end(), step) == steps.end())
        steps.push_back(step);
}

void Director::runBetweenFramesSteps()
{
    // By index: a step may add another.
    const auto& steps = betweenFramesSteps();
    // Steps run in the order they were added; one added during the loop runs in the same pass.
    for (size_t i = 0; i < steps.size(); ++i)
        steps[i]();
}

void DisplayLinkDirector::mainLoop()
{
    if (_drawingFrame) {
        logMessage("Director: a frame cannot start while one is being drawn; ignored");
        return;
    }
    if (_purgeDirectorInNextLoop) {
        _purgeDirectorInNextLoop = false;
        // Releases this director: nothing may follow.
        tearDown();
        return;
    }
    // After stopAnimation the loop does nothing until startAnimation clears the mark.
    if (_invalid)
        return;
    drawScene();
    // Objects autoreleased during the frame are released once it has been drawn, before the
    // between-frame steps.
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
    runBetweenFramesSteps();
}

void DisplayLinkDirector::startAnimation()
{
    timeval now {};
    // The clock is read now so the next frame's time does not count the stopped period; if it
    // fails, the zero delta below still covers the first frame.
    if (readWallClock(now))
        *_lastUpdate = now;
    _invalid = false;
    // The interval goes to the application when one exists, otherwise to the director caller,
    // which drives mainLoop.
    if (Application* application = Application::getInstance())
        application->setAnimationInterval(_animationInterval);
    else
        CCDirectorCaller::sharedDirectorCaller()->setAnimationInterval(_animationInterval);
    setNextDeltaTimeZero(true);
}

void DisplayLinkDirector::stopAnimation()
{
    _invalid = true;
}

void DisplayLinkDirector::setAnimationInterval(double interval)
{
    // Non-finite values are refused and the old interval stays.
    if (!std::isfinite(interval)) {
        logMessage("Director: an animation interval must be a finite number of seconds (%g); refused, it stays %g",
            interval, _animationInterval);
        return;
    }
    _animationInterval = interval;
    // A running animation is restarted to hand the platform the new interval; a stopped one keeps
    // it for the next startAnimation.
    if (!_invalid) {
        stopAnimation();
        startAnimation();
    }
}

} // namespace calyx
