/*
 * Implements the iOS platform side of an edit box. EditBoxImplIOS owns a UIEditBoxImplIOS_objc,
 * which owns the native text field and acts as its delegate. It also keeps two engine labels,
 * children of the box, that stand in for the field when it is not being edited. Sizes and
 * positions are converted from engine units into view points using the view's scale, and halved on
 * retina screens. The field's begin, change and end callbacks flow back through the box to its
 * EditBoxDelegate and script handler, keeping the box alive for the frame; initWithSize must run
 * before the other setters, which use the control and labels it creates.
 */
#include "engine/widgets/EditBoxImplIOS.h"

#include "engine/base/ScriptSupport.h"
#include "engine/base/TextEncoding.h"
#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/core/view/GLView.h"
#include "engine/math/AffineTransform.h"
#include "engine/text/Label.h"

#include <cstring>

namespace calyx::ui {

namespace {

// The record a script handler receives with an editing event.
struct EditBoxScriptEventData {
    int handler;
    char eventName[64];
    Ref* source;
    char className[64];
};

// Draws the inactive labels above the box's other children.
constexpr int kLabelZOrder = 9999;
// Left offset of both labels inside the box, in engine units.
constexpr float kLabelInset = 5.0f;
// The inactive text keeps this much of the box's width free.
constexpr float kLabelMargin = 10.0f;
constexpr char16_t kObjectReplacement = 0xFFFC;

GLView* currentGLView()
{
    return Director::getInstance()->getOpenGLView();
}

CCEAGLView* platformView()
{
    GLView* glView = currentGLView();
    return glView ? glView->getEAGLView() : nullptr;
}

// The text field that calls the box's delegate methods goes on after they
// return, and the box owns the field: a delegate or script handler that
// removes the box must not free it under the field, so the box stays alive
// to the end of the frame.
EditBox* keptForTheFrame(EditBox* box)
{
    box->retain();
    box->autorelease();
    return box;
}

int keyboardTypeFor(int inputMode)
{
    // Maps InputMode values to native keyboard type codes; ANY, SINGLE_LINE and unknown modes all
    // get 0.
    switch (inputMode) {
    case 1:
        return 7; // e-mail address
    case 2:
    case 5:
        return 8; // decimal pad
    case 3:
        return 5; // phone pad
    case 4:
        return 3; // URL
    default:
        return 0;
    }
}

int returnKeyFor(int returnType)
{
    // Maps KeyboardReturnType values to native return-key codes; DEFAULT and unknown values get 0.
    switch (returnType) {
    case 1:
        return 9; // done
    case 2:
        return 7; // send
    case 3:
        return 6; // search
    case 4:
        return 1; // go
    default:
        return 0;
    }
}

} // namespace

// ---- Native control ----------------------------------------------------------------

UIEditBoxImplIOS_objc::UIEditBoxImplIOS_objc(const Rect& frame, EditBoxImplIOS* editBox)
    : _textField(std::make_unique<UICustomUITextField>(frame))
    , _editBox(editBox)
    , _alive(std::make_shared<bool>(true))
{
    // The field starts white and hidden, with a font two thirds of the frame height: a frame 30
    // points high gives 20.
    _textField->setTextColor(1.0f, 1.0f, 1.0f, 1.0f);
    _textField->setFont("", frame.size.height * 2.0f / 3.0f);
    _textField->setDelegate(this);
    _textField->setHidden(true);
    _textField->setReturnKeyType(0);
}

UIEditBoxImplIOS_objc::~UIEditBoxImplIOS_objc()
{
    // The box is going away: letting go of the keyboard must not call back
    // into it.
    _textField->setDelegate(nullptr);
    _textField->removeFromSuperview();
}

void UIEditBoxImplIOS_objc::doAnimationWhenKeyboardMoveWithDuration(float duration, float distance)
{
    if (CCEAGLView* view = platformView())
        view->doAnimationWhenKeyboardMoveWithDuration(duration, distance);
}

void UIEditBoxImplIOS_objc::setPosition(const Vec2& pos)
{
    Rect frame = _textField->frame();
    frame.origin = pos;
    _textField->setFrame(frame);
}

void UIEditBoxImplIOS_objc::setContentSize(const Size& size)
{
    Rect frame = _textField->frame();
    frame.size = size;
    _textField->setFrame(frame);
}

void UIEditBoxImplIOS_objc::openKeyboard()
{
    // The field is attached to the engine view only while the keyboard is up; closeKeyboard
    // detaches it again.
    _textField->addToView(platformView());
    _textField->becomeFirstResponder();
}

void UIEditBoxImplIOS_objc::closeKeyboard()
{
    _textField->resignFirstResponder();
    _textField->removeFromSuperview();
}

void UIEditBoxImplIOS_objc::animationSelector()
{
    if (CCEAGLView* view = platformView())
        view->doAnimationWhenAnotherEditBeClicked();
}

bool UIEditBoxImplIOS_objc::textFieldShouldBeginEditing(UICustomUITextField*)
{
    // Set before the callbacks, so isEditing reports true to anything the delegate or script
    // calls.
    _editState = true;
    CCEAGLView* view = platformView();
    // When the user moves straight to this field with the keyboard already up, the animation runs
    // on the next loop turn. The weak pointer lets that task see whether the control was
    // destroyed, since _alive dies with it.
    if (view && view->isKeyboardShown()) {
        // Run on the next turn of the loop, unless this control is gone.
        std::weak_ptr<bool> alive = _alive;
        Director::getInstance()->getScheduler()->performFunctionInCalyxThread([this, alive] {
            if (!alive.expired())
                animationSelector();
        });
    }
    EditBox* box = keptForTheFrame(_editBox->getEditBox());
    if (EditBoxDelegate* delegate = _editBox->getDelegate())
        delegate->editBoxEditingDidBegin(box);
    _editBox->sendScriptEvent("began");
    return true;
}

bool UIEditBoxImplIOS_objc::textFieldShouldEndEditing(UICustomUITextField*)
{
    // Cleared first, so later upward keyboard-move requests are ignored by
    // doAnimationWhenKeyboardMove.
    _editState = false;
    _editBox->refreshInactiveText();
    EditBox* box = keptForTheFrame(_editBox->getEditBox());
    if (EditBoxDelegate* delegate = _editBox->getDelegate())
        delegate->editBoxEditingDidEnd(box);
    // Asked again: the delegate may have replaced itself.
    if (EditBoxDelegate* delegate = _editBox->getDelegate())
        delegate->editBoxReturn(box);
    // Script handlers get ended, then return. onEndEditing runs last; it hides the field and shows
    // the labels.
    _editBox->sendScriptEvent("ended");
    _editBox->sendScriptEvent("return");
    _editBox->onEndEditing();
    return true;
}

bool UIEditBoxImplIOS_objc::textFieldShouldReturn(UICustomUITextField* field)
{
    if (field == _textField.get())
        field->resignFirstResponder();
    // Only this control's own field gives up the keyboard; the answer is false either way.
    return false;
}

bool UIEditBoxImplIOS_objc::shouldChangeCharactersInRange(
    UICustomUITextField* field, size_t, size_t length, const std::u16string& replacement)
{
    const int maxLength = _editBox->getMaxLength();
    // A negative limit means no limit. Otherwise the length after the edit is counted in UTF-16
    // units: 5 units with 2 replaced by 3 gives 6, which is allowed when the limit is at least 6.
    if (maxLength < 0)
        return true;
    const size_t newLength = field->text16().size() - length + replacement.size();
    return newLength <= static_cast<size_t>(maxLength);
}

void UIEditBoxImplIOS_objc::textChanged()
{
    // The engine label mirrors the native text first, so the display is current when the delegate
    // runs.
    _editBox->showEditingText();
    EditBox* box = keptForTheFrame(_editBox->getEditBox());
    if (EditBoxDelegate* delegate = _editBox->getDelegate())
        delegate->editBoxTextChanged(box, _editBox->getText());
    _editBox->sendScriptEvent("changed");
}

// ---- Platform side of the box ------------------------------------------------------

EditBoxImplIOS::EditBoxImplIOS(EditBox* editBox)
    : EditBoxImpl(editBox)
{
    GLView* glView = currentGLView();
    // Read once; on a retina screen every engine-to-point conversion below is halved.
    _inRetinaMode = glView && glView->isRetinaDisplay();
}

// The box is going too: its children are left to it.
EditBoxImplIOS::~EditBoxImplIOS()
{
    dropInactiveLabels(false);
}

// The labels are the edit box's children, which a game may remove; they are
// held here too, so the box's later calls never reach freed labels.
void EditBoxImplIOS::dropInactiveLabels(bool detach)
{
    // A label the game has moved to another parent, or removed, is not detached. In every case,
    // the extra reference taken at creation is released and the pointer is cleared.
    for (Label** label : { &_label, &_labelPlaceHolder }) {
        if (!*label)
            continue;
        if (detach && (*label)->getParent() == _editBox)
            (*label)->removeFromParent();
        (*label)->release();
        *label = nullptr;
    }
}

float EditBoxImplIOS::toPointsX(float value) const
{
    GLView* glView = currentGLView();
    // Converts engine units to view points: a width of 200 with scaleX 1.5 on retina gives 200 *
    // 1.5 / 2 = 150.
    return value * (glView ? glView->getScaleX() : 1.0f) / (_inRetinaMode ? 2.0f : 1.0f);
}

float EditBoxImplIOS::toPointsY(float value) const
{
    GLView* glView = currentGLView();
    return value * (glView ? glView->getScaleY() : 1.0f) / (_inRetinaMode ? 2.0f : 1.0f);
}

bool EditBoxImplIOS::initWithSize(const Size& size)
{
    const Rect frame(0, 0, toPointsX(size.width), toPointsY(size.height));
    // The native control must exist before the labels, whose font name is read from its field.
    _systemControl = std::make_unique<UIEditBoxImplIOS_objc>(frame, this);
    initInactiveLabels(size);
    setContentSize(size);
    return true;
}

void EditBoxImplIOS::initInactiveLabels(const Size& size)
{
    const std::string fontName = _systemControl->textField()->fontName();

    // Re-initialisation drops the previous labels first, detaching them if they are still the
    // box's children.
    dropInactiveLabels(true);
    _label = Label::create();
    // Held beyond the box's own child reference; dropInactiveLabels releases it.
    _label->retain();
    _label->setAnchorPoint(Vec2(0.0f, 0.5f));
    _label->setColor(Color3B(255, 255, 255));
    _label->setVisible(false);
    _editBox->addChild(_label, kLabelZOrder);

    _labelPlaceHolder = Label::create();
    _labelPlaceHolder->retain();
    _labelPlaceHolder->setAnchorPoint(Vec2(0.0f, 0.5f));
    _labelPlaceHolder->setColor(Color3B(166, 166, 166));
    _editBox->addChild(_labelPlaceHolder, kLabelZOrder);

    // Both fonts start at two thirds of the box height: a box 45 units high gives 30.
    const int fontSize = static_cast<int>(size.height * 2.0f / 3.0f);
    setFont(fontName.c_str(), fontSize);
    setPlaceholderFont(fontName.c_str(), fontSize);
}

void EditBoxImplIOS::setFont(const char* fontName, int fontSize)
{
    const std::string name = fontName ? fontName : "";
    GLView* glView = currentGLView();
    // The field gets the size in view points and the label in engine units: size 30 with scaleX 2
    // on retina stays 30 points for the field.
    const float points
        = (glView ? glView->getScaleX() : 1.0f) * static_cast<float>(fontSize) / (_inRetinaMode ? 2.0f : 1.0f);
    // An empty name is the system font.
    _systemControl->textField()->setFont(name, points);
    _label->setSystemFontName(name);
    _label->setSystemFontSize(static_cast<float>(fontSize));
}

void EditBoxImplIOS::setFontColor(const Color3B& color)
{
    _systemControl->textField()->setTextColor(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, 1.0f);
    _label->setColor(color);
}

void EditBoxImplIOS::setPlaceholderFont(const char* fontName, int fontSize)
{
    _labelPlaceHolder->setSystemFontName(fontName ? fontName : "");
    _labelPlaceHolder->setSystemFontSize(static_cast<float>(fontSize));
}

void EditBoxImplIOS::setPlaceholderFontColor(const Color3B& color)
{
    _labelPlaceHolder->setColor(color);
}

void EditBoxImplIOS::setInputMode(int inputMode)
{
    _systemControl->textField()->setKeyboardType(keyboardTypeFor(inputMode));
}

void EditBoxImplIOS::setInputFlag(int inputFlag)
{
    UICustomUITextField* field = _systemControl->textField();
    // Each flag sets one property of the field, and a setting from an earlier flag is not undone,
    // so flags add up over several calls.
    switch (inputFlag) {
    case 0:
        field->setSecureTextEntry(true);
        break;
    case 1:
        field->setAutocorrectionType(1);
        break;
    case 2:
        field->setAutocapitalizationType(1);
        break;
    case 3:
        field->setAutocapitalizationType(2);
        break;
    case 4:
        field->setAutocapitalizationType(3);
        break;
    default:
        break;
    }
}

void EditBoxImplIOS::setReturnType(int returnType)
{
    _systemControl->textField()->setReturnKeyType(returnKeyFor(returnType));
}

bool EditBoxImplIOS::isEditing()
{
    return _systemControl->isEditState();
}

void EditBoxImplIOS::setText(const char* text)
{
    if (!text)
        return;
    UICustomUITextField* field = _systemControl->textField();
    // The field is written only when the text differs. Each refresh below acts only in its own
    // state: refreshInactiveText when the field is hidden, showEditingText while editing.
    if (field->text() != text)
        field->setText(text);
    refreshInactiveText();
    showEditingText();
}

const char* EditBoxImplIOS::getText()
{
    // Characters equal to kObjectReplacement are dropped before conversion to UTF-8. The result
    // lives in _text, so the returned pointer stays valid only until the next getText call.
    std::u16string text = _systemControl->textField()->text16();
    std::erase(text, kObjectReplacement);
    _text.clear();
    utf16ToUtf8(text, _text);
    return _text.c_str();
}

void EditBoxImplIOS::setPlaceHolder(const char* text)
{
    if (!text)
        return;
    _systemControl->textField()->setPlaceholder(text);
    _labelPlaceHolder->setString(text);
}

void EditBoxImplIOS::doAnimationWhenKeyboardMove(float duration, float distance)
{
    // Upward moves happen only while this control is editing; negative distances, which slide
    // back, always pass.
    if (_systemControl->isEditState() || distance < 0.0f)
        _systemControl->doAnimationWhenKeyboardMoveWithDuration(duration, distance);
}

void EditBoxImplIOS::openKeyboard()
{
    // The labels are hidden while the native field shows; showEditingText afterwards acts only if
    // isEditing is already true.
    _label->setVisible(false);
    _labelPlaceHolder->setVisible(false);
    _systemControl->textField()->setHidden(false);
    _systemControl->openKeyboard();
    showEditingText();
}

void EditBoxImplIOS::closeKeyboard()
{
    _systemControl->closeKeyboard();
}

void EditBoxImplIOS::setPosition(const Vec2& position)
{
    _position = position;
    adjustTextFieldPosition();
}

void EditBoxImplIOS::setVisible(bool) { }

void EditBoxImplIOS::setContentSize(const Size& size)
{
    _contentSize = size;
    // Labels sit kLabelInset in from the left and are centred vertically: a height of 40 places
    // them at (5, 20).
    _label->setPosition(Vec2(kLabelInset, size.height * 0.5f));
    _labelPlaceHolder->setPosition(Vec2(kLabelInset, size.height * 0.5f));
    _systemControl->setContentSize(Size(toPointsX(size.width), toPointsY(size.height)));
}

void EditBoxImplIOS::setAnchorPoint(const Vec2& anchorPoint)
{
    _anchorPoint = anchorPoint;
    setPosition(_position);
}

void EditBoxImplIOS::updatePosition(float)
{
    if (_systemControl)
        adjustTextFieldPosition();
}

void EditBoxImplIOS::onEnter()
{
    adjustTextFieldPosition();
    setInactiveText(getText());
}

void EditBoxImplIOS::refreshInactiveText()
{
    // The text is read before the hidden check; while the native field is visible, the labels are
    // left alone.
    const std::string text = getText();
    if (!_systemControl->textField()->isHidden())
        return;
    setInactiveText(text.c_str());
    _label->setVisible(!text.empty());
    _labelPlaceHolder->setVisible(text.empty());
}

void EditBoxImplIOS::onEndEditing()
{
    _systemControl->textField()->setHidden(true);
    const std::string text = getText();
    _label->setVisible(!text.empty());
    _labelPlaceHolder->setVisible(text.empty());
    // With empty text the label keeps its previous string, but it is hidden and the placeholder
    // shows instead.
    if (!text.empty())
        setInactiveText(text.c_str());
}

std::string EditBoxImplIOS::displayedText(const char* text)
{
    // For a field that is not secure, the field's current text is returned. For a secure field,
    // the result is one mask mark per byte of text, since strlen counts bytes.
    if (!_systemControl->textField()->isSecureTextEntry())
        return getText();
    std::string bullets;
    for (size_t i = std::strlen(text); i > 0; --i)
        bullets += "\xE2\x97\x8F";
    return bullets;
}

void EditBoxImplIOS::showEditingText()
{
    if (!isEditing())
        return;
    std::string shown = displayedText(getText());
    // More than a line could show: only the end matters.
    constexpr size_t kMostShownBytes = 512;
    // Keeps the last 512 bytes. If the cut falls inside a multi-byte UTF-8 character, it moves
    // forward past continuation bytes (top bits 10) to the next character start: 600 bytes put the
    // cut at 88 or a little later.
    if (shown.size() > kMostShownBytes) {
        size_t from = shown.size() - kMostShownBytes;
        while (from < shown.size() && (static_cast<unsigned char>(shown[from]) & 0xC0) == 0x80)
            ++from;
        shown.erase(0, from);
    }
    // Dimensions are reset so the label measures its natural width; the trailing | stands for the
    // cursor.
    _label->setDimensions(0, 0);
    _label->setString(shown + "|");
    // Drop whole characters from the front until the end (where typing
    // happens) fits.
    const float maxWidth = _editBox->getContentSize().width - kLabelMargin;
    // A maxWidth under 1 skips trimming; otherwise each pass drops one whole UTF-8 character from
    // the front and measures again.
    while (!shown.empty() && maxWidth >= 1.0f && _label->getContentSize().width > maxWidth) {
        size_t cut = 1;
        while (cut < shown.size() && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80)
            ++cut;
        shown.erase(0, cut);
        _label->setString(shown + "|");
    }
    _label->setVisible(true);
    _labelPlaceHolder->setVisible(false);
}

void EditBoxImplIOS::setInactiveText(const char* text)
{
    _label->setString(displayedText(text));
    const float maxWidth = _editBox->getContentSize().width - kLabelMargin;
    // Inactive text that is too wide is limited to maxWidth and its current height instead of
    // being trimmed.
    if (maxWidth >= 1.0f && _label->getContentSize().width > maxWidth)
        _label->setDimensions(
            static_cast<unsigned int>(maxWidth), static_cast<unsigned int>(_label->getContentSize().height));
}

void EditBoxImplIOS::adjustTextFieldPosition()
{
    GLView* glView = currentGLView();
    CCEAGLView* view = platformView();
    if (!glView)
        return;
    const Size size = _editBox->getContentSize();
    const Rect r
        = rectApplyAffineTransform(Rect(0, 0, size.width, size.height), _editBox->getNodeToWorldAffineTransform());
    // The native frame is placed by its top-left corner, so the box's top-left corner in world
    // space is used.
    const Vec2 corner(r.origin.x, r.origin.y + r.size.height);
    const Rect viewport = glView->getViewPortRect();
    const float x = corner.x * glView->getScaleX() + viewport.origin.x;
    const float y = corner.y * glView->getScaleY() + viewport.origin.y;
    const float viewHeight = view ? static_cast<float>(view->getHeight()) : 0.0f;
    // Scaled into view units, offset by the viewport and flipped against the view height: y 100 in
    // a view 768 high becomes 668, then is halved on retina.
    Vec2 pos(x, viewHeight - y);
    if (_inRetinaMode)
        pos = Vec2(pos.x / 2.0f, pos.y / 2.0f);
    _systemControl->setPosition(pos);
}

void EditBoxImplIOS::sendScriptEvent(const char* eventName)
{
    const int handler = _editBox->getScriptEditBoxHandler();
    ScriptEngineProtocol* engine = ScriptEngineManager::currentEngineIfAny();
    // Nothing is sent without a handler id and a running script engine.
    if (handler == 0 || !engine)
        return;
    EditBoxScriptEventData data {};
    data.handler = handler;
    // The zeroed record and the size-minus-one copy keep the name terminated; names longer than 63
    // bytes are cut.
    std::strncpy(data.eventName, eventName, sizeof(data.eventName) - 1);
    data.source = _editBox;
    ScriptEvent event { kEditBoxEvent, &data };
    engine->sendEvent(&event);
}

} // namespace calyx::ui
