#pragma once

#include "engine/base/Ref.h"
#include "engine/math/Geometry.h"
#include "engine/math/Mat4.h"

#include <array>
#include <functional>
#include <sys/time.h>
#include <sys/types.h>
#include <vector>

namespace calyx {

class ActionManager;
class Console;
class EventCustom;
class EventDispatcher;
class GLView;
class LabelAtlas;
class Node;
class Renderer;
class Scene;
class Scheduler;
class TextureCache;

namespace platform {
class WallClock;
}

// The director's three matrix stacks. Values other than these three are
// ignored by the stack operations (getMatrix answers the model-view top).
enum class MatrixStackType : int {
    MATRIX_STACK_MODELVIEW = 0,
    MATRIX_STACK_PROJECTION = 1,
    MATRIX_STACK_TEXTURE = 2,
};

// A stack of matrices that is never empty while it is read: it starts with one
// identity and refuses to pop its last matrix. Its storage is kept between
// frames, so pushing within the reserved depth does not allocate.
class MatrixStack {
public:
    MatrixStack();

    const Mat4& top() const { return _matrices.back(); }
    Mat4& top() { return _matrices.back(); }
    // Pushes a copy of the top.
    void push();
    // Pushes `mat` as the new top: a push and a load in one copy. `mat` must
    // not be an element of this stack.
    void push(const Mat4& mat) { _matrices.push_back(mat); }
    // Removes the top; the last matrix stays (logged).
    void pop();
    // Leaves exactly one identity.
    void reset();
    size_t depth() const { return _matrices.size(); }

private:
    std::vector<Mat4> _matrices;
};

// The engine singleton that owns the running scene and the scenes behind it,
// the frame timing, the services every node uses (scheduler, action manager,
// event dispatcher, renderer) and the matrix stacks. The one instance is a
// DisplayLinkDirector. Main thread only.
class Director : public Ref {
public:
    // The projection kinds; the configuration texts "2d", "3d" and "custom" select them.
    enum class Projection : int {
        _2D = 0,
        _3D = 1,
        CUSTOM = 2,
        DEFAULT = _3D,
    };

    // The one director, created (and initialised) on first call. After end()
    // and the next mainLoop() it is gone and the next call creates a new one.
    // Inline: nodes ask for it on every visit.
    static Director* getInstance() { return s_sharedDirector ? s_sharedDirector : createInstance(); }
    // The current director, or null; never creates one.
    static Director* peekInstance();

    ~Director() override;
    virtual bool init();

    // Frame interval in seconds. While the animation runs, the display link is
    // rebuilt at the new interval. One that is not a finite number is refused
    // with a log line and the old one kept.
    virtual void setAnimationInterval(double interval) = 0;
    // Stops drawing: the display link keeps firing and mainLoop() does nothing.
    virtual void stopAnimation() = 0;
    // Starts drawing again; the next frame has delta time 0 and is skipped.
    virtual void startAnimation() = 0;
    // One display-link tick: tears the director down after end(), otherwise
    // draws a frame and clears the autorelease pool unless stopped.
    virtual void mainLoop() = 0;

    // Reads the engine configuration keys of the director.
    void setDefaultValues();

    // ---- frame ----
    void drawScene();
    void computeDeltaTime();
    float getDeltaTime() const { return _deltaTime; }
    bool isNextDeltaTimeZero() const { return _nextDeltaTimeZero; }
    void setNextDeltaTimeZero(bool nextDeltaTimeZero) { _nextDeltaTimeZero = nextDeltaTimeZero; }
    unsigned int getTotalFrames() const { return _totalFrames; }
    float getSecondsPerFrame() const { return _secondsPerFrame; }
    double getAnimationInterval() const { return _animationInterval; }
    // Frames per second measured by the statistics display (0 until it has run).
    float getFrameRate() const { return _frameRate; }

    // The clock that times frames; null restores the system clock. The clock
    // must outlive its use by the director. Tests and the headless host step
    // a virtual clock through it.
    void setWallClock(platform::WallClock* clock);

    // ---- run state ----
    // Ends the director: it is torn down at the start of the next mainLoop().
    void end();
    // Drops to 4 frames per second and stops the scheduler; idempotent.
    void pause();
    // Undoes pause(); idempotent.
    void resume();
    bool isPaused() const { return _paused; }

    // ---- scene stack ----
    // Changes take effect at the next drawn frame, between the scheduler tick
    // and the drawing.
    void runWithScene(Scene* scene);
    void pushScene(Scene* scene);
    void replaceScene(Scene* scene);
    // Pops the top scene; ends the director when none is left. Nothing with an
    // empty stack.
    void popScene();
    void popToRootScene();
    // Level 0 ends the director; a level at or above the stack size does nothing.
    void popToSceneStackLevel(int level);
    Scene* getRunningScene() const { return _runningScene; }
    // The scene the next frame switches to, or null.
    Scene* getNextScene() const { return _nextScene; }
    bool isSendCleanupToScene() const { return _sendCleanupToScene; }
    ssize_t getSceneStackSize() const { return static_cast<ssize_t>(_scenesStack.size()); }

    // ---- services ----
    Scheduler* getScheduler() const { return _scheduler; }
    // Same object: nothing. Otherwise retains the new one and releases the old one.
    void setScheduler(Scheduler* scheduler);
    ActionManager* getActionManager() const { return _actionManager; }
    void setActionManager(ActionManager* actionManager);
    EventDispatcher* getEventDispatcher() const { return _eventDispatcher; }
    void setEventDispatcher(EventDispatcher* dispatcher);
    Renderer* getRenderer() const { return _renderer; }
    // The debug console, made by init; every log line is offered to it.
    Console* getConsole() const { return _console; }
    // Null until the texture cache joins the engine.
    TextureCache* getTextureCache() const { return _textureCache; }

    // ---- projection, GL view and sizes ----
    GLView* getOpenGLView() const { return _openGLView; }
    // Retains the view, takes its design size as the window size and sets the
    // GL defaults; the same view again does nothing.
    void setOpenGLView(GLView* view);
    void setProjection(Projection projection);
    Projection getProjection() const { return _projection; }
    // Window height in points / 1.1566.
    float getZEye() const;
    void setViewport();
    void setAlphaBlending(bool on);
    void setDepthTest(bool on);
    void setGLDefaultValues();
    // Called by the GL view it shows after its design resolution changed:
    // takes the new design size as the window size, rebuilds the statistics
    // labels and sets the GL defaults again.
    void applyDesignResolution();

    const Size& getWinSize() const { return _winSizeInPoints; }
    Size getWinSizeInPixels() const;
    // The GL view's visible size and origin; zero without a GL view.
    Size getVisibleSize() const;
    Vec2 getVisibleOrigin() const;
    float getContentScaleFactor() const { return _contentScaleFactor; }
    void setContentScaleFactor(float scaleFactor);

    // View coordinates (origin top left, design points) to GL coordinates
    // (origin bottom left) through the current clip transform, and back.
    // Both compute in double and round once: under the 2D projection, view
    // point (x, y) becomes the nearest float to (x, design height - y), and
    // GL point (x, y) the nearest float to (x, design height - y) as well.
    // Without a GL view the point is answered unchanged.
    Vec2 convertToGL(const Vec2& uiPoint) const;
    Vec2 convertToUI(const Vec2& glPoint) const;

    // A node visited after the scene every frame (retained; null removes it).
    void setNotificationNode(Node* node);
    Node* getNotificationNode() const { return _notificationNode; }

    // ---- matrix stacks ----
    void pushMatrix(MatrixStackType type);
    // pushMatrix then loadMatrix with `mat`, in one copy (the visit of every
    // node does this).
    void pushMatrix(MatrixStackType type, const Mat4& mat);
    // Never removes the last matrix of a stack.
    void popMatrix(MatrixStackType type);
    void loadIdentityMatrix(MatrixStackType type);
    void loadMatrix(MatrixStackType type, const Mat4& mat);
    void multiplyMatrix(MatrixStackType type, const Mat4& mat);
    // A copy of the top; an unknown type gives the model-view top.
    Mat4 getMatrix(MatrixStackType type) const;
    void resetMatrixStack();
    size_t getMatrixStackDepth(MatrixStackType type) const;

    // ---- statistics and caches ----
    bool isDisplayStats() const { return _displayStats; }
    void setDisplayStats(bool displayStats) { _displayStats = displayStats; }
    // Releases cached data that can be rebuilt (run on a memory warning).
    void purgeCachedData();
    // Modules above the frame (the font caches) register what purgeCachedData
    // and the director's end also run, so the frame never includes them.
    // Process-wide: registrations outlive a director. Either may be empty.
    static void addCachePurger(std::function<void()> onPurge, std::function<void()> onTearDown = nullptr);
    // Runs the registered purges (tearDown false) or end hooks (true).
    static void runCachePurgers(bool tearDown);
    // Modules above the frame (the script host's collector) register what
    // runs between frames: after each display-link tick of a running
    // animation, once the frame's autorelease pool is cleared. Process-wide;
    // a step added twice runs once. Running them allocates nothing.
    static void addBetweenFramesStep(void (*step)());
    // Runs the registered steps, in the order added (each display-link tick
    // does; tests may).
    static void runBetweenFramesSteps();

    // The events dispatched by the frame and by setProjection.
    static const char* EVENT_PROJECTION_CHANGED;
    static const char* EVENT_AFTER_DRAW;
    static const char* EVENT_AFTER_VISIT;
    static const char* EVENT_AFTER_UPDATE;

private:
    static Director* createInstance();
    static Director* s_sharedDirector;

protected:
    Director();

    void tearDown();
    void switchToNextScene();
    void drawStatistics();
    void buildStatisticsLabels();
    void createTextureCache();
    void deleteTextureCache();
    bool readWallClock(timeval& now) const;
    void stackPush(Scene* scene);
    void stackPop();
    void stackClear();
    MatrixStack* stackFor(MatrixStackType type);
    const MatrixStack* stackFor(MatrixStackType type) const;
    // Projection top x model-view top in double, column-major as Mat4.
    std::array<double, 16> clipTransform() const;

    MatrixStack _modelViewMatrixStack;
    MatrixStack _projectionMatrixStack;
    MatrixStack _textureMatrixStack;

    bool _purgeDirectorInNextLoop = false;
    // Set while a frame is being drawn: a frame started from inside one (a
    // script calling mainLoop or drawScene from a scheduled callback) would
    // run the scheduler inside its own update and empty the pool under it.
    bool _drawingFrame = false;

    Scheduler* _scheduler = nullptr;
    ActionManager* _actionManager = nullptr;
    EventDispatcher* _eventDispatcher = nullptr;
    EventCustom* _eventProjectionChanged = nullptr;
    EventCustom* _eventAfterDraw = nullptr;
    EventCustom* _eventAfterVisit = nullptr;
    EventCustom* _eventAfterUpdate = nullptr;

    float _deltaTime = 0.0f;

    GLView* _openGLView = nullptr;
    TextureCache* _textureCache = nullptr;

    double _animationInterval = 1.0 / 60.0;
    double _oldAnimationInterval = 1.0 / 60.0;

    bool _displayStats = false;
    float _accumDt = 0.0f;
    float _frameRate = 0.0f;
    LabelAtlas* _FPSLabel = nullptr;
    LabelAtlas* _drawnBatchesLabel = nullptr;
    LabelAtlas* _drawnVerticesLabel = nullptr;
    unsigned long _prevDrawnBatches = 0;
    unsigned long _prevDrawnVertices = 0;

    bool _paused = false;
    unsigned int _totalFrames = 0;
    unsigned int _frames = 0;
    float _secondsPerFrame = 0.0f;

    Scene* _runningScene = nullptr;
    Scene* _nextScene = nullptr; // not retained: the stack holds it
    bool _sendCleanupToScene = false;
    // Each scene on the stack is retained once by it.
    std::vector<Scene*> _scenesStack;

    timeval* _lastUpdate = nullptr;
    bool _nextDeltaTimeZero = false;

    Projection _projection = Projection::DEFAULT;
    // The last 2D projection as it was meant, in double, and the float
    // matrix it was stored as: while the projection top is that matrix, the
    // point conversions use the exact one (2 / width rarely fits a float).
    std::array<double, 16> _exactOrtho {};
    Mat4 _storedOrtho;
    bool _hasExactOrtho = false;
    Size _winSizeInPoints;
    float _contentScaleFactor = 1.0f;

    Node* _notificationNode = nullptr;
    Renderer* _renderer = nullptr;
    Console* _console = nullptr;

    platform::WallClock* _wallClock = nullptr;
};

// The director driven by the display link.
class DisplayLinkDirector : public Director {
public:
    DisplayLinkDirector() = default;

    void mainLoop() override;
    void setAnimationInterval(double interval) override;
    void startAnimation() override;
    void stopAnimation() override;

    // True while the animation is stopped.
    bool isInvalid() const { return _invalid; }

protected:
    bool _invalid = false;
};

} // namespace calyx
