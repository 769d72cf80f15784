/*
 * Implements the keyboard-edited text field on top of Label. The UTF-8 input is kept in
 * _inputText, while Label's own string holds only what is drawn: the placeholder, the input, or
 * bullets in its place. Only setString and showPlaceHolder write the drawn string through
 * Label::setString. Input arrives from the IME as insertText and deleteBackward; each first offers
 * the change to the delegate, then usually goes through setString, which also recounts _charCount.
 */
#include "engine/text/TextFieldTTF.h"

#include "engine/core/Director.h"
#include "engine/core/view/GLView.h"

#include <new>

namespace calyx {

namespace {

// U+2022 BULLET.
constexpr const char* kBullet = "\xe2\x80\xa2";

// The derived type can call the protected constructor; std::nothrow makes a failed allocation
// return null rather than throw.
struct TextFieldAllocator : TextFieldTTF {
    static TextFieldTTF* make() { return new (std::nothrow) TextFieldAllocator(); }
};

// Counts every byte that is not a continuation byte (10xxxxxx): "é" is 2 bytes but counts once.
int countUtf8Characters(const std::string& text)
{
    int count = 0;
    for (unsigned char byte : text) {
        if ((byte & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

void setKeyboardShown(bool shown)
{
    // Without a GL view the keyboard state is left unchanged.
    if (GLView* view = Director::getInstance()->getOpenGLView())
        view->setIMEKeyboardState(shown);
}

} // namespace

TextFieldTTF::TextFieldTTF() = default;

TextFieldTTF::~TextFieldTTF() = default;

TextFieldTTF* TextFieldTTF::textFieldWithPlaceHolder(const std::string& placeholder, const Size& dimensions,
    TextHAlignment alignment, const std::string& fontName, float fontSize)
{
    TextFieldTTF* field = TextFieldAllocator::make();
    if (!field)
        return nullptr;
    // The field is autoreleased only after init, and the placeholder is set afterwards only when
    // it is not empty.
    field->initWithPlaceHolder("", dimensions, alignment, fontName, fontSize);
    field->autorelease();
    if (!placeholder.empty())
        field->setPlaceHolder(placeholder);
    return field;
}

TextFieldTTF* TextFieldTTF::textFieldWithPlaceHolder(
    const std::string& placeholder, const std::string& fontName, float fontSize)
{
    TextFieldTTF* field = TextFieldAllocator::make();
    if (!field)
        return nullptr;
    field->initWithPlaceHolder("", fontName, fontSize);
    field->autorelease();
    if (!placeholder.empty())
        field->setPlaceHolder(placeholder);
    return field;
}

bool TextFieldTTF::initWithPlaceHolder(const std::string& placeholder, const Size& dimensions, TextHAlignment alignment,
    const std::string& fontName, float fontSize)
{
    _placeHolder = placeholder;
    // A negative width or height becomes 0 before the cast to unsigned.
    setDimensions(static_cast<unsigned int>(dimensions.width > 0 ? dimensions.width : 0),
        static_cast<unsigned int>(dimensions.height > 0 ? dimensions.height : 0));
    setSystemFontName(fontName);
    setSystemFontSize(fontSize);
    setAlignment(alignment, TextVAlignment::CENTER);
    showPlaceHolder();
    return true;
}

bool TextFieldTTF::initWithPlaceHolder(const std::string& placeholder, const std::string& fontName, float fontSize)
{
    _placeHolder = placeholder;
    setSystemFontName(fontName);
    setSystemFontSize(fontSize);
    showPlaceHolder();
    return true;
}

void TextFieldTTF::showPlaceHolder()
{
    // Label:: is called directly, so the field's own overrides cannot touch _inputText or the text
    // colour.
    Label::setTextColor(_colorSpaceHolder);
    Label::setString(_placeHolder);
}

bool TextFieldTTF::attachWithIME()
{
    // The keyboard is shown only when the dispatcher has accepted the attach.
    if (!IMEDelegate::attachWithIME())
        return false;
    setKeyboardShown(true);
    return true;
}

bool TextFieldTTF::detachWithIME()
{
    if (!IMEDelegate::detachWithIME())
        return false;
    setKeyboardShown(false);
    return true;
}

bool TextFieldTTF::canAttachWithIME()
{
    // A delegate answers true to refuse, so its answer is inverted.
    return _delegate ? !_delegate->onTextFieldAttachWithIME(this) : true;
}

bool TextFieldTTF::canDetachWithIME()
{
    return _delegate ? !_delegate->onTextFieldDetachWithIME(this) : true;
}

void TextFieldTTF::insertText(const char* text, size_t len)
{
    if (!text)
        return;
    // For "ab\ncd" with len 5, kept is 2: "ab" is appended, the newline then detaches, and "cd" is
    // dropped.
    size_t kept = 0;
    while (kept < len && text[kept] != '\n')
        ++kept;
    const bool hadNewline = kept < len;

    if (kept > 0) {
        // A refused chunk returns before its newline is handled, so the field stays attached.
        if (_delegate && _delegate->onTextFieldInsertText(this, text, kept))
            return;
        std::string appended = _inputText;
        appended.append(text, kept);
        setString(appended);
    }
    if (!hadNewline)
        return;
    if (_delegate && _delegate->onTextFieldInsertText(this, "\n", 1))
        return;
    detachWithIME();
}

void TextFieldTTF::deleteBackward()
{
    if (_inputText.empty())
        return;
    // Walks back over continuation bytes: for "aé" (61 C3 A9) it counts A9, stops at C3 and
    // removes 2 bytes.
    size_t deleteLength = 1;
    while (deleteLength < _inputText.size()
        && (static_cast<unsigned char>(_inputText[_inputText.size() - deleteLength]) & 0xC0) == 0x80)
        ++deleteLength;

    if (_delegate
        && _delegate->onTextFieldDeleteBackward(
            this, _inputText.data() + _inputText.size() - deleteLength, deleteLength))
        return;

    // If removing the character leaves text, the shorter text goes through setString; otherwise
    // the field returns to its placeholder.
    if (_inputText.size() > deleteLength) {
        setString(_inputText.substr(0, _inputText.size() - deleteLength));
        return;
    }
    _inputText.clear();
    _charCount = 0;
    showPlaceHolder();
}

void TextFieldTTF::setString(const std::string& text)
{
    _inputText = text;
    if (_inputText.empty()) {
        showPlaceHolder();
    } else {
        std::string display;
        if (_secureTextEntry) {
            // Three bytes are reserved per bullet: a 2-byte "é" becomes 2 bullets, 6 bytes.
            display.reserve(_inputText.size() * 3);
            for (size_t i = 0; i < _inputText.size(); ++i)
                display += kBullet;
        } else {
            display = _inputText;
        }
        Label::setTextColor(_colorText);
        Label::setString(display);
    }
    // Counted on the input, never on the bullets drawn.
    _charCount = countUtf8Characters(_inputText);
}

void TextFieldTTF::setTextColor(const Color4B& color)
{
    _colorText = color;
    // While the input is empty the colour is only stored, and setString applies it later.
    if (!_inputText.empty())
        Label::setTextColor(_colorText);
}

void TextFieldTTF::setColorSpaceHolder(const Color3B& color)
{
    // A Color3B placeholder colour becomes fully opaque.
    setColorSpaceHolder(Color4B(color.r, color.g, color.b, 255));
}

void TextFieldTTF::setColorSpaceHolder(const Color4B& color)
{
    _colorSpaceHolder = color;
    if (_inputText.empty())
        Label::setTextColor(_colorSpaceHolder);
}

void TextFieldTTF::setPlaceHolder(const std::string& text)
{
    _placeHolder = text;
    if (_inputText.empty())
        showPlaceHolder();
}

void TextFieldTTF::setSecureTextEntry(bool value)
{
    // An unchanged value returns early; otherwise setString draws the input again, with or without
    // bullets.
    if (value == _secureTextEntry)
        return;
    _secureTextEntry = value;
    setString(_inputText);
}

void TextFieldTTF::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (_delegate && _delegate->onVisit(this, renderer, parentTransform, parentFlags))
        return;
    Label::visit(renderer, parentTransform, parentFlags);
}

} // namespace calyx
