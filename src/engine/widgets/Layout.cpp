/*
 * Holds the container's child wrappers, its lazy layout pass, its background nodes and its
 * cloning. Adding or removing children, resizing, changing the type and entering the scene each
 * set _doLayoutDirty. visit then fits renderers, runs doLayout (sort children, run a newly created
 * manager of the current type, clear the flag) and picks a plain, stencil or scissor visit.
 * Background layers and the image are protected children held by raw pointers. Every setter stores
 * its value even when no node exists, and a node created later takes the stored values.
 */
#include "engine/widgets/Layout.h"

#include "engine/scene/DrawNode.h"
#include "engine/scene/Layer.h"
#include "engine/widgets/LayoutParameter.h"
#include "engine/widgets/Scale9Sprite.h"

#include <new>

namespace calyx::ui {

namespace {

// Local Z of the background nodes among the protected children.
constexpr int kColorLayerZ = -2;
// The image draws above the colour or gradient layer (-1 over -2), and both kinds of background
// share one tag.
constexpr int kImageZ = -1;
constexpr int kBackgroundTag = -1;

} // namespace

Layout::Layout() = default;

Layout::~Layout()
{
    // The stencil node is not in the child lists. The layout drives its onEnter and onExit by hand
    // and drops its reference here.
    if (_clippingStencil)
        _clippingStencil->release();
}

Layout* Layout::create()
{
    auto* layout = new (std::nothrow) Layout();
    if (layout && layout->init()) {
        layout->autorelease();
        return layout;
    }
    delete layout;
    return nullptr;
}

Ref* Layout::createInstance()
{
    return create();
}

std::string Layout::getDescription() const
{
    return "Layout";
}

bool Layout::init()
{
    if (!Widget::init())
        return false;
    // Content size is not adapted to a renderer. The layout starts at size zero with its anchor at
    // the bottom-left corner.
    ignoreContentAdaptWithSize(false);
    setContentSize(Size());
    setAnchorPoint(Vec2());
    // By default, focus passed into the layout goes to the nearest child. Cloning does not copy
    // this callback, so a clone keeps this default.
    onPassFocusToChild = [this](FocusDirection direction, Widget* base) { return nearestChildIndex(direction, base); };
    return true;
}

// ---- Children ------------------------------------------------------------------

void Layout::addChild(Node* child)
{
    // The shorter overloads take the z order and tag from the child and funnel into the tag
    // overload. The parameter check and the dirty flag therefore live in one place.
    if (child)
        addChild(child, child->getLocalZOrder(), child->getTag());
}

void Layout::addChild(Node* child, int localZOrder)
{
    if (child)
        addChild(child, localZOrder, child->getTag());
}

void Layout::addChild(Node* child, int localZOrder, int tag)
{
    // Children that are not widgets get no layout parameter.
    if (auto* widget = dynamic_cast<Widget*>(child))
        supplyMissingLayoutParameter(widget);
    Widget::addChild(child, localZOrder, tag);
    _doLayoutDirty = true;
}

void Layout::addChild(Node* child, int localZOrder, const std::string& name)
{
    if (auto* widget = dynamic_cast<Widget*>(child))
        supplyMissingLayoutParameter(widget);
    Widget::addChild(child, localZOrder, name);
    _doLayoutDirty = true;
}

void Layout::removeChild(Node* child, bool cleanup)
{
    // A pass is requested even if the child was not in this layout.
    Widget::removeChild(child, cleanup);
    _doLayoutDirty = true;
}

void Layout::removeAllChildren()
{
    Widget::removeAllChildren();
    _doLayoutDirty = true;
}

void Layout::removeAllChildrenWithCleanup(bool cleanup)
{
    Widget::removeAllChildrenWithCleanup(cleanup);
    _doLayoutDirty = true;
}

void Layout::supplyMissingLayoutParameter(Widget* child)
{
    LayoutParameter* current = child->getLayoutParameter();
    // A parameter is replaced only when it is missing or of the wrong kind, so a matching one
    // keeps its settings. An absolute layout leaves every parameter alone.
    switch (_layoutType) {
    case Type::VERTICAL:
    case Type::HORIZONTAL:
        if (!dynamic_cast<LinearLayoutParameter*>(current))
            child->setLayoutParameter(LinearLayoutParameter::create());
        break;
    case Type::RELATIVE:
        if (!dynamic_cast<RelativeLayoutParameter*>(current))
            child->setLayoutParameter(RelativeLayoutParameter::create());
        break;
    default:
        break;
    }
}

void Layout::onEnter()
{
    Widget::onEnter();
    if (_clippingStencil)
        _clippingStencil->onEnter();
    // Re-entering the scene forces a new pass and a new clipping rectangle.
    _doLayoutDirty = true;
    _clippingRectDirty = true;
}

void Layout::onExit()
{
    Widget::onExit();
    if (_clippingStencil)
        _clippingStencil->onExit();
}

void Layout::onSizeChanged()
{
    Widget::onSizeChanged();
    updateStencilShape();
    _doLayoutDirty = true;
    _clippingRectDirty = true;
    if (_backGroundImage) {
        // The image is recentred. It is stretched to the new size only in nine-slice mode; a plain
        // image keeps its texture size.
        _backGroundImage->setPosition(Vec2(_contentSize.width / 2.0f, _contentSize.height / 2.0f));
        if (_backGroundScale9Enabled)
            _backGroundImage->setPreferredSize(_contentSize);
    }
    if (_colorRender)
        _colorRender->setContentSize(_contentSize);
    if (_gradientRender)
        _gradientRender->setContentSize(_contentSize);
}

// ---- Layout pass -----------------------------------------------------------------

void Layout::setLayoutType(Type type)
{
    _layoutType = type;
    // Children already in the layout are re-checked. Going from vertical to horizontal keeps their
    // linear parameters.
    for (Node* child : _children) {
        if (auto* widget = dynamic_cast<Widget*>(child))
            supplyMissingLayoutParameter(widget);
    }
    _doLayoutDirty = true;
}

void Layout::forceDoLayout()
{
    _doLayoutDirty = true;
    doLayout();
}

LayoutManager* Layout::createLayoutManager()
{
    switch (_layoutType) {
    case Type::VERTICAL:
        // A new manager is made for every pass. An absolute layout gets null, so doLayout places
        // nothing but still clears the flag.
        return LinearVerticalLayoutManager::create();
    case Type::HORIZONTAL:
        return LinearHorizontalLayoutManager::create();
    case Type::RELATIVE:
        return RelativeLayoutManager::create();
    default:
        return nullptr;
    }
}

void Layout::doLayout()
{
    if (!_doLayoutDirty)
        return;
    // Sorting first means the manager walks _children in z order.
    sortAllChildren();
    if (LayoutManager* manager = createLayoutManager())
        manager->doLayout(this);
    _doLayoutDirty = false;
}

void Layout::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // An invisible layout neither refits nor lays out, so a pending pass waits until it is visible
    // again.
    if (!_visible)
        return;
    adaptRenderers();
    doLayout();
    if (!_clippingEnabled) {
        Widget::visit(renderer, parentTransform, parentFlags);
        return;
    }
    switch (_clippingType) {
    case ClippingType::STENCIL:
        stencilClippingVisit(renderer, parentTransform, parentFlags);
        break;
    case ClippingType::SCISSOR:
        scissorClippingVisit(renderer, parentTransform, parentFlags);
        break;
    }
}

// ---- Background colour ---------------------------------------------------------------

void Layout::setBackGroundColorType(BackGroundColorType type)
{
    // Setting the current type again returns early, so an existing layer is kept as it is.
    if (_colorType == type)
        return;
    // The old solid and gradient layers are both removed. Choosing NONE stops after this step.
    if (_colorRender) {
        removeProtectedChild(_colorRender, true);
        _colorRender = nullptr;
    }
    if (_gradientRender) {
        removeProtectedChild(_gradientRender, true);
        _gradientRender = nullptr;
    }
    _colorType = type;
    switch (_colorType) {
    case BackGroundColorType::SOLID:
        _colorRender = LayerColor::create();
        // If creation fails, _colorType keeps the new type with no layer behind it, and later
        // setters only store their values.
        if (!_colorRender)
            return;
        // A new layer takes the stored size, opacity and colours, so values set before the layer
        // existed take effect now.
        _colorRender->setContentSize(_contentSize);
        _colorRender->setOpacity(_colorOpacity);
        _colorRender->setColor(_color);
        addProtectedChild(_colorRender, kColorLayerZ, kBackgroundTag);
        break;
    case BackGroundColorType::GRADIENT:
        _gradientRender = LayerGradient::create();
        if (!_gradientRender)
            return;
        _gradientRender->setContentSize(_contentSize);
        _gradientRender->setOpacity(_colorOpacity);
        _gradientRender->setStartColor(_startColor);
        _gradientRender->setEndColor(_endColor);
        _gradientRender->setVector(_alongVector);
        addProtectedChild(_gradientRender, kColorLayerZ, kBackgroundTag);
        break;
    default:
        break;
    }
}

void Layout::setBackGroundColor(const Color3B& color)
{
    _color = color;
    // The solid colour is stored even while a gradient is shown, and it is used if SOLID is chosen
    // later.
    if (_colorRender)
        _colorRender->setColor(color);
}

void Layout::setBackGroundColor(const Color3B& startColor, const Color3B& endColor)
{
    _startColor = startColor;
    _endColor = endColor;
    if (_gradientRender) {
        _gradientRender->setStartColor(startColor);
        _gradientRender->setEndColor(endColor);
    }
}

void Layout::setBackGroundColorOpacity(uint8_t opacity)
{
    _colorOpacity = opacity;
    // Opacity reaches only the layer of the current type. It is stored for the other kind.
    if (_colorType == BackGroundColorType::SOLID && _colorRender)
        _colorRender->setOpacity(opacity);
    else if (_colorType == BackGroundColorType::GRADIENT && _gradientRender)
        _gradientRender->setOpacity(opacity);
}

void Layout::setBackGroundColorVector(const Vec2& vector)
{
    _alongVector = vector;
    if (_gradientRender)
        _gradientRender->setVector(vector);
}

// ---- Background image -------------------------------------------------------------------

void Layout::createBackgroundImageNode()
{
    _backGroundImage = Scale9Sprite::create();
    if (!_backGroundImage)
        return;
    _backGroundImage->setScale9Enabled(false);
    addProtectedChild(_backGroundImage, kImageZ, kBackgroundTag);
    _backGroundImage->setPosition(Vec2(_contentSize.width / 2.0f, _contentSize.height / 2.0f));
}

void Layout::setBackGroundImage(const std::string& fileName, TextureSource texType)
{
    if (fileName.empty())
        return;
    if (!_backGroundImage) {
        createBackgroundImageNode();
        if (!_backGroundImage)
            return;
        // A newly created node takes the current nine-slice flag before the image loads.
        _backGroundImage->setScale9Enabled(_backGroundScale9Enabled);
    }
    _backGroundImageFileName = fileName;
    _bgImageTexType = texType;
    switch (texType) {
    case TextureSource::LOCAL_FILE:
        _backGroundImage->initWithFile(fileName);
        break;
    case TextureSource::SPRITE_FRAME:
        _backGroundImage->initWithSpriteFrameName(fileName);
        break;
    }
    if (_backGroundScale9Enabled)
        _backGroundImage->setPreferredSize(_contentSize);
    _backGroundImageTextureSize = _backGroundImage->getContentSize();
    _backGroundImage->setPosition(Vec2(_contentSize.width / 2.0f, _contentSize.height / 2.0f));
    // Colour and opacity come from stored fields, so values set before any image existed apply
    // now.
    _backGroundImage->setColor(_backGroundImageColor);
    _backGroundImage->setOpacity(_backGroundImageOpacity);
}

void Layout::setBackGroundImageScale9Enabled(bool enabled)
{
    if (_backGroundScale9Enabled == enabled)
        return;
    // The flag changes first, so a node created below and the reload both use the new mode. With
    // no stored file name the reload returns early, which leaves an empty node.
    _backGroundScale9Enabled = enabled;
    if (!_backGroundImage) {
        createBackgroundImageNode();
        if (!_backGroundImage)
            return;
        setBackGroundImage(_backGroundImageFileName, _bgImageTexType);
    }
    _backGroundImage->setScale9Enabled(enabled);
    // An image already shown takes the layout's size now, not at the next resize.
    if (enabled)
        _backGroundImage->setPreferredSize(_contentSize);
    // The stored insets reach the sprite only when nine-slice is on.
    setBackGroundImageCapInsets(_backGroundImageCapInsets);
}

void Layout::setBackGroundImageCapInsets(const Rect& capInsets)
{
    _backGroundImageCapInsets = capInsets;
    if (_backGroundScale9Enabled && _backGroundImage)
        _backGroundImage->setCapInsets(capInsets);
}

void Layout::removeBackGroundImage()
{
    if (!_backGroundImage)
        return;
    removeProtectedChild(_backGroundImage, true);
    _backGroundImage = nullptr;
    // The image's colour and opacity stay stored and apply to the next image.
    _backGroundImageFileName.clear();
    _backGroundImageTextureSize = Size();
}

void Layout::setBackGroundImageColor(const Color3B& color)
{
    _backGroundImageColor = color;
    if (_backGroundImage)
        _backGroundImage->setColor(color);
}

void Layout::setBackGroundImageOpacity(uint8_t opacity)
{
    _backGroundImageOpacity = opacity;
    if (_backGroundImage)
        _backGroundImage->setOpacity(opacity);
}

// ---- Cloning ----------------------------------------------------------------------------

Widget* Layout::createCloneInstance()
{
    return Layout::create();
}

void Layout::copySpecialProperties(Widget* widget)
{
    auto* model = dynamic_cast<Layout*>(widget);
    if (!model)
        return;
    // The nine-slice flag is copied before the image so the image loads in the right mode.
    // setLayoutType also re-checks the parameters of children already in the clone. The three
    // focus and touch flags are copied directly, without their setters.
    setBackGroundImageScale9Enabled(model->_backGroundScale9Enabled);
    setBackGroundImage(model->_backGroundImageFileName, model->_bgImageTexType);
    setBackGroundImageCapInsets(model->_backGroundImageCapInsets);
    setBackGroundColorType(model->_colorType);
    setBackGroundColor(model->_color);
    setBackGroundColor(model->_startColor, model->_endColor);
    setBackGroundColorOpacity(model->_colorOpacity);
    setBackGroundColorVector(model->_alongVector);
    setLayoutType(model->_layoutType);
    setClippingEnabled(model->_clippingEnabled);
    setClippingType(model->_clippingType);
    _loopFocus = model->_loopFocus;
    _passFocusToChild = model->_passFocusToChild;
    _isInterceptTouch = model->_isInterceptTouch;
}

} // namespace calyx::ui
