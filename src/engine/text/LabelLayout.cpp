// Text layout of a label that has a font atlas: the label's pass over its
// letters and batch nodes, and the three steps that place, break and align
// the lines.

#include "engine/text/LabelLayout.h"

#include "engine/base/Log.h"
#include "engine/base/TextEncoding.h"
#include "engine/core/Director.h"
#include "engine/rendering/Texture2D.h"
#include "engine/rendering/TextureAtlas.h"
#include "engine/scene/Sprite.h"
#include "engine/text/Font.h"
#include "engine/text/Label.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace calyx {

namespace {

void trimTrailingWhiteSpace(std::u16string& units)
{
    while (!units.empty() && isUnicodeWhiteSpace(units.back()))
        units.pop_back();
}

bool onlySpaces(const std::u16string& units)
{
    // Also true for an empty string, since all_of holds vacuously; only U+0020 counts, not tabs or
    // newlines.
    return std::all_of(units.begin(), units.end(), [](char16_t unit) { return unit == u' '; });
}

// A readable form of one UTF-16 unit for the log: its UTF-8 bytes, or its
// code for a lone surrogate.
void describeUnit(char16_t unit, char* buffer, size_t size)
{
    // A lone surrogate has no UTF-8 form of its own, so its code is printed instead.
    if (unit >= 0xD800 && unit <= 0xDFFF) {
        std::snprintf(buffer, size, "U+%04X", static_cast<unsigned>(unit));
        return;
    }
    std::string utf8;
    if (!utf16ToUtf8(std::u16string(1, unit), utf8) || utf8.empty()) {
        std::snprintf(buffer, size, "U+%04X", static_cast<unsigned>(unit));
        return;
    }
    std::snprintf(buffer, size, "%s", utf8.c_str());
}

// Pen positions in pixels, kept well inside int: hostile font metrics, huge
// label sizes or an extreme additional kerning saturate instead of
// overflowing. NaN counts as 0.
int toPixels(float value)
{
    constexpr float kLimit = 1 << 30;
    if (!(value == value))
        return 0;
    // The cast truncates toward zero, so 3.7 gives 3 and -3.7 gives -3; infinity clamps to
    // 1073741824.
    return static_cast<int>(std::clamp(value, -kLimit, kLimit));
}

} // namespace

// ---- the label's layout pass --------------------------------------------------

void Label::countLines()
{
    const size_t length = _currentUTF16String.length();
    if (length == 0) {
        _currNumLines = 0;
        return;
    }
    int lines = 1;
    // A newline in the last unit starts no line: a, newline, b counts 2 lines, while a followed by
    // a newline counts 1.
    for (size_t i = 0; i + 1 < length; ++i) {
        if (_currentUTF16String[i] == u'\n')
            ++lines;
    }
    _currNumLines = lines;
}

void Label::computeKernings()
{
    // Cleared first so that a missing font or a failed lookup leaves no kernings from an earlier
    // text.
    _horizontalKernings.reset();
    _horizontalKerningsCount = 0;
    if (!_fontAtlas || !_fontAtlas->getFont())
        return;
    int count = 0;
    _horizontalKernings = _fontAtlas->getFont()->getKerningForText(_currentUTF16String, count);
    // The count is kept only with a non-null array, which kerningAt relies on.
    _horizontalKerningsCount = _horizontalKernings ? count : 0;
}

int Label::kerningAt(int index) const
{
    // Indices outside the array read as 0, so a text longer than the kerning array still lays out.
    return index >= 0 && index < _horizontalKerningsCount ? _horizontalKernings[static_cast<size_t>(index)] : 0;
}

void Label::layoutText()
{
    if (!_fontAtlas)
        return;
    if (_currentUTF16String.empty()) {
        // Nothing to show: no quads, and no size left over from an earlier text.
        for (SpriteBatchNode* batch : _batchNodes) {
            if (batch->getTextureAtlas())
                batch->getTextureAtlas()->removeAllQuads();
        }
        _limitShowCount = 0;
        setContentSize(Size::Zero);
        return;
    }

    for (SpriteBatchNode* batch : _batchNodes) {
        if (batch->getTextureAtlas())
            batch->getTextureAtlas()->removeAllQuads();
    }
    // prepareLetters may add pages, so batch nodes are matched to pages only after it runs.
    _fontAtlas->prepareLetters(_currentUTF16String);

    // A purge or a rebuilt page may have replaced page textures.
    for (size_t i = 0; i < _batchNodes.size(); ++i) {
        Texture2D* page = _fontAtlas->getPage(static_cast<int>(i));
        if (page && _batchNodes[i]->getTexture() != page)
            _batchNodes[i]->setTexture(page);
    }
    // Adds a batch node for each page past the existing ones until getPage returns null; since it
    // starts at the current count, batch node i draws page i.
    for (int page = static_cast<int>(_batchNodes.size());; ++page) {
        Texture2D* texture = _fontAtlas->getPage(page);
        if (!texture)
            break;
        SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(texture);
        if (!batch)
            break;
        batch->setAnchorPoint(Vec2(0.0f, 1.0f));
        batch->setPosition(Vec2::Zero);
        batch->setBlendFunc(_blendFunc);
        // The qualified call runs Node's addChild whatever Label defines. Tag -1 keeps batch nodes
        // out of the letter-sprite passes, which skip negative tags.
        Node::addChild(batch, 0, -1);
        _batchNodes.push_back(batch);
    }

    LabelLayout::placeLetters(this);
    // Breaking runs only when a wrap width is set and the placed text is wider than it. Letters
    // are stored by unit index and inserted newlines shift those indices, so placement reruns
    // whenever breaking changed the text.
    if (_maxLineWidth > 0 && _contentSize.width > static_cast<float>(_maxLineWidth)) {
        const std::u16string before = _currentUTF16String;
        LabelLayout::breakLines(this);
        if (_currentUTF16String != before)
            LabelLayout::placeLetters(this);
    }
    // Alignment is needed for a fixed label width, which may widen the content, or for several
    // lines that are not left-aligned.
    if (_labelWidth > 0 || (_currNumLines > 1 && _hAlignment != TextHAlignment::LEFT))
        LabelLayout::alignLines(this);

    // Letter sprites of letters that are gone leave before the quads are
    // written: taking one out of its batch node removes the quad at its index.
    const int textLength = static_cast<int>(_currentUTF16String.length());
    // Removals are collected and done after each page's scan, so the child list is never changed
    // while it is being iterated.
    std::vector<Node*> obsolete;
    for (size_t page = 0; page < _batchNodes.size(); ++page) {
        for (Node* child : _batchNodes[page]->getChildren()) {
            const int tag = child->getTag();
            if (tag < 0 || !dynamic_cast<Sprite*>(child))
                continue;
            // A sprite is stale when its index lies past the text or the placed letters, its
            // letter has no image, or that letter now sits on another page.
            const bool gone = tag >= textLength || tag >= _limitShowCount
                || !_lettersInfo[static_cast<size_t>(tag)].def.valid
                || _lettersInfo[static_cast<size_t>(tag)].def.page != static_cast<int>(page);
            if (gone)
                obsolete.push_back(child);
        }
        for (Node* child : obsolete)
            _batchNodes[page]->removeChild(child, true);
        obsolete.clear();
    }

    // Quads come first because refreshLetterSprites copies the atlas index that each quad
    // received.
    writeLetterQuads();
    refreshLetterSprites();
    onDisplayedColorChanged();
}

void Label::recordPlaceholder(int letterIndex)
{
    if (letterIndex < 0)
        return;
    if (static_cast<size_t>(letterIndex) >= _lettersInfo.size())
        _lettersInfo.resize(static_cast<size_t>(letterIndex) + 1);
    LetterPlacement& info = _lettersInfo[static_cast<size_t>(letterIndex)];
    info.def = LetterDefinition();
    // An invalid definition makes the quad, sprite, line-break and alignment-end passes skip this
    // unit.
    info.def.valid = false;
    info.position = Vec2::Zero;
    info.contentSize = Size::Zero;
    info.atlasIndex = 0;
    // Placement records every unit it reaches in order from 0, so after unit i the count is i + 1,
    // and it marks how far placement got.
    ++_limitShowCount;
}

void Label::recordLetter(int letterIndex, const LetterDefinition& def, const Vec2& position)
{
    if (letterIndex < 0)
        return;
    if (static_cast<size_t>(letterIndex) >= _lettersInfo.size())
        _lettersInfo.resize(static_cast<size_t>(letterIndex) + 1);
    LetterPlacement& info = _lettersInfo[static_cast<size_t>(letterIndex)];
    info.def = def;
    info.position = position;
    info.contentSize = Size(def.width, def.height);
    info.atlasIndex = 0;
    ++_limitShowCount;
}

void Label::writeLetterQuads()
{
    if (!_reusedLetter)
        return;
    const int pages = static_cast<int>(_batchNodes.size());
    for (int i = 0; i < _limitShowCount; ++i) {
        LetterPlacement& info = _lettersInfo[static_cast<size_t>(i)];
        // Units without an image, or on a page that has no batch node, get no quad.
        if (!info.def.valid || info.def.page < 0 || info.def.page >= pages)
            continue;
        SpriteBatchNode* batch = _batchNodes[static_cast<size_t>(info.def.page)];
        TextureAtlas* atlas = batch->getTextureAtlas();
        if (!atlas)
            continue;
        _reusedRect = Rect(info.def.U, info.def.V, info.def.width, info.def.height);
        _reusedLetter->setBatchNode(batch);
        // One sprite serves as the template for every quad. It is pointed at each letter's batch
        // node, rect and position before that quad is copied.
        _reusedLetter->setTextureRect(_reusedRect, false, _reusedRect.size);
        _reusedLetter->setPosition(info.position);
        // Each quad is appended, so a page's quads follow letter order: three letters on page 0
        // get indices 0, 1 and 2.
        info.atlasIndex = static_cast<int>(atlas->getTotalQuads());
        batch->insertQuadFromSprite(_reusedLetter, info.atlasIndex);
    }
    // Left attached, the sprite would rewrite its last quad on colour changes,
    // even into the atlas of a page's batch node that is gone.
    _reusedLetter->setBatchNode(nullptr);
}

void Label::refreshLetterSprites()
{
    for (SpriteBatchNode* batch : _batchNodes) {
        for (Node* child : batch->getChildren()) {
            const int tag = child->getTag();
            Sprite* letter = tag >= 0 && tag < _limitShowCount ? dynamic_cast<Sprite*>(child) : nullptr;
            if (!letter)
                continue;
            const LetterPlacement& info = _lettersInfo[static_cast<size_t>(tag)];
            _reusedRect = Rect(info.def.U, info.def.V, info.def.width, info.def.height);
            letter->setTextureRect(_reusedRect, false, _reusedRect.size);
            // The stored position is the letter's top-left corner, so half the size is added
            // across and taken off downward: (10, 40) with an 8 by 12 letter gives (14, 34).
            letter->setPosition(
                Vec2(info.position.x + info.def.width / 2.0f, info.position.y - info.def.height / 2.0f));
            letter->setAtlasIndex(info.atlasIndex);
            letter->setDirty(true);
        }
    }
}

// ---- placing, breaking and aligning ----------------------------------------------

bool LabelLayout::placeLetters(Label* label)
{
    const std::u16string& text = label->_currentUTF16String;
    const int length = static_cast<int>(text.length());
    // Reset before the early return, so an empty text or a missing atlas leaves nothing shown.
    label->_limitShowCount = 0;
    if (length == 0 || !label->_fontAtlas)
        return false;

    FontAtlas* atlas = label->_fontAtlas;
    const float csf = Director::getInstance()->getContentScaleFactor();
    const float lineHeight = label->_commonLineHeight;
    int totalHeight = std::max(0, toPixels(lineHeight * static_cast<float>(label->_currNumLines)));

    int startY = totalHeight;
    if (label->_labelHeight > 0) {
        const float heightPx = csf * static_cast<float>(label->_labelHeight);
        if (static_cast<float>(totalHeight) > heightPx && lineHeight > 0.0f) {
            // Whole lines only.
            const int lines = toPixels(heightPx / lineHeight);
            totalHeight = std::max(0, toPixels(lineHeight * static_cast<float>(lines)));
        }
        // startY is the top of the first line. Bottom alignment puts it at the text's own height,
        // centre alignment at the midpoint ((50 + 40) / 2 = 45), and top alignment at the label
        // height.
        switch (label->_vAlignment) {
        case TextVAlignment::BOTTOM:
            startY = totalHeight;
            break;
        case TextVAlignment::CENTER:
            startY = toPixels((heightPx + static_cast<float>(totalHeight)) * 0.5f);
            break;
        case TextVAlignment::TOP:
        default:
            startY = toPixels(heightPx);
            break;
        }
    }

    // clipTop comes from the smallest offsetY on the first line, and clipBottom from the smallest
    // clipBottom on the latest line that has letters with height.
    const bool clip = label->_currentLabelType == LabelFontKind::TrueType && label->_clipEnabled;
    int clipTop = 0;
    int clipBottom = 0;
    bool lineStart = true;
    int lineIndex = 0;
    int penX = 0;
    int penY = startY;
    int longest = 0;
    // The last letter the font knows: its image may reach past its advance.
    int lastAdvance = 0;
    float lastWidth = 0.0f;
    LetterDefinition def;

    for (int i = 0; i < length; ++i) {
        const char16_t unit = text[static_cast<size_t>(i)];
        def = LetterDefinition();
        int offsetX = -1;
        int offsetY = -1;
        int advance = -1;
        if (atlas->findLetter(unit, def)) {
            offsetX = toPixels(def.offsetX);
            offsetY = toPixels(def.offsetY);
            advance = def.xAdvance;
            lastAdvance = advance;
            lastWidth = def.width;
        }

        if (unit == u'\n') {
            label->recordPlaceholder(i);
            // Placement stops when the next line's bottom would fall below zero. With a line
            // height of 20, a pen at 40 moves to 20, but a pen at 20 stops. Later units go
            // unrecorded, and _limitShowCount stays short of the text length.
            const int nextY = toPixels(static_cast<float>(penY) - lineHeight);
            if (static_cast<float>(nextY) < lineHeight)
                break;
            penY = nextY;
            penX = 0;
            ++lineIndex;
            lineStart = true;
            continue;
        }

        if (clip && def.height > 0.0f) {
            if (lineStart) {
                clipBottom = def.clipBottom;
                if (lineIndex == 0)
                    clipTop = offsetY;
            } else {
                clipBottom = std::min(clipBottom, def.clipBottom);
                if (lineIndex == 0)
                    clipTop = std::min(clipTop, offsetY);
            }
            lineStart = false;
        }

        // Kerning is indexed by the unit's position in the current text, which is why breakLines
        // recomputes it.
        const int kerning = label->kerningAt(i);
        // Summed as floats: each term is an int, exact below 2^24.
        const Vec2 position(
            (static_cast<float>(offsetX) + static_cast<float>(penX) + static_cast<float>(kerning)) / csf,
            (static_cast<float>(penY) - static_cast<float>(offsetY)) / csf);
        label->recordLetter(i, def, position);

        if (def.valid) {
            // For example, a pen at 10 with kerning -1, advance 8 and no additional kerning moves
            // to 17; longest keeps the farthest pen position reached on any line.
            penX = toPixels(static_cast<float>(penX)
                + (label->_additionalKerning + (static_cast<float>(kerning) + static_cast<float>(advance))));
            longest = std::max(longest, penX);
        } else {
            // The unit has still been recorded above, as an invalid letter that takes no room.
            char described[16];
            describeUnit(unit, described, sizeof described);
            logMessage("WARNING: can't find letter definition in font file for letter: %s", described);
        }
    }

    const float lastWidthPx = csf * lastWidth;
    float widthPx = static_cast<float>(longest);
    // The text's last known letter, not that of the longest line, widens the text when its image
    // is wider than its advance: longest 100, advance 8 and width 10 at scale 1 give 102.
    if (static_cast<float>(lastAdvance) < lastWidthPx)
        widthPx = static_cast<float>(longest) + lastWidthPx - static_cast<float>(lastAdvance);
    // A set label height fixes the height even when fewer lines were drawn.
    float heightPx
        = label->_labelHeight > 0 ? csf * static_cast<float>(label->_labelHeight) : static_cast<float>(totalHeight);
    if (clip) {
        // The first line's top clip and the last line's bottom clip are cut from the height, and
        // each placed letter's y loses clipBottom in points.
        heightPx
            -= csf * static_cast<float>(toPixels((static_cast<float>(clipTop) + static_cast<float>(clipBottom)) / csf));
        const float shift = static_cast<float>(clipBottom) / csf;
        for (int i = 0; i < label->_limitShowCount; ++i)
            label->_lettersInfo[static_cast<size_t>(i)].position.y -= shift;
    }
    label->setContentSize(Size(widthPx / csf, heightPx / csf));
    return true;
}

bool LabelLayout::breakLines(Label* label)
{
    const int limit = std::min(label->_limitShowCount, static_cast<int>(label->_currentUTF16String.length()));
    const float scaleX = label->getScaleX();
    const float width = static_cast<float>(label->_maxLineWidth);
    const std::u16string text = label->_currentUTF16String;
    const std::vector<LetterPlacement>& letters = label->_lettersInfo;

    std::u16string output;
    output.reserve(static_cast<size_t>(limit));
    std::u16string word;
    word.reserve(25);
    float startOfWord = -1.0f;
    float startOfLine = -1.0f;
    bool inWord = false;
    bool inLine = false;
    // skip counts the units consumed without a definition, so j + skip is the unit being read.
    int skip = 0;

    for (int j = 0; j + skip < limit; ++j) {
        int k = j + skip;
        // Units without a definition (newlines, unknown characters) take no
        // room: a newline ends the line, the others are dropped.
        while (k < limit && !letters[static_cast<size_t>(k)].def.valid) {
            if (text[static_cast<size_t>(k)] == u'\n') {
                trimTrailingWhiteSpace(word);
                word.push_back(u'\n');
                output += word;
                word.clear();
                inWord = inLine = false;
                startOfWord = startOfLine = -1.0f;
            }
            ++skip;
            ++k;
        }
        if (k >= limit)
            break;

        const char16_t unit = text[static_cast<size_t>(k)];
        const LetterPlacement& info = letters[static_cast<size_t>(k)];
        // Positions are scaled by the node's X scale, but the width limit is not.
        if (!inWord)
            startOfWord = scaleX * info.position.x;
        if (!inLine)
            startOfLine = startOfWord;

        // White space ends the word: it is appended and the whole word is flushed, so a break
        // point follows each space.
        if (isUnicodeWhiteSpace(unit)) {
            word.push_back(unit);
            output += word;
            word.clear();
            inLine = true;
            inWord = false;
            startOfWord = -1.0f;
            continue;
        }

        // A non-CJK unit after a CJK one flushes the word; that unit starts the new word but gets
        // no width check of its own.
        if (!word.empty() && isCJKCharacter(word.back()) && !isCJKCharacter(unit)) {
            output += word;
            word.clear();
            word.push_back(unit);
            inLine = true;
            inWord = false;
            startOfWord = -1.0f;
            continue;
        }

        const float right = scaleX * (info.position.x + info.contentSize.width);
        // For example, with a limit of 100 and a line starting at 0, a letter at 95 that is 8 wide
        // reaches 103 and forces a break.
        if (right - startOfLine > width) {
            // Break-anywhere mode, and CJK units, break just before this unit. When the pending
            // word is empty after trimming, the unit stays at the end of the current line.
            if (label->_lineBreakWithoutSpaces || isCJKCharacter(unit)) {
                trimTrailingWhiteSpace(word);
                if (word.empty())
                    word.push_back(unit);
                else
                    --j; // the unit starts the next line
                word.push_back(u'\n');
                output += word;
                word.clear();
                inWord = inLine = false;
                startOfWord = startOfLine = -1.0f;
            } else {
                // The word moves to the next line as a whole.
                word.push_back(unit);
                // When the text so far is only spaces, it is dropped rather than followed by a
                // newline, so an overlong first word leaves no blank line.
                if (onlySpaces(output)) {
                    output.clear();
                } else {
                    trimTrailingWhiteSpace(output);
                    if (!output.empty())
                        output.push_back(u'\n');
                }
                inLine = false;
                inWord = true;
                // With inLine false, the next unit restarts the line at this word's start, so the
                // moved word is measured from its own beginning.
                startOfLine = -1.0f;
            }
            continue;
        }

        word.push_back(unit);
        inWord = inLine = true;
    }
    output += word;

    label->_currentUTF16String = std::move(output);
    // The inserted newlines shift unit indices, so the line count and kernings are rebuilt for the
    // placement rerun.
    label->countLines();
    label->computeKernings();
    return true;
}

bool LabelLayout::alignLines(Label* label)
{
    const int limit = label->_limitShowCount;
    const std::u16string& text = label->_currentUTF16String;
    std::vector<LetterPlacement>& letters = label->_lettersInfo;

    float contentWidth = label->_contentSize.width;
    // A fixed label width wider than the text widens the content before the lines are shifted
    // within it.
    if (static_cast<float>(label->_labelWidth) > contentWidth) {
        contentWidth = static_cast<float>(label->_labelWidth);
        label->setContentSize(Size(contentWidth, label->_contentSize.height));
    }

    int closedUnits = 0; // units of the lines closed so far, newlines excluded
    int lineNumber = 0;
    int lineLength = 0;
    // ctr runs one past limit so that the sentinel closes the last line; a NUL unit in the text
    // closes a line the same way.
    for (int ctr = 0; ctr <= limit; ++ctr) {
        const char16_t unit
            = ctr < limit && static_cast<size_t>(ctr) < text.length() ? text[static_cast<size_t>(ctr)] : u'\0';
        if (unit != u'\n' && unit != u'\0') {
            ++lineLength;
            continue;
        }
        if (lineLength == 0) {
            ++lineNumber;
            continue;
        }
        // Each closed line contributed its units plus one newline, so for a, b, newline, c, d the
        // second line starts at 2 + 1 = 3.
        const int first = closedUnits + lineNumber;
        // The line ends at its last letter with an image: trailing units the
        // font does not know must not shift the whole line (or the next one).
        int last = first + lineLength - 1;
        while (last >= first && !letters[static_cast<size_t>(last)].def.valid)
            --last;
        if (last >= first) {
            const LetterPlacement& end = letters[static_cast<size_t>(last)];
            const float lineRight = end.position.x + end.contentSize.width;
            float shift = 0.0f;
            // For right alignment, a content width of 100 and a line ending at 60 give a shift of
            // 40; centre alignment gives 50 - 30 = 20; left alignment leaves the line in place.
            if (label->_hAlignment == TextHAlignment::RIGHT)
                shift = contentWidth - lineRight;
            else if (label->_hAlignment == TextHAlignment::CENTER)
                shift = contentWidth / 2.0f - lineRight / 2.0f;
            if (shift != 0.0f) {
                for (int j = first; j < first + lineLength; ++j)
                    letters[static_cast<size_t>(j)].position.x += shift;
            }
        }
        closedUnits += lineLength;
        ++lineNumber;
        lineLength = 0;
    }
    return true;
}

} // namespace calyx
