#pragma once

#include "engine/widgets/Widget.h"

#include <string>

namespace calyx {

class Label;

namespace ui {

// A label drawn from a bitmap-font description file. The text is kept even
// before a font is given; the first font shows it. A custom size stretches
// the glyph images, it does not re-wrap them.
class TextBMFont : public Widget {
public:
    static TextBMFont* create();
    static TextBMFont* create(const std::string& text, const std::string& filename);
    // The object-factory creator.
    static Ref* createInstance();

    std::string getDescription() const override;

    // An empty name is ignored. The font counts as set even when the file
    // cannot be loaded.
    void setFntFile(const std::string& fileName);
    void setString(const std::string& value);
    // The text last given, also while no font is set.
    const std::string& getString() const { return _stringValue; }
    // UTF-16 units of what the label shows.
    int getStringLength() const;

    Node* getVirtualRenderer() override;
    Size getVirtualRendererSize() const override;

    Label* getLabel() const { return _labelBMFontRenderer; }

protected:
    void onSizeChanged() override;
    void initRenderer() override;
    void adaptRenderers() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

private:
    Label* _labelBMFontRenderer = nullptr;
    bool _fntFileHasInit = false;
    std::string _fntFileName;
    std::string _stringValue;
    bool _labelBMFontRendererAdaptDirty = true;
};

} // namespace ui
} // namespace calyx
