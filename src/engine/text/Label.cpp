/*
 * Shows text as a scene node in one of two ways: as glyph quads from a font atlas (TrueType,
 * bitmap font or char map), or as one sprite holding the whole text rendered in a system font.
 * Font atlases come from FontAtlasRegistry, and the label gives each one back to it. The first
 * entry of _batchNodes is the label itself, and it holds page 0's quads; each further entry is a
 * child batch node for a later atlas page. Setters only record values and set _contentDirty.
 * refreshContent, called from visit and getContentSize, first applies a pending system-font switch
 * and then rebuilds through updateContent. visit either visits the system-font sprite or queues
 * _customCommand, whose drawLetters draws the shadow and then the letters of every page.
 */
#include "engine/text/Label.h"

#include "engine/base/Log.h"
#include "engine/base/TextEncoding.h"
#include "engine/core/Director.h"
#include "engine/core/EventCustom.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventListenerCustom.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/rendering/GLProgram.h"
#include "engine/rendering/GLProgramState.h"
#include "engine/rendering/GLStateCache.h"
#include "engine/rendering/Renderer.h"
#include "engine/rendering/Texture2D.h"
#include "engine/rendering/TextureAtlas.h"
#include "engine/scene/Sprite.h"
#include "engine/text/Font.h"
#include "engine/text/FontAtlasCache.h"

#include <algorithm>
#include <new>
#include <vector>

namespace calyx {

namespace {

// Quads of the label's own batch node when it first gets an atlas; further
// pages start with the batch node's default.
constexpr ssize_t kLabelQuadCapacity = 30;

// Read from the director at each call, so shadow offsets and distance-field scales computed later
// use the factor current at that time.
float contentScaleFactor()
{
    return Director::getInstance()->getContentScaleFactor();
}

// Maps each 0..255 channel to 0..1 for the shader uniforms; for example, 128 becomes about 0.502.
Color4F toColor4F(const Color4B& color)
{
    return Color4F(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f);
}

// The protected constructor is reached through a local subclass.
struct LabelAllocator : Label {
    // Passes no atlas, no distance field and no A8 shader, so every label starts as a system-font
    // label with resetToDefaults' values.
    LabelAllocator(TextHAlignment h, TextVAlignment v)
        : Label(nullptr, h, v, false, false)
    {
    }
    static Label* make(TextHAlignment h = TextHAlignment::LEFT, TextVAlignment v = TextVAlignment::TOP)
    {
        // A failed allocation answers null, which makeLabel passes on as a null result without
        // running any configuration.
        return new (std::nothrow) LabelAllocator(h, v);
    }
};

// Runs configure on a freshly made label. If configure fails, it releases the reference the label
// was made with and answers null. If configure succeeds, it autoreleases the label before
// answering it.
template <class Configure> Label* makeLabel(Label* label, Configure configure)
{
    if (!label)
        return nullptr;
    if (!configure(label)) {
        label->release();
        return nullptr;
    }
    label->autorelease();
    return label;
}

} // namespace

// ---- creation ---------------------------------------------------------------

Label* Label::create()
{
    // The configuration always succeeds, so this answers null only when allocation fails.
    return makeLabel(LabelAllocator::make(), [](Label*) { return true; });
}

Label* Label::createWithTTF(
    const TTFConfig& ttfConfig, const std::string& text, TextHAlignment alignment, int maxLineWidth)
{
    return makeLabel(LabelAllocator::make(alignment), [&](Label* label) {
        // A missing file fails before any atlas is requested. If setTTFConfig fails, it has
        // already reset the label, and the label is then released.
        if (!FileUtils::getInstance()->isFileExist(ttfConfig.fontFilePath) || !label->setTTFConfig(ttfConfig))
            return false;
        // A negative width is clamped, so -5 is passed as 0.
        label->setMaxLineWidth(static_cast<unsigned int>(maxLineWidth < 0 ? 0 : maxLineWidth));
        label->setString(text);
        return true;
    });
}

Label* Label::createWithTTF(const std::string& text, const std::string& fontFilePath, float fontSize,
    const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    return makeLabel(LabelAllocator::make(hAlignment, vAlignment), [&](Label* label) {
        if (!FileUtils::getInstance()->isFileExist(fontFilePath))
            return false;
        // The size is truncated to an int (12.7 becomes 12). The glyph set is dynamic, with no
        // custom glyphs, no distance field and no outline.
        const TTFConfig config(fontFilePath, static_cast<int>(fontSize), GlyphSet::DYNAMIC, nullptr, false, 0);
        if (!label->setTTFConfig(config))
            return false;
        // Non-positive sizes become 0. setDimensions also makes the width the maximum line width.
        label->setDimensions(static_cast<unsigned int>(dimensions.width > 0 ? dimensions.width : 0),
            static_cast<unsigned int>(dimensions.height > 0 ? dimensions.height : 0));
        label->setString(text);
        return true;
    });
}

Label* Label::createWithSystemFont(const std::string& text, const std::string& font, float fontSize,
    const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    return makeLabel(LabelAllocator::make(hAlignment, vAlignment), [&](Label* label) {
        // This path cannot fail: the name and size only mark the system font dirty, and
        // refreshContent applies them at the next visit or size query.
        label->setSystemFontName(font);
        label->setSystemFontSize(fontSize);
        label->setDimensions(static_cast<unsigned int>(dimensions.width > 0 ? dimensions.width : 0),
            static_cast<unsigned int>(dimensions.height > 0 ? dimensions.height : 0));
        label->setString(text);
        return true;
    });
}

Label* Label::createWithBMFont(const std::string& bmfontFilePath, const std::string& text,
    const TextHAlignment& alignment, int maxLineWidth, const Vec2& imageOffset)
{
    return makeLabel(LabelAllocator::make(alignment), [&](Label* label) {
        // A failed bitmap-font load resets the label, which makes creation fail.
        if (!label->setBMFontFilePath(bmfontFilePath, imageOffset))
            return false;
        label->setMaxLineWidth(static_cast<unsigned int>(maxLineWidth < 0 ? 0 : maxLineWidth));
        label->setString(text);
        return true;
    });
}

Label* Label::createWithCharMap(const std::string& plistFile)
{
    return makeLabel(LabelAllocator::make(), [&](Label* label) { return label->setCharMap(plistFile); });
}

Label* Label::createWithCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
{
    return makeLabel(LabelAllocator::make(),
        [&](Label* label) { return label->setCharMap(texture, itemWidth, itemHeight, startCharMap); });
}

Label* Label::createWithCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap)
{
    return makeLabel(LabelAllocator::make(),
        [&](Label* label) { return label->setCharMap(charMapFile, itemWidth, itemHeight, startCharMap); });
}

// ---- construction -------------------------------------------------------------

Label::Label(
    FontAtlas* atlas, TextHAlignment hAlignment, TextVAlignment vAlignment, bool useDistanceField, bool useA8Shader)
    : _hAlignment(hAlignment)
    , _vAlignment(vAlignment)
    , _useDistanceField(useDistanceField)
    , _useA8Shader(useA8Shader)
{
    // New labels are centred on their position.
    setAnchorPoint(Vec2(0.5f, 0.5f));
    // The label is its own page-0 batch node, so the first page's quads live in its own texture
    // atlas.
    _batchNodes.push_back(this);
    // Bound once: queuing the command each frame then copies nothing.
    _customCommand.func = [this]() { drawLetters(); };
    // Runs before setFontAtlas so that the reset cannot release the atlas handed in. The atlas
    // reference then belongs to the label.
    resetToDefaults();
    if (atlas)
        setFontAtlas(atlas, useDistanceField, useA8Shader);

    // Without a dispatcher, the label never hears of atlas purges. With one, a purge of this
    // label's atlas relays the letters out through onAtlasPurged.
    if (_eventDispatcher) {
        _purgeTextureListener = EventListenerCustom::create(
            FontAtlas::EVENT_PURGE_TEXTURES, [this](EventCustom* event) { onAtlasPurged(event); });
        _eventDispatcher->addEventListenerWithSceneGraphPriority(_purgeTextureListener, this);
    }
}

// Gives back the one registry reference the label holds, and drops the retain taken on the reused
// letter in setFontAtlas.
Label::~Label()
{
    if (_fontAtlas)
        FontAtlasRegistry::releaseAtlas(_fontAtlas);
    if (_reusedLetter)
        _reusedLetter->release();
}

// Returns the label to a 12-point Helvetica system font with no effects, shadow, clipping or
// children. The text, alignment and dimensions are kept.
void Label::resetToDefaults()
{
    _fontConfig = TTFConfig();
    _systemFontDirty = false;
    _systemFont = "Helvetica";
    _systemFontSize = 12.0f;
    _batchNodes.clear();
    _batchNodes.push_back(this);
    if (_fontAtlas) {
        FontAtlasRegistry::releaseAtlas(_fontAtlas);
        _fontAtlas = nullptr;
    }
    _horizontalKernings.reset();
    _horizontalKerningsCount = 0;
    _currentLabelType = LabelFontKind::SystemFont;
    _currLabelEffect = LabelEffectKind::None;
    _shadowBlurRadius = 0;
    // The batch-node base is called directly because _batchNodes has already been rebuilt by hand.
    // The removed children include the text and shadow sprites, so their pointers are cleared
    // next.
    SpriteBatchNode::removeAllChildrenWithCleanup(true);
    _textSprite = nullptr;
    _shadowNode = nullptr;
    // Balances the retain taken in setFontAtlas.
    if (_reusedLetter) {
        _reusedLetter->release();
        _reusedLetter = nullptr;
    }
    _lettersInfo.clear();
    _limitShowCount = 0;
    _textColor = Color4B::White;
    _textColorF = Color4F::White;
    // Also resets the node colour, not only the text colour.
    setColor(Color3B::White);
    _shadowEnabled = false;
    _clipEnabled = false;
    _blendFuncDirty = false;
    // A label that loses its font keeps its text: it shows in the system
    // font at the next update instead of leaving the old letters' space.
    _contentDirty = true;
}

// ---- font selection -----------------------------------------------------------

bool Label::setTTFConfig(const TTFConfig& ttfConfig)
{
    // The registry answers an atlas reference that setFontAtlas takes over. On failure, the label
    // falls back to the defaults and loses its previous font as well.
    FontAtlas* newAtlas = FontAtlasRegistry::getTrueTypeAtlas(ttfConfig);
    if (!newAtlas) {
        resetToDefaults();
        return false;
    }
    // The scale the caller sees survives the switch in or out of the
    // distance-field scaling.
    const float visibleScaleX = getScaleX();
    const float visibleScaleY = getScaleY();

    _systemFontDirty = false;
    _currentLabelType = LabelFontKind::TrueType;
    // Called before _fontConfig is updated. For a TrueType label, setFontAtlas leaves the shader
    // alone because the program depends on the outline chosen below.
    setFontAtlas(newAtlas, ttfConfig.distanceFieldEnabled, true);
    _fontConfig = ttfConfig;
    // An outline under 1 means plain or distance-field glyphs. Example: size 25 with distance
    // field at content scale 1 gives _fontScale 25 / 50 * 1 = 0.5.
    if (_fontConfig.outlineSize < 1) {
        _currLabelEffect = LabelEffectKind::None;
        selectShaderProgram();
        _fontScale = 1.0f;
        if (_fontConfig.distanceFieldEnabled)
            _fontScale = static_cast<float>(_fontConfig.fontSize) / 50.0f * contentScaleFactor();
    } else {
        // Outline and distance field exclude each other. The stored configuration turns the
        // distance field off, and the outline program is selected.
        _fontConfig.distanceFieldEnabled = false;
        _useDistanceField = false;
        _useA8Shader = false;
        _fontScale = 1.0f;
        _currLabelEffect = LabelEffectKind::Outline;
        selectShaderProgram();
    }
    // Stores the visible scale multiplied by the new factor. With a visible scale of 2 and
    // _fontScale 0.5, the node scale becomes 1, and getScaleX answers 1 / 0.5 = 2 again.
    const float storedFactor = _useDistanceField ? _fontScale : 1.0f;
    Node::setScale(visibleScaleX * storedFactor, visibleScaleY * storedFactor);
    return true;
}

bool Label::setBMFontFilePath(const std::string& bmfontFilePath, const Vec2& imageOffset)
{
    // Bitmap fonts use neither distance field nor the A8 shader, so setFontAtlas selects the
    // position-texture-colour program.
    FontAtlas* newAtlas = FontAtlasRegistry::getBitmapFontAtlas(bmfontFilePath, imageOffset);
    if (!newAtlas) {
        resetToDefaults();
        return false;
    }
    // The path is only recorded once its atlas exists.
    _bmFontPath = bmfontFilePath;
    _currentLabelType = LabelFontKind::BitmapFont;
    setFontAtlas(newAtlas, false, false);
    return true;
}

bool Label::setCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap)
{
    FontAtlas* newAtlas = FontAtlasRegistry::getCharMapAtlas(charMapFile, itemWidth, itemHeight, startCharMap);
    if (!newAtlas) {
        resetToDefaults();
        return false;
    }
    _currentLabelType = LabelFontKind::CharMap;
    setFontAtlas(newAtlas, false, false);
    return true;
}

bool Label::setCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
{
    // A null texture fails without asking the registry, and resets the label like any other
    // failure.
    FontAtlas* newAtlas
        = texture ? FontAtlasRegistry::getCharMapAtlas(texture, itemWidth, itemHeight, startCharMap) : nullptr;
    if (!newAtlas) {
        resetToDefaults();
        return false;
    }
    _currentLabelType = LabelFontKind::CharMap;
    setFontAtlas(newAtlas, false, false);
    return true;
}

bool Label::setCharMap(const std::string& plistFile)
{
    FontAtlas* newAtlas = FontAtlasRegistry::getCharMapAtlas(plistFile);
    if (!newAtlas) {
        resetToDefaults();
        return false;
    }
    _currentLabelType = LabelFontKind::CharMap;
    setFontAtlas(newAtlas, false, false);
    return true;
}

// Only records the name. The switch away from an atlas font happens in refreshContent, so naming a
// new system font turns a TrueType label into a system-font label at its next visit. Repeating the
// current name changes nothing.
void Label::setSystemFontName(const std::string& systemFont)
{
    if (systemFont == _systemFont)
        return;
    _systemFont = systemFont;
    _systemFontDirty = true;
}

void Label::setSystemFontSize(float fontSize)
{
    // Uses an exact float comparison: any different value, however close, marks the font dirty.
    if (fontSize == _systemFontSize)
        return;
    _systemFontSize = fontSize;
    _systemFontDirty = true;
}

// Takes over one registry reference of atlas. For the atlas already held, the extra reference is
// given back so the label keeps exactly one. A null atlas releases the current one and returns
// before touching the pages or the shader.
void Label::setFontAtlas(FontAtlas* atlas, bool distanceFieldEnabled, bool useA8Shader)
{
    if (atlas == _fontAtlas) {
        if (atlas)
            FontAtlasRegistry::releaseAtlas(atlas);
        return;
    }
    if (_fontAtlas)
        FontAtlasRegistry::releaseAtlas(_fontAtlas);
    _fontAtlas = atlas;
    if (!_fontAtlas)
        return;

    // Batch nodes of the old atlas's later pages would keep drawing from its
    // textures: they are made again for the new atlas by the next layout.
    for (size_t i = 1; i < _batchNodes.size(); ++i)
        Node::removeChild(_batchNodes[i], true);
    _batchNodes.resize(1);

    // Page 0 becomes the label's own texture. The first atlas ever set initialises the batch node
    // with room for kLabelQuadCapacity quads.
    Texture2D* page0 = _fontAtlas->getPage(0);
    if (_textureAtlas)
        _textureAtlas->setTexture(page0);
    else
        SpriteBatchNode::initWithTexture(page0, kLabelQuadCapacity);

    // Made once and kept across atlas changes until resetToDefaults. Its (0, 1) anchor puts its
    // position at the letter's top-left corner.
    if (!_reusedLetter) {
        _reusedLetter = Sprite::create();
        if (_reusedLetter) {
            _reusedLetter->retain();
            _reusedLetter->setOpacityModifyRGB(_isOpacityModifyRGB);
            _reusedLetter->setAnchorPoint(Vec2(0.0f, 1.0f));
        }
    }

    // The atlas's line height replaces any value given earlier to setLineHeight.
    _commonLineHeight = _fontAtlas->getLineHeight();
    _contentDirty = true;
    _useDistanceField = distanceFieldEnabled;
    _useA8Shader = useA8Shader;
    // TrueType labels pick their program in setTTFConfig once the effect is known. Other kinds
    // always draw without an effect.
    if (_currentLabelType != LabelFontKind::TrueType) {
        _currLabelEffect = LabelEffectKind::None;
        selectShaderProgram();
    }
    if (!_blendFuncDirty) {
        // The label programs write straight (not premultiplied) alpha; images
        // loaded premultiplied keep the premultiplied blend.
        const bool premultiplied
            = _currentLabelType != LabelFontKind::TrueType && page0 && page0->hasPremultipliedAlpha();
        _blendFunc = premultiplied ? BlendFunc::Premultiplied : BlendFunc::NonPremultiplied;
    }
}

// Keeps page 0, the label itself, but empties its quads, so no atlas letters remain to draw beside
// the system-font sprite. The shader is left as it was.
void Label::dropAtlasForSystemFont()
{
    if (!_fontAtlas)
        return;
    for (size_t i = 1; i < _batchNodes.size(); ++i)
        Node::removeChild(_batchNodes[i], true);
    _batchNodes.resize(1);
    if (_textureAtlas)
        _textureAtlas->removeAllQuads();
    FontAtlasRegistry::releaseAtlas(_fontAtlas);
    _fontAtlas = nullptr;
    _horizontalKernings.reset();
    _horizontalKerningsCount = 0;
    _lettersInfo.clear();
    _limitShowCount = 0;
    _currentLabelType = LabelFontKind::SystemFont;
}

// ---- text and layout parameters -----------------------------------------------

void Label::setString(const std::string& text)
{
    // Identical text is ignored. Invalid UTF-8 is still stored as the original text (so
    // getDescription shows it), but the previous UTF-16 text stays the one laid out.
    if (text == _originalUTF8String)
        return;
    _originalUTF8String = text;
    _contentDirty = true;
    std::u16string utf16;
    if (utf8ToUtf16(_originalUTF8String, utf16))
        _currentUTF16String = std::move(utf16);
    else
        logMessage("Label: the text is not valid UTF-8; the previous text stays laid out");
}

// Lays out first when content is dirty. A pending system-font switch is not applied here, only at
// refreshContent.
int Label::getStringNumLines()
{
    if (_contentDirty)
        updateContent();
    return _currNumLines;
}

// A fixed width also becomes the maximum line width, so 0 x 0 clears both.
void Label::setDimensions(unsigned int width, unsigned int height)
{
    if (width == _labelWidth && height == _labelHeight)
        return;
    _labelWidth = width;
    _labelHeight = height;
    _labelDimensions = Size(static_cast<float>(width), static_cast<float>(height));
    _maxLineWidth = width;
    _contentDirty = true;
}

void Label::setMaxLineWidth(unsigned int maxLineWidth)
{
    // Ignored while a fixed width from setDimensions is set, since that width governs line
    // breaking.
    if (_labelWidth == 0 && _maxLineWidth != maxLineWidth) {
        _maxLineWidth = maxLineWidth;
        _contentDirty = true;
    }
}

void Label::setAlignment(TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    if (hAlignment == _hAlignment && vAlignment == _vAlignment)
        return;
    _hAlignment = hAlignment;
    _vAlignment = vAlignment;
    _contentDirty = true;
}

void Label::setLineBreakWithoutSpace(bool breakWithoutSpace)
{
    if (breakWithoutSpace == _lineBreakWithoutSpaces)
        return;
    _lineBreakWithoutSpaces = breakWithoutSpace;
    _contentDirty = true;
}

// The next setFontAtlas replaces this with the atlas's line height.
void Label::setLineHeight(float height)
{
    if (height == _commonLineHeight)
        return;
    _commonLineHeight = height;
    _contentDirty = true;
}

float Label::getLineHeight() const
{
    // A label drawn as one system-font sprite answers 0.
    return _textSprite ? 0.0f : _commonLineHeight;
}

void Label::setAdditionalKerning(float space)
{
    if (space == _additionalKerning)
        return;
    _additionalKerning = space;
    _contentDirty = true;
}

// ---- colour and effects -----------------------------------------------------

void Label::setTextColor(const Color4B& color)
{
    // Does not mark the content dirty. Atlas labels read _textColorF in drawLetters (TrueType
    // only), and system-font labels notice the change in visitSystemFontSprite and render again.
    _textColor = color;
    _textColorF = toColor4F(color);
}

void Label::enableShadow(const Color4B& shadowColor, const Size& offset, int blurRadius)
{
    (void)blurRadius; // shadows are drawn unblurred
    _shadowDirty = true;
    _shadowEnabled = true;
    _shadowColor = Color3B(shadowColor.r, shadowColor.g, shadowColor.b);
    _shadowOpacity = shadowColor.a / 255.0f;
    // The offset is in points and becomes pixels: (2, -2) at factor 2 is stored as (4, -4).
    const float scale = contentScaleFactor();
    _shadowOffset = Size(offset.width * scale, offset.height * scale);
    // Kept at 0 because visit and drawLetters only draw shadows whose radius is 0 or less.
    _shadowBlurRadius = 0;

    // An existing system-font shadow sprite is updated in place. Otherwise visitSystemFontSprite
    // creates one at the next visit.
    if (_textSprite && _shadowNode) {
        _shadowNode->setColor(_shadowColor);
        _shadowNode->setOpacity(static_cast<uint8_t>(_shadowOpacity * _displayedOpacity));
        _shadowNode->setPosition(Vec2(_shadowOffset.width, _shadowOffset.height));
    }
}

void Label::enableOutline(const Color4B& outlineColor, int outlineSize)
{
    // The colour is stored even when the size is rejected. A size of 0 or less returns with the
    // effect unchanged.
    _effectColor = outlineColor;
    _effectColorF = toColor4F(outlineColor);
    if (outlineSize <= 0)
        return;
    _outlineSize = outlineSize;
    // A TrueType label needs an atlas with outlined glyphs at the new size, so its atlas is
    // rebuilt. The current outline size makes a rebuild unnecessary.
    if (_currentLabelType == LabelFontKind::TrueType && _fontConfig.outlineSize != outlineSize) {
        TTFConfig config = _fontConfig;
        config.outlineSize = outlineSize;
        setTTFConfig(config);
        selectShaderProgram();
    }
    _currLabelEffect = LabelEffectKind::Outline;
    _contentDirty = true;
}

// Glow is only available for TrueType labels. Labels of other kinds ignore the call, colour
// included.
void Label::enableGlow(const Color4B& glowColor)
{
    if (_currentLabelType != LabelFontKind::TrueType)
        return;
    // Glow needs a distance-field atlas. The rebuild drops any outline, since the two exclude each
    // other.
    if (!_fontConfig.distanceFieldEnabled) {
        TTFConfig config = _fontConfig;
        config.outlineSize = 0;
        config.distanceFieldEnabled = true;
        setTTFConfig(config);
        _contentDirty = true;
    }
    // The rebuild may have failed and reset the label to the system font.
    if (_currentLabelType != LabelFontKind::TrueType)
        return;
    _currLabelEffect = LabelEffectKind::Glow;
    _effectColor = glowColor;
    _effectColorF = toColor4F(glowColor);
    selectShaderProgram();
}

// Clears every effect and the shadow. An outlined TrueType label also gets its atlas rebuilt
// without the outline.
void Label::disableEffect()
{
    if (_currLabelEffect == LabelEffectKind::Outline) {
        _outlineSize = 0;
        // Only a TrueType label has an outlined atlas to rebuild; a system-font
        // label would lose its font to the empty TrueType configuration.
        if (_currentLabelType == LabelFontKind::TrueType) {
            TTFConfig config = _fontConfig;
            config.outlineSize = 0;
            setTTFConfig(config);
        }
    }
    _currLabelEffect = LabelEffectKind::None;
    selectShaderProgram();
    _contentDirty = true;
    _shadowEnabled = false;
    if (_shadowNode) {
        Node::removeChild(_shadowNode, true);
        _shadowNode = nullptr;
    }
}

bool Label::setFontDefinition(const FontDefinition& textDefinition)
{
    // From here on, updateContent keeps this definition instead of rebuilding it from the
    // system-font settings, except for the fill colour.
    _fontDefinition = textDefinition;
    // The fill colour is the text colour from now on, so that a later text
    // colour change re-renders once instead of at every visit.
    setTextColor(Color4B(_fontDefinition._fontFillColor.r, _fontDefinition._fontFillColor.g,
        _fontDefinition._fontFillColor.b, _textColor.a));
    // The definition's shadow is cleared so the texture is not rendered with it. It is drawn as
    // the label's own shadow instead.
    if (_fontDefinition._shadow._shadowEnabled) {
        _fontDefinition._shadow._shadowEnabled = false;
        float opacity = _fontDefinition._shadow._shadowOpacity;
        // Clamps to 0..1, so 1.4 becomes an alpha of 255 and -0.2 becomes 0.
        opacity = opacity > 0.0f ? (opacity < 1.0f ? opacity : 1.0f) : 0.0f;
        enableShadow(Color4B(0, 0, 0, static_cast<uint8_t>(opacity * 255)), _fontDefinition._shadow._shadowOffset,
            static_cast<int>(_fontDefinition._shadow._shadowBlur));
    }
    // Nothing shown here turns compatible mode off again.
    _compatibleMode = true;
    _contentDirty = true;
    return true;
}

void Label::setOpacityModifyRGB(bool isOpacityModifyRGB)
{
    // Passes the flag to the reused letter and recolours every quad at once, since the
    // premultiplied colour changes with it.
    if (isOpacityModifyRGB == _isOpacityModifyRGB)
        return;
    _isOpacityModifyRGB = isOpacityModifyRGB;
    if (_reusedLetter)
        _reusedLetter->setOpacityModifyRGB(isOpacityModifyRGB);
    onDisplayedColorChanged();
}

void Label::setBlendFunc(const BlendFunc& blendFunc)
{
    // Marks the blend as chosen by the caller, so setFontAtlas no longer picks one, and later
    // system-font sprites receive this one.
    _blendFunc = blendFunc;
    _blendFuncDirty = true;
    if (_textSprite) {
        _textSprite->setBlendFunc(blendFunc);
        if (_shadowNode)
            _shadowNode->setBlendFunc(blendFunc);
    }
}

// Picks the program from the effect. With no effect, a distance field chooses the distance-field
// program, else A8 chooses the label program, else position-texture-colour is used. Glow without a
// distance field keeps the current program and fetches no effect-colour location. An unknown
// effect changes nothing.
void Label::selectShaderProgram()
{
    const char* programName = nullptr;
    bool effectUniform = false;
    switch (_currLabelEffect) {
    case LabelEffectKind::None:
        if (_useDistanceField)
            programName = GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL;
        else if (_useA8Shader)
            programName = GLProgram::SHADER_NAME_LABEL_NORMAL;
        else
            programName = GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR;
        break;
    case LabelEffectKind::Outline:
        programName = GLProgram::SHADER_NAME_LABEL_OUTLINE;
        effectUniform = true;
        break;
    case LabelEffectKind::Glow:
        if (_useDistanceField) {
            programName = GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW;
            effectUniform = true;
        }
        break;
    default:
        return;
    }
    if (programName)
        setGLProgramState(GLProgramState::getOrCreateForProgramName(programName));
    GLProgram* program = getGLProgram();
    if (!program)
        return;
    // Fetched for every program. drawLetters only sets it for TrueType labels.
    _uniformTextColor = program->getUniformLocationForName("u_textColor");
    if (effectUniform)
        _uniformEffectColor = program->getUniformLocationForName("u_effectColor");
}

// ---- content ----------------------------------------------------------------

void Label::updateContent()
{
    // Converts again so a valid stored text always wins. On invalid UTF-8, the previous UTF-16
    // text stays, matching setString.
    std::u16string utf16;
    if (utf8ToUtf16(_originalUTF8String, utf16))
        _currentUTF16String = std::move(utf16);
    countLines();
    // Kernings are only computed for atlas fonts, after the line count and before layout.
    if (_fontAtlas)
        computeKernings();

    // The old system-font sprite is dropped before either path runs, so a label moving to an atlas
    // font never draws both.
    if (_textSprite) {
        Node::removeChild(_textSprite, true);
        _textSprite = nullptr;
        if (_shadowNode) {
            Node::removeChild(_shadowNode, true);
            _shadowNode = nullptr;
        }
    }

    if (_fontAtlas) {
        layoutText();
    } else {
        // In compatible mode, the definition from setFontDefinition is used as given.
        if (!_compatibleMode) {
            _fontDefinition._fontName = _systemFont;
            _fontDefinition._fontSize = fontSizeFromPoints(_systemFontSize);
            _fontDefinition._alignment = _hAlignment;
            _fontDefinition._vertAlignment = _vAlignment;
            _fontDefinition._dimensions = Size(static_cast<float>(_labelWidth), static_cast<float>(_labelHeight));
            _fontDefinition._shadow._shadowEnabled = false;
            // A system font has no outlined atlas, so an outline becomes a stroke of the rendered
            // text.
            if (_currLabelEffect == LabelEffectKind::Outline && _outlineSize > 0) {
                _fontDefinition._stroke._strokeEnabled = true;
                _fontDefinition._stroke._strokeSize = static_cast<float>(_outlineSize);
                _fontDefinition._stroke._strokeColor = Color3B(_effectColor.r, _effectColor.g, _effectColor.b);
            } else {
                _fontDefinition._stroke._strokeEnabled = false;
            }
        }
        // The fill colour always comes from the text colour, which visitSystemFontSprite compares
        // against to detect changes.
        _fontDefinition._fontFillColor = Color3B(_textColor.r, _textColor.g, _textColor.b);
        renderSystemFontSprite();
    }
    _contentDirty = false;
}

void Label::refreshContent()
{
    // A system-font change drops the atlas and forces a rebuild, even when nothing else changed.
    if (_systemFontDirty) {
        dropAtlasForSystemFont();
        _contentDirty = true;
        _systemFontDirty = false;
    }
    if (_contentDirty)
        updateContent();
}

// ---- colours ------------------------------------------------------------------

void Label::onDisplayedColorChanged()
{
    // Writes one colour to all four vertices of every quad on every page. With opacity-modified
    // RGB, (200, 100, 50) at opacity 128 becomes (100, 50, 25) through integer division by 255.
    if (!_textureAtlas)
        return;
    Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);
    if (_isOpacityModifyRGB) {
        color.r = static_cast<uint8_t>(color.r * _displayedOpacity / 255);
        color.g = static_cast<uint8_t>(color.g * _displayedOpacity / 255);
        color.b = static_cast<uint8_t>(color.b * _displayedOpacity / 255);
    }
    for (SpriteBatchNode* batch : _batchNodes) {
        TextureAtlas* atlas = batch->getTextureAtlas();
        if (!atlas)
            continue;
        const ssize_t count = atlas->getTotalQuads();
        if (count == 0)
            continue;
        TexturedQuad* quads = atlas->getQuads();
        for (ssize_t i = 0; i < count; ++i) {
            quads[i].topLeft.color = color;
            quads[i].topRight.color = color;
            quads[i].bottomLeft.color = color;
            quads[i].bottomRight.color = color;
        }
    }
}

void Label::updateDisplayedColor(const Color3B& parentColor)
{
    // Multiplies the label's own colour by the parent's: 255 under a parent of 128 gives 128.
    _displayedColor.r = static_cast<uint8_t>(_realColor.r * static_cast<double>(parentColor.r) / 255.0);
    _displayedColor.g = static_cast<uint8_t>(_realColor.g * static_cast<double>(parentColor.g) / 255.0);
    _displayedColor.b = static_cast<uint8_t>(_realColor.b * static_cast<double>(parentColor.b) / 255.0);
    onDisplayedColorChanged();
    if (_textSprite) {
        _textSprite->updateDisplayedColor(_displayedColor);
        if (_shadowNode)
            _shadowNode->updateDisplayedColor(_displayedColor);
    }
}

void Label::updateDisplayedOpacity(uint8_t parentOpacity)
{
    _displayedOpacity = static_cast<uint8_t>(_realOpacity * static_cast<double>(parentOpacity) / 255.0);
    onDisplayedColorChanged();
    if (_textSprite) {
        _textSprite->updateDisplayedOpacity(_displayedOpacity);
        if (_shadowNode)
            _shadowNode->updateDisplayedOpacity(_displayedOpacity);
    }
}

// ---- letters --------------------------------------------------------------------

Sprite* Label::getLetter(int letterIndex)
{
    // Letters exist only for atlas fonts. A pending system-font switch answers null before any
    // layout runs.
    if (_systemFontDirty || _currentLabelType == LabelFontKind::SystemFont)
        return nullptr;
    if (_contentDirty)
        updateContent();
    // Letters at or past _limitShowCount are not laid out, so they answer null too.
    if (_textSprite || letterIndex < 0 || letterIndex >= _limitShowCount)
        return nullptr;
    const LetterPlacement& info = _lettersInfo[static_cast<size_t>(letterIndex)];
    // A letter without a valid glyph, or on a page with no batch node, has no sprite.
    if (!info.def.valid || info.def.page < 0 || static_cast<size_t>(info.def.page) >= _batchNodes.size())
        return nullptr;

    SpriteBatchNode* batch = _batchNodes[static_cast<size_t>(info.def.page)];
    // A letter already made is found by its tag, so repeated calls answer the same sprite.
    if (Node* existing = batch->getChildByTag(letterIndex)) {
        if (Sprite* sprite = dynamic_cast<Sprite*>(existing))
            return sprite;
    }
    Texture2D* texture = _fontAtlas ? _fontAtlas->getPage(info.def.page) : nullptr;
    if (!texture)
        return nullptr;
    const Rect rect(info.def.U, info.def.V, info.def.width, info.def.height);
    Sprite* letter = Sprite::createWithTexture(texture, rect, false);
    if (!letter)
        return nullptr;
    letter->setBatchNode(batch);
    // Moves half the glyph size right and down from the stored corner: position (10, 40) with an 8
    // x 12 glyph gives (14, 34).
    letter->setPosition(Vec2(info.position.x + info.def.width / 2.0f, info.position.y - info.def.height / 2.0f));
    letter->setOpacity(_realOpacity);
    // Registers the sprite with its batch under the letter's atlas index, tagged with letterIndex
    // so that the lookup above finds it next time.
    batch->addSpriteWithoutQuad(letter, info.atlasIndex, letterIndex);
    return letter;
}

// ---- node operations --------------------------------------------------------------

std::string Label::getDescription() const
{
    return "<Label | Tag = " + std::to_string(_tag) + ", Label = '" + _originalUTF8String + "'>";
}

void Label::setScaleX(float scaleX)
{
    // Distance-field labels store the caller's scale multiplied by _fontScale. getScaleX divides
    // it back out, guarding against a zero factor.
    Node::setScaleX(_useDistanceField ? scaleX * _fontScale : scaleX);
}

float Label::getScaleX() const
{
    return _useDistanceField && _fontScale != 0.0f ? _scaleX / _fontScale : _scaleX;
}

void Label::setScaleY(float scaleY)
{
    Node::setScaleY(_useDistanceField ? scaleY * _fontScale : scaleY);
}

float Label::getScaleY() const
{
    return _useDistanceField && _fontScale != 0.0f ? _scaleY / _fontScale : _scaleY;
}

void Label::setScale(float scale)
{
    Node::setScale(_useDistanceField ? scale * _fontScale : scale);
}

void Label::setScale(float scaleX, float scaleY)
{
    const float factor = _useDistanceField ? _fontScale : 1.0f;
    Node::setScale(scaleX * factor, scaleY * factor);
}

const Size& Label::getContentSize() const
{
    // Brings pending text and font changes up to date first, so the size answered matches what
    // will be drawn.
    const_cast<Label*>(this)->refreshContent();
    return _contentSize;
}

Rect Label::getBoundingBox() const
{
    // Refreshes the content size before the bounding box is computed from it.
    getContentSize();
    return Node::getBoundingBox();
}

// Does nothing: callers cannot add children. The label adds its own through Node::addChild.
void Label::addChild(Node* child, int zOrder, int tag)
{
    (void)child;
    (void)zOrder;
    (void)tag;
}

void Label::addChild(Node* child, int zOrder, const std::string& name)
{
    (void)child;
    (void)zOrder;
    (void)name;
}

void Label::removeChild(Node* child, bool cleanup)
{
    // Keeps the label's own pointers in step when one of its nodes is removed from outside. Losing
    // the text sprite or a page forces a rebuild.
    if (child != nullptr && child->getParent() == this) {
        if (child == _textSprite) {
            _textSprite = nullptr;
            _contentDirty = true;
        }
        if (child == _shadowNode)
            _shadowNode = nullptr;
        // The search starts after page 0, because that entry is the label itself.
        auto page = std::find(_batchNodes.begin() + 1, _batchNodes.end(), child);
        if (page != _batchNodes.end()) {
            _batchNodes.erase(page);
            _contentDirty = true;
        }
    }
    SpriteBatchNode::removeChild(child, cleanup);
}

// Everything the label built is gone afterwards, so only page 0 remains and the next refresh
// rebuilds.
void Label::removeAllChildrenWithCleanup(bool cleanup)
{
    SpriteBatchNode::removeAllChildrenWithCleanup(cleanup);
    _textSprite = nullptr;
    _shadowNode = nullptr;
    _batchNodes.resize(1);
    _contentDirty = true;
}

// Does nothing, so children keep the order in which they were added.
void Label::sortAllChildren() { }

// Reacts only when the purged atlas is this TrueType label's own. Letters are relaid at once
// rather than at the next refresh.
void Label::onAtlasPurged(EventCustom* event)
{
    if (!event || !_fontAtlas || event->getUserData() != _fontAtlas || _currentLabelType != LabelFontKind::TrueType)
        return;
    SpriteBatchNode::removeAllChildrenWithCleanup(true);
    _textSprite = nullptr;
    _shadowNode = nullptr;
    _batchNodes.clear();
    _batchNodes.push_back(this);
    layoutText();
}

// ---- drawing ------------------------------------------------------------------

void Label::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // Empty text draws nothing, not even a shadow, and skips the refresh.
    if (!_visible || _originalUTF8String.empty() || !isVisibleToVisitingCamera())
        return;
    refreshContent();

    const uint32_t flags = resolveVisitFlags(parentTransform, parentFlags);

    // Computes the shadow's transform by shifting the position by the offset and then shifting it
    // back. Marking the transform dirty both times makes the node's own transform be recomputed
    // without the offset. This only happens when the shadow or the transform changed.
    if (_shadowEnabled && _shadowBlurRadius <= 0 && (_shadowDirty || (flags & FLAGS_DIRTY_MASK))) {
        _position.x += _shadowOffset.width;
        _position.y += _shadowOffset.height;
        markTransformDirty();
        Mat4::multiply(parentTransform, getNodeToParentTransform(), &_shadowTransform);
        _position.x -= _shadowOffset.width;
        _position.y -= _shadowOffset.height;
        markTransformDirty();
        _shadowDirty = false;
    }

    Director* director = Director::getInstance();
    // The label's model-view matrix is loaded for the duration of its drawing, then popped.
    director->pushMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW, _modelViewTransform);
    if (_textSprite)
        visitSystemFontSprite(renderer, flags);
    else
        draw(renderer, _modelViewTransform, flags);
    director->popMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
}

void Label::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // The on-screen test runs only when the transform changed. Otherwise the last answer is
    // reused.
    if (flags & FLAGS_TRANSFORM_DIRTY)
        _insideBounds = renderer->isOnScreen(transform, _contentSize);
    if (!_insideBounds)
        return;
    _customCommand.init(_globalZOrder);
    // drawLetters runs later, when the renderer executes the command, so the transform is saved
    // here for it.
    _drawTransform = transform;
    _drawTransformUpdated = (flags & FLAGS_TRANSFORM_DIRTY) != 0;
    renderer->addCommand(&_customCommand);
}

void Label::drawShadow()
{
    // Callers check the program first; drawLetters only calls this after doing so.
    GLProgram* program = getGLProgram();
    const Color3B realColor = _realColor;
    const uint8_t displayedOpacity = _displayedOpacity;
    // Draws the letters in the shadow colour at a share of the opacity (0.5 of 200 gives 100),
    // then restores both.
    _displayedOpacity = static_cast<uint8_t>(_shadowOpacity * _displayedOpacity);
    setColor(_shadowColor);
    program->setUniformsForBuiltins(_shadowTransform);
    for (SpriteBatchNode* batch : _batchNodes) {
        // Unlike the normal pass, this updates every child, whatever its tag.
        for (Node* child : batch->getChildren())
            child->updateTransform();
    }
    for (SpriteBatchNode* batch : _batchNodes) {
        if (batch->getTextureAtlas())
            batch->getTextureAtlas()->drawQuads();
    }
    _displayedOpacity = displayedOpacity;
    setColor(realColor);
}

void Label::drawLetters()
{
    // Nothing is drawn while page 0 is the only page and holds no quads.
    if (!_textureAtlas || (_batchNodes.size() == 1 && _textureAtlas->getTotalQuads() == 0))
        return;
    GLProgram* program = getGLProgram();
    if (!program)
        return;
    program->use();
    ccGLBlendFunc(_blendFunc.src, _blendFunc.dst);

    if (_currentLabelType == LabelFontKind::TrueType)
        program->setUniformLocationWith4f(
            _uniformTextColor, _textColorF.r, _textColorF.g, _textColorF.b, _textColorF.a);
    if (_currLabelEffect == LabelEffectKind::Outline || _currLabelEffect == LabelEffectKind::Glow)
        program->setUniformLocationWith4f(
            _uniformEffectColor, _effectColorF.r, _effectColorF.g, _effectColorF.b, _effectColorF.a);

    // The shadow is drawn first so the letters cover it.
    if (_shadowEnabled && _shadowBlurRadius <= 0)
        drawShadow();

    program->setUniformsForBuiltins(_drawTransform);
    for (SpriteBatchNode* batch : _batchNodes) {
        for (Node* child : batch->getChildren()) {
            // Children with negative tags are skipped. The sprites made by getLetter carry their
            // non-negative letter index as tag.
            if (child->getTag() >= 0)
                child->updateTransform();
        }
    }
    for (SpriteBatchNode* batch : _batchNodes) {
        if (batch->getTextureAtlas())
            batch->getTextureAtlas()->drawQuads();
    }
}

// ---- system font --------------------------------------------------------------

void Label::renderSystemFontSprite()
{
    // The label counts as a system-font label even when rendering fails below.
    _currentLabelType = LabelFontKind::SystemFont;
    Texture2D* texture = new (std::nothrow) Texture2D();
    if (!texture)
        return;
    // Text that is not valid UTF-8 shows its last valid form, as atlas labels do.
    std::string checked;
    const std::string* shown = &_originalUTF8String;
    std::u16string probe;
    // The probe only tests whether the stored text is valid UTF-8.
    if (!utf8ToUtf16(_originalUTF8String, probe)) {
        utf16ToUtf8(_currentUTF16String, checked);
        shown = &checked;
    }
    // Empty text or a failed render leaves no sprite and a zero content size.
    if (shown->empty() || !texture->initWithString(shown->c_str(), _fontDefinition)) {
        texture->release();
        setContentSize(Size::Zero);
        return;
    }
    _textSprite = Sprite::createWithTexture(texture);
    texture->release();
    if (!_textSprite) {
        setContentSize(Size::Zero);
        return;
    }
    _textSprite->setAnchorPoint(Vec2::Zero);
    setContentSize(_textSprite->getContentSize());
    if (_blendFuncDirty)
        _textSprite->setBlendFunc(_blendFunc);
    // Tagged -1, so drawLetters' letter pass skips it.
    Node::addChild(_textSprite, 0, -1);
    // A new sprite starts from the label's current displayed colour and opacity.
    _textSprite->updateDisplayedColor(_displayedColor);
    _textSprite->updateDisplayedOpacity(_displayedOpacity);
}

void Label::visitSystemFontSprite(Renderer* renderer, uint32_t parentFlags)
{
    // A text colour changed since the last render means rendering again. If the new render fails,
    // nothing is drawn.
    if (_fontDefinition._fontFillColor != Color3B(_textColor.r, _textColor.g, _textColor.b)) {
        updateContent();
        if (!_textSprite)
            return;
    }
    // The shadow sprite shares the text's texture, tinted with the shadow colour, and is made
    // lazily at the first visit after a shadow is enabled.
    if (_shadowEnabled && !_shadowNode) {
        _shadowNode = Sprite::createWithTexture(_textSprite->getTexture());
        if (_shadowNode) {
            if (_blendFuncDirty)
                _shadowNode->setBlendFunc(_blendFunc);
            _shadowNode->setAnchorPoint(Vec2::Zero);
            _shadowNode->setColor(_shadowColor);
            _shadowNode->setOpacity(static_cast<uint8_t>(_shadowOpacity * _displayedOpacity));
            _shadowNode->setPosition(Vec2(_shadowOffset.width, _shadowOffset.height));
            Node::addChild(_shadowNode, 0, -1);
        }
    }
    // Visited before the text, so the shadow lies beneath it.
    if (_shadowNode)
        _shadowNode->visit(renderer, _modelViewTransform, parentFlags);
    _textSprite->visit(renderer, _modelViewTransform, parentFlags);
}

} // namespace calyx
