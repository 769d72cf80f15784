#pragma once

#include "engine/base/Vector.h"
#include "engine/math/Types.h"
#include "engine/widgets/Widget.h"

#include <cstdint>
#include <string>
#include <vector>

namespace calyx {

class Label;

namespace ui {

// One run of a rich text: its kind, the caller's tag, a colour and an opacity.
// A plain element (made without one of the three kinds) has no kind and is
// skipped by the layout.
class RichElement : public Ref {
public:
    enum class Type { NONE = -1, TEXT = 0, IMAGE = 1, CUSTOM = 2 };

    RichElement() = default;

    bool init(int tag, const Color3B& color, uint8_t opacity);

    Type getType() const { return _type; }
    int getTag() const { return _tag; }
    const Color3B& getColor() const { return _color; }
    uint8_t getOpacity() const { return _opacity; }

protected:
    explicit RichElement(Type type)
        : _type(type)
    {
    }

    Type _type = Type::NONE;
    int _tag = 0;
    Color3B _color = Color3B::Black;
    uint8_t _opacity = 0;
};

// A text in a font: a font file path (TrueType) or a system font name.
class RichElementText : public RichElement {
public:
    RichElementText()
        : RichElement(Type::TEXT)
    {
    }

    static RichElementText* create(int tag, const Color3B& color, uint8_t opacity, const std::string& text,
        const std::string& fontName, float fontSize);
    bool init(int tag, const Color3B& color, uint8_t opacity, const std::string& text, const std::string& fontName,
        float fontSize);

    const std::string& getText() const { return _text; }
    const std::string& getFontName() const { return _fontName; }
    float getFontSize() const { return _fontSize; }

private:
    std::string _text;
    std::string _fontName;
    float _fontSize = 0.0f;
};

// An image file, shown through a sprite.
class RichElementImage : public RichElement {
public:
    RichElementImage()
        : RichElement(Type::IMAGE)
    {
    }

    static RichElementImage* create(int tag, const Color3B& color, uint8_t opacity, const std::string& filePath);
    bool init(int tag, const Color3B& color, uint8_t opacity, const std::string& filePath);

    const std::string& getFilePath() const { return _filePath; }

private:
    std::string _filePath;
};

// Any node, placed as it is; the element retains it.
class RichElementCustomNode : public RichElement {
public:
    RichElementCustomNode()
        : RichElement(Type::CUSTOM)
    {
    }

    static RichElementCustomNode* create(int tag, const Color3B& color, uint8_t opacity, Node* customNode);
    bool init(int tag, const Color3B& color, uint8_t opacity, Node* customNode);

    Node* getCustomNode() const { return _customNode; }

protected:
    ~RichElementCustomNode() override;

private:
    Node* _customNode = nullptr;
};

// A widget that lays out a list of rich elements: on one line that sizes the
// widget (the default, while the widget ignores its custom size), or wrapped
// into lines of the custom width, left-aligned, from the top of the custom
// height down. Text wraps between characters, not words, and every fresh line
// takes at least one character. Renderers are rebuilt only when the element
// list or the single-line switch changed, before the next draw or at an
// explicit formatText.
class RichText : public Widget {
public:
    RichText() = default;

    // An autoreleased rich text, or null when init fails.
    static RichText* create();

    bool init() override;
    std::string getDescription() const override;
    void setAnchorPoint(const Vec2& anchorPoint) override;
    void ignoreContentAdaptWithSize(bool ignore) override;
    Size getVirtualRendererSize() const override;

    // Indexes outside the element list are logged and ignored; so is null.
    void insertElement(RichElement* element, int index);
    void pushBackElement(RichElement* element);
    void removeElement(int index);
    // Removes the first occurrence of the element.
    void removeElement(RichElement* element);
    const Vector<RichElement*>& getElements() const { return _richElements; }

    // Extra space above every line in wrapped mode; applies at the next format.
    void setVerticalSpace(float space) { _verticalSpace = space; }
    float getVerticalSpace() const { return _verticalSpace; }

    // Rebuilds the renderers when the elements changed since the last format.
    void formatText();
    // The node holding the renderers (labels, sprites and custom nodes).
    Node* getRendererContainer() const { return _elementRenderersContainer; }

protected:
    ~RichText() override = default;

    void initRenderer() override;
    void adaptRenderers() override;

private:
    void startNewLine();
    void appendToCurrentLine(Node* node);
    bool currentLineEmpty() const;
    void layoutNodeElement(Node* node);
    void layoutTextElement(
        std::string text, const std::string& fontName, float fontSize, const Color3B& color, uint8_t opacity);
    void arrangeRenderers();
    void placeInContainer(Node* node);
    Node* makeRenderer(RichElement* element) const;

    bool _formatTextDirty = true;
    Vector<RichElement*> _richElements;
    std::vector<Vector<Node*>> _elementRenders;
    float _leftSpaceWidth = 0.0f;
    float _verticalSpace = 0.0f;
    Node* _elementRenderersContainer = nullptr;
};

} // namespace ui
} // namespace calyx
