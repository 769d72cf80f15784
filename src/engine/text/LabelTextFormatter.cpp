/*
 * Lays out a label's UTF-16 text in three passes that work on the label's own fields. placeLetters
 * walks the text with an integer pixel pen, hands each unit and its position to recordLetter, and
 * sets the content size. breakLines reads those placements and rewrites the string with newlines
 * wherever a line would pass the maximum width, then recounts lines and kernings. alignLines
 * shifts the recorded positions of each line for right or centre alignment. Both later passes read
 * _lettersInfo only up to _limitShowCount, which placeLetters resets to 0 before recording, so
 * placement has to run first.
 */
#include "engine/text/Label.h"

#include "engine/base/Log.h"
#include "engine/base/TextEncoding.h"
#include "engine/core/Director.h"

#include <algorithm>
#include <cstdio>

namespace calyx {

namespace {

// Used before a break is inserted, so a wrapped line does not end in white space.
void trimTrailingWhiteSpace(std::u16string& units)
{
    while (!units.empty() && isUnicodeWhiteSpace(units.back()))
        units.pop_back();
}

// True for an empty string as well, which lets breakLines drop empty output without adding a
// leading newline.
bool onlySpaces(const std::u16string& units)
{
    return std::all_of(units.begin(), units.end(), [](char16_t unit) { return unit == u' '; });
}

// A readable form of one UTF-16 unit for the log: its UTF-8 bytes, or its
// code for a lone surrogate.
void describeUnit(char16_t unit, char* buffer, size_t size)
{
    // A surrogate half cannot be converted to UTF-8 on its own, so it is logged as its code, for
    // example 0xD800 as "U+D800".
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
    // value == value is false only for NaN; the cast then truncates toward zero, so 3.7 gives 3,
    // -3.7 gives -3 and 2e10 gives 1073741824.
    constexpr float kLimit = 1 << 30;
    if (!(value == value))
        return 0;
    return static_cast<int>(std::clamp(value, -kLimit, kLimit));
}

} // namespace

bool LabelLayout::placeLetters(Label* label)
{
    const std::u16string& text = label->_currentUTF16String;
    const int length = static_cast<int>(text.length());
    // Reset before anything is recorded, so an empty text or a missing atlas returns false with no
    // letters to show and the content size untouched.
    label->_limitShowCount = 0;
    if (length == 0 || !label->_fontAtlas)
        return false;

    FontAtlas* atlas = label->_fontAtlas;
    const float csf = Director::getInstance()->getContentScaleFactor();
    const float lineHeight = label->_commonLineHeight;
    // For example a line height of 20 and 5 lines give 100 pixels.
    int totalHeight = std::max(0, toPixels(lineHeight * static_cast<float>(label->_currNumLines)));

    int startY = totalHeight;
    if (label->_labelHeight > 0) {
        const float heightPx = csf * static_cast<float>(label->_labelHeight);
        // With a label height of 50 at scale 1, the 100 pixels above become 2 whole lines, 40
        // pixels.
        if (static_cast<float>(totalHeight) > heightPx && lineHeight > 0.0f) {
            // Whole lines only.
            const int lines = toPixels(heightPx / lineHeight);
            totalHeight = std::max(0, toPixels(lineHeight * static_cast<float>(lines)));
        }
        // The pen starts at the top of the text, with y growing upward: for the 40 pixels in a
        // 50-pixel box, BOTTOM starts at 40, CENTER at 45 and TOP at 50.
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
        // Reset so a unit the font does not know keeps no values from the previous letter; its
        // offsets and advance stay -1.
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

        // A newline is kept only if another whole line fits below it: from 50 with a line height
        // of 20, the first newline goes to 30, while the next one would reach 10, so placement
        // stops and the rest of the text is never recorded.
        if (unit == u'\n') {
            label->recordPlaceholder(i);
            const int nextY = toPixels(static_cast<float>(penY) - lineHeight);
            if (static_cast<float>(nextY) < lineHeight)
                break;
            penY = nextY;
            penX = 0;
            ++lineIndex;
            lineStart = true;
            continue;
        }

        // clipBottom restarts at each line's first drawn letter and keeps that line's minimum, so
        // it ends up from the last line; clipTop is the smallest offsetY on the first line only.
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

        const int kerning = label->kerningAt(i);
        // Summed as floats: each term is an int, exact below 2^24.
        const Vec2 position(
            (static_cast<float>(offsetX) + static_cast<float>(penX) + static_cast<float>(kerning)) / csf,
            (static_cast<float>(penY) - static_cast<float>(offsetY)) / csf);
        // Unknown units are recorded as well, so placements stay indexed by unit.
        label->recordLetter(i, def, position);

        // Only known letters move the pen: a pen of 10 with additional kerning 1.5, kerning -2 and
        // advance 12 reaches 21.5, stored as 21.
        if (def.valid) {
            penX = toPixels(static_cast<float>(penX)
                + (label->_additionalKerning + (static_cast<float>(kerning) + static_cast<float>(advance))));
            longest = std::max(longest, penX);
        } else {
            // 16 bytes hold either a unit's UTF-8 bytes or "U+XXXX" with its terminator.
            char described[16];
            describeUnit(unit, described, sizeof described);
            logMessage("WARNING: can't find letter definition in font file for letter: %s", described);
        }
    }

    const float lastWidthPx = csf * lastWidth;
    float widthPx = static_cast<float>(longest);
    // The last letter's image may reach past its advance: a longest pen of 100, an advance of 10
    // and an image width of 12 at scale 1 give a width of 102.
    if (static_cast<float>(lastAdvance) < lastWidthPx)
        widthPx = static_cast<float>(longest) + lastWidthPx - static_cast<float>(lastAdvance);
    float heightPx
        = label->_labelHeight > 0 ? csf * static_cast<float>(label->_labelHeight) : static_cast<float>(totalHeight);
    // The height loses the space above the first line and below the last, rounded to whole points,
    // and every recorded letter moves down by the bottom margin so the text stays inside the
    // smaller box.
    if (clip) {
        heightPx -= csf
            * static_cast<float>(toPixels((static_cast<float>(clipTop) + static_cast<float>(clipBottom)) / csf));
        const float shift = static_cast<float>(clipBottom) / csf;
        for (int i = 0; i < label->_limitShowCount; ++i)
            label->_lettersInfo[static_cast<size_t>(i)].position.y -= shift;
    }
    // Pixels are divided by the scale factor, so the size is in points.
    label->setContentSize(Size(widthPx / csf, heightPx / csf));
    return true;
}

bool LabelLayout::breakLines(Label* label)
{
    // Placement may have stopped early at a newline that did not fit, so only the recorded units
    // are wrapped.
    const int limit = std::min(label->_limitShowCount, static_cast<int>(label->_currentUTF16String.length()));
    // Letter positions are multiplied by the X scale before they are compared with _maxLineWidth.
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
    // skip counts the units passed over without a definition; k = j + skip is the unit in the text
    // that is being handled.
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
        // startOfWord is the scaled x of the word's first letter, and a new line takes its start
        // from it.
        if (!inWord)
            startOfWord = scaleX * info.position.x;
        if (!inLine)
            startOfLine = startOfWord;

        // White space ends the word, stays at its end and is never checked against the width.
        if (isUnicodeWhiteSpace(unit)) {
            word.push_back(unit);
            output += word;
            word.clear();
            inLine = true;
            inWord = false;
            startOfWord = -1.0f;
            continue;
        }

        // The first letter after a CJK run starts a new word, and its width is not checked on this
        // step.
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
        // For example, with a width of 100, a line starting at 0 and a letter reaching 110, the
        // line overflows.
        if (right - startOfLine > width) {
            // Breaking at a letter: a letter that alone fills the line stays on it before the
            // newline; otherwise --j hands the same unit back on the next step, as the first unit
            // of the new line.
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
                // When a whole word moves, the newline goes before it in the output; nothing but
                // spaces before it means no line to end.
                if (onlySpaces(output)) {
                    output.clear();
                } else {
                    trimTrailingWhiteSpace(output);
                    if (!output.empty())
                        output.push_back(u'\n');
                }
                // inWord stays true, so the next letter measures the new line from the moved
                // word's start: a word from 80 to 110 then starts a line at 80, and a letter
                // reaching 150 still fits, since 70 is not more than 100.
                inLine = false;
                inWord = true;
                startOfLine = -1.0f;
            }
            continue;
        }

        word.push_back(unit);
        inWord = inLine = true;
    }
    output += word;

    // Unit indices and the line count change with the new string, so the line count and kernings
    // are computed again from it.
    label->_currentUTF16String = std::move(output);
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
    // A fixed label width wider than the text becomes the content width, so lines align inside the
    // box.
    if (static_cast<float>(label->_labelWidth) > contentWidth) {
        contentWidth = static_cast<float>(label->_labelWidth);
        label->setContentSize(Size(contentWidth, label->_contentSize.height));
    }

    int closedUnits = 0; // units of the lines closed so far, newlines excluded
    int lineNumber = 0;
    int lineLength = 0;
    for (int ctr = 0; ctr <= limit; ++ctr) {
        const char16_t unit
            = ctr < limit && static_cast<size_t>(ctr) < text.length() ? text[static_cast<size_t>(ctr)] : u'\0';
        if (unit != u'\n' && unit != u'\0') {
            ++lineLength;
            continue;
        }
        // An empty line takes only its newline unit, which lineNumber counts.
        if (lineLength == 0) {
            ++lineNumber;
            continue;
        }
        // Each closed line was followed by one newline unit: in "ab\ncd" the second line starts at
        // 2 + 1 = 3, the 'c'.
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
            // For a content width of 100 and a line ending at 60, RIGHT moves the line by 40 and
            // CENTER by 20; any other alignment leaves it in place.
            if (label->_hAlignment == TextHAlignment::RIGHT)
                shift = contentWidth - lineRight;
            else if (label->_hAlignment == TextHAlignment::CENTER)
                shift = contentWidth / 2.0f - lineRight / 2.0f;
            if (shift != 0.0f) {
                // The whole line moves, trailing unknown units included, so its units stay
                // together.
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
