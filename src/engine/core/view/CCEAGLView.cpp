/*
 * Creates a view's renderer on the shared screen surface and takes its size from the backing
 * store. It then turns touch and mouse positions from points into pixels and hands them to the
 * director's GL view, dropping all input once the view has left its window or no GL view exists.
 * Typed text goes to the focused text field, or else to the IME dispatcher. Keyboard notices are
 * converted into GL-view design points, stored or replayed, and dispatched as keyboard records.
 */
#include "engine/core/view/CCEAGLView.h"

#include "engine/base/Log.h"
#include "engine/base/TextEncoding.h"
#include "engine/core/Director.h"
#include "engine/core/IMEDelegate.h"
#include "engine/core/IMEDispatcher.h"
#include "engine/core/view/GLView.h"
#include "engine/platform/device/DeviceProfile.h"
#include "engine/platform/gl/GLContextHost.h"

#include <algorithm>
#include <utility>

namespace calyx {

const char* const kEAGLColorFormatRGBA8 = "EAGLColorFormatRGBA8";
// convertPixelFormat compares against this name only; every other name, including the RGBA8 one,
// means RGBA8.
const char* const kEAGLColorFormatRGB565 = "EAGLColorFormat565";

namespace {

// Must be set before any viewWithFrame, because setupSurfaceWithSharegroup passes it to the
// renderer.
platform::GLContextHost* g_screenSurface = nullptr;

// Entries of one hand-over to the GL view; a larger set goes over in several.
constexpr int kTouchArraySize = 10;

// Phase codes for deliverTouches; any other value takes the cancel entry point.
enum TouchPhase { kBegan, kMoved, kEnded, kCancelled };

// Null when there is no director or it has no GL view; callers then drop the input.
GLView* currentGLView()
{
    Director* director = Director::peekInstance();
    return director ? director->getOpenGLView() : nullptr;
}

void scaleRect(Rect& rect, float sx, float sy)
{
    rect.origin.x *= sx;
    rect.origin.y *= sy;
    rect.size.width *= sx;
    rect.size.height *= sy;
}

} // namespace

void CCEAGLView::setScreenSurface(platform::GLContextHost* host)
{
    g_screenSurface = host;
}

platform::GLContextHost* CCEAGLView::screenSurface()
{
    return g_screenSurface;
}

// Defaults: RGB565, no depth buffer, no preserved back buffer, no sharegroup, no multisampling.
std::unique_ptr<CCEAGLView> CCEAGLView::viewWithFrame(const Rect& frame)
{
    return viewWithFrame(frame, kEAGLColorFormatRGB565, 0, false, nullptr, false, 0);
}

std::unique_ptr<CCEAGLView> CCEAGLView::viewWithFrame(const Rect& frame, const std::string& pixelFormat)
{
    return viewWithFrame(frame, pixelFormat, 0, false, nullptr, false, 0);
}

std::unique_ptr<CCEAGLView> CCEAGLView::viewWithFrame(
    const Rect& frame, const std::string& pixelFormat, unsigned int depthFormat)
{
    return viewWithFrame(frame, pixelFormat, depthFormat, false, nullptr, false, 0);
}

std::unique_ptr<CCEAGLView> CCEAGLView::viewWithFrame(const Rect& frame, const std::string& pixelFormat,
    unsigned int depthFormat, bool preserveBackbuffer, void* sharegroup, bool multiSampling,
    unsigned int numberOfSamples)
{
    // The constructor is private, so views come only from these factories; a failed init destroys
    // the half-made view here.
    std::unique_ptr<CCEAGLView> view(new CCEAGLView());
    if (!view->initWithFrame(
            frame, pixelFormat, depthFormat, preserveBackbuffer, sharegroup, multiSampling, numberOfSamples))
        return nullptr;
    return view;
}

bool CCEAGLView::initWithFrame(const Rect& frame, const std::string& pixelFormat, unsigned int depthFormat,
    bool preserveBackbuffer, void* sharegroup, bool multiSampling, unsigned int numberOfSamples)
{
    _frame = frame;
    // Starts with the view not first responder (isFirstResponder answers the inverse of this
    // flag).
    _isUseUITextField = true;
    _pixelformat = pixelFormat;
    _depthFormat = depthFormat;
    _multiSampling = multiSampling;
    _requestedSamples = numberOfSamples;
    _preserveBackbuffer = preserveBackbuffer;
    _hasMarkedText = false;
    _markedText.clear();
    // On failure, _originalRect, the content scale and _size keep their defaults, but the view is
    // discarded anyway.
    if (!setupSurfaceWithSharegroup(sharegroup))
        return false;
    _originalRect = _frame;
    _hasKeyboardShowNotice = false;
    // The device profile's screen scale overrides any earlier value; touches, mouse and keyboard
    // arithmetic all use it.
    _contentScaleFactor = platform::deviceProfile().screenScale;
    // The surface exists already: its size is known without waiting for a layout.
    _renderer->resizeFromLayer();
    _size = _renderer->backingSize();
    return true;
}

CCEAGLView::~CCEAGLView() = default;

bool CCEAGLView::setupSurfaceWithSharegroup(void* sharegroup)
{
    // A null renderer means no GL ES 2.0 context; after success, discard is always requested at
    // present.
    _renderer = CCES2Renderer::initWithDepthFormat(
        g_screenSurface, _depthFormat, convertPixelFormat(_pixelformat), sharegroup, _multiSampling, _requestedSamples);
    if (!_renderer) {
        logMessage("OpenGL ES 2.O is required.");
        return false;
    }
    _discardFramebufferSupported = true;
    checkGLError("-[CCEAGLView setupSurfaceWithSharegroup:]", __LINE__);
    return true;
}

int CCEAGLView::getWidth() const
{
    // Truncates twice: a width of 213.6 points at scale 1.5 gives 213 × 1.5 = 319.5, then 319
    // pixels.
    return static_cast<int>(static_cast<float>(static_cast<int>(bounds().size.width)) * _contentScaleFactor);
}

int CCEAGLView::getHeight() const
{
    return static_cast<int>(static_cast<float>(static_cast<int>(bounds().size.height)) * _contentScaleFactor);
}

unsigned int CCEAGLView::convertPixelFormat(const std::string& pixelFormat)
{
    return pixelFormat == kEAGLColorFormatRGB565 ? kGL_RGB565 : kGL_RGBA8_OES;
}

Vec2 CCEAGLView::convertPointFromViewToSurface(const Vec2& point) const
{
    // Proportional to the backing size: with bounds 320 wide and a surface 640 wide, x 100 becomes
    // 200.
    const Rect b = bounds();
    return Vec2(
        (point.x - b.origin.x) / b.size.width * _size.width, (point.y - b.origin.y) / b.size.height * _size.height);
}

Rect CCEAGLView::convertRectFromViewToSurface(const Rect& rect) const
{
    const Rect b = bounds();
    // Origins are shifted by the bounds origin and scaled; sizes are only scaled.
    return Rect((rect.origin.x - b.origin.x) / b.size.width * _size.width,
        (rect.origin.y - b.origin.y) / b.size.height * _size.height, rect.size.width * _size.width / b.size.width,
        rect.size.height * _size.height / b.size.height);
}

void CCEAGLView::setContentScaleFactor(float scale)
{
    // Zero and negative scales are ignored, so the divisions in
    // doAnimationWhenKeyboardMoveWithDuration never see them.
    if (scale > 0.0f)
        _contentScaleFactor = scale;
}

void CCEAGLView::makeContextCurrent()
{
    if (_renderer)
        _renderer->makeCurrent();
}

void CCEAGLView::swapBuffers()
{
    if (_renderer)
        _renderer->present(_discardFramebufferSupported);
}

void CCEAGLView::layoutSubviews()
{
    // The layout request is cleared even without a renderer; with one, the new size is drawn at
    // once if a director exists.
    _needsLayout = false;
    if (!_renderer)
        return;
    _renderer->resizeFromLayer();
    _size = _renderer->backingSize();
    if (Director* director = Director::peekInstance())
        director->drawScene();
}

// ---- touches ----

void CCEAGLView::deliverTouches(const std::vector<PlatformTouch>& touches, int phase)
{
    if (!_inWindow)
        return;
    GLView* glView = currentGLView();
    if (!glView)
        return;
    // Reused for each batch; 23 touches make three calls to the same entry point, with 10, 10 and
    // 3 entries.
    intptr_t ids[kTouchArraySize];
    float xs[kTouchArraySize];
    float ys[kTouchArraySize];
    // More touches than one hand-over holds go over in further calls rather
    // than being dropped.
    for (size_t start = 0; start < touches.size(); start += kTouchArraySize) {
        const int count = static_cast<int>(std::min<size_t>(kTouchArraySize, touches.size() - start));
        for (int i = 0; i < count; ++i) {
            const PlatformTouch& touch = touches[start + static_cast<size_t>(i)];
            ids[i] = touch.id;
            // Points to pixels, matching getWidth and getHeight.
            xs[i] = touch.x * _contentScaleFactor;
            ys[i] = touch.y * _contentScaleFactor;
        }
        switch (phase) {
        case kBegan:
            glView->handleTouchesBegin(count, ids, xs, ys);
            break;
        case kMoved:
            glView->handleTouchesMove(count, ids, xs, ys);
            break;
        case kEnded:
            glView->handleTouchesEnd(count, ids, xs, ys);
            break;
        default:
            glView->handleTouchesCancel(count, ids, xs, ys);
            break;
        }
    }
}

void CCEAGLView::touchesBegan(const std::vector<PlatformTouch>& touches)
{
    // A new touch first makes the focused field give up the keyboard, then is delivered as usual.
    if (_isKeyboardShown)
        handleTouchesAfterKeyboardShow();
    deliverTouches(touches, kBegan);
}

void CCEAGLView::touchesMoved(const std::vector<PlatformTouch>& touches)
{
    deliverTouches(touches, kMoved);
}

void CCEAGLView::touchesEnded(const std::vector<PlatformTouch>& touches)
{
    deliverTouches(touches, kEnded);
}

void CCEAGLView::touchesCancelled(const std::vector<PlatformTouch>& touches)
{
    deliverTouches(touches, kCancelled);
}

// ---- keys and mouse ----

void CCEAGLView::keyInput(const platform::KeyInput& key)
{
    if (!_inWindow)
        return;
    if (GLView* glView = currentGLView())
        glView->handleKeyEvent(key.code, key.pressed);
}

void CCEAGLView::mouseInput(const platform::MouseInput& mouse)
{
    if (!_inWindow)
        return;
    if (GLView* glView = currentGLView()) {
        glView->handleMouseEvent(static_cast<EventMouse::MouseEventType>(mouse.kind), mouse.button,
            mouse.x * _contentScaleFactor, mouse.y * _contentScaleFactor, mouse.scrollX, mouse.scrollY);
    }
}

void CCEAGLView::handleTouchesAfterKeyboardShow()
{
    // Only the first focused field in subview order resigns.
    for (PlatformTextField* field : _textFields) {
        if (field->isFirstResponder()) {
            field->resignFirstResponder();
            return;
        }
    }
}

PlatformTextField* CCEAGLView::firstResponderField() const
{
    for (PlatformTextField* field : _textFields)
        if (field->isFirstResponder())
            return field;
    return nullptr;
}

void CCEAGLView::addTextField(PlatformTextField* field)
{
    // Null and already-listed fields are ignored, so each field appears once.
    if (field && std::find(_textFields.begin(), _textFields.end(), field) == _textFields.end())
        _textFields.push_back(field);
}

void CCEAGLView::removeTextField(PlatformTextField* field)
{
    // Removing an unlisted field does nothing.
    _textFields.erase(std::remove(_textFields.begin(), _textFields.end(), field), _textFields.end());
}

// ---- text input ----

bool CCEAGLView::canBecomeFirstResponder()
{
    // Clears any marked text as a side effect, and answers true only while the view is already
    // first responder.
    _hasMarkedText = false;
    _markedText.clear();
    return !_isUseUITextField;
}

bool CCEAGLView::becomeFirstResponder()
{
    _isUseUITextField = false;
    return true;
}

bool CCEAGLView::resignFirstResponder()
{
    _isUseUITextField = true;
    return true;
}

void CCEAGLView::insertText(const std::string& text)
{
    _hasMarkedText = false;
    _markedText.clear();
    // Typed text reaches fields and scripts only as well-formed UTF-8.
    const auto* cursor = reinterpret_cast<const UTF8*>(text.data());
    if (!isLegalUTF8String(cursor, cursor + text.size())) {
        logMessage("typed text dropped: it is not well-formed UTF-8 (byte %zu of %zu)",
            static_cast<size_t>(cursor - reinterpret_cast<const UTF8*>(text.data())), text.size());
        return;
    }
    // A focused field gets the text even if its insertText answers false; the answer is not used.
    if (PlatformTextField* field = firstResponderField()) {
        field->insertText(text);
        return;
    }
    IMEDispatcher::getInstance()->dispatchInsertText(text.data(), text.size());
}

void CCEAGLView::deleteBackward()
{
    _hasMarkedText = false;
    _markedText.clear();
    if (PlatformTextField* field = firstResponderField()) {
        field->deleteBackward();
        return;
    }
    IMEDispatcher::getInstance()->dispatchDeleteBackward();
}

void CCEAGLView::setMarkedText(const std::string& text)
{
    _markedText = text;
    _hasMarkedText = true;
}

void CCEAGLView::unmarkText()
{
    if (!_hasMarkedText)
        return;
    // Moved out first: the dispatch may set new marked text.
    const std::string text = std::move(_markedText);
    // A moved-from string is valid but unspecified, so it is cleared explicitly.
    _markedText.clear();
    _hasMarkedText = false;
    // Committed text goes straight to the IME dispatcher, not through a focused text field.
    IMEDispatcher::getInstance()->dispatchInsertText(text.data(), text.size());
}

// ---- keyboard ----

void CCEAGLView::convertKeyboardFrames(Rect& begin, Rect& end, Size& viewSize, int orientation, float systemVersion,
    float contentScale, float viewportOriginY, float glScaleX, float glScaleY)
{
    // From system version 8.0 on, frames are handled as portrait whatever the stored orientation.
    if (systemVersion >= 8.0f)
        orientation = kOrientationPortrait;
    switch (orientation) {
    case kOrientationPortrait:
        // Flips y to a bottom origin: view height 480, keyboard y 264 and height 216 give y 0.
        begin.origin.y = viewSize.height - begin.origin.y - begin.size.height;
        end.origin.y = viewSize.height - end.origin.y - end.size.height;
        break;
    case kOrientationPortraitUpsideDown:
        // Upside down mirrors x across the view width.
        begin.origin.x = viewSize.width - (begin.origin.x + begin.size.width);
        end.origin.x = viewSize.width - (end.origin.x + end.size.width);
        break;
    case kOrientationLandscapeRight:
        for (Rect* r : { &begin, &end }) {
            std::swap(r->origin.x, r->origin.y);
            std::swap(r->size.width, r->size.height);
        }
        // viewSize is swapped too, so the caller's caret arithmetic uses the landscape height.
        std::swap(viewSize.width, viewSize.height);
        break;
    case kOrientationLandscapeLeft:
        for (Rect* r : { &begin, &end }) {
            const float oldX = r->origin.x;
            r->origin.x = r->origin.y;
            // With width 320 and rect (0, 0, 162, 480): x becomes 0, y becomes 320 − 0 − 162 =
            // 158, and the size becomes 480 × 162.
            r->origin.y = viewSize.width - oldX - r->size.width;
            std::swap(r->size.width, r->size.height);
        }
        std::swap(viewSize.width, viewSize.height);
        break;
    default:
        break;
    }
    // Points to pixels at whatever the screen's scale is, not only at 2.
    if (contentScale > 0.0f && contentScale != 1.0f) {
        scaleRect(begin, contentScale, contentScale);
        scaleRect(end, contentScale, contentScale);
    }
    // With origin −40, begin moves from y 0 to −40 and grows 40 taller; end only grows 40 taller.
    if (viewportOriginY < 0) {
        begin.origin.y += viewportOriginY;
        begin.size.height -= viewportOriginY;
        end.size.height -= viewportOriginY;
    }
    // Pixels to design points: a GL scale of 2 halves every coordinate.
    scaleRect(begin, 1.0f / glScaleX, 1.0f / glScaleY);
    scaleRect(end, 1.0f / glScaleX, 1.0f / glScaleY);
}

void CCEAGLView::onUIKeyboardNotification(const KeyboardNotice& notice)
{
    Rect begin = notice.beginFrame;
    Rect end = notice.endFrame;
    Size viewSize = _frame.size;
    GLView* glView = currentGLView();
    // Without a GL view the origin is 0 and the scales are 1, so the frames stay in pixels.
    const float originY = glView ? glView->getViewPortRect().origin.y : 0.0f;
    const float scaleX = glView ? glView->getScaleX() : 1.0f;
    const float scaleY = glView ? glView->getScaleY() : 1.0f;
    convertKeyboardFrames(begin, end, viewSize, _interfaceOrientation, platform::deviceProfile().systemVersion,
        _contentScaleFactor, originY, scaleX, scaleY);

    KeyboardNotificationInfo info;
    info.begin = begin;
    info.end = end;
    info.duration = static_cast<float>(notice.duration);
    IMEDispatcher* dispatcher = IMEDispatcher::getInstance();
    switch (notice.kind) {
    case KeyboardNotice::Kind::WillShow:
        // Stored before dispatch so doAnimationWhenAnotherEditBeClicked can replay it; only
        // will-show notices are stored.
        setKeyboardShowNotification(&notice);
        dispatcher->dispatchKeyboardWillShow(info);
        break;
    case KeyboardNotice::Kind::DidShow:
        dispatcher->dispatchKeyboardDidShow(info);
        _caretRect = end;
        // The caret sits one small-font height above the keyboard top: height 480, end y 0 and
        // height 216 give 480 − 228 = 252, with zero height.
        _caretRect.origin.y = viewSize.height - (_caretRect.origin.y + _caretRect.size.height + kSmallSystemFontSize);
        _caretRect.size.height = 0;
        _isKeyboardShown = true;
        break;
    case KeyboardNotice::Kind::WillHide:
        dispatcher->dispatchKeyboardWillHide(info);
        break;
    case KeyboardNotice::Kind::DidHide:
        // The caret is cleared before the hide is dispatched, but the shown flag only after it.
        _caretRect = Rect();
        dispatcher->dispatchKeyboardDidHide(info);
        _isKeyboardShown = false;
        break;
    }
}

void CCEAGLView::setKeyboardShowNotification(const KeyboardNotice* notice)
{
    if (notice) {
        // A copy is kept, so the caller's notice need not outlive this call.
        _keyboardShowNotice = *notice;
        _hasKeyboardShowNotice = true;
    } else {
        _hasKeyboardShowNotice = false;
    }
}

void CCEAGLView::doAnimationWhenKeyboardMoveWithDuration(float, float distance)
{
    GLView* glView = currentGLView();
    // Distances below 0 count as 0, so the frame returns to _originalRect; distance 100 at GL
    // scale 0.5 and content scale 2 moves it 25 points.
    float d = std::max(distance, 0.0f) * (glView ? glView->getScaleY() : 1.0f);
    // Pixels back to points at the screen's own scale.
    if (_contentScaleFactor > 0.0f)
        d /= _contentScaleFactor;
    int orientation = _interfaceOrientation;
    if (platform::deviceProfile().systemVersion >= 8.0f)
        orientation = kOrientationPortrait;
    Rect frame = _originalRect;
    switch (orientation) {
    case kOrientationPortrait:
        frame.origin.y -= d;
        break;
    case kOrientationPortraitUpsideDown:
        frame.origin.y += d;
        break;
    case kOrientationLandscapeRight:
        frame.origin.x += d;
        break;
    case kOrientationLandscapeLeft:
        frame.origin.x -= d;
        break;
    default:
        // An unknown orientation leaves the frame where it is.
        return;
    }
    _frame = frame;
}

void CCEAGLView::doAnimationWhenAnotherEditBeClicked()
{
    if (_hasKeyboardShowNotice) {
        // A copy is taken because the replay re-stores the notice via setKeyboardShowNotification,
        // which would otherwise assign the member to itself.
        const KeyboardNotice notice = _keyboardShowNotice;
        onUIKeyboardNotification(notice);
    }
}

} // namespace calyx
