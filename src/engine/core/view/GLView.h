#pragma once

#include "engine/base/Ref.h"
#include "engine/core/EventMouse.h"
#include "engine/math/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>

namespace calyx {

class CCEAGLView;

// How the design resolution is mapped onto the frame.
enum class ResolutionPolicy : int {
    // Each axis scaled on its own: the design area fills the frame, stretched.
    EXACT_FIT = 0,
    // Both axes by the larger ratio: fills the frame, the overflow is cropped.
    NO_BORDER = 1,
    // Both axes by the smaller ratio: the whole design area shows, letterboxed.
    SHOW_ALL = 2,
    // Both axes by the height ratio; the design width follows the frame.
    FIXED_HEIGHT = 3,
    // Both axes by the width ratio; the design height follows the frame.
    FIXED_WIDTH = 4,
    // Treated as EXACT_FIT.
    UNKNOWN = 5,
};

// Bit depths of the drawing surface.
struct GLContextAttrs {
    int redBits;
    int greenBits;
    int blueBits;
    int alphaBits;
    int depthBits;
    int stencilBits;
};

// The engine's model of the drawing surface: the frame in pixels, the design
// resolution the game is authored for, the policy that maps one onto the
// other, and the entry points through which the platform view feeds touches.
// Touches are tracked in a table shared by every GL view: at most 15 at once,
// each known by its index 0..14. Main thread only.
class GLView : public Ref {
public:
    // Most touches handed over in one platform call that are all used.
    static constexpr int kMaxTouches = 15;

    ~GLView() override;

    // Called when the director ends: releases the platform side.
    virtual void end() = 0;
    virtual bool isOpenGLReady() = 0;
    // Presents the frame drawn since the last call.
    virtual void swapBuffers() = 0;
    // Shows (true) or hides the text keyboard.
    virtual void setIMEKeyboardState(bool open) = 0;
    virtual bool windowShouldClose() { return false; }
    void pollInputEvents() { pollEvents(); }
    // Runs once a frame before the scheduler; the platform's input is
    // delivered between frames by the host, so this does nothing here.
    virtual void pollEvents() { }

    virtual const Size& getFrameSize() const { return _screenSize; }
    // Sets the frame size and the design resolution size to (width, height).
    virtual void setFrameSize(float width, float height);
    virtual void setFrameZoomFactor(float) { }
    virtual float getFrameZoomFactor() const { return 1.0f; }
    virtual int getRetinaFactor() const { return 1; }
    // False here: the base view has no platform view to scale.
    virtual bool setContentScaleFactor(float scaleFactor);
    virtual float getContentScaleFactor() const { return 1.0f; }
    virtual bool isRetinaDisplay() const { return false; }
    // The platform view, or null.
    virtual CCEAGLView* getEAGLView() const { return nullptr; }

    // NO_BORDER: the part of the design area inside the frame; otherwise the
    // design resolution size (origin zero).
    virtual Size getVisibleSize() const;
    virtual Vec2 getVisibleOrigin() const;
    virtual Rect getVisibleRect() const;

    // Stores the design size and policy and recomputes scales and viewport.
    // A zero width or height changes nothing.
    virtual void setDesignResolutionSize(float width, float height, ResolutionPolicy policy);
    virtual const Size& getDesignResolutionSize() const { return _designResolutionSize; }

    // glViewport / glScissor of a rectangle in design points, mapped through
    // the scales and the viewport origin (each value truncated toward zero).
    // While an off-screen target is drawn into (see enterOffscreenTarget),
    // the scissor maps through the target's own mapping instead.
    virtual void setViewPortInPoints(float x, float y, float w, float h);
    virtual void setScissorInPoints(float x, float y, float w, float h);
    virtual bool isScissorEnabled();
    // The scissor box mapped back into design points, by the mapping
    // setScissorInPoints uses now.
    virtual Rect getScissorRect();

    // Where design points land in the pixels of a frame buffer:
    // pixel = point * scale + offset, on each axis.
    struct PixelMapping {
        float scaleX = 1.0f;
        float scaleY = 1.0f;
        float offsetX = 0.0f;
        float offsetY = 0.0f;
    };
    // What drawing into an off-screen target sets aside: the target mapping
    // in force around it (none on screen) and the scissor test and box.
    struct OffscreenContext {
        std::optional<PixelMapping> mapping;
        bool scissorTest = false;
        float scissorBox[4] = {};
    };
    // Starts drawing into an off-screen target (a render texture) whose frame
    // buffer is now bound. Until leaveOffscreenTarget, the scissor operations
    // of every GL view map design points to the target's pixels by `mapping`,
    // so that a scissor clip drawn into it covers the same pixels at any frame
    // size and resolution policy; and the scissor clipping around the target
    // is set aside (test off), so that it neither cuts what is drawn or
    // cleared in the target nor passes for an enclosing clip there. Answers
    // what leaveOffscreenTarget puts back. Process-wide, like the GL context.
    static OffscreenContext enterOffscreenTarget(const PixelMapping& mapping);
    static void leaveOffscreenTarget(const OffscreenContext& saved);

    virtual void setViewName(const std::string& viewName) { _viewName = viewName; }
    const std::string& getViewName() const { return _viewName; }

    // Touch entry points: `num` touches with pointer-sized platform ids and
    // positions in pixels of the platform view (origin top left). Each call
    // dispatches at most one touch event through the director's dispatcher.
    virtual void handleTouchesBegin(int num, const intptr_t ids[], const float xs[], const float ys[]);
    virtual void handleTouchesMove(int num, const intptr_t ids[], const float xs[], const float ys[]);
    virtual void handleTouchesEnd(int num, const intptr_t ids[], const float xs[], const float ys[]);
    virtual void handleTouchesCancel(int num, const intptr_t ids[], const float xs[], const float ys[]);

    // Key entry point: dispatches one EventKeyboard with the key code (the
    // platform's key table) and the pressed flag through the director's
    // dispatcher, to keyboard listeners (scripts', the widgets' focus
    // navigation). Nothing without a director.
    virtual void handleKeyEvent(int keyCode, bool pressed);
    // Mouse entry point: dispatches one EventMouse of `type` with `button`
    // (-1 for none) and, for a scroll, the scroll amounts through the
    // director's dispatcher. (x, y) is the cursor in pixels of the platform
    // view (origin top left); the event holds it in view coordinates (design
    // points, origin top left) as its cursor and location, and where the
    // cursor was at this view's mouse event before as its previous and start
    // location (the same point at the first), so that getDelta is the move
    // since then. Nothing without a director.
    virtual void handleMouseEvent(
        EventMouse::MouseEventType type, int button, float x, float y, float scrollX = 0.0f, float scrollY = 0.0f);

    // Where the design area lands on the frame, in pixels.
    const Rect& getViewPortRect() const { return _viewPortRect; }
    float getScaleX() const { return _scaleX; }
    float getScaleY() const { return _scaleY; }
    ResolutionPolicy getResolutionPolicy() const { return _resolutionPolicy; }

    static GLContextAttrs getGLContextAttrs();
    // Replaces the class-wide attributes (5, 6, 5, 0, 16, 0 at start) used by
    // views created afterwards.
    static void setGLContextAttrs(const GLContextAttrs& attrs);

    // Number of touches the shared table holds right now.
    static int liveTouchCount();
    // Releases the touch of a platform id and empties its slot while the id
    // stays known: the table of a touch lost between its began and its end,
    // which the entry points get over id by id.
    static void loseTouchForTesting(intptr_t id);

protected:
    GLView();

    void updateDesignResolutionSize();
    // The mapping of the scissor operations: the off-screen target's while
    // one is drawn into, otherwise the frame's scales and viewport origin.
    PixelMapping scissorMapping() const;
    // Shared by ended and cancelled: code 2 or 3.
    void handleTouchesOfEndOrCancel(int eventCode, int num, const intptr_t ids[], const float xs[], const float ys[]);
    // A point of the platform view (pixels, origin top left) in view
    // coordinates: through the viewport and the scales in double, rounded
    // once.
    Vec2 toViewPoint(float x, float y) const;

    Size _screenSize;
    Size _designResolutionSize;
    Rect _viewPortRect;
    std::string _viewName;
    float _scaleX = 1.0f;
    float _scaleY = 1.0f;
    ResolutionPolicy _resolutionPolicy = ResolutionPolicy::UNKNOWN;
    // The cursor of the last mouse event, in view coordinates.
    Vec2 _cursor;
    bool _hasCursor = false;
};

} // namespace calyx
