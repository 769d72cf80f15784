/*
 * Implements the widget base: creation and teardown, size and position that can follow the
 * parent's size, the bright and highlight state that drives the press-state hooks, layout
 * parameter storage and cloning. A size request goes through setContentSize, which records the
 * requested size, may swap in the renderer's size, refreshes the size percent while running, and
 * then lays out the child widgets through onSizeChanged and updateSizeAndPosition. The focused
 * widget and the focus navigation controller are statics shared by all widgets. init must make the
 * renderers before setting the bright state, and visit adapts them before each draw.
 */
#include "engine/widgets/Widget.h"

#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventFocus.h"
#include "engine/core/EventListenerKeyboard.h"
#include "engine/core/EventListenerTouch.h"
#include "engine/core/Touch.h"
#include "engine/widgets/LayoutParameter.h"

#include <new>

namespace calyx::ui {

// Shared by every widget; the destructor of the focused widget resets both statics.
Widget* Widget::_focusedWidget = nullptr;
Widget::FocusNavigationController* Widget::_focusNavigationController = nullptr;

namespace {

// A fraction of an extent; 0 when the extent is not positive.
float fractionOf(float value, float extent)
{
    // For example, 50 in an extent of 200 gives 0.25, while an extent of 0 gives 0 instead of a
    // division by zero.
    return extent > 0.0f ? value / extent : 0.0f;
}

} // namespace

Widget* Widget::create()
{
    // Allocation failure yields null instead of throwing, and a widget whose init fails is
    // deleted, so callers get null either way.
    auto* widget = new (std::nothrow) Widget();
    if (widget && widget->init()) {
        widget->autorelease();
        return widget;
    }
    delete widget;
    return nullptr;
}

Widget::~Widget()
{
    // Touch handling is turned off before the members are torn down.
    setTouchEnabled(false);
    // Each parameter was retained by setLayoutParameter, so each is released once here.
    for (auto& entry : _layoutParameterDictionary)
        entry.second->release();
    // Clears the controller's pointer so that it does not point at a destroyed widget.
    if (_focusNavigationController && _focusNavigationController->getFirstFocusedWidget() == this)
        _focusNavigationController->setFirstFocusedWidget(nullptr);
    // Only the death of the focused widget deletes the shared controller; other widgets dying
    // leave it in place.
    if (_focusedWidget == this) {
        delete _focusNavigationController;
        _focusNavigationController = nullptr;
        _focusedWidget = nullptr;
    }
}

bool Widget::init()
{
    if (!ProtectedNode::init())
        return false;
    // Renderers come first because setBright runs the press-state hooks, which concrete widgets
    // apply to their renderers.
    makeRenderers();
    setBright(true);
    // The lambda captures this, so the handler is valid only for the widget's lifetime.
    onFocusChanged = [this](Widget* lost, Widget* got) { onFocusChange(lost, got); };
    onNextFocusedWidget = nullptr;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    // _ignoreSize starts false, so this call changes it and sets the content size to the
    // renderer's size.
    ignoreContentAdaptWithSize(true);
    return true;
}

std::string Widget::getDescription() const
{
    return "Widget";
}

void Widget::onEnter()
{
    // Applies the size and position rules against the parent before the base class enters.
    updateSizeAndPosition();
    ProtectedNode::onEnter();
}

void Widget::onExit()
{
    unscheduleUpdate();
    ProtectedNode::onExit();
}

void Widget::makeRenderers()
{
    if (_renderersMade)
        return;
    _renderersMade = true;
    initRenderer();
}

void Widget::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // An invisible widget neither adapts its renderers nor visits its children.
    if (!isVisible())
        return;
    // Renderers are adapted just before drawing, so their changes show in the same frame.
    adaptRenderers();
    ProtectedNode::visit(renderer, parentTransform, parentFlags);
}

// ---- Size and position -------------------------------------------------------

Widget* Widget::getWidgetParent() const
{
    // Returns null when the parent is a plain node or missing.
    return dynamic_cast<Widget*>(const_cast<Widget*>(this)->getParent());
}

Widget* Widget::getAncestorWidget(Node* node)
{
    // Every ancestor is examined, so a disabled widget above a plain node
    // still counts for the widgets below it.
    for (Node* parent = node ? node->getParent() : nullptr; parent; parent = parent->getParent()) {
        if (auto* widget = dynamic_cast<Widget*>(parent))
            return widget;
    }
    return nullptr;
}

Size Widget::parentSizeForLayout() const
{
    // A widget parent and a plain node parent both give their content size; a missing parent gives
    // a zero size.
    if (Widget* parent = getWidgetParent())
        return parent->getContentSize();
    const Node* parent = getParent();
    return parent ? parent->getContentSize() : Size();
}

void Widget::setContentSize(const Size& contentSize)
{
    ProtectedNode::setContentSize(contentSize);
    // Keeps the requested size even when the drawn size is replaced below.
    _customSize = contentSize;
    // With unify on, the requested size stands even while the size is ignored.
    if (!_unifySize && _ignoreSize) {
        // The renderer decides the size; the node's own setter again so that
        // the anchor in points matches the size that is drawn.
        Size rendererSize = getVirtualRendererSize();
        if (!rendererSize.equals(_contentSize))
            ProtectedNode::setContentSize(rendererSize);
    }
    // Percent is refreshed only while running: a custom size of 100x50 in a 400x200 parent gives
    // (0.25, 0.25).
    if (_running) {
        Size parentSize = parentSizeForLayout();
        _sizePercent
            = Vec2(fractionOf(_customSize.width, parentSize.width), fractionOf(_customSize.height, parentSize.height));
    }
    // Lets child widgets recompute their size and position against the new size.
    onSizeChanged();
}

void Widget::setSize(const Size& size)
{
    setContentSize(size);
}

void Widget::setSizePercent(const Vec2& percent)
{
    _sizePercent = percent;
    // Before entering, the percent is only stored and the custom size is kept.
    Size candidate = _customSize;
    if (_running) {
        Size parentSize = parentSizeForLayout();
        // A parent of 300x100 with percent (0.5, 0.2) gives a candidate of 150x20.
        candidate = Size(parentSize.width * percent.x, parentSize.height * percent.y);
    }
    setContentSize(_ignoreSize ? getVirtualRendererSize() : candidate);
    // setContentSize overwrote _customSize with its argument, so the candidate is restored here
    // when the renderer size was used.
    _customSize = candidate;
}

void Widget::updateSizeAndPosition()
{
    const Node* parent = getParent();
    updateSizeAndPosition(parent ? parent->getContentSize() : Size());
}

void Widget::updateSizeAndPosition(const Size& parentSize)
{
    switch (_sizeType) {
    case SizeType::ABSOLUTE:
        // ABSOLUTE keeps the custom size and derives the percent from it.
        setContentSize(_ignoreSize ? getVirtualRendererSize() : _customSize);
        _sizePercent
            = Vec2(fractionOf(_customSize.width, parentSize.width), fractionOf(_customSize.height, parentSize.height));
        break;
    case SizeType::PERCENT: {
        // PERCENT goes the other way: the size comes from the percent and becomes the custom size.
        Size candidate(parentSize.width * _sizePercent.x, parentSize.height * _sizePercent.y);
        setContentSize(_ignoreSize ? getVirtualRendererSize() : candidate);
        _customSize = candidate;
        break;
    }
    }
    Vec2 position = getPosition();
    switch (_positionType) {
    case PositionType::ABSOLUTE:
        // A zero or negative parent extent gives a zero percent instead of dividing by it.
        if (parentSize.width <= 0.0f || parentSize.height <= 0.0f)
            _positionPercent = Vec2();
        else
            _positionPercent = Vec2(position.x / parentSize.width, position.y / parentSize.height);
        break;
    case PositionType::PERCENT:
        position = Vec2(parentSize.width * _positionPercent.x, parentSize.height * _positionPercent.y);
        break;
    }
    // Goes through the override, so the position percent is refreshed again when a widget parent
    // exists.
    setPosition(position);
}

void Widget::onSizeChanged()
{
    // Only widget children are updated; plain nodes keep their size and place.
    for (Node* child : getChildren()) {
        if (auto* widget = dynamic_cast<Widget*>(child))
            widget->updateSizeAndPosition();
    }
}

void Widget::setPosition(const Vec2& position)
{
    // Outside the scene, or under a plain node, only the position is set and the percent is left
    // as is.
    if (_running) {
        if (Widget* parent = getWidgetParent()) {
            const Size& parentSize = parent->getContentSize();
            if (parentSize.width <= 0.0f || parentSize.height <= 0.0f)
                _positionPercent = Vec2();
            else
                _positionPercent = Vec2(position.x / parentSize.width, position.y / parentSize.height);
        }
    }
    ProtectedNode::setPosition(position);
}

void Widget::setPositionPercent(const Vec2& percent)
{
    _positionPercent = percent;
    // When not running, the percent takes effect at onEnter, and only under PositionType::PERCENT.
    if (_running) {
        if (Widget* parent = getWidgetParent()) {
            const Size& parentSize = parent->getContentSize();
            setPosition(Vec2(parentSize.width * percent.x, parentSize.height * percent.y));
        }
    }
}

void Widget::ignoreContentAdaptWithSize(bool ignore)
{
    // With unify on, the custom size is reapplied and the ignore flag stays unchanged.
    if (_unifySize) {
        setContentSize(_customSize);
        return;
    }
    // Skipping an unchanged flag avoids resizing on every call.
    if (_ignoreSize == ignore)
        return;
    _ignoreSize = ignore;
    setContentSize(_ignoreSize ? getVirtualRendererSize() : _customSize);
}

void Widget::adaptContentSizeToRenderer(const Size& rendererSize)
{
    if (_unifySize || _ignoreSize)
        setContentSize(rendererSize);
    else
        setContentSize(_customSize);
}

float Widget::getLeftBoundary() const
{
    // For example, x 100 with anchor 0.5 and width 40 gives a left edge of 80 and a right edge of
    // 120.
    return getPosition().x - getAnchorPoint().x * _contentSize.width;
}

float Widget::getBottomBoundary() const
{
    return getPosition().y - getAnchorPoint().y * _contentSize.height;
}

float Widget::getRightBoundary() const
{
    return getLeftBoundary() + _contentSize.width;
}

float Widget::getTopBoundary() const
{
    return getBottomBoundary() + _contentSize.height;
}

Vec2 Widget::getWorldPosition() const
{
    // The anchor in local points is converted to world space, so parent transforms apply.
    return convertToWorldSpace(Vec2(getAnchorPoint().x * _contentSize.width, getAnchorPoint().y * _contentSize.height));
}

// ---- States ------------------------------------------------------------------

void Widget::setEnabled(bool enabled)
{
    _enabled = enabled;
}

void Widget::setBright(bool bright)
{
    _bright = bright;
    if (_bright) {
        // Resetting to NONE keeps setBrightStyle's same-style check from skipping the NORMAL hook.
        _brightStyle = BrightStyle::NONE;
        setBrightStyle(BrightStyle::NORMAL);
    } else {
        onPressStateChangedToDisabled();
    }
}

void Widget::setBrightStyle(BrightStyle style)
{
    // NONE runs no hook; it only marks the state as unset.
    if (_brightStyle == style)
        return;
    _brightStyle = style;
    switch (_brightStyle) {
    case BrightStyle::NORMAL:
        onPressStateChangedToNormal();
        break;
    case BrightStyle::HIGHLIGHT:
        onPressStateChangedToPressed();
        break;
    default:
        break;
    }
}

void Widget::setHighlighted(bool highlight)
{
    if (highlight == _highlight)
        return;
    _highlight = highlight;
    // A dimmed widget keeps showing disabled whatever the highlight flag.
    if (!_bright)
        onPressStateChangedToDisabled();
    else
        setBrightStyle(highlight ? BrightStyle::HIGHLIGHT : BrightStyle::NORMAL);
}

void Widget::setFlippedX(bool flippedX)
{
    _flippedX = flippedX;
    updateFlippedX();
}

void Widget::setFlippedY(bool flippedY)
{
    _flippedY = flippedY;
    updateFlippedY();
}

void Widget::refreshDisplayedColorAndOpacity()
{
    // Setting each value to itself passes it on to render nodes made since.
    setColor(getColor());
    setOpacity(getOpacity());
}

// ---- Layout parameters -----------------------------------------------------------

void Widget::setLayoutParameter(LayoutParameter* parameter)
{
    if (!parameter)
        return;
    const int type = static_cast<int>(parameter->getLayoutType());
    // Retaining before releasing the old slot keeps a parameter alive when it is stored again
    // under its own type.
    parameter->retain();
    LayoutParameter*& slot = _layoutParameterDictionary[type];
    if (slot)
        slot->release();
    slot = parameter;
    _layoutParameterType = type;
}

LayoutParameter* Widget::getLayoutParameter() const
{
    auto it = _layoutParameterDictionary.find(_layoutParameterType);
    return it == _layoutParameterDictionary.end() ? nullptr : it->second;
}

// ---- Cloning -----------------------------------------------------------------

Widget* Widget::createCloneInstance()
{
    return Widget::create();
}

Widget* Widget::clone()
{
    // The virtual creator lets each subclass clone into its own type.
    Widget* copy = createCloneInstance();
    if (!copy)
        return nullptr;
    copy->copyProperties(this);
    copy->copyClonedWidgetChildren(this);
    return copy;
}

void Widget::copyClonedWidgetChildren(Widget* model)
{
    // Only widget children are cloned; plain node children are not copied.
    for (Node* child : model->getChildren()) {
        if (auto* widget = dynamic_cast<Widget*>(child)) {
            if (Widget* copy = widget->clone())
                addChild(copy);
        }
    }
}

void Widget::copyProperties(Widget* model)
{
    // Copying from null or from itself is ignored.
    if (!model || model == this)
        return;
    setEnabled(model->isEnabled());
    setVisible(model->isVisible());
    setBright(model->isBright());
    setTouchEnabled(model->isTouchEnabled());
    setLocalZOrder(model->getLocalZOrder());
    setTag(model->getTag());
    setName(model->getName());
    _actionTag = model->_actionTag;
    // The ignore flag is set before setContentSize so that the renderer size is used when the
    // model ignores its size.
    _ignoreSize = model->_ignoreSize;
    setContentSize(model->getContentSize());
    // setContentSize replaced the custom size with its argument, so the model's value is restored.
    _customSize = model->_customSize;
    _sizeType = model->_sizeType;
    _sizePercent = model->_sizePercent;
    _positionType = model->_positionType;
    _positionPercent = model->_positionPercent;
    setPosition(model->getPosition());
    setAnchorPoint(model->getAnchorPoint());
    setScaleX(model->getScaleX());
    setScaleY(model->getScaleY());
    setRotation(model->getRotation());
    setRotationSkewX(model->getRotationSkewX());
    setRotationSkewY(model->getRotationSkewY());
    setFlippedX(model->isFlippedX());
    setFlippedY(model->isFlippedY());
    setColor(model->getColor());
    setOpacity(model->getOpacity());
    _touchEventCallback = model->_touchEventCallback;
    _clickEventListener = model->_clickEventListener;
    _focused = model->_focused;
    _focusEnabled = model->_focusEnabled;
    _propagateTouchEvents = model->_propagateTouchEvents;
    // Subclass properties are copied after the common ones, so their setters see the copied size
    // and state.
    copySpecialProperties(model);
    // Gives the copy its own parameter objects, one per stored type.
    for (const auto& entry : model->_layoutParameterDictionary)
        setLayoutParameter(entry.second->clone());
}

} // namespace calyx::ui
