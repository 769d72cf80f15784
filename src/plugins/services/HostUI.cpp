/*
 * Models the host's interface as one process-wide HostUI that holds a single root
 * HostViewController, a window list and an alert stack, and mirrors that state into an engine Node
 * overlay. Each change made through the controller, or through showAlert and dismissAlert, ends in
 * refresh(). refresh rebuilds the overlay's children from nothing, adding subviews, then presented
 * screens, then alerts, in that order. The overlay is created lazily, retained by HostUI, and
 * attached under the director's notification node or made that node itself; clearOverlay detaches
 * and releases it. refresh does nothing until a director with an OpenGL view exists.
 */
#include "plugins/services/HostUI.h"

#include "engine/core/Director.h"
#include "engine/platform/device/DeviceProfile.h"
#include "engine/scene/Layer.h"
#include "engine/text/Label.h"

#include <algorithm>

namespace calyx::plugin {

HostRect HostViewController::viewFrame() const
{
    // Both sides must be positive for the set size to be used, so setViewFrameSize(320, 0) still
    // answers the device profile's frame.
    if (_width > 0 && _height > 0)
        return { 0, 0, _width, _height };
    const auto& profile = platform::deviceProfile();
    return { 0, 0, profile.frameWidth, profile.frameHeight };
}

void HostViewController::setViewFrameSize(float width, float height)
{
    _width = width;
    _height = height;
    HostUI::shared().refresh();
}

int HostViewController::interfaceOrientation() const
{
    // 0 means no orientation was set, so the device profile's status bar orientation is answered
    // instead.
    return _orientation ? _orientation : platform::deviceProfile().statusBarOrientation;
}

void HostViewController::addSubview(std::shared_ptr<HostView> view)
{
    if (!view)
        return;
    // Removing first keeps a view from being held twice; adding a view that is already present
    // moves it to the end of the list.
    removeSubview(view.get());
    _subviews.push_back(std::move(view));
    HostUI::shared().refresh();
}

void HostViewController::removeSubview(const HostView* view)
{
    std::erase_if(_subviews, [view](const auto& held) { return held.get() == view; });
    HostUI::shared().refresh();
}

void HostViewController::presentViewController(HostPresentation presentation)
{
    _presented.push_back(std::move(presentation));
    HostUI::shared().refresh();
}

bool HostViewController::dismissViewController()
{
    if (_presented.empty())
        return false;
    _presented.pop_back();
    HostUI::shared().refresh();
    return true;
}

HostUI::HostUI()
{
    // Starts with one default window (level 0, both controller flags true), so a fresh HostUI's
    // lookup finds the controller.
    _windows.push_back({});
}

HostUI& HostUI::shared()
{
    static HostUI host;
    return host;
}

void HostUI::reset()
{
    HostUI& host = shared();
    // reset does not call refresh, so nothing is drawn again until the next change.
    host.clearOverlay();
    host._controller = HostViewController();
    host._windows.assign(1, HostWindow {});
    host._keyWindow = 0;
    host._alerts.clear();
}

HostViewController* HostUI::getCurrentRootViewController()
{
    const HostWindow* window = nullptr;
    // A negative or out-of-range key index leaves window null, and the lookup then answers null
    // without trying the normal level.
    if (_keyWindow >= 0 && static_cast<size_t>(_keyWindow) < _windows.size())
        window = &_windows[static_cast<size_t>(_keyWindow)];
    if (window && window->level != 0) {
        // A key window above the normal level defers to the first level-0 window in list order;
        // with none, the answer is null.
        auto normal = std::find_if(_windows.begin(), _windows.end(), [](const HostWindow& w) { return w.level == 0; });
        window = normal == _windows.end() ? nullptr : &*normal;
    }
    if (!window)
        return nullptr;
    // Every window found leads to the same single controller; the flags only decide whether it is
    // reachable.
    if (window->firstSubviewHasController || window->hasRootViewController)
        return &_controller;
    return nullptr;
}

void HostUI::showAlert(HostAlert alert)
{
    _alerts.push_back(std::move(alert));
    refresh();
}

bool HostUI::dismissAlert()
{
    if (_alerts.empty())
        return false;
    _alerts.pop_back();
    refresh();
    return true;
}

bool HostUI::finishPresentation(bool completed, const std::string& activity)
{
    if (_controller._presented.empty())
        return false;
    // onFinish is copied out first because pop_back destroys the presentation that holds it; the
    // callback runs after the screen is gone and the overlay has been redrawn.
    auto onFinish = _controller._presented.back().onFinish;
    _controller.dismissViewController();
    if (onFinish)
        onFinish(completed, activity);
    return true;
}

void HostUI::clearOverlay()
{
    if (!_overlay)
        return;
    // The director's notification node is cleared only when it is this overlay; an overlay hung
    // under another node is taken out by removeFromParent.
    if (Director* director = Director::peekInstance(); director && director->getNotificationNode() == _overlay)
        director->setNotificationNode(nullptr);
    _overlay->removeFromParent();
    _overlay->release();
    _overlay = nullptr;
}

namespace {

// One rectangle with its text centred, placed from a top-left frame in
// points of a root view height rootHeight, scaled to the window.
void addBox(Node* overlay, const HostRect& frame, const Color4B& color, const std::string& text, float rootWidth,
    float rootHeight, const Size& win)
{
    // Scales root-view points to window size, with a scale of 1 when the root size is zero: a
    // 320x480 root in a 640x960 window gives sx = sy = 2.
    const float sx = rootWidth > 0 ? win.width / rootWidth : 1.0f;
    const float sy = rootHeight > 0 ? win.height / rootHeight : 1.0f;
    auto* box = LayerColor::create(color, frame.width * sx, frame.height * sy);
    // Flips the top-left origin to a bottom-left one: y 0 and height 50 in a root 480 high puts
    // the box's bottom at (480 - 0 - 50) * sy = 430 * sy.
    box->setPosition(Vec2(frame.x * sx, (rootHeight - frame.y - frame.height) * sy));
    overlay->addChild(box);
    if (text.empty())
        return;
    // The font is 40% of the drawn box height, kept between 8 and 24: a 50-point box at sy 2 gives
    // 40, which is clamped to 24.
    const float fontSize = std::clamp(frame.height * sy * 0.4f, 8.0f, 24.0f);
    // Long texts wrap inside the box.
    const Size wrap(std::max(frame.width * sx - 16.0f, 16.0f), 0.0f);
    if (Label* label = Label::createWithSystemFont(text, "sans", fontSize, wrap, TextHAlignment::CENTER)) {
        label->setTextColor(Color4B(255, 255, 255, 255));
        // Coordinates are local to the box, so this is its centre.
        label->setPosition(Vec2(frame.width * sx / 2, frame.height * sy / 2));
        box->addChild(label);
    }
}

} // namespace

void HostUI::refresh()
{
    Director* director = Director::peekInstance();
    if (!director || !director->getOpenGLView())
        return;
    if (!_overlay) {
        _overlay = Node::create();
        _overlay->retain();
    }
    // The children are dropped on every call so that only the current state shows; the node itself
    // is kept, so it stays attached.
    _overlay->removeAllChildren();
    // The overlay is attached once: under an existing notification node, or as that node when
    // there is none.
    if (!_overlay->getParent() && director->getNotificationNode() != _overlay) {
        if (Node* other = director->getNotificationNode())
            other->addChild(_overlay);
        else
            director->setNotificationNode(_overlay);
    }

    const HostRect root = _controller.viewFrame();
    const Size win = director->getWinSize();
    for (const auto& view : _controller._subviews)
        if (!view->hidden)
            addBox(_overlay, view->frame, view->color, view->text, root.width, root.height, win);
    for (const auto& screen : _controller._presented) {
        // A screen with no items shows its kind; otherwise its items are joined by newlines, so
        // items {a, b} give "a\nb".
        std::string text = screen.items.empty() ? screen.kind : "";
        for (const auto& item : screen.items)
            text += (text.empty() ? "" : "\n") + item;
        const Color4B color = screen.kind == "interstitial" ? Color4B(220, 60, 40, 255) : Color4B(60, 60, 70, 255);
        addBox(_overlay, root, color, text, root.width, root.height, win);
    }
    for (const auto& alert : _alerts) {
        // Each alert uses the same centred rectangle, 15% in from the left, 35% down, 70% wide and
        // 30% tall.
        const HostRect box { root.width * 0.15f, root.height * 0.35f, root.width * 0.7f, root.height * 0.3f };
        addBox(
            _overlay, box, Color4B(90, 90, 100, 255), alert.title + ": " + alert.message, root.width, root.height, win);
    }
}

} // namespace calyx::plugin
