/*
 * Implements the engine side of an edit box: a widget that owns a nine-slice background and one
 * EditBoxImplIOS, and forwards nearly every setting and node change to it after doing its own
 * work. The factories build the box. initWithSizeAndBackgroundSprite creates the platform side
 * before sizing and positioning, so those calls reach the native field. A released touch opens the
 * keyboard, and while the box is on stage a repeating timer keeps the native field following the
 * node. Keyboard notices work out how far the view must slide so the box is not covered, and hand
 * that distance to the platform side.
 */
#include "engine/widgets/EditBox.h"

#include "engine/base/Log.h"
#include "engine/base/ScriptSupport.h"
#include "engine/core/Scheduler.h"
#include "engine/math/AffineTransform.h"
#include "engine/widgets/EditBoxImplIOS.h"
#include "engine/widgets/Scale9Sprite.h"

#include <new>

namespace calyx::ui {

namespace {

// Space kept between the bottom of the edited box and the keyboard.
constexpr float kKeyboardGap = 4.0f;
// Seconds between updatePosition calls while the box is on stage, so the native field lags a
// moving node by at most this long.
constexpr float kPositionFollowInterval = 0.1f;

} // namespace

EditBox* EditBox::create(const Size& size, const std::string& backgroundImage, TextureSource texType)
{
    // A nothrow new gives null on allocation failure, which reaches the delete of null and a null
    // return; a box whose init fails is freed here before it is ever autoreleased.
    auto* box = new (std::nothrow) EditBox();
    if (box && box->initWithSizeAndBackgroundSprite(size, backgroundImage, texType)) {
        box->autorelease();
        return box;
    }
    delete box;
    return nullptr;
}

EditBox* EditBox::create(const Size& size, Scale9Sprite* background)
{
    auto* box = new (std::nothrow) EditBox();
    if (box && box->initWithSizeAndBackgroundSprite(size, background)) {
        box->autorelease();
        return box;
    }
    delete box;
    return nullptr;
}

EditBox* EditBox::create(
    const Size& size, Scale9Sprite* normalSprite, Scale9Sprite* pressedSprite, Scale9Sprite* disabledSprite)
{
    (void)pressedSprite;
    (void)disabledSprite;
    return create(size, normalSprite);
}

EditBox::~EditBox()
{
    // Unhooked first: closing the native field posts keyboard notices, which
    // reach this box too.
    EditBoxImpl* impl = _editBoxImpl;
    _editBoxImpl = nullptr;
    delete impl;
    // Any script handler id still held is released from the running script engine, if there is
    // one.
    unregisterScriptEditBoxHandler();
}

bool EditBox::initWithSizeAndBackgroundSprite(
    const Size& size, const std::string& backgroundImage, TextureSource texType)
{
    // Every source other than a file names a sprite frame.
    Scale9Sprite* background = texType != TextureSource::LOCAL_FILE
        ? Scale9Sprite::createWithSpriteFrameName(backgroundImage)
        : Scale9Sprite::create(backgroundImage);
    if (!background) {
        logMessage("EditBox: cannot make the background from \"%s\"", backgroundImage.c_str());
        return false;
    }
    return initWithSizeAndBackgroundSprite(size, background);
}

bool EditBox::initWithSizeAndBackgroundSprite(const Size& size, Scale9Sprite* background)
{
    if (!background) {
        logMessage("EditBox: a background is needed");
        return false;
    }
    // The same sprite passed again on re-initialisation is accepted even though this box is
    // already its parent.
    if (background->getParent() != nullptr && background != _backgroundSprite) {
        logMessage("EditBox: the background is already a child of another node");
        return false;
    }
    if (!Widget::init())
        return false;
    // A repeated init replaces the earlier platform side; on first init this deletes null. The
    // platform side must exist before setContentSize and setPosition below, since both forward to
    // it.
    delete _editBoxImpl;
    _editBoxImpl = new EditBoxImplIOS(this);
    _editBoxImpl->initWithSize(size);
    _editBoxImpl->setInputMode(static_cast<int>(InputMode::ANY));

    // Swapping backgrounds removes the old one from the protected children, so only one is drawn.
    if (_backgroundSprite != background) {
        if (_backgroundSprite)
            removeProtectedChild(_backgroundSprite);
        _backgroundSprite = background;
        addProtectedChild(_backgroundSprite);
    }
    setContentSize(size);
    setPosition(Vec2(0, 0));
    // Centred in the box: a 200x40 box puts the background at (100, 20).
    _backgroundSprite->setPosition(Vec2(_contentSize.width * 0.5f, _contentSize.height * 0.5f));
    _backgroundSprite->setContentSize(size);

    // Touch is enabled so the widget delivers events; touchDownAction acts only on a released
    // touch.
    setTouchEnabled(true);
    addTouchEventListener([this](Ref* sender, TouchEventType type) { touchDownAction(sender, type); });
    return true;
}

void EditBox::setDelegate(EditBoxDelegate* delegate)
{
    _delegate = delegate;
    // The platform side keeps its own copy, which the text field callbacks read; a delegate set
    // before init stays only in the box, because init does not pass it to the new platform side.
    if (_editBoxImpl)
        _editBoxImpl->setDelegate(delegate);
}

void EditBox::registerScriptEditBoxHandler(int handler)
{
    // A new id first releases the old one from the script engine, so only one handler is held at a
    // time.
    unregisterScriptEditBoxHandler();
    _editBoxEventHandler = handler;
}

void EditBox::unregisterScriptEditBoxHandler()
{
    if (_editBoxEventHandler == 0)
        return;
    if (ScriptEngineProtocol* engine = ScriptEngineManager::currentEngineIfAny())
        engine->removeScriptHandler(_editBoxEventHandler);
    _editBoxEventHandler = 0;
}

// ---- Text and appearance -----------------------------------------------------------

void EditBox::setText(const char* text)
{
    // Null is ignored and leaves the text unchanged; the stored copy is kept even when there is no
    // platform side.
    if (!text)
        return;
    _text = text;
    if (_editBoxImpl)
        _editBoxImpl->setText(text);
}

const char* EditBox::getText() const
{
    // The native field is read on every call, so text the user typed shows here even though _text
    // changes only through setText.
    if (_editBoxImpl) {
        if (const char* text = _editBoxImpl->getText())
            return text;
    }
    return "";
}

void EditBox::setPlaceHolder(const char* text)
{
    if (!text)
        return;
    _placeHolder = text;
    if (_editBoxImpl)
        _editBoxImpl->setPlaceHolder(text);
}

void EditBox::setFont(const char* fontName, int fontSize)
{
    if (!fontName)
        return;
    _fontName = fontName;
    _fontSize = fontSize;
    if (_editBoxImpl)
        _editBoxImpl->setFont(fontName, fontSize);
}

void EditBox::setFontName(const char* fontName)
{
    if (!fontName)
        return;
    _fontName = fontName;
    // -1 marks a size never set. setFontName alone keeps the name until a size arrives, and
    // setFontSize alone waits for a name: setFontSize(20) followed by setFontName("A") pushes A at
    // 20 only on the second call.
    if (_editBoxImpl && _fontSize != -1)
        _editBoxImpl->setFont(fontName, _fontSize);
}

void EditBox::setFontSize(int fontSize)
{
    _fontSize = fontSize;
    if (_editBoxImpl && !_fontName.empty())
        _editBoxImpl->setFont(_fontName.c_str(), fontSize);
}

void EditBox::setFontColor(const Color3B& color)
{
    _colText = color;
    if (_editBoxImpl)
        _editBoxImpl->setFontColor(color);
}

void EditBox::setPlaceholderFont(const char* fontName, int fontSize)
{
    if (!fontName)
        return;
    _placeholderFontName = fontName;
    _placeholderFontSize = fontSize;
    if (_editBoxImpl)
        _editBoxImpl->setPlaceholderFont(fontName, fontSize);
}

void EditBox::setPlaceholderFontName(const char* fontName)
{
    if (!fontName)
        return;
    _placeholderFontName = fontName;
    // The same waiting rule as the text font, using the placeholder's own name and size.
    if (_editBoxImpl && _placeholderFontSize != -1)
        _editBoxImpl->setPlaceholderFont(fontName, _placeholderFontSize);
}

void EditBox::setPlaceholderFontSize(int fontSize)
{
    _placeholderFontSize = fontSize;
    if (_editBoxImpl && !_placeholderFontName.empty())
        _editBoxImpl->setPlaceholderFont(_placeholderFontName.c_str(), fontSize);
}

void EditBox::setPlaceholderFontColor(const Color3B& color)
{
    _colPlaceHolder = color;
    if (_editBoxImpl)
        _editBoxImpl->setPlaceholderFontColor(color);
}

void EditBox::setInputMode(InputMode inputMode)
{
    _editBoxInputMode = inputMode;
    if (_editBoxImpl)
        _editBoxImpl->setInputMode(static_cast<int>(inputMode));
}

void EditBox::setInputFlag(InputFlag inputFlag)
{
    _editBoxInputFlag = inputFlag;
    if (_editBoxImpl)
        _editBoxImpl->setInputFlag(static_cast<int>(inputFlag));
}

void EditBox::setReturnType(KeyboardReturnType returnType)
{
    // The box does not keep the return type; when there is no platform side, the value is dropped.
    if (_editBoxImpl)
        _editBoxImpl->setReturnType(static_cast<int>(returnType));
}

void EditBox::setMaxLength(int maxLength)
{
    _maxLength = maxLength;
    if (_editBoxImpl)
        _editBoxImpl->setMaxLength(maxLength);
}

// ---- Node operations ---------------------------------------------------------------

void EditBox::setPosition(const Vec2& position)
{
    // The node changes first, so the platform side reads the new transform when it places the
    // native field.
    Widget::setPosition(position);
    if (_editBoxImpl)
        _editBoxImpl->setPosition(position);
}

void EditBox::setAnchorPoint(const Vec2& anchorPoint)
{
    Widget::setAnchorPoint(anchorPoint);
    if (_editBoxImpl)
        _editBoxImpl->setAnchorPoint(anchorPoint);
}

void EditBox::setContentSize(const Size& size)
{
    Widget::setContentSize(size);
    if (_editBoxImpl)
        _editBoxImpl->setContentSize(size);
}

void EditBox::setVisible(bool visible)
{
    Widget::setVisible(visible);
    if (_editBoxImpl)
        _editBoxImpl->setVisible(visible);
}

void EditBox::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    Widget::visit(renderer, parentTransform, parentFlags);
    if (_editBoxImpl)
        _editBoxImpl->visit();
}

void EditBox::onEnter()
{
    // For JavaScript boxes, when sendNodeEventUnlessFromScript returns true the whole enter step
    // is skipped, including the native refresh and the timer.
    if (_scriptType == kScriptTypeJavascript && ScriptEngineManager::currentEngineIfAny()
        && ScriptEngineManager::sendNodeEventUnlessFromScript(this, kNodeOnEnter))
        return;
    Widget::onEnter();
    if (_editBoxImpl)
        _editBoxImpl->onEnter();
    // Repeats forever with no initial delay; onExit removes it.
    schedule(static_cast<SEL_SCHEDULE>(&EditBox::updatePosition), kPositionFollowInterval, kRepeatForever, 0.0f);
}

void EditBox::onExit()
{
    Widget::onExit();
    unschedule(static_cast<SEL_SCHEDULE>(&EditBox::updatePosition));
    // Leaving the stage also closes the keyboard, so no native field stays up for a box that is
    // off stage.
    if (_editBoxImpl)
        _editBoxImpl->closeKeyboard();
}

void EditBox::updatePosition(float dt)
{
    if (_editBoxImpl)
        _editBoxImpl->updatePosition(dt);
}

void EditBox::adaptRenderers()
{
    // Acts only when the content size changed, for example after setContentSize; it then refits
    // and re-centres the background.
    if (!_backgroundSprite || _backgroundSprite->getContentSize().equals(_contentSize))
        return;
    _backgroundSprite->setContentSize(_contentSize);
    _backgroundSprite->setPosition(Vec2(_contentSize.width * 0.5f, _contentSize.height * 0.5f));
}

void EditBox::touchDownAction(Ref*, TouchEventType controlEvent)
{
    if (controlEvent == TouchEventType::ENDED && _editBoxImpl)
        _editBoxImpl->openKeyboard();
}

// ---- Keyboard ----------------------------------------------------------------------

void EditBox::keyboardWillShow(KeyboardNotificationInfo& info)
{
    // The box's rect in world space, lowered by kKeyboardGap so that a box whose bottom sits
    // within the gap above the keyboard still counts as covered.
    Rect box = rectApplyAffineTransform(
        Rect(0, 0, _contentSize.width, _contentSize.height), getNodeToWorldAffineTransform());
    box.origin.y -= kKeyboardGap;
    if (!box.intersectsRect(info.end))
        return;
    // The overlap to slide by: a keyboard top of 300 and a lowered box bottom of 250 give 50. It
    // is stored so keyboardWillHide slides back by the same amount.
    _adjustHeight = info.end.getMaxY() - box.getMinY();
    if (_editBoxImpl)
        _editBoxImpl->doAnimationWhenKeyboardMove(info.duration, _adjustHeight);
}

void EditBox::keyboardWillHide(KeyboardNotificationInfo& info)
{
    // Slides back by the last stored overlap; because the distance is negative, it passes the
    // platform side's check even when not editing.
    if (_editBoxImpl)
        _editBoxImpl->doAnimationWhenKeyboardMove(info.duration, -_adjustHeight);
}

void EditBox::keyboardDidShow(KeyboardNotificationInfo&) { }

void EditBox::keyboardDidHide(KeyboardNotificationInfo&) { }

} // namespace calyx::ui
