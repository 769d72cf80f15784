/*
 * Maps a design resolution onto the frame in pixels, turns platform input into view coordinates
 * and dispatches it through the director's event dispatcher, and keeps the scissor in step with
 * off-screen targets. Touches live in a table shared by all views: a bit mask of used indices, a
 * slot array of Touch pointers and a map from platform id to index. Begin fills the table, move
 * reads it, and end or cancel empties it before dispatch. Scales and viewport change only in
 * updateDesignResolutionSize, so a new frame size takes effect at the next
 * setDesignResolutionSize. The off-screen mapping is process-wide and nests through the context
 * enterOffscreenTarget returns.
 */
#include "engine/core/view/GLView.h"

#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventKeyboard.h"
#include "engine/core/EventTouch.h"
#include "engine/core/Touch.h"

#include "engine/platform/gl/GLFrame.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace calyx {

namespace {

// Returned by value from getGLContextAttrs, so callers get a copy they cannot change in place.
GLContextAttrs g_glContextAttrs { 5, 6, 5, 0, 16, 0 };

// The touch table shared by every view: index i is in use while bit i is set.
std::uint32_t g_indexBitsUsed = 0;
Touch* g_touches[GLView::kMaxTouches] = {};
// Platform id to table index: an id is here from its begin until its end or cancel, or until
// liveTouch finds its slot empty.
std::map<intptr_t, int> g_touchIdReorderMap;

// The mapping of the off-screen target being drawn into; none on screen.
std::optional<GLView::PixelMapping> g_offscreenMapping;

// Takes the lowest free index and marks it used, or answers -1 once all kMaxTouches bits are set;
// with bits 0b1011 set, i = 2 is the first clear bit and the mask becomes 0b1111.
int takeUnusedIndex()
{
    for (int i = 0; i < GLView::kMaxTouches; ++i) {
        const std::uint32_t bit = 1u << i;
        if (!(g_indexBitsUsed & bit)) {
            g_indexBitsUsed |= bit;
            return i;
        }
    }
    return -1;
}

// Indices outside 0..kMaxTouches-1, such as the -1 of a full table, are ignored.
void giveBackIndex(int index)
{
    if (index >= 0 && index < GLView::kMaxTouches)
        g_indexBitsUsed &= ~(1u << index);
}

// The touch of a platform id and its index, or null for an id that never
// began. An id whose slot has lost its touch is forgotten, index and all:
// the call goes on with its other ids.
Touch* liveTouch(intptr_t id, int& index)
{
    const auto found = g_touchIdReorderMap.find(id);
    if (found == g_touchIdReorderMap.end())
        return nullptr;
    index = found->second;
    if (Touch* touch = g_touches[index])
        return touch;
    giveBackIndex(index);
    g_touchIdReorderMap.erase(found);
    return nullptr;
}

// The touches of one platform call; kept between calls so input does not allocate.
std::vector<Touch*>& touchBatch()
{
    // Reserved once to kMaxTouches, so a call of up to that many touches does not reallocate.
    static std::vector<Touch*> batch = [] {
        std::vector<Touch*> v;
        v.reserve(GLView::kMaxTouches);
        return v;
    }();
    return batch;
}

// Without a director or its dispatcher the touches are dropped; the event lives on the stack for
// the one dispatch.
void dispatchTouches(EventTouch::EventCode code, const std::vector<Touch*>& touches)
{
    Director* director = Director::peekInstance();
    if (!director || !director->getEventDispatcher())
        return;
    EventTouch event;
    event.setEventCode(code);
    event.setTouches(touches);
    director->getEventDispatcher()->dispatchEvent(&event);
}

void dispatchEvent(Event& event)
{
    Director* director = Director::peekInstance();
    if (director && director->getEventDispatcher())
        director->getEventDispatcher()->dispatchEvent(&event);
}

} // namespace

GLView::GLView() = default;

GLView::~GLView() = default;

void GLView::setFrameSize(float width, float height)
{
    _screenSize = Size(width, height);
    _designResolutionSize = Size(width, height);
}

bool GLView::setContentScaleFactor(float)
{
    return false;
}

// NO_BORDER with screen 1000x500 and design 480x320: the scale is max(2.083, 1.5625) = 2.083, so
// 1000/2.083 = 480 by 500/2.083 = 240 points show.
Size GLView::getVisibleSize() const
{
    if (_resolutionPolicy == ResolutionPolicy::NO_BORDER)
        return Size(_screenSize.width / _scaleX, _screenSize.height / _scaleY);
    return _designResolutionSize;
}

Vec2 GLView::getVisibleOrigin() const
{
    // Centres the cropped part: with the numbers above, ((480 - 480)/2, (320 - 240)/2) = (0, 40).
    if (_resolutionPolicy == ResolutionPolicy::NO_BORDER)
        return Vec2((_designResolutionSize.width - _screenSize.width / _scaleX) / 2,
            (_designResolutionSize.height - _screenSize.height / _scaleY) / 2);
    return Vec2(0, 0);
}

Rect GLView::getVisibleRect() const
{
    const Vec2 origin = getVisibleOrigin();
    const Size size = getVisibleSize();
    return Rect(origin.x, origin.y, size.width, size.height);
}

void GLView::setDesignResolutionSize(float width, float height, ResolutionPolicy policy)
{
    // Only an exact zero is refused; a negative size is stored with its policy, and
    // updateDesignResolutionSize then leaves the scales and viewport as they were.
    if (width == 0.0f || height == 0.0f)
        return;
    _designResolutionSize = Size(width, height);
    _resolutionPolicy = policy;
    updateDesignResolutionSize();
}

void GLView::updateDesignResolutionSize()
{
    // Until the frame and design sizes are both positive, the previous scales and viewport stay,
    // so a view can take a design size before it has a frame.
    if (!(_screenSize.width > 0 && _screenSize.height > 0 && _designResolutionSize.width > 0
            && _designResolutionSize.height > 0))
        return;

    _scaleX = _screenSize.width / _designResolutionSize.width;
    _scaleY = _screenSize.height / _designResolutionSize.height;
    // SHOW_ALL with screen 1000x500 and design 480x320 has ratios 2.083 and 1.5625 and takes
    // 1.5625; FIXED_HEIGHT on the same sizes keeps 1.5625 and widens the design to
    // ceil(1000/1.5625) = 640.
    switch (_resolutionPolicy) {
    case ResolutionPolicy::NO_BORDER:
        _scaleX = _scaleY = std::max(_scaleX, _scaleY);
        break;
    case ResolutionPolicy::SHOW_ALL:
        _scaleX = _scaleY = std::min(_scaleX, _scaleY);
        break;
    case ResolutionPolicy::FIXED_HEIGHT:
        _scaleX = _scaleY;
        // The design size itself changes here, so a later recompute starts from the widened width;
        // ceil keeps the scaled design area at least as wide as the frame.
        _designResolutionSize.width = std::ceil(_screenSize.width / _scaleX);
        break;
    case ResolutionPolicy::FIXED_WIDTH:
        _scaleY = _scaleX;
        _designResolutionSize.height = std::ceil(_screenSize.height / _scaleY);
        break;
    case ResolutionPolicy::EXACT_FIT:
    case ResolutionPolicy::UNKNOWN:
        break;
    }

    // Centres the scaled design area: SHOW_ALL above gives 480*1.5625 = 750 by 500 at (125, 0),
    // while NO_BORDER gives 1000 by 666.7 at (0, -83.3), the overflow split off both edges.
    const float viewPortW = _designResolutionSize.width * _scaleX;
    const float viewPortH = _designResolutionSize.height * _scaleY;
    _viewPortRect.setRect(
        (_screenSize.width - viewPortW) / 2, (_screenSize.height - viewPortH) / 2, viewPortW, viewPortH);

    // A view the director does not show has no say over its window size.
    Director* director = Director::peekInstance();
    if (director && director->getOpenGLView() == this)
        director->applyDesignResolution();
}

void GLView::setViewPortInPoints(float x, float y, float w, float h)
{
    // Each value is truncated after scaling: x = 10 with scale 1.5625 and origin 125 gives
    // 140.625, which becomes 140.
    platform::setViewport(static_cast<int>(x * _scaleX + _viewPortRect.origin.x),
        static_cast<int>(y * _scaleY + _viewPortRect.origin.y), static_cast<int>(w * _scaleX),
        static_cast<int>(h * _scaleY));
}

GLView::PixelMapping GLView::scissorMapping() const
{
    // An off-screen target's mapping wins over the frame's, whichever view asks.
    if (g_offscreenMapping)
        return *g_offscreenMapping;
    return PixelMapping { _scaleX, _scaleY, _viewPortRect.origin.x, _viewPortRect.origin.y };
}

void GLView::setScissorInPoints(float x, float y, float w, float h)
{
    const PixelMapping m = scissorMapping();
    platform::setScissor(static_cast<int>(x * m.scaleX + m.offsetX), static_cast<int>(y * m.scaleY + m.offsetY),
        static_cast<int>(w * m.scaleX), static_cast<int>(h * m.scaleY));
}

bool GLView::isScissorEnabled()
{
    return platform::isScissorTestEnabled();
}

Rect GLView::getScissorRect()
{
    const PixelMapping m = scissorMapping();
    float box[4] = {};
    platform::scissorBox(box);
    // Inverts setScissorInPoints by the same mapping; because that call truncated, the rectangle
    // read back can differ from the one set by less than a pixel's worth of points.
    return Rect((box[0] - m.offsetX) / m.scaleX, (box[1] - m.offsetY) / m.scaleY, box[2] / m.scaleX, box[3] / m.scaleY);
}

GLView::OffscreenContext GLView::enterOffscreenTarget(const PixelMapping& mapping)
{
    OffscreenContext saved;
    // The outer mapping is saved along with the scissor, so targets drawn inside targets get their
    // mappings back in order.
    saved.mapping = g_offscreenMapping;
    saved.scissorTest = platform::isScissorTestEnabled();
    platform::scissorBox(saved.scissorBox);
    g_offscreenMapping = mapping;
    platform::setScissorTestEnabled(false);
    return saved;
}

void GLView::leaveOffscreenTarget(const OffscreenContext& saved)
{
    g_offscreenMapping = saved.mapping;
    platform::setScissor(static_cast<int>(saved.scissorBox[0]), static_cast<int>(saved.scissorBox[1]),
        static_cast<int>(saved.scissorBox[2]), static_cast<int>(saved.scissorBox[3]));
    platform::setScissorTestEnabled(saved.scissorTest);
}

Vec2 GLView::toViewPoint(float x, float y) const
{
    // Pixel x = 265 with origin 125 and scale 1.5625 gives (265 - 125)/1.5625 = 89.6 points.
    const double viewX = (static_cast<double>(x) - _viewPortRect.origin.x) / _scaleX;
    const double viewY = (static_cast<double>(y) - _viewPortRect.origin.y) / _scaleY;
    return Vec2(static_cast<float>(viewX), static_cast<float>(viewY));
}

void GLView::handleTouchesBegin(int num, const intptr_t ids[], const float xs[], const float ys[])
{
    std::vector<Touch*>& batch = touchBatch();
    batch.clear();
    for (int i = 0; i < num; ++i) {
        const intptr_t id = ids[i];
        // An id that is already down is skipped, so a repeated begin neither takes a second index
        // nor dispatches twice.
        if (g_touchIdReorderMap.count(id))
            continue;
        const int index = takeUnusedIndex();
        // With all kMaxTouches slots taken the extra touch is dropped for its whole life: its move
        // and end find no id.
        if (index < 0)
            continue;
        Touch* touch = new Touch();
        // Slot, map entry and index are set before dispatch, so listeners see the touch as live.
        g_touches[index] = touch;
        const Vec2 point = toViewPoint(xs[i], ys[i]);
        touch->setTouchInfo(index, point.x, point.y);
        g_touchIdReorderMap.emplace(id, index);
        batch.push_back(touch);
    }
    if (batch.empty())
        return;
    // The dispatch may reach this view again (a listener injecting touches):
    // hand it a copy of the batch.
    const std::vector<Touch*> touches(batch);
    dispatchTouches(EventTouch::EventCode::BEGAN, touches);
}

void GLView::handleKeyEvent(int keyCode, bool pressed)
{
    EventKeyboard event(static_cast<EventKeyboard::KeyCode>(keyCode), pressed);
    dispatchEvent(event);
}

void GLView::handleMouseEvent(
    EventMouse::MouseEventType type, int button, float x, float y, float scrollX, float scrollY)
{
    const Vec2 point = toViewPoint(x, y);
    // At this view's first mouse event previous equals point, so the delta is zero.
    const Vec2 previous = _hasCursor ? _cursor : point;
    _cursor = point;
    _hasCursor = true;
    EventMouse event(type);
    // The first call fixes the start point and the second moves the first
    // point into the previous one.
    event.setCursorPosition(previous.x, previous.y);
    event.setCursorPosition(point.x, point.y);
    event.setMouseButton(button);
    if (type == EventMouse::MouseEventType::MOUSE_SCROLL)
        event.setScrollData(scrollX, scrollY);
    dispatchEvent(event);
}

void GLView::handleTouchesMove(int num, const intptr_t ids[], const float xs[], const float ys[])
{
    std::vector<Touch*>& batch = touchBatch();
    batch.clear();
    for (int i = 0; i < num; ++i) {
        int index = -1;
        Touch* touch = liveTouch(ids[i], index);
        // Ids that never began, or whose touch was lost, are skipped; liveTouch has already
        // cleared a lost id's entry and index.
        if (!touch)
            continue;
        const Vec2 point = toViewPoint(xs[i], ys[i]);
        touch->setTouchInfo(index, point.x, point.y);
        batch.push_back(touch);
    }
    if (batch.empty())
        return;
    const std::vector<Touch*> touches(batch);
    dispatchTouches(EventTouch::EventCode::MOVED, touches);
}

void GLView::handleTouchesOfEndOrCancel(
    int eventCode, int num, const intptr_t ids[], const float xs[], const float ys[])
{
    std::vector<Touch*>& batch = touchBatch();
    batch.clear();
    for (int i = 0; i < num; ++i) {
        int index = -1;
        Touch* touch = liveTouch(ids[i], index);
        if (!touch)
            continue;
        const Vec2 point = toViewPoint(xs[i], ys[i]);
        touch->setTouchInfo(index, point.x, point.y);
        batch.push_back(touch);
        // Slot, index and id are cleared before dispatch, so a listener that begins new touches
        // can take this index; the touch pointers stay reachable through the copied list.
        g_touches[index] = nullptr;
        giveBackIndex(index);
        g_touchIdReorderMap.erase(ids[i]);
    }
    if (batch.empty())
        return;
    const std::vector<Touch*> touches(batch);
    dispatchTouches(static_cast<EventTouch::EventCode>(eventCode), touches);
    // Released only after every listener has seen the touches.
    for (Touch* touch : touches)
        touch->release();
}

void GLView::handleTouchesEnd(int num, const intptr_t ids[], const float xs[], const float ys[])
{
    handleTouchesOfEndOrCancel(static_cast<int>(EventTouch::EventCode::ENDED), num, ids, xs, ys);
}

void GLView::handleTouchesCancel(int num, const intptr_t ids[], const float xs[], const float ys[])
{
    handleTouchesOfEndOrCancel(static_cast<int>(EventTouch::EventCode::CANCELLED), num, ids, xs, ys);
}

GLContextAttrs GLView::getGLContextAttrs()
{
    return g_glContextAttrs;
}

void GLView::setGLContextAttrs(const GLContextAttrs& attrs)
{
    g_glContextAttrs = attrs;
}

int GLView::liveTouchCount()
{
    // Counts ids in the map, which includes a lost id until an entry point looks it up and forgets
    // it.
    return static_cast<int>(g_touchIdReorderMap.size());
}

void GLView::loseTouchForTesting(intptr_t id)
{
    const auto found = g_touchIdReorderMap.find(id);
    if (found == g_touchIdReorderMap.end())
        return;
    // Leaves the id in the map and its index bit set, so the next move, end or cancel for that id
    // goes through liveTouch's cleanup.
    Touch*& slot = g_touches[found->second];
    if (slot)
        slot->release();
    slot = nullptr;
}

} // namespace calyx
