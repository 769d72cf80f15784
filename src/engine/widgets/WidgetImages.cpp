/*
 * Helpers that widget classes share to put an image into a render node and to size render nodes
 * and glyph labels to the widget. imageAvailable checks the texture cache or the sprite frame
 * cache first and logs on failure, so both loadWidgetImage overloads touch the renderer only once
 * the image is known to be available. fitRendererByScale does the stretch and the centring, and
 * layoutGlyphLabel reuses it when the widget keeps its own size.
 */
#include "engine/widgets/WidgetImages.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/rendering/TextureCache.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrameCache.h"
#include "engine/text/Label.h"
#include "engine/widgets/Scale9Sprite.h"

namespace calyx::ui {

namespace {

// UNKNOWN_SOURCE keeps a source outside the two kinds, which is not logged, apart from a missing
// image.
enum class Availability { READY, MISSING, UNKNOWN_SOURCE };

Availability imageAvailable(const std::string& name, Widget::TextureSource source, const char* widget)
{
    switch (source) {
    case Widget::TextureSource::LOCAL_FILE: {
        // addImage loads the file into the texture cache as part of this check.
        TextureCache* cache = Director::getInstance()->getTextureCache();
        if (cache && cache->addImage(name))
            return Availability::READY;
        logMessage("%s: cannot load the image file \"%s\"", widget, name.c_str());
        return Availability::MISSING;
    }
    case Widget::TextureSource::SPRITE_FRAME:
        if (SpriteFrameCache::getInstance()->getSpriteFrameByName(name))
            return Availability::READY;
        logMessage("%s: no sprite frame named \"%s\"", widget, name.c_str());
        return Availability::MISSING;
    }
    // Reached for any TextureSource value not handled by the two cases above.
    return Availability::UNKNOWN_SOURCE;
}

} // namespace

bool loadWidgetImage(Scale9Sprite* renderer, const std::string& name, Widget::TextureSource source, const char* widget)
{
    if (imageAvailable(name, source, widget) != Availability::READY)
        return false;
    // The Scale9Sprite overload returns the renderer's own init result, so it can still fail after
    // the check passes. The Sprite overload answers true once its setter has run.
    if (source == Widget::TextureSource::LOCAL_FILE)
        return renderer->initWithFile(name);
    return renderer->initWithSpriteFrameName(name);
}

bool loadWidgetImage(Sprite* renderer, const std::string& name, Widget::TextureSource source, const char* widget)
{
    if (imageAvailable(name, source, widget) != Availability::READY)
        return false;
    if (source == Widget::TextureSource::LOCAL_FILE)
        renderer->setTexture(name);
    else
        renderer->setSpriteFrame(name);
    return true;
}

// Example: a render node of 50x20 in a 100x40 widget gets scale 2 on both axes and position (50,
// 20). A width or height of zero or less resets the scale to 1 and leaves the position alone.
void fitRendererByScale(Node* renderer, const Size& rendererSize, const Size& contentSize)
{
    if (rendererSize.width <= 0.0f || rendererSize.height <= 0.0f) {
        renderer->setScale(1.0f);
        return;
    }
    renderer->setScaleX(contentSize.width / rendererSize.width);
    renderer->setScaleY(contentSize.height / rendererSize.height);
    renderer->setPosition(Vec2(contentSize.width / 2.0f, contentSize.height / 2.0f));
}

// Example: a widget that ignores size (true) is switched on, so previousIgnoreSize becomes true
// and the widget becomes false. Switched off, it gets true back. Switching off twice restores the
// same stored value each time.
void switchNineSliceSizing(Widget* widget, bool enabled, bool& previousIgnoreSize)
{
    if (!enabled) {
        widget->ignoreContentAdaptWithSize(previousIgnoreSize);
        return;
    }
    // The widget's own override stores the flag it is given; the one before counts.
    const bool before = widget->isIgnoreContentAdaptWithSize();
    widget->ignoreContentAdaptWithSize(false);
    previousIgnoreSize = before;
}

void layoutGlyphLabel(Widget* widget, Label* label)
{
    const Size& size = widget->getContentSize();
    // When the widget keeps a custom size, the label is scaled from its own content size to fill
    // the widget.
    if (!widget->isIgnoreContentAdaptWithSize()) {
        fitRendererByScale(label, label->getContentSize(), size);
        return;
    }
    label->setScale(1.0f);
    label->setPosition(Vec2(size.width * 0.5f, size.height * 0.5f));
}

} // namespace calyx::ui
