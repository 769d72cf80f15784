#pragma once

#include "engine/math/Geometry.h"
#include "engine/math/Types.h"
#include "engine/math/Vec2.h"
#include "engine/platform/text/FontDefinition.h"
#include "engine/scene/Node.h"
#include "engine/scene/Protocols.h"

#include <string>

namespace calyx {

class Label;
class Sprite;

// The older bitmap-font text node: a plain node whose only child is a
// bitmap-font Label it forwards to. Text and layout changes refresh its
// content size at once.
class LabelBMFont : public Node, public LabelProtocol, public BlendProtocol {
public:
    // Autoreleased; null only when allocation fails.
    static LabelBMFont* create();
    // Null when the bitmap font cannot be loaded.
    static LabelBMFont* create(const std::string& str, const std::string& fntFile, float width = 0,
        TextHAlignment alignment = TextHAlignment::LEFT, const Vec2& imageOffset = Vec2::Zero);

    // False when the bitmap font cannot be loaded.
    bool initWithString(const std::string& str, const std::string& fntFile, float width = 0,
        TextHAlignment alignment = TextHAlignment::LEFT, const Vec2& imageOffset = Vec2::Zero);

    void setString(const std::string& newString) override;
    const std::string& getString() const override;
    virtual void setAlignment(TextHAlignment alignment);
    // Wrap width in points (truncated).
    virtual void setWidth(float width);
    virtual void setLineBreakWithoutSpace(bool breakWithoutSpace);
    void setBlendFunc(const BlendFunc& blendFunc) override;
    const BlendFunc& getBlendFunc() const override;
    // The letter at the index as a sprite, or null.
    virtual Sprite* getLetter(int index);

    // A changed name reloads the font; the content size is not refreshed.
    void setFntFile(const std::string& fntFile, const Vec2& imageOffset = Vec2::Zero);
    const std::string& getFntFile() const { return _fntFile; }

    Label* getRenderLabel() const { return _label; }

    // "<LabelBMFont | Tag = %d, Label = '%s'>".
    std::string getDescription() const override;
    // The inner label's, then this node's children too.
    void setOpacityModifyRGB(bool isOpacityModifyRGB) override;
    bool isOpacityModifyRGB() const override;
    // The inner label's colour only.
    void setColor(const Color3B& color) override;
    // The letter with the tag as index (letters are not children).
    Node* getChildByTag(int tag) const override;
    const Size& getContentSize() const override;

protected:
    LabelBMFont();
    ~LabelBMFont() override;

    std::string _fntFile;
    // A child, and retained: a script may take it out of the node, which
    // then forwards to it all the same.
    Label* _label = nullptr;
};

} // namespace calyx
