#pragma once

#include "engine/math/Geometry.h"
#include "engine/platform/gl/CCES2Renderer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace calyx {

namespace platform {
class GLContextHost;
struct KeyInput;
struct MouseInput;
} // namespace platform

// EAGL colour format names.
extern const char* const kEAGLColorFormatRGBA8; // "EAGLColorFormatRGBA8"
extern const char* const kEAGLColorFormatRGB565; // "EAGLColorFormat565"

// One platform touch: an opaque id that stays the same from began to ended,
// and its position in the view in points (origin top left).
struct PlatformTouch {
    intptr_t id;
    float x;
    float y;
};

// A text field placed over the view (the UI library's edit box) that may hold
// the keyboard. The view asks it to let go when a new touch begins while the
// keyboard is shown.
class PlatformTextField {
public:
    virtual ~PlatformTextField() = default;
    virtual bool isFirstResponder() const = 0;
    virtual void resignFirstResponder() = 0;
    // Typed text and backspaces while this field is first responder (the
    // view hands them here instead of to the IME dispatcher). insertText
    // answers whether the field took the text.
    virtual bool insertText(const std::string& text)
    {
        (void)text;
        return false;
    }
    virtual void deleteBackward() { }
};

// A keyboard show or hide notice as the window system gives it: frames in
// view points, duration in seconds.
struct KeyboardNotice {
    enum class Kind { WillShow, DidShow, WillHide, DidHide };
    Kind kind = Kind::WillShow;
    Rect beginFrame;
    Rect endFrame;
    double duration = 0.25;
};

// The platform view: owns the drawing surface's renderer, presents frames,
// turns platform touches into arrays of ids and pixel positions for the GL
// view, is the keyboard's text-input target for the IME dispatcher, and turns
// keyboard notices into keyboard records. The drawing surface is the screen
// surface the host registered (setScreenSurface). Main thread only.
class CCEAGLView {
public:
    // Interface orientations (the values a phone reports).
    enum Orientation {
        kOrientationPortrait = 1,
        kOrientationPortraitUpsideDown = 2,
        kOrientationLandscapeRight = 3,
        kOrientationLandscapeLeft = 4,
    };

    // The host's drawing surface every view draws to; null when there is none
    // (views then cannot be created). Not owned.
    static void setScreenSurface(platform::GLContextHost* host);
    static platform::GLContextHost* screenSurface();

    // Each answers a new view, or null (logged "OpenGL ES 2.O is required.")
    // when no GL ES 2.0 context can be made current. `frame` is in points.
    static std::unique_ptr<CCEAGLView> viewWithFrame(const Rect& frame);
    static std::unique_ptr<CCEAGLView> viewWithFrame(const Rect& frame, const std::string& pixelFormat);
    static std::unique_ptr<CCEAGLView> viewWithFrame(
        const Rect& frame, const std::string& pixelFormat, unsigned int depthFormat);
    static std::unique_ptr<CCEAGLView> viewWithFrame(const Rect& frame, const std::string& pixelFormat,
        unsigned int depthFormat, bool preserveBackbuffer, void* sharegroup, bool multiSampling,
        unsigned int numberOfSamples);

    ~CCEAGLView();
    CCEAGLView(const CCEAGLView&) = delete;
    CCEAGLView& operator=(const CCEAGLView&) = delete;

    // ---- surface ----
    // Pixels: the bounds truncated, times the content scale, truncated again.
    int getWidth() const;
    int getHeight() const;
    const Size& surfaceSize() const { return _size; }
    const std::string& pixelFormat() const { return _pixelformat; }
    unsigned int depthFormat() const { return _depthFormat; }
    bool multiSampling() const { return _multiSampling; }
    void setMultiSampling(bool on) { _multiSampling = on; }
    bool preserveBackbuffer() const { return _preserveBackbuffer; }
    CCES2Renderer* renderer() const { return _renderer.get(); }
    // "EAGLColorFormat565" gives GL_RGB565, any other name GL_RGBA8_OES.
    static unsigned int convertPixelFormat(const std::string& pixelFormat);
    Vec2 convertPointFromViewToSurface(const Vec2& point) const;
    Rect convertRectFromViewToSurface(const Rect& rect) const;

    // Presents the frame.
    void swapBuffers();
    // Resizes the renderer to the surface and draws one frame at once.
    void layoutSubviews();
    void setNeedsLayout() { _needsLayout = true; }
    bool needsLayout() const { return _needsLayout; }
    void makeContextCurrent();

    // ---- UIView-like state ----
    const Rect& frame() const { return _frame; }
    void setFrame(const Rect& frame) { _frame = frame; }
    Rect bounds() const { return Rect(0, 0, _frame.size.width, _frame.size.height); }
    float contentScaleFactor() const { return _contentScaleFactor; }
    void setContentScaleFactor(float scale);
    void setMultipleTouchEnabled(bool on) { _multipleTouchEnabled = on; }
    bool isMultipleTouchEnabled() const { return _multipleTouchEnabled; }
    // The orientation the keyboard arithmetic assumes on old systems.
    void setInterfaceOrientation(int orientation) { _interfaceOrientation = orientation; }
    int interfaceOrientation() const { return _interfaceOrientation; }
    // Removes the view from its window: no more input reaches it.
    void removeFromSuperview() { _inWindow = false; }
    bool isInWindow() const { return _inWindow; }

    // ---- touches (positions in points; the view scales them to pixels) ----
    void touchesBegan(const std::vector<PlatformTouch>& touches);
    void touchesMoved(const std::vector<PlatformTouch>& touches);
    void touchesEnded(const std::vector<PlatformTouch>& touches);
    void touchesCancelled(const std::vector<PlatformTouch>& touches);
    void handleTouchesAfterKeyboardShow();
    // Text fields over the view, in subview order (not owned; remove before
    // destroying one).
    void addTextField(PlatformTextField* field);
    void removeTextField(PlatformTextField* field);
    // The text field holding the keyboard, or null.
    PlatformTextField* firstResponderField() const;

    // ---- keys and mouse ----
    // Hand a key or the mouse (cursor in points; the view scales it to
    // pixels) to the GL view's entry points, which dispatch the keyboard and
    // mouse events. The mouse's left button reaches touch listeners as a
    // pointer of its own (touchesBegan…), not through here.
    void keyInput(const platform::KeyInput& key);
    void mouseInput(const platform::MouseInput& mouse);

    // ---- text input ----
    bool canBecomeFirstResponder();
    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const { return !_isUseUITextField; }
    bool hasText() const { return false; }
    void insertText(const std::string& text);
    void deleteBackward();
    void setMarkedText(const std::string& text);
    void unmarkText();
    const std::string* markedText() const { return _hasMarkedText ? &_markedText : nullptr; }
    int autocapitalizationType() const { return 0; }
    std::string textInRange() const { return std::string(); }
    int baseWritingDirection() const { return -1; }
    const Rect& caretRect() const { return _caretRect; }

    // ---- keyboard ----
    // Converts the notice into a keyboard record and dispatches it.
    void onUIKeyboardNotification(const KeyboardNotice& notice);
    bool isKeyboardShown() const { return _isKeyboardShown; }
    const KeyboardNotice* keyboardShowNotification() const
    {
        return _hasKeyboardShowNotice ? &_keyboardShowNotice : nullptr;
    }
    void setKeyboardShowNotification(const KeyboardNotice* notice);
    // Moves the view up (by orientation) by the distance in points; a
    // distance of 0 or less puts it back. Takes effect at once.
    void doAnimationWhenKeyboardMoveWithDuration(float duration, float distance);
    // Sends the last will-show notice again.
    void doAnimationWhenAnotherEditBeClicked();

    // The arithmetic of onUIKeyboardNotification: the two frames in GL-view
    // design points. Exposed for tests.
    static void convertKeyboardFrames(Rect& begin, Rect& end, Size& viewSize, int orientation, float systemVersion,
        float contentScale, float viewportOriginY, float glScaleX, float glScaleY);

    // The system's small font size (the caret sits that far above the keyboard).
    static constexpr float kSmallSystemFontSize = 12.0f;

private:
    CCEAGLView() = default;
    bool initWithFrame(const Rect& frame, const std::string& pixelFormat, unsigned int depthFormat,
        bool preserveBackbuffer, void* sharegroup, bool multiSampling, unsigned int numberOfSamples);
    bool setupSurfaceWithSharegroup(void* sharegroup);
    using TouchEntry = void (*)(int, const intptr_t*, const float*, const float*);
    void deliverTouches(const std::vector<PlatformTouch>& touches, int phase);

    std::unique_ptr<CCES2Renderer> _renderer;
    std::string _pixelformat;
    unsigned int _depthFormat = 0;
    bool _preserveBackbuffer = false;
    Size _size;
    bool _discardFramebufferSupported = false;
    unsigned int _requestedSamples = 0;
    bool _isUseUITextField = true;
    bool _hasMarkedText = false;
    std::string _markedText;
    Rect _caretRect;
    Rect _originalRect;
    KeyboardNotice _keyboardShowNotice;
    bool _hasKeyboardShowNotice = false;
    bool _isKeyboardShown = false;
    bool _multiSampling = false;

    Rect _frame;
    float _contentScaleFactor = 1.0f;
    bool _multipleTouchEnabled = false;
    bool _needsLayout = false;
    bool _inWindow = true;
    int _interfaceOrientation = kOrientationLandscapeRight;
    std::vector<PlatformTextField*> _textFields;
};

} // namespace calyx
