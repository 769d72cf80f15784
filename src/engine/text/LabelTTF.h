#pragma once

#include "engine/math/Geometry.h"
#include "engine/math/Types.h"
#include "engine/platform/text/FontDefinition.h"
#include "engine/scene/Node.h"
#include "engine/scene/Protocols.h"

#include <string>

namespace calyx {

class Label;

// The older system-font text node: a plain node whose only child is a
// system-font Label it forwards to. Its content size mirrors the label's,
// refreshed at the next getContentSize, getBoundingBox or visit after a
// change. The "update" flags of the style operations are accepted and unused.
class LabelTTF : public Node, public LabelProtocol, public BlendProtocol {
public:
    // Autoreleased; null only when allocation fails.
    static LabelTTF* create();
    static LabelTTF* create(const std::string& string, const std::string& fontName, float fontSize,
        const Size& dimensions = Size::Zero, TextHAlignment hAlignment = TextHAlignment::CENTER,
        TextVAlignment vAlignment = TextVAlignment::TOP);
    static LabelTTF* createWithFontDefinition(const std::string& string, FontDefinition& textDefinition);

    // Always true.
    bool initWithString(const std::string& string, const std::string& fontName, float fontSize,
        const Size& dimensions = Size::Zero, TextHAlignment hAlignment = TextHAlignment::CENTER,
        TextVAlignment vAlignment = TextVAlignment::TOP);
    bool initWithStringAndTextDefinition(const std::string& string, FontDefinition& textDefinition);

    void setString(const std::string& label) override;
    const std::string& getString() const override;
    void setBlendFunc(const BlendFunc& blendFunc) override;
    const BlendFunc& getBlendFunc() const override;
    // Sets the inner label's X (or Y) scale to -1 or 1.
    virtual void setFlippedX(bool flippedX);
    virtual void setFlippedY(bool flippedY);

    void setFontName(const std::string& fontName);
    const std::string& getFontName() const;
    void setFontSize(float fontSize);
    float getFontSize() const;
    void setDimensions(const Size& dimensions);
    const Size& getDimensions() const;
    void setHorizontalAlignment(TextHAlignment alignment);
    TextHAlignment getHorizontalAlignment() const;
    void setVerticalAlignment(TextVAlignment alignment);
    TextVAlignment getVerticalAlignment() const;
    // opacity: 0..1.
    void enableShadow(const Size& shadowOffset, float shadowOpacity, float shadowBlur, bool mustUpdateTexture = true);
    void disableShadow(bool mustUpdateTexture = true);
    void enableStroke(const Color3B& strokeColor, float strokeSize, bool mustUpdateTexture = true);
    void disableStroke(bool mustUpdateTexture = true);
    // Used at the next draw; marks nothing dirty.
    void setFontFillColor(const Color3B& tintColor, bool mustUpdateTexture = true);
    void setTextDefinition(const FontDefinition& theDefinition);
    const FontDefinition& getTextDefinition() const;

    Label* getRenderLabel() const { return _renderLabel; }

    // "<LabelTTF | FontName = %s, FontSize = %f, Label = '%s'>".
    std::string getDescription() const override;
    const Size& getContentSize() const override;
    Rect getBoundingBox() const override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

protected:
    LabelTTF();
    ~LabelTTF() override;

    // A child, and retained: a script may take it out of the node, which
    // then forwards to it all the same.
    Label* _renderLabel = nullptr;
    bool _contentDirty = false;
};

} // namespace calyx
