/*
 * A widget that shows one image through a nine-slice sprite kept as a protected child. loadTexture
 * records the file and source, reads the texture size from the renderer, reapplies flips and
 * colour, and marks the renderer for refitting. The refit itself waits for adaptRenderers, which
 * runs it only while the dirty flag set by a load or a size change is up. Cloning copies the
 * nine-slice flag, file, source and insets.
 */
#include "engine/widgets/ImageView.h"

#include "engine/scene/Sprite.h"
#include "engine/widgets/ObjectFactory.h"
#include "engine/widgets/Scale9Sprite.h"
#include "engine/widgets/WidgetImages.h"

#include <new>

namespace calyx::ui {

ImageView* ImageView::create()
{
    // Nothrow new gives null on allocation failure. A view whose init fails is deleted rather than
    // autoreleased, so the caller gets null either way.
    auto* view = new (std::nothrow) ImageView();
    if (view && view->init()) {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

ImageView* ImageView::create(const std::string& imageFileName, TextureSource source)
{
    auto* view = new (std::nothrow) ImageView();
    if (view && view->init(imageFileName, source)) {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

Ref* ImageView::createInstance()
{
    return create();
}

bool ImageView::init()
{
    if (!Widget::init())
        return false;
    _imageTexType = TextureSource::LOCAL_FILE;
    return true;
}

bool ImageView::init(const std::string& imageFileName, TextureSource source)
{
    if (!Widget::init())
        return false;
    // Succeeds even when the name is empty or the image does not load, because loadTexture returns
    // nothing.
    loadTexture(imageFileName, source);
    return true;
}

std::string ImageView::getDescription() const
{
    return "ImageView";
}

void ImageView::initRenderer()
{
    _imageRenderer = Scale9Sprite::create();
    _imageRenderer->setScale9Enabled(false);
    // As a protected child the renderer stays out of the ordinary child list that widget searches
    // and layout managers walk.
    addProtectedChild(_imageRenderer, -1, -1);
}

void ImageView::loadTexture(const std::string& fileName, TextureSource source)
{
    if (fileName.empty())
        return;
    _textureFile = fileName;
    _imageTexType = source;
    loadWidgetImage(_imageRenderer, fileName, source, "ImageView");
    _imageTextureSize = _imageRenderer->getContentSize();
    updateFlippedX();
    updateFlippedY();
    refreshDisplayedColorAndOpacity();
    adaptContentSizeToRenderer(_imageTextureSize);
    _imageRendererAdaptDirty = true;
}

void ImageView::setTextureRect(const Rect& rect)
{
    if (_scale9Enabled)
        return;
    if (Sprite* sprite = _imageRenderer->getSprite())
        sprite->setTextureRect(rect);
}

void ImageView::setScale9Enabled(bool enabled)
{
    if (_scale9Enabled == enabled)
        return;
    _scale9Enabled = enabled;
    _imageRenderer->setScale9Enabled(enabled);
    // The ignore-size choice saved in _prevIgnoreSize is passed along. Stored insets are then
    // applied again, and they reach the renderer only while nine-slice is on.
    switchNineSliceSizing(this, enabled, _prevIgnoreSize);
    setCapInsets(_capInsets);
}

void ImageView::ignoreContentAdaptWithSize(bool ignore)
{
    // While nine-slice is on, a request to ignore the size is dropped and _prevIgnoreSize keeps
    // its old value. A request to stop ignoring it goes through.
    if (_scale9Enabled && ignore)
        return;
    Widget::ignoreContentAdaptWithSize(ignore);
    _prevIgnoreSize = ignore;
}

void ImageView::setCapInsets(const Rect& capInsets)
{
    _capInsets = capInsets;
    if (_scale9Enabled)
        _imageRenderer->setCapInsets(capInsets);
}

Node* ImageView::getVirtualRenderer()
{
    return _imageRenderer;
}

void ImageView::updateFlippedX()
{
    _imageRenderer->setFlippedX(_flippedX);
}

void ImageView::updateFlippedY()
{
    _imageRenderer->setFlippedY(_flippedY);
}

void ImageView::onSizeChanged()
{
    Widget::onSizeChanged();
    _imageRendererAdaptDirty = true;
}

void ImageView::adaptRenderers()
{
    if (_imageRendererAdaptDirty) {
        fitImageRenderer();
        _imageRendererAdaptDirty = false;
    }
}

void ImageView::fitImageRenderer()
{
    const Vec2 centre(_contentSize.width / 2.0f, _contentSize.height / 2.0f);
    // With the size ignored, a plain image is drawn at scale 1. A nine-slice image is stretched to
    // the content size. A plain image at a fixed size is scaled from its own size to the content
    // size. Each case centres the image except the last, which is left to fitRendererByScale.
    if (_ignoreSize) {
        if (!_scale9Enabled)
            _imageRenderer->setScale(1.0f);
        _imageRenderer->setPosition(centre);
    } else if (_scale9Enabled) {
        _imageRenderer->setPreferredSize(_contentSize);
        _imageRenderer->setPosition(centre);
    } else {
        fitRendererByScale(_imageRenderer, _imageRenderer->getContentSize(), _contentSize);
    }
}

Widget* ImageView::createCloneInstance()
{
    return create();
}

void ImageView::copySpecialProperties(Widget* widget)
{
    auto* model = dynamic_cast<ImageView*>(widget);
    if (!model)
        return;
    // Copied before setScale9Enabled, which hands this value on. A model with no file leaves the
    // clone's image unloaded, because an empty name is ignored.
    _prevIgnoreSize = model->_prevIgnoreSize;
    setScale9Enabled(model->_scale9Enabled);
    loadTexture(model->_textureFile, model->_imageTexType);
    setCapInsets(model->_capInsets);
}

} // namespace calyx::ui
