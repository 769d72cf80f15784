#pragma once

#include "engine/menus/MenuItem.h"

#include <string>

namespace calyx {

class SpriteFrame;

// An item that shows one of up to three images (nodes): normal, selected
// (while pressed) and disabled. Each image is also a child of the item.
class MenuItemSprite : public MenuItem {
public:
    // Child tags of the three images.
    static constexpr int kNormalTag = 1;
    static constexpr int kSelectedTag = 2;
    static constexpr int kDisabledTag = 3;

    // Autoreleased; never null. Any image may be null.
    static MenuItemSprite* create(Node* normal, Node* selected, Node* disabled = nullptr);
    static MenuItemSprite* create(Node* normal, Node* selected, const MenuCallback& callback);
    static MenuItemSprite* create(Node* normal, Node* selected, Node* disabled, const MenuCallback& callback);

    MenuItemSprite() = default;
    ~MenuItemSprite() override;

    // The three images set in order; the item takes the normal image's size;
    // cascading colour and opacity; true.
    bool initWithNormalSprite(Node* normal, Node* selected, Node* disabled, const MenuCallback& callback);

    Node* getNormalImage() const { return _normalImage; }
    Node* getSelectedImage() const { return _selectedImage; }
    Node* getDisabledImage() const { return _disabledImage; }
    // Each replaces the previous image (removed with cleanup); the new one
    // gets anchor (0, 0). The normal image also gives the item its size. A
    // node that cannot become the item's child (an image of another state
    // among them) is refused with a log line.
    void setNormalImage(Node* image);
    void setSelectedImage(Node* image);
    void setDisabledImage(Node* image);

    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;

protected:
    // Disabled with a disabled image: only that one shows; otherwise only
    // the normal image.
    virtual void updateImagesVisibility();

    // Children, and retained: a script may take one out of the item.
    Node* _normalImage = nullptr;
    Node* _selectedImage = nullptr;
    Node* _disabledImage = nullptr;

private:
    void replaceImage(Node*& slot, Node* image, int tag);
};

// A sprite item whose images are sprites made from image files or frames.
class MenuItemImage : public MenuItemSprite {
public:
    // An item with no images.
    static MenuItemImage* create();
    static MenuItemImage* create(
        const std::string& normalImage, const std::string& selectedImage, const std::string& disabledImage = "");
    static MenuItemImage* create(
        const std::string& normalImage, const std::string& selectedImage, const MenuCallback& callback);
    static MenuItemImage* create(const std::string& normalImage, const std::string& selectedImage,
        const std::string& disabledImage, const MenuCallback& callback);

    MenuItemImage() = default;

    // No images, no callback.
    bool init() override;
    // A sprite per non-empty file name (null for an empty name or a file that
    // cannot be loaded); true.
    bool initWithNormalImage(const std::string& normalImage, const std::string& selectedImage,
        const std::string& disabledImage, const MenuCallback& callback);

    // The image becomes a sprite of the frame; a null frame is ignored.
    void setNormalSpriteFrame(SpriteFrame* frame);
    void setSelectedSpriteFrame(SpriteFrame* frame);
    void setDisabledSpriteFrame(SpriteFrame* frame);
};

} // namespace calyx
