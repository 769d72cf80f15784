/*
 * A text input widget built on an inner UICCTextField, a TextFieldTTF that acts as its own
 * delegate. The inner field counts text in UTF-8 characters, cuts input at the maximum length,
 * draws a mask in password mode and records attach, detach, insert and delete as flags. TextField
 * forwards settings to it and adapts its own size after changes. From update, scheduled in
 * onEnter, it turns raised flags into events for a selector listener and a callback, and stops
 * once a listener has removed the field. A touch on the field attaches the input method; a touch
 * elsewhere detaches it.
 */
#include "engine/widgets/TextField.h"

#include "engine/base/ScriptSupport.h"
#include "engine/base/TextEncoding.h"
#include "engine/core/Touch.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/scene/CalloutGuard.h"
#include "engine/widgets/ObjectFactory.h"

#include <new>

namespace calyx::ui {

namespace {

// Number of UTF-8 characters: lead bytes, so a truncated sequence still counts
// once and a broken text is never counted as empty.
long characterCount(const char* text, size_t len)
{
    // A byte counts when it is not a continuation byte of the form 10xxxxxx. Example: "aé" is the
    // bytes 61 C3 A9; 61 and C3 count and A9 doesn't, giving 2.
    long count = 0;
    for (size_t i = 0; i < len; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            ++count;
    return count;
}

long characterCount(const std::string& text)
{
    return characterCount(text.data(), text.size());
}

// The first `characters` UTF-8 characters of the text; none for a count
// below one.
std::string firstCharacters(const char* text, size_t len, long characters)
{
    if (characters <= 0)
        return std::string();
    // end stops at the lead byte of character number characters + 1, so the continuation bytes of
    // the last kept character stay. Example: "aéb" with 2 keeps the 3 bytes of "aé".
    size_t end = 0;
    long seen = 0;
    while (end < len) {
        if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80) {
            if (seen == characters)
                break;
            ++seen;
        }
        ++end;
    }
    return std::string(text, end);
}

} // namespace

// ---- UICCTextField -----------------------------------------------------------------

UICCTextField* UICCTextField::create(const std::string& placeholder, const std::string& fontName, float fontSize)
{
    auto* field = new (std::nothrow) UICCTextField();
    // The field is initialised with an empty placeholder; a given one is set afterwards, and an
    // empty one is never passed to setPlaceHolder.
    if (field && field->initWithPlaceHolder("", fontName, fontSize)) {
        field->autorelease();
        if (!placeholder.empty())
            field->setPlaceHolder(placeholder);
        return field;
    }
    delete field;
    return nullptr;
}

void UICCTextField::onEnter()
{
    TextFieldTTF::onEnter();
    // Set on each entry, so the delegate callbacks below reach this object.
    setDelegate(this);
}

bool UICCTextField::onTextFieldAttachWithIME(TextFieldTTF*)
{
    // These flags stay raised until TextField::update lowers them and reports the event.
    _attachWithIME = true;
    return false;
}

bool UICCTextField::onTextFieldDetachWithIME(TextFieldTTF*)
{
    _detachWithIME = true;
    return false;
}

bool UICCTextField::onTextFieldInsertText(TextFieldTTF*, const char* text, size_t len)
{
    // A lone newline raises no insert flag; any other insert raises it, including one made at the
    // limit.
    if (len == 1 && text[0] == '\n')
        return false;
    _insertText = true;
    return _maxLengthEnabled && characterCount(_inputText) >= _maxLength;
}

bool UICCTextField::onTextFieldDeleteBackward(TextFieldTTF*, const char*, size_t)
{
    _deleteBackward = true;
    return false;
}

void UICCTextField::insertText(const char* text, size_t len)
{
    if (!text)
        return;
    std::string cut;
    const bool newline = len == 1 && text[0] == '\n';
    // A newline bypasses the limit. Example with a limit of 5 and 3 characters present: inserting
    // "abcd" would make 7, so only "ab" goes in; with 5 already present, nothing goes in.
    if (!newline && _maxLengthEnabled) {
        const long present = characterCount(_inputText);
        if (present >= _maxLength) {
            // At the limit in password mode, the mask is redrawn over the current text before
            // returning.
            if (_passwordEnabled)
                setPasswordText(_inputText);
            return;
        }
        if (present + characterCount(text, len) > _maxLength) {
            cut = firstCharacters(text, len, _maxLength - present);
            // text now points into cut, which lives until the end of this method, past the base
            // insert.
            text = cut.c_str();
            len = cut.size();
        }
    }
    TextFieldTTF::insertText(text, len);
    // After the base insert, the mask is redrawn from _inputText, but only while characters
    // remain.
    if (_passwordEnabled && getCharCount() > 0)
        setPasswordText(_inputText);
}

void UICCTextField::deleteBackward()
{
    TextFieldTTF::deleteBackward();
    if (getCharCount() > 0 && _passwordEnabled)
        setPasswordText(_inputText);
}

void UICCTextField::setPasswordText(const std::string& text)
{
    long shown = characterCount(text);
    // Example: "abcdef" with a limit of 4 gives four copies of the style text, "****" for "*".
    if (_maxLengthEnabled && shown > _maxLength)
        shown = _maxLength;
    std::string mask;
    for (long i = 0; i < shown; ++i)
        mask += _passwordStyleText;
    // Goes to Label's setString, past TextFieldTTF's, so only what is drawn becomes the mask.
    Label::setString(mask);
}

void UICCTextField::setPasswordStyleText(const char* styleText)
{
    // Only one character from '!' to '~' (codes 33 to 126) is accepted. A null, longer text, a
    // space or a byte above 127 (negative as a signed char) leaves the style as it was.
    if (!styleText || std::char_traits<char>::length(styleText) != 1)
        return;
    const signed char value = static_cast<signed char>(styleText[0]);
    if (value < 33 || value > 126)
        return;
    _passwordStyleText = styleText;
}

// ---- TextField: creation -----------------------------------------------------------

TextField* TextField::create()
{
    auto* widget = new (std::nothrow) TextField();
    if (widget && widget->init()) {
        widget->autorelease();
        return widget;
    }
    delete widget;
    return nullptr;
}

TextField* TextField::create(const std::string& placeholder, const std::string& fontName, int fontSize)
{
    TextField* widget = create();
    if (!widget)
        return nullptr;
    // The placeholder goes straight to the renderer and rendererChanged adapts the size. The name
    // goes before the size, since setFontSize picks TTF or platform by the _fontType that
    // setFontName sets.
    widget->_textFieldRenderer->setPlaceHolder(placeholder);
    widget->rendererChanged();
    widget->setFontName(fontName);
    widget->setFontSize(fontSize);
    return widget;
}

Ref* TextField::createInstance()
{
    return create();
}

bool TextField::init()
{
    if (!Widget::init())
        return false;
    // Touch is on from the start, so onTouchBegan can attach the input method.
    setTouchEnabled(true);
    return true;
}

std::string TextField::getDescription() const
{
    return "TextField";
}

void TextField::initRenderer()
{
    // The inner field starts with this placeholder, font name and size 20 until create or the
    // setters change them.
    _textFieldRenderer = UICCTextField::create("input words here", "Thonburi", 20.0f);
    addProtectedChild(_textFieldRenderer, -1, -1);
}

void TextField::onEnter()
{
    // When the JavaScript engine's event send returns true, both Widget::onEnter and
    // scheduleUpdate are skipped for this entry.
    if (_scriptType == kScriptTypeJavascript && ScriptEngineManager::currentEngineIfAny()
        && ScriptEngineManager::sendNodeEventUnlessFromScript(this, kNodeOnEnter))
        return;
    Widget::onEnter();
    // update runs each frame from here; without it no flag turns into an event.
    scheduleUpdate();
}

void TextField::rendererChanged()
{
    _textFieldRendererAdaptDirty = true;
    adaptContentSizeToRenderer(_textFieldRenderer->getContentSize());
}

// ---- Text --------------------------------------------------------------------------

void TextField::setString(const std::string& text)
{
    // The copy is needed because text may be the renderer's own string, as it is when setMaxLength
    // passes getString(), and that string is overwritten below.
    std::string copy = text;
    if (_textFieldRenderer->isMaxLengthEnabled()) {
        const long maxLength = _textFieldRenderer->getMaxLength();
        // The current text counts only in the test; the new text is cut to the limit by itself.
        // Example with a limit of 5, current text "abc" and new text "abcdef": 3 + 6 > 5, so
        // "abcde" is set.
        if (characterCount(copy) + characterCount(_textFieldRenderer->getString()) > maxLength)
            copy = firstCharacters(copy.data(), copy.size(), maxLength);
    }
    if (_textFieldRenderer->isPasswordEnabled()) {
        // The mask is drawn, the real text is emptied and then re-inserted through the inner
        // insertText, which applies the limit and redraws the mask as it does for typed input.
        _textFieldRenderer->setPasswordText(copy);
        _textFieldRenderer->TextFieldTTF::setString("");
        _textFieldRenderer->insertText(copy.c_str(), copy.size());
    } else {
        _textFieldRenderer->TextFieldTTF::setString(copy);
    }
    rendererChanged();
}

const std::string& TextField::getString() const
{
    return _textFieldRenderer->getString();
}

int TextField::getStringLength() const
{
    return _textFieldRenderer->getStringLength();
}

void TextField::setPlaceHolder(const std::string& text)
{
    _textFieldRenderer->setPlaceHolder(text);
    rendererChanged();
}

const std::string& TextField::getPlaceHolder() const
{
    return _textFieldRenderer->getPlaceHolder();
}

void TextField::setPlaceHolderColor(const Color3B& color)
{
    _textFieldRenderer->setColorSpaceHolder(color);
}

void TextField::setPlaceHolderColor(const Color4B& color)
{
    _textFieldRenderer->setColorSpaceHolder(color);
}

const Color4B& TextField::getPlaceHolderColor() const
{
    return _textFieldRenderer->getColorSpaceHolder();
}

void TextField::setTextColor(const Color4B& color)
{
    _textFieldRenderer->setTextColor(color);
}

void TextField::setFontName(const std::string& name)
{
    if (FileUtils::getInstance()->isFileExist(name)) {
        TTFConfig config = _textFieldRenderer->getTTFConfig();
        config.fontFilePath = name;
        config.fontSize = static_cast<float>(_fontSize);
        _textFieldRenderer->setTTFConfig(config);
        // _fontType 1 is TrueType and 0 a platform font; setFontSize branches on it.
        _fontType = 1;
    } else {
        _textFieldRenderer->setSystemFontName(name);
        if (_fontType == 1)
            _textFieldRenderer->requestSystemFontRefresh();
        _fontType = 0;
    }
    _fontName = name;
    rendererChanged();
}

void TextField::setFontSize(int size)
{
    if (_fontType == 1) {
        TTFConfig config = _textFieldRenderer->getTTFConfig();
        config.fontSize = static_cast<float>(size);
        _textFieldRenderer->setTTFConfig(config);
    } else {
        _textFieldRenderer->setSystemFontSize(static_cast<float>(size));
    }
    _fontSize = size;
    rendererChanged();
}

void TextField::setTextAreaSize(const Size& size)
{
    // Only the content size changes; layoutRenderer passes it to the renderer when the size isn't
    // ignored.
    setContentSize(size);
}

void TextField::setTextHorizontalAlignment(TextHAlignment alignment)
{
    // Alignment changes don't call rendererChanged, so the widget's size isn't re-adapted.
    _textFieldRenderer->setAlignment(alignment, _textFieldRenderer->getVerticalAlignment());
}

void TextField::setTextVerticalAlignment(TextVAlignment alignment)
{
    _textFieldRenderer->setAlignment(_textFieldRenderer->getHorizontalAlignment(), alignment);
}

// ---- Limits and masking ------------------------------------------------------------

void TextField::setMaxLengthEnabled(bool enable)
{
    _textFieldRenderer->setMaxLengthEnabled(enable);
}

bool TextField::isMaxLengthEnabled() const
{
    return _textFieldRenderer->isMaxLengthEnabled();
}

void TextField::setMaxLength(int length)
{
    _textFieldRenderer->setMaxLength(length);
    // Re-setting the current text trims it to the new limit at once when the limit is on. Example:
    // "abcdefgh" with a limit of 5 becomes "abcde".
    setString(getString());
}

int TextField::getMaxLength() const
{
    return _textFieldRenderer->getMaxLength();
}

void TextField::setPasswordEnabled(bool enable)
{
    _textFieldRenderer->setPasswordEnabled(enable);
}

bool TextField::isPasswordEnabled() const
{
    return _textFieldRenderer->isPasswordEnabled();
}

void TextField::setPasswordStyleText(const char* styleText)
{
    _textFieldRenderer->setPasswordStyleText(styleText);
    // Kept as given, even when the inner field rejected it, so copySpecialProperties can hand it
    // on; a null is kept as an empty string.
    _passwordStyleText = styleText ? styleText : "";
    // Re-setting the text redraws the mask with the new style.
    setString(getString());
}

// ---- Input method and events -------------------------------------------------------

void TextField::attachWithIME()
{
    _textFieldRenderer->attachWithIME();
}

void TextField::didNotSelectSelf()
{
    // A touch outside the field ends input through this call.
    _textFieldRenderer->detachWithIME();
}

void TextField::setAttachWithIME(bool attach)
{
    // The flag setters let a clone take over the model's pending events.
    _textFieldRenderer->setAttachWithIME(attach);
}

bool TextField::getAttachWithIME() const
{
    return _textFieldRenderer->getAttachWithIME();
}

void TextField::setDetachWithIME(bool detach)
{
    _textFieldRenderer->setDetachWithIME(detach);
}

bool TextField::getDetachWithIME() const
{
    return _textFieldRenderer->getDetachWithIME();
}

void TextField::setInsertText(bool insert)
{
    _textFieldRenderer->setInsertText(insert);
}

bool TextField::getInsertText() const
{
    return _textFieldRenderer->getInsertText();
}

void TextField::setDeleteBackward(bool deleteBackward)
{
    _textFieldRenderer->setDeleteBackward(deleteBackward);
}

bool TextField::getDeleteBackward() const
{
    return _textFieldRenderer->getDeleteBackward();
}

void TextField::addEventListenerTextField(Ref* target, SEL_TextFieldEvent selector)
{
    // Replaces any earlier target and selector.
    _textFieldEventListener = target;
    _textFieldEventSelector = selector;
}

void TextField::update(float)
{
    UICCTextField* label = _textFieldRenderer;
    // With nothing raised there is no guard and no dispatch this frame.
    if (!label->getAttachWithIME() && !label->getDetachWithIME() && !label->getInsertText()
        && !label->getDeleteBackward())
        return;
    // Each raised flag is lowered before its event goes out, so that a field
    // a listener removes (and one it puts back) never raises it again; a
    // field that is no longer where it was raises nothing more.
    CalloutGuard keep(this);
    if (label->getAttachWithIME()) {
        label->setAttachWithIME(false);
        if (!dispatchEvent(EventType::ATTACH_WITH_IME, keep))
            return;
    }
    if (label->getDetachWithIME()) {
        label->setDetachWithIME(false);
        if (!dispatchEvent(EventType::DETACH_WITH_IME, keep))
            return;
    }
    if (label->getInsertText()) {
        label->setInsertText(false);
        // The size is adapted before the event, so listeners see the new size.
        rendererChanged();
        if (!dispatchEvent(EventType::INSERT_TEXT, keep))
            return;
    }
    if (label->getDeleteBackward()) {
        label->setDeleteBackward(false);
        rendererChanged();
        // This is the last event, so its result needs no check.
        dispatchEvent(EventType::DELETE_BACKWARD, keep);
    }
}

bool TextField::dispatchEvent(EventType type, const CalloutGuard& keep)
{
    if (_textFieldEventListener && _textFieldEventSelector)
        (_textFieldEventListener->*_textFieldEventSelector)(this, type);
    if (_eventCallback)
        _eventCallback(this, type);
    // false tells update to stop delivering the remaining events.
    return keep.stillPlaced();
}

// ---- Touch -------------------------------------------------------------------------

void TextField::setTouchSize(const Size& size)
{
    // Used by hitTest only while _useTouchArea is set.
    _touchWidth = size.width;
    _touchHeight = size.height;
}

bool TextField::hitTest(const Vec2& worldPoint) const
{
    if (!_useTouchArea)
        return Widget::hitTest(worldPoint);
    const Vec2 p = convertToNodeSpace(worldPoint);
    // The area is placed by the anchor. Example: anchor (0.5, 0.5) and a 100×40 touch size give x
    // from -50 to 50 and y from -20 to 20 in node space, edges included.
    const Vec2 origin(-_touchWidth * _anchorPoint.x, -_anchorPoint.y * _touchHeight);
    return p.x >= origin.x && p.x <= origin.x + _touchWidth && p.y >= origin.y && p.y <= origin.y + _touchHeight;
}

bool TextField::onTouchBegan(Touch* touch, Event* event)
{
    // The began callbacks may remove the field: it then stays detached.
    CalloutGuard keep(this, touch);
    const bool claimed = Widget::onTouchBegan(touch, event);
    if (!keep.stillPlaced())
        return claimed;
    // _hitted, as left by Widget::onTouchBegan, picks attach or detach.
    if (_hitted)
        _textFieldRenderer->attachWithIME();
    else
        didNotSelectSelf();
    return claimed;
}

// ---- Layout and cloning ------------------------------------------------------------

Node* TextField::getVirtualRenderer()
{
    return _textFieldRenderer;
}

Size TextField::getVirtualRendererSize() const
{
    return _textFieldRenderer ? _textFieldRenderer->getContentSize() : Size();
}

void TextField::onSizeChanged()
{
    Widget::onSizeChanged();
    _textFieldRendererAdaptDirty = true;
}

void TextField::adaptRenderers()
{
    if (_textFieldRendererAdaptDirty) {
        layoutRenderer();
        _textFieldRendererAdaptDirty = false;
    }
}

void TextField::layoutRenderer()
{
    // A negative or NaN side is no limit; a huge one is kept in range.
    const auto extent = [](float side) {
        if (!(side > 0.0f))
            return 0u;
        return side >= 4294967295.0f ? 4294967295u : static_cast<unsigned int>(side);
    };
    // With ignored size the renderer's dimensions are left as they are; only a fixed size bounds
    // them. Example: a width of 120.5 gives 120, and 5e9 gives 4294967295.
    if (!_ignoreSize)
        _textFieldRenderer->setDimensions(extent(_contentSize.width), extent(_contentSize.height));
    _textFieldRenderer->setPosition(Vec2(_contentSize.width * 0.5f, _contentSize.height * 0.5f));
}

Widget* TextField::createCloneInstance()
{
    return create();
}

void TextField::copySpecialProperties(Widget* widget)
{
    auto* model = dynamic_cast<TextField*>(widget);
    if (!model)
        return;
    // Text comes first, then the placeholder, then the font size before the name, so setFontName
    // builds a TTF config with the copied size. The limit goes straight to the renderer, and
    // setString(getString()) trims the copied text to it; the style text comes last and redraws
    // any mask.
    setString(model->getString());
    _textFieldRenderer->setPlaceHolder(model->getPlaceHolder());
    rendererChanged();
    setFontSize(model->_fontSize);
    setFontName(model->_fontName);
    setMaxLengthEnabled(model->isMaxLengthEnabled());
    _textFieldRenderer->setMaxLength(model->getMaxLength());
    setString(getString());
    setPasswordEnabled(model->isPasswordEnabled());
    setPasswordStyleText(model->_passwordStyleText.c_str());
    setAttachWithIME(model->getAttachWithIME());
    setDetachWithIME(model->getDetachWithIME());
    setInsertText(model->getInsertText());
    setDeleteBackward(model->getDeleteBackward());
    // The clone shares the model's callback and listener, so both widgets report to them.
    _eventCallback = model->_eventCallback;
    _textFieldEventListener = model->_textFieldEventListener;
    _textFieldEventSelector = model->_textFieldEventSelector;
}

} // namespace calyx::ui
