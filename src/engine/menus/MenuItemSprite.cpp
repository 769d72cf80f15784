/*
 * Implements items that switch between images. Each of the three image slots holds a node that is
 * also a child of the item, tagged by its state and anchored at the bottom-left, and replaceImage
 * is the single path that changes a slot. Visibility is decided in two places:
 * updateImagesVisibility returns to the resting look after any slot or enabled change, while
 * selected and unselected switch between the normal and selected images during a press.
 * MenuItemImage only turns file names or sprite frames into sprites and passes them to the same
 * setters.
 */
#include "engine/menus/MenuItemSprite.h"

#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"

#include <new>

namespace calyx {

// --- MenuItemSprite ------------------------------------------------------------

MenuItemSprite* MenuItemSprite::create(Node* normal, Node* selected, Node* disabled)
{
    return create(normal, selected, disabled, MenuCallback());
}

MenuItemSprite* MenuItemSprite::create(Node* normal, Node* selected, const MenuCallback& callback)
{
    return create(normal, selected, nullptr, callback);
}

MenuItemSprite* MenuItemSprite::create(Node* normal, Node* selected, Node* disabled, const MenuCallback& callback)
{
    auto* item = new (std::nothrow) MenuItemSprite();
    if (!item)
        return nullptr;
    // initWithNormalSprite always returns true, so its result is not checked.
    item->initWithNormalSprite(normal, selected, disabled, callback);
    item->autorelease();
    return item;
}

bool MenuItemSprite::initWithNormalSprite(Node* normal, Node* selected, Node* disabled, const MenuCallback& callback)
{
    initWithCallback(callback);
    setNormalImage(normal);
    setSelectedImage(selected);
    setDisabledImage(disabled);
    if (_normalImage)
        setContentSize(_normalImage->getContentSize());
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

void MenuItemSprite::replaceImage(Node*& slot, Node* image, int tag)
{
    // A repeated image returns before the adoption check, which would otherwise refuse a node this
    // item already holds as a child.
    if (image == slot)
        return;
    // An image it cannot hold as a child (one image for two states, one with
    // another parent, the item or an ancestor) would be kept past its owner
    // or keep the item alive.
    if (image && !canAdopt(image, "MenuItemSprite"))
        return;
    // The new image is added before the old one is removed; a null image only clears the slot.
    if (image) {
        addChild(image, 0, tag);
        image->setAnchorPoint(Vec2(0.0f, 0.0f));
    }
    if (slot)
        removeChild(slot, true);
    setRetained(slot, image);
}

MenuItemSprite::~MenuItemSprite()
{
    setRetained(_normalImage, static_cast<Node*>(nullptr));
    setRetained(_selectedImage, static_cast<Node*>(nullptr));
    setRetained(_disabledImage, static_cast<Node*>(nullptr));
}

void MenuItemSprite::setNormalImage(Node* image)
{
    if (image == _normalImage)
        return;
    replaceImage(_normalImage, image, kNormalTag);
    // The item's size follows the normal image only; clearing that image keeps the previous size.
    if (_normalImage)
        setContentSize(_normalImage->getContentSize());
    updateImagesVisibility();
}

void MenuItemSprite::setSelectedImage(Node* image)
{
    if (image == _selectedImage)
        return;
    replaceImage(_selectedImage, image, kSelectedTag);
    updateImagesVisibility();
}

void MenuItemSprite::setDisabledImage(Node* image)
{
    if (image == _disabledImage)
        return;
    replaceImage(_disabledImage, image, kDisabledTag);
    updateImagesVisibility();
}

void MenuItemSprite::selected()
{
    MenuItem::selected();
    // Without a normal image a press changes nothing visible, even when a selected image exists.
    if (!_normalImage)
        return;
    if (_disabledImage)
        _disabledImage->setVisible(false);
    // With no selected image, the normal image stays visible as the pressed look.
    if (_selectedImage) {
        _normalImage->setVisible(false);
        _selectedImage->setVisible(true);
    } else {
        _normalImage->setVisible(true);
    }
}

void MenuItemSprite::unselected()
{
    MenuItem::unselected();
    if (!_normalImage)
        return;
    _normalImage->setVisible(true);
    if (_selectedImage)
        _selectedImage->setVisible(false);
    if (_disabledImage)
        _disabledImage->setVisible(false);
}

void MenuItemSprite::setEnabled(bool enabled)
{
    if (_enabled == enabled)
        return;
    MenuItem::setEnabled(enabled);
    // Returns to the resting look, which hides the selected image even while the item is pressed.
    updateImagesVisibility();
}

void MenuItemSprite::updateImagesVisibility()
{
    // Example: disabled with no disabled image gives showDisabled false, so the normal image stays
    // visible. When the item is enabled, the disabled image is always hidden.
    const bool showDisabled = !_enabled && _disabledImage;
    if (_normalImage)
        _normalImage->setVisible(!showDisabled);
    if (_selectedImage)
        _selectedImage->setVisible(false);
    if (_disabledImage)
        _disabledImage->setVisible(showDisabled);
}

// --- MenuItemImage -------------------------------------------------------------

MenuItemImage* MenuItemImage::create()
{
    auto* item = new (std::nothrow) MenuItemImage();
    if (!item)
        return nullptr;
    // The init result is not checked; it comes from initWithNormalSprite, which always returns
    // true.
    item->init();
    item->autorelease();
    return item;
}

MenuItemImage* MenuItemImage::create(
    const std::string& normalImage, const std::string& selectedImage, const std::string& disabledImage)
{
    return create(normalImage, selectedImage, disabledImage, MenuCallback());
}

MenuItemImage* MenuItemImage::create(
    const std::string& normalImage, const std::string& selectedImage, const MenuCallback& callback)
{
    return create(normalImage, selectedImage, "", callback);
}

MenuItemImage* MenuItemImage::create(const std::string& normalImage, const std::string& selectedImage,
    const std::string& disabledImage, const MenuCallback& callback)
{
    auto* item = new (std::nothrow) MenuItemImage();
    if (!item)
        return nullptr;
    item->initWithNormalImage(normalImage, selectedImage, disabledImage, callback);
    item->autorelease();
    return item;
}

bool MenuItemImage::init()
{
    return initWithNormalImage("", "", "", MenuCallback());
}

bool MenuItemImage::initWithNormalImage(const std::string& normalImage, const std::string& selectedImage,
    const std::string& disabledImage, const MenuCallback& callback)
{
    // An empty name yields null without trying to load anything.
    auto spriteOf = [](const std::string& file) -> Node* { return file.empty() ? nullptr : Sprite::create(file); };
    Node* normal = spriteOf(normalImage);
    Node* selected = spriteOf(selectedImage);
    Node* disabled = spriteOf(disabledImage);
    return initWithNormalSprite(normal, selected, disabled, callback);
}

void MenuItemImage::setNormalSpriteFrame(SpriteFrame* frame)
{
    // A null frame is ignored, so these setters cannot clear an image; setNormalImage(nullptr) and
    // its siblings do that.
    if (frame)
        setNormalImage(Sprite::createWithSpriteFrame(frame));
}

void MenuItemImage::setSelectedSpriteFrame(SpriteFrame* frame)
{
    if (frame)
        setSelectedImage(Sprite::createWithSpriteFrame(frame));
}

void MenuItemImage::setDisabledSpriteFrame(SpriteFrame* frame)
{
    if (frame)
        setDisabledImage(Sprite::createWithSpriteFrame(frame));
}

} // namespace calyx
