#pragma once

#include "engine/widgets/Widget.h"

#include <string>

namespace calyx {

class Label;

namespace ui {

// A label drawn from a character-map image: glyph cells of a fixed width and
// height in a grid, the first cell holding the start character. A custom
// size stretches the glyph images.
class TextAtlas : public Widget {
public:
    static TextAtlas* create();
    static TextAtlas* create(const std::string& stringValue, const std::string& charMapFile, int itemWidth,
        int itemHeight, const std::string& startCharMap);
    // The object-factory creator.
    static Ref* createInstance();

    std::string getDescription() const override;

    // Only the first byte of the start character is used (0 for an empty one).
    void setProperty(const std::string& stringValue, const std::string& charMapFile, int itemWidth, int itemHeight,
        const std::string& startCharMap);
    void setString(const std::string& value);
    // What the label holds.
    const std::string& getString() const;
    int getStringLength() const;

    Node* getVirtualRenderer() override;
    Size getVirtualRendererSize() const override;
    void adaptRenderers() override;

    Label* getLabel() const { return _labelAtlasRenderer; }

protected:
    void onSizeChanged() override;
    void initRenderer() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

private:
    Label* _labelAtlasRenderer = nullptr;
    std::string _stringValue;
    std::string _charMapFileName;
    int _itemWidth = 0;
    int _itemHeight = 0;
    std::string _startCharMap;
    bool _labelAtlasRendererAdaptDirty = true;
};

} // namespace ui
} // namespace calyx
