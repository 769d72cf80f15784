#pragma once

#include "engine/widgets/Widget.h"

#include <string>

namespace calyx::ui {

class Scale9Sprite;

// A horizontal progress bar: one image shown from 0 to 100 percent of its
// length, growing from the left or (mirrored) from the right. In plain mode
// the visible part is cut out of the image; with nine-slice rendering the
// sprite's width shrinks and its caps keep their size. Takes no touches by
// itself.
class LoadingBar : public Widget {
public:
    enum class Direction { LEFT = 0, RIGHT = 1 };

    static LoadingBar* create();
    static LoadingBar* create(const std::string& textureName, float percentage = 0.0f);
    // The object-factory creator.
    static Ref* createInstance();

    std::string getDescription() const override;

    // An empty name leaves the image as it was.
    void loadTexture(const std::string& texture, TextureSource source = TextureSource::LOCAL_FILE);
    // Values outside 0..100 are ignored.
    void setPercent(float percent);
    float getPercent() const { return _percent; }
    void setDirection(Direction direction);
    Direction getDirection() const { return _direction; }
    void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return _scale9Enabled; }
    void setCapInsets(const Rect& capInsets);
    const Rect& getCapInsets() const { return _capInsets; }

    void ignoreContentAdaptWithSize(bool ignore) override;
    Node* getVirtualRenderer() override;
    Size getVirtualRendererSize() const override { return _barRendererTextureSize; }

    Scale9Sprite* getBarRenderer() const { return _barRenderer; }

protected:
    void onSizeChanged() override;
    void initRenderer() override;
    void adaptRenderers() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

private:
    void fitBarRenderer();
    void sizeNineSliceBar();
    void placeBar();

    Direction _direction = Direction::LEFT;
    float _percent = 100.0f;
    float _totalLength = 0.0f;
    Scale9Sprite* _barRenderer = nullptr;
    TextureSource _renderBarTexType = TextureSource::LOCAL_FILE;
    Size _barRendererTextureSize;
    bool _scale9Enabled = false;
    bool _prevIgnoreSize = true;
    Rect _capInsets;
    std::string _textureFile;
    bool _barRendererAdaptDirty = true;
};

} // namespace calyx::ui
