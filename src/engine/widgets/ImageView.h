#pragma once

#include "engine/widgets/Widget.h"

#include <string>

namespace calyx::ui {

class Scale9Sprite;

// Shows one image, from a file or a sprite frame, through a nine-slice
// sprite with nine-slice rendering on or off. With it off a sub-rectangle of
// the image can be chosen. Takes no touches until touch is switched on.
class ImageView : public Widget {
public:
    static ImageView* create();
    static ImageView* create(const std::string& imageFileName, TextureSource source = TextureSource::LOCAL_FILE);
    // The object-factory creator.
    static Ref* createInstance();

    bool init() override;
    using Widget::init;
    virtual bool init(const std::string& imageFileName, TextureSource source = TextureSource::LOCAL_FILE);

    std::string getDescription() const override;

    // An empty name leaves the image as it was.
    void loadTexture(const std::string& fileName, TextureSource source = TextureSource::LOCAL_FILE);
    // Plain mode only: the part of the image shown; sizes stay as they are.
    void setTextureRect(const Rect& rect);
    void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return _scale9Enabled; }
    void setCapInsets(const Rect& capInsets);
    const Rect& getCapInsets() const { return _capInsets; }

    void ignoreContentAdaptWithSize(bool ignore) override;
    Node* getVirtualRenderer() override;
    Size getVirtualRendererSize() const override { return _imageTextureSize; }

    Scale9Sprite* getImageRenderer() const { return _imageRenderer; }

protected:
    void onSizeChanged() override;
    void initRenderer() override;
    void updateFlippedX() override;
    void updateFlippedY() override;
    void adaptRenderers() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

private:
    void fitImageRenderer();

    bool _scale9Enabled = false;
    bool _prevIgnoreSize = true;
    Rect _capInsets;
    Scale9Sprite* _imageRenderer = nullptr;
    std::string _textureFile;
    TextureSource _imageTexType = TextureSource::LOCAL_FILE;
    Size _imageTextureSize;
    bool _imageRendererAdaptDirty = true;
};

} // namespace calyx::ui
