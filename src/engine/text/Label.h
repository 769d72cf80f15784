#pragma once

#include "engine/math/Geometry.h"
#include "engine/math/Mat4.h"
#include "engine/math/Types.h"
#include "engine/platform/text/FontDefinition.h"
#include "engine/rendering/CustomCommand.h"
#include "engine/scene/Protocols.h"
#include "engine/scene/SpriteBatchNode.h"
#include "engine/text/FontAtlas.h"
#include "engine/text/TTFConfig.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace calyx {

class EventCustom;
class EventListenerCustom;
class Renderer;
class Sprite;
class Texture2D;

// Where a label's glyphs come from.
enum class LabelFontKind : int {
    // A TrueType file rasterised on demand into a shared font atlas.
    TrueType = 0,
    // A bitmap-font description file and its page image.
    BitmapFont = 1,
    // An image of fixed-size cells in character order.
    CharMap = 2,
    // The platform renders the whole text into one texture (the text sprite).
    SystemFont = 3,
};

// The one effect a label draws with; the shadow is a separate flag.
enum class LabelEffectKind : int { None = 0, Outline = 1, Glow = 3 };

// One letter of the current text as the layout placed it.
struct LetterPlacement {
    // As the font atlas answered it (invalid for a newline or an unknown unit).
    LetterDefinition def;
    // Top-left corner in label coordinates (points).
    Vec2 position;
    Size contentSize;
    // Index of the letter's quad in its page's texture atlas.
    int atlasIndex = 0;
};

// The engine's text node. It shows a UTF-8 string in a TrueType, bitmap-font,
// character-map or system font.
//
// With an atlas font the label is a sprite batch node: every visible letter
// is one quad in the texture atlas of the batch node of that letter's atlas
// page (the label itself for page 0, child batch nodes for later pages); the
// label draws all of them with one custom command per frame. Letters become
// sprites only when asked for with getLetter. A system-font label instead
// shows one child sprite holding the rendered text (and a shadow sprite).
//
// Setters only mark the content dirty; visit, getContentSize, getBoundingBox,
// getLetter and getStringNumLines bring it up to date. Font selections that
// fail reset the label to its defaults (system font "Helvetica" 12, text kept)
// and answer false. Main thread only.
class Label : public SpriteBatchNode, public LabelProtocol {
public:
    // ---- creation: each answers an autoreleased label, or null ----------
    static Label* create();
    // Null when the font file does not exist or cannot be loaded.
    static Label* createWithTTF(const TTFConfig& ttfConfig, const std::string& text,
        TextHAlignment alignment = TextHAlignment::LEFT, int maxLineWidth = 0);
    static Label* createWithTTF(const std::string& text, const std::string& fontFilePath, float fontSize,
        const Size& dimensions = Size::Zero, TextHAlignment hAlignment = TextHAlignment::LEFT,
        TextVAlignment vAlignment = TextVAlignment::TOP);
    // Never null.
    static Label* createWithSystemFont(const std::string& text, const std::string& font, float fontSize,
        const Size& dimensions = Size::Zero, TextHAlignment hAlignment = TextHAlignment::LEFT,
        TextVAlignment vAlignment = TextVAlignment::TOP);
    // Null when the description file or its page image cannot be loaded.
    static Label* createWithBMFont(const std::string& bmfontFilePath, const std::string& text,
        const TextHAlignment& alignment = TextHAlignment::LEFT, int maxLineWidth = 0,
        const Vec2& imageOffset = Vec2::Zero);
    // Null when the character map cannot be loaded.
    static Label* createWithCharMap(const std::string& plistFile);
    static Label* createWithCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);
    static Label* createWithCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap);

    // ---- font selection (false: the label was reset to its defaults) ----
    virtual bool setTTFConfig(const TTFConfig& ttfConfig);
    virtual const TTFConfig& getTTFConfig() const { return _fontConfig; }
    virtual bool setBMFontFilePath(const std::string& bmfontFilePath, const Vec2& imageOffset = Vec2::Zero);
    virtual bool setCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap);
    virtual bool setCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);
    virtual bool setCharMap(const std::string& plistFile);
    // The system font is used while the label holds no atlas; a changed name
    // or size makes the next update drop any atlas and render the text.
    virtual void setSystemFontName(const std::string& systemFont);
    virtual const std::string& getSystemFontName() const { return _systemFont; }
    virtual void setSystemFontSize(float fontSize);
    virtual float getSystemFontSize() const { return _systemFontSize; }
    virtual void requestSystemFontRefresh() { _systemFontDirty = true; }

    // ---- text -----------------------------------------------------------
    // Text that is not valid UTF-8 is kept as the answer of getString, while
    // the layout keeps showing the previous valid text.
    void setString(const std::string& text) override;
    const std::string& getString() const override { return _originalUTF8String; }

    // Used by TrueType labels at the next draw and by system-font labels at
    // the next visit; marks nothing dirty.
    virtual void setTextColor(const Color4B& color);
    // Any blur radius draws an unblurred shadow; the offset is in points.
    virtual void enableShadow(
        const Color4B& shadowColor = Color4B::Black, const Size& offset = Size(2, -2), int blurRadius = 0);
    // A size of 0 or less changes only the colour.
    virtual void enableOutline(const Color4B& outlineColor, int outlineSize = -1);
    // TrueType labels only; rebuilds the label with a distance-field atlas.
    virtual void enableGlow(const Color4B& glowColor);
    // Drops the effect and the shadow.
    virtual void disableEffect();

    // Brings the layout (or the system-font texture) up to date.
    virtual void updateContent();
    // The letter at the index as a sprite (created on first request, then
    // drawn from its own quad); null for a system-font label, an index past
    // the letters shown or a letter without an image.
    virtual Sprite* getLetter(int letterIndex);
    // Takes the record unchanged for system-font rendering; always true.
    virtual bool setFontDefinition(const FontDefinition& textDefinition);
    // Takes one reference to the atlas (already obtained from the atlas
    // registry by the caller) and gives back the one held before.
    virtual void setFontAtlas(FontAtlas* atlas, bool distanceFieldEnabled = false, bool useA8Shader = false);
    virtual void layoutText();
    virtual void selectShaderProgram();

    const FontDefinition& getFontDefinition() const { return _fontDefinition; }
    const std::string& getBMFontFilePath() const { return _bmFontPath; }
    // UTF-16 units of the current text.
    int getStringLength() const { return static_cast<int>(_currentUTF16String.length()); }
    int getStringNumLines();

    // ---- layout parameters (a change marks the content dirty) ----------
    // Also sets the wrap width to the width.
    void setDimensions(unsigned int width, unsigned int height);
    const Size& getDimensions() const { return _labelDimensions; }
    void setWidth(unsigned int width) { setDimensions(width, _labelHeight); }
    unsigned int getWidth() const { return _labelWidth; }
    void setHeight(unsigned int height) { setDimensions(_labelWidth, height); }
    unsigned int getHeight() const { return _labelHeight; }
    // Ignored while a fixed width is set.
    void setMaxLineWidth(unsigned int maxLineWidth);
    unsigned int getMaxLineWidth() const { return _maxLineWidth; }
    void setAlignment(TextHAlignment hAlignment) { setAlignment(hAlignment, _vAlignment); }
    void setAlignment(TextHAlignment hAlignment, TextVAlignment vAlignment);
    void setHorizontalAlignment(TextHAlignment hAlignment) { setAlignment(hAlignment, _vAlignment); }
    void setVerticalAlignment(TextVAlignment vAlignment) { setAlignment(_hAlignment, vAlignment); }
    TextHAlignment getTextAlignment() const { return _hAlignment; }
    TextHAlignment getHorizontalAlignment() const { return _hAlignment; }
    TextVAlignment getVerticalAlignment() const { return _vAlignment; }
    void setLineBreakWithoutSpace(bool breakWithoutSpace);
    // Pixels between base lines.
    void setLineHeight(float height);
    // 0 while the text is shown by a system-font sprite.
    float getLineHeight() const;
    void setAdditionalKerning(float space);
    float getAdditionalKerning() const { return _additionalKerning; }
    // TrueType labels only: trims the empty space above the first line and
    // below the last. Marks nothing dirty.
    void setClipMarginEnabled(bool clipEnabled) { _clipEnabled = clipEnabled; }
    bool isClipMarginEnabled() const { return _clipEnabled; }

    // ---- state for callers and tests ------------------------------------
    const Color4B& getTextColor() const { return _textColor; }
    const Color4B& getEffectColor() const { return _effectColor; }
    LabelFontKind getFontKind() const { return _currentLabelType; }
    LabelEffectKind getEffectKind() const { return _currLabelEffect; }
    FontAtlas* getFontAtlas() const { return _fontAtlas; }
    bool isShadowEnabled() const { return _shadowEnabled; }
    // Points, already multiplied by the content scale factor.
    const Size& getShadowOffset() const { return _shadowOffset; }
    float getFontScale() const { return _fontScale; }
    // Letter records filled by the last layout.
    int getLettersShown() const { return _limitShowCount; }
    const std::vector<LetterPlacement>& getLetterPlacements() const { return _lettersInfo; }
    // The text as laid out: the current text with the line breaks of the wrap.
    const std::u16string& getLaidOutString() const { return _currentUTF16String; }
    // The batch node of every atlas page (entry 0 is this label).
    const std::vector<SpriteBatchNode*>& getBatchNodes() const { return _batchNodes; }
    // The system-font sprites, or null.
    Sprite* getTextSprite() const { return _textSprite; }
    Sprite* getShadowSprite() const { return _shadowNode; }

    // ---- node operations --------------------------------------------------
    // "<Label | Tag = %d, Label = '%s'>".
    std::string getDescription() const override;
    // A distance-field label keeps the font scale in the node scale; these
    // answer and take the scale the caller sees.
    void setScaleX(float scaleX) override;
    float getScaleX() const override;
    void setScaleY(float scaleY) override;
    float getScaleY() const override;
    void setScale(float scale) override;
    void setScale(float scaleX, float scaleY) override;
    // Brings the content up to date first.
    const Size& getContentSize() const override;
    Rect getBoundingBox() const override;
    // Letters are not children: adding does nothing.
    using SpriteBatchNode::addChild;
    void addChild(Node* child, int zOrder, int tag) override;
    void addChild(Node* child, int zOrder, const std::string& name) override;
    // Taking out a child the label draws with (its text sprite, shadow or a
    // later page's batch node, as a script may) lets the label forget it and
    // lay its text out again at the next use.
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void sortAllChildren() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void updateDisplayedColor(const Color3B& parentColor) override;
    void setOpacityModifyRGB(bool isOpacityModifyRGB) override;
    bool isOpacityModifyRGB() const override { return _isOpacityModifyRGB; }
    void onDisplayedColorChanged() override;
    void setBlendFunc(const BlendFunc& blendFunc) override;

protected:
    friend class LabelLayout;

    Label(FontAtlas* atlas = nullptr, TextHAlignment hAlignment = TextHAlignment::LEFT,
        TextVAlignment vAlignment = TextVAlignment::TOP, bool useDistanceField = false, bool useA8Shader = false);
    ~Label() override;

    // Back to a system-font label without atlas, effects or children.
    void resetToDefaults();
    // 0 for an empty text, else 1 plus the newlines before the last unit.
    void countLines();
    void computeKernings();
    // Kerning of the letter at the index (0 past the array).
    int kerningAt(int index) const;
    void recordPlaceholder(int letterIndex);
    void recordLetter(int letterIndex, const LetterDefinition& def, const Vec2& position);
    void writeLetterQuads();
    // Points the letter sprites handed out by getLetter at their letters'
    // current images, places and quads.
    void refreshLetterSprites();
    void drawLetters();
    void drawShadow();
    void dropAtlasForSystemFont();
    void renderSystemFontSprite();
    void visitSystemFontSprite(Renderer* renderer, uint32_t parentFlags);
    void onAtlasPurged(EventCustom* event);
    // The content refresh run by the const getters.
    void refreshContent();

    std::string _bmFontPath;
    bool _isOpacityModifyRGB = false;
    bool _contentDirty = false;
    bool _systemFontDirty = false;
    std::string _systemFont = "Helvetica";
    float _systemFontSize = 12.0f;
    LabelFontKind _currentLabelType = LabelFontKind::SystemFont;
    // Not retained: entry 0 is this, the others are children (forgotten when
    // taken out).
    std::vector<SpriteBatchNode*> _batchNodes;
    FontAtlas* _fontAtlas = nullptr; // one reference, from the atlas registry
    std::vector<LetterPlacement> _lettersInfo;
    TTFConfig _fontConfig;
    Sprite* _textSprite = nullptr; // a child (forgotten when taken out)
    FontDefinition _fontDefinition;
    bool _compatibleMode = false;
    Sprite* _reusedLetter = nullptr; // retained
    Rect _reusedRect;
    int _limitShowCount = 0;
    float _additionalKerning = 0.0f;
    float _commonLineHeight = 0.0f;
    bool _lineBreakWithoutSpaces = false;
    std::unique_ptr<int[]> _horizontalKernings;
    int _horizontalKerningsCount = 0;
    unsigned int _maxLineWidth = 0;
    Size _labelDimensions;
    unsigned int _labelWidth = 0;
    unsigned int _labelHeight = 0;
    TextHAlignment _hAlignment;
    TextVAlignment _vAlignment;
    int _currNumLines = -1;
    std::u16string _currentUTF16String;
    std::string _originalUTF8String;
    float _fontScale = 1.0f;
    bool _useDistanceField;
    bool _useA8Shader;
    LabelEffectKind _currLabelEffect = LabelEffectKind::None;
    Color4B _effectColor { 0, 0, 0, 0 };
    Color4F _effectColorF { 0.0f, 0.0f, 0.0f, 1.0f };
    GLint _uniformEffectColor = 0;
    GLint _uniformTextColor = 0;
    CustomCommand _customCommand;
    // What the queued custom command draws with (kept here so queuing the
    // command each frame allocates nothing).
    Mat4 _drawTransform;
    bool _drawTransformUpdated = false;
    bool _shadowDirty = false;
    bool _shadowEnabled = false;
    Size _shadowOffset;
    int _shadowBlurRadius = 0;
    Mat4 _shadowTransform;
    Color3B _shadowColor { 0, 0, 0 };
    float _shadowOpacity = 0.0f;
    Sprite* _shadowNode = nullptr; // a child (forgotten when taken out)
    int _outlineSize = 0;
    Color4B _textColor { 255, 255, 255, 255 };
    Color4F _textColorF { 1.0f, 1.0f, 1.0f, 1.0f };
    bool _clipEnabled = false;
    bool _blendFuncDirty = false;
    bool _insideBounds = true;
    EventListenerCustom* _purgeTextureListener = nullptr; // held by the event dispatcher

private:
    Label(const Label&) = delete;
    Label& operator=(const Label&) = delete;
};

} // namespace calyx
