/*
 * Lays out rich elements (text runs, images and custom nodes) as rows of renderers in a container
 * node. formatText runs from adaptRenderers only after element changes or a change of the
 * ignore-size mode. It builds _elementRenders, a list of rows. With size ignored, every renderer
 * goes on one row. Otherwise each element is measured against _leftSpaceWidth, the room left on
 * the current row, and text is split by characters across rows. arrangeRenderers then positions
 * the rows top-down in the container and sizes the widget to match.
 */
#include "engine/widgets/RichText.h"

#include "engine/base/Log.h"
#include "engine/base/TextEncoding.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/scene/Sprite.h"
#include "engine/text/Label.h"

#include <algorithm>
#include <new>

namespace calyx::ui {

namespace {

// Byte offset of the character at `index` (characters counted from 0), or the
// text's length when the text has fewer characters. Continuation bytes
// (10xxxxxx) never start a character.
size_t utf8Offset(const std::string& text, long index)
{
    // For example, in "héllo" the é takes two bytes, so index 2 gives offset 3.
    size_t offset = 0;
    for (long seen = 0; offset < text.size(); ++offset) {
        if ((static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80)
            continue;
        // The index is compared before seen is incremented, so index 0 matches the first lead
        // byte. An index past the last character falls through to the text's length.
        if (seen++ == index)
            return offset;
    }
    return text.size();
}

// The characters [start, start + count) of a valid UTF-8 text.
std::string utf8Substring(const std::string& text, long start, long count)
{
    size_t from = utf8Offset(text, start);
    // For example, "héllo" with start 1 and count 2 gives bytes 1 to 4, the text "él".
    size_t to = utf8Offset(text, start + count);
    return text.substr(from, to - from);
}

// A label of the text: TrueType when the font name is an existing file, the
// system font otherwise; no wrapping inside the label.
Label* makeLabel(const std::string& text, const std::string& fontName, float fontSize)
{
    // The font name is treated as a file path first.
    if (FileUtils::getInstance()->isFileExist(fontName))
        return Label::createWithTTF(text, fontName, fontSize, Size::Zero, TextHAlignment::LEFT, TextVAlignment::TOP);
    return Label::createWithSystemFont(text, fontName, fontSize, Size::Zero, TextHAlignment::LEFT, TextVAlignment::TOP);
}

Sprite* makeImage(const std::string& filePath)
{
    Sprite* sprite = Sprite::create(filePath);
    if (!sprite)
        logMessage("RichText: cannot load the image \"%s\"; the element is skipped", filePath.c_str());
    return sprite;
}

template <class T, class... Args> T* makeElement(Args&&... args)
{
    auto* element = new (std::nothrow) T();
    if (!element)
        return nullptr;
    // The result of init is not checked; every init shown here returns true.
    element->init(std::forward<Args>(args)...);
    element->autorelease();
    return element;
}

} // namespace

// ---- Elements -----------------------------------------------------------------

bool RichElement::init(int tag, const Color3B& color, uint8_t opacity)
{
    _tag = tag;
    _color = color;
    _opacity = opacity;
    return true;
}

RichElementText* RichElementText::create(int tag, const Color3B& color, uint8_t opacity, const std::string& text,
    const std::string& fontName, float fontSize)
{
    return makeElement<RichElementText>(tag, color, opacity, text, fontName, fontSize);
}

bool RichElementText::init(int tag, const Color3B& color, uint8_t opacity, const std::string& text,
    const std::string& fontName, float fontSize)
{
    RichElement::init(tag, color, opacity);
    _text = text;
    _fontName = fontName;
    _fontSize = fontSize;
    return true;
}

RichElementImage* RichElementImage::create(int tag, const Color3B& color, uint8_t opacity, const std::string& filePath)
{
    return makeElement<RichElementImage>(tag, color, opacity, filePath);
}

bool RichElementImage::init(int tag, const Color3B& color, uint8_t opacity, const std::string& filePath)
{
    RichElement::init(tag, color, opacity);
    _filePath = filePath;
    return true;
}

RichElementCustomNode* RichElementCustomNode::create(int tag, const Color3B& color, uint8_t opacity, Node* customNode)
{
    return makeElement<RichElementCustomNode>(tag, color, opacity, customNode);
}

bool RichElementCustomNode::init(int tag, const Color3B& color, uint8_t opacity, Node* customNode)
{
    RichElement::init(tag, color, opacity);
    // The new node is retained before the old one is released, so calling init again with the same
    // node never frees it.
    if (customNode)
        customNode->retain();
    if (_customNode)
        _customNode->release();
    _customNode = customNode;
    return true;
}

RichElementCustomNode::~RichElementCustomNode()
{
    if (_customNode)
        _customNode->release();
}

// ---- Rich text ----------------------------------------------------------------

RichText* RichText::create()
{
    auto* richText = new (std::nothrow) RichText();
    if (richText && richText->init()) {
        richText->autorelease();
        return richText;
    }
    delete richText;
    return nullptr;
}

bool RichText::init()
{
    return Widget::init();
}

std::string RichText::getDescription() const
{
    return "RichText";
}

void RichText::initRenderer()
{
    // formatText also calls this, so it must do nothing once the container exists.
    if (_elementRenderersContainer)
        return;
    _elementRenderersContainer = Node::create();
    _elementRenderersContainer->setAnchorPoint(Vec2(0.5f, 0.5f));
    addProtectedChild(_elementRenderersContainer, 0, -1);
}

void RichText::setAnchorPoint(const Vec2& anchorPoint)
{
    Widget::setAnchorPoint(anchorPoint);
    if (_elementRenderersContainer) {
        _elementRenderersContainer->setAnchorPoint(anchorPoint);
        // Keeps the container's anchor point on the widget's anchor point, the same placement
        // arrangeRenderers uses.
        _elementRenderersContainer->setPosition(
            Vec2(_contentSize.width * anchorPoint.x, _contentSize.height * anchorPoint.y));
    }
}

void RichText::ignoreContentAdaptWithSize(bool ignore)
{
    if (_ignoreSize == ignore)
        return;
    // The two modes lay elements out differently, so a change forces a new format.
    _formatTextDirty = true;
    Widget::ignoreContentAdaptWithSize(ignore);
}

Size RichText::getVirtualRendererSize() const
{
    return _elementRenderersContainer ? _elementRenderersContainer->getContentSize() : Size::Zero;
}

void RichText::insertElement(RichElement* element, int index)
{
    if (!element) {
        logMessage("RichText: insertElement was given no element");
        return;
    }
    // An index equal to the size is allowed and appends.
    if (index < 0 || index > static_cast<int>(_richElements.size())) {
        logMessage(
            "RichText: insertElement index %d outside 0..%d; ignored", index, static_cast<int>(_richElements.size()));
        return;
    }
    _richElements.insert(index, element);
    _formatTextDirty = true;
}

void RichText::pushBackElement(RichElement* element)
{
    if (!element) {
        logMessage("RichText: pushBackElement was given no element");
        return;
    }
    _richElements.pushBack(element);
    _formatTextDirty = true;
}

void RichText::removeElement(int index)
{
    if (index < 0 || index >= static_cast<int>(_richElements.size())) {
        logMessage("RichText: removeElement index %d outside 0..%d; ignored", index,
            static_cast<int>(_richElements.size()) - 1);
        return;
    }
    _richElements.erase(index);
    _formatTextDirty = true;
}

void RichText::removeElement(RichElement* element)
{
    // Marks the text dirty even when the element was not in the list.
    _richElements.eraseObject(element);
    _formatTextDirty = true;
}

void RichText::adaptRenderers()
{
    formatText();
}

Node* RichText::makeRenderer(RichElement* element) const
{
    switch (element->getType()) {
    case RichElement::Type::TEXT: {
        auto* text = static_cast<RichElementText*>(element);
        return makeLabel(text->getText(), text->getFontName(), text->getFontSize());
    }
    case RichElement::Type::IMAGE:
        return makeImage(static_cast<RichElementImage*>(element)->getFilePath());
    case RichElement::Type::CUSTOM:
        // The custom node itself is the renderer, so every format reuses the same node.
        return static_cast<RichElementCustomNode*>(element)->getCustomNode();
    default:
        return nullptr;
    }
}

void RichText::formatText()
{
    if (!_formatTextDirty)
        return;
    // A rich text made without init still gets its container here.
    initRenderer();
    // Renderers from the last format are dropped; text and image renderers are created anew.
    _elementRenderersContainer->removeAllChildren();
    _elementRenders.clear();
    // There is always a row before the first element, which appendToCurrentLine needs.
    startNewLine();
    for (RichElement* element : _richElements) {
        if (_ignoreSize) {
            Node* renderer = makeRenderer(element);
            if (!renderer)
                continue;
            // Only in this mode do image and custom renderers get the element's colour and
            // opacity.
            renderer->setColor(element->getColor());
            renderer->setOpacity(element->getOpacity());
            appendToCurrentLine(renderer);
            continue;
        }
        switch (element->getType()) {
        case RichElement::Type::TEXT: {
            auto* text = static_cast<RichElementText*>(element);
            layoutTextElement(
                text->getText(), text->getFontName(), text->getFontSize(), text->getColor(), text->getOpacity());
            break;
        }
        case RichElement::Type::IMAGE:
        case RichElement::Type::CUSTOM:
            if (Node* renderer = makeRenderer(element))
                layoutNodeElement(renderer);
            break;
        default:
            break;
        }
    }
    arrangeRenderers();
    _formatTextDirty = false;
}

void RichText::startNewLine()
{
    // Each row starts with the full width of the custom size.
    _leftSpaceWidth = _customSize.width;
    _elementRenders.emplace_back();
}

void RichText::appendToCurrentLine(Node* node)
{
    if (_elementRenders.empty())
        return;
    // A custom node shown by another rich text (or anywhere else) moves here.
    if (node->getParent() && node->getParent() != _elementRenderersContainer)
        node->removeFromParent();
    // A node already in this container stays there; placeInContainer later skips adding it again.
    _elementRenders.back().pushBack(node);
}

bool RichText::currentLineEmpty() const
{
    return _elementRenders.empty() || _elementRenders.back().empty();
}

void RichText::layoutNodeElement(Node* node)
{
    float width = node->getContentSize().width;
    // For example, row width 300, 100 left and an image 150 wide give −50. The image then starts a
    // new row, which keeps 300 − 150 = 150. A node that overflows moves to a new row even when the
    // current row is empty.
    _leftSpaceWidth -= width;
    if (_leftSpaceWidth < 0.0f) {
        startNewLine();
        appendToCurrentLine(node);
        _leftSpaceWidth -= width;
        return;
    }
    appendToCurrentLine(node);
}

void RichText::layoutTextElement(
    std::string text, const std::string& fontName, float fontSize, const Color3B& color, uint8_t opacity)
{
    // Each pass places what fits of the text on the current line and carries
    // the rest to a new line, where it is measured again.
    for (;;) {
        Label* label = makeLabel(text, fontName, fontSize);
        if (!label) {
            logMessage("RichText: cannot make a label in the font \"%s\"; the text is skipped", fontName.c_str());
            return;
        }
        float spaceBefore = _leftSpaceWidth;
        float textWidth = label->getContentSize().width;
        _leftSpaceWidth -= textWidth;
        long count = getUTF8CharacterCount(text);
        // A label as wide as the remaining space still fits, since zero remaining is allowed.
        if (_leftSpaceWidth >= 0.0f || count == 0 || !(textWidth > 0.0f)) {
            // Fits, takes no room, or cannot be split (empty or not valid
            // UTF-8): placed whole.
            label->setColor(color);
            label->setOpacity(opacity);
            appendToCurrentLine(label);
            return;
        }
        // A negative remainder before this text means an earlier node already overflowed the row.
        if (spaceBefore < 0.0f && !currentLineEmpty()) {
            // The line is already overfull (a node wider than the line): the
            // text starts on a new line.
            startNewLine();
            continue;
        }
        // The share of the characters that fits when all are equally wide,
        // kept within 0..count before it becomes a count.
        const float share = (_leftSpaceWidth / textWidth + 1.0f) * static_cast<float>(count);
        long keep = 0;
        // The share reaches 0 or below only when the row had no room left before this text.
        if (share >= static_cast<float>(count))
            keep = count;
        else if (share > 0.0f)
            keep = static_cast<long>(share);
        // Without this a character wider than the whole row would never be placed, and the loop
        // would not end.
        if (keep == 0 && currentLineEmpty())
            keep = 1; // a fresh line always takes a character, so the text ends
        if (keep > 0) {
            std::string head = utf8Substring(text, 0, keep);
            if (Label* headLabel = makeLabel(head, fontName, fontSize)) {
                headLabel->setColor(color);
                headLabel->setOpacity(opacity);
                appendToCurrentLine(headLabel);
            }
        }
        if (keep >= count)
            return;
        // The rest goes to a new row, where the next pass measures it against the full width.
        text = utf8Substring(text, keep, count - keep);
        startNewLine();
    }
}

void RichText::placeInContainer(Node* node)
{
    // A custom node listed twice is shown once, at its last place.
    if (node->getParent() != _elementRenderersContainer)
        _elementRenderersContainer->addChild(node, 1);
}

void RichText::arrangeRenderers()
{
    if (_ignoreSize) {
        float x = 0.0f;
        Size size;
        // In this mode formatText makes only one row, so the first row holds every renderer.
        for (Node* node : _elementRenders.front()) {
            node->setAnchorPoint(Vec2::Zero);
            node->setPosition(Vec2(x, 0.0f));
            placeInContainer(node);
            const Size& nodeSize = node->getContentSize();
            size.width += nodeSize.width;
            size.height = std::max(size.height, nodeSize.height);
            x += nodeSize.width;
        }
        _elementRenderersContainer->setContentSize(size);
    } else {
        // Rows go from the top down, each dropping by its tallest node plus _verticalSpace, with
        // nodes aligned on the row's bottom. For example, height 200, rows 30 and 20 tall and
        // spacing 5 give y = 165, then y = 140.
        float y = _customSize.height;
        for (const Vector<Node*>& row : _elementRenders) {
            float lineHeight = 0.0f;
            for (Node* node : row)
                lineHeight = std::max(lineHeight, node->getContentSize().height);
            y -= lineHeight + _verticalSpace;
            float x = 0.0f;
            for (Node* node : row) {
                node->setAnchorPoint(Vec2::Zero);
                node->setPosition(Vec2(x, y));
                placeInContainer(node);
                x += node->getContentSize().width;
            }
        }
        _elementRenderersContainer->setContentSize(_contentSize);
    }
    // The container now holds the renderers, so the row lists are no longer needed.
    _elementRenders.clear();

    // With size ignored the widget takes the size of its laid-out content; otherwise it keeps its
    // custom size.
    Size size = _ignoreSize ? getVirtualRendererSize() : _customSize;
    setContentSize(size);
    adaptContentSizeToRenderer(_contentSize);
    // The container shares the widget's size and anchor, so its anchor point
    // sits on the widget's: the renderers cover the widget whatever the anchor.
    const Vec2& anchor = getAnchorPoint();
    _elementRenderersContainer->setPosition(Vec2(_contentSize.width * anchor.x, _contentSize.height * anchor.y));
}

} // namespace calyx::ui
