/*
 * A push button built on Control that keeps per-state tables of title strings, title colours,
 * title label nodes and Scale9 background sprites. Every create path leads to
 * initWithLabelAndBackgroundSprite, which registers the given label and sprite as the NORMAL
 * entries; NORMAL is the fallback for any state without its own entry. needsLayout picks the
 * entries for the current _state, hides the previous ones, sizes the background to the title or to
 * a preferred size, and sets the button's content size to the union of both boxes, centring them.
 * The touch hooks retain the touch being tracked, highlight the button with a short zoom, and send
 * the touch events through the inherited dispatch. Colour and opacity changes reach every stored
 * label and sprite.
 */
#include "engine/controls/ControlButton.h"

#include "engine/actions/ActionMotion.h"
#include "engine/base/Log.h"
#include "engine/controls/ControlUtils.h"
#include "engine/core/Touch.h"
#include "engine/scene/CalloutGuard.h"
#include "engine/scene/Protocols.h"
#include "engine/text/Label.h"
#include "engine/widgets/Scale9Sprite.h"

namespace calyx::extension {

namespace {

// Returned by reference from the font getters when the title label is not a Label.
const std::string kNoName;

// Length of the highlight zoom in seconds.
constexpr float kZoomDuration = 0.05f;

int key(Control::State state)
{
    // State values serve directly as table keys; for example, HIGHLIGHTED is key 2.
    return static_cast<int>(state);
}

Label* systemLabel(const std::string& text, const std::string& font, float size)
{
    // A left and top aligned system-font label, with Size::Zero passed as its dimensions.
    return Label::createWithSystemFont(text, font, size, Size::Zero, TextHAlignment::LEFT, TextVAlignment::TOP);
}

// Answers the initialised button autoreleased, or null after deleting it.
ControlButton* finish(ControlButton* button, bool initialised)
{
    if (!initialised) {
        button->release();
        return nullptr;
    }
    button->autorelease();
    return button;
}

} // namespace

ControlButton::ControlButton() = default;

ControlButton::~ControlButton()
{
    // Lets go of any retained touch; the two null setRetained calls drop the current label and
    // background.
    forgetTrackedTouch();
    setRetained(_titleLabel, static_cast<Node*>(nullptr));
    setRetained(_backgroundSprite, static_cast<ui::Scale9Sprite*>(nullptr));
}

ControlButton* ControlButton::create()
{
    auto* button = new ControlButton();
    return finish(button, button->init());
}

ControlButton* ControlButton::create(Node* label, ui::Scale9Sprite* backgroundSprite)
{
    auto* button = new ControlButton();
    return finish(button, button->initWithLabelAndBackgroundSprite(label, backgroundSprite));
}

ControlButton* ControlButton::create(const std::string& title, const std::string& fontName, float fontSize)
{
    auto* button = new ControlButton();
    return finish(button, button->initWithTitleAndFontNameAndFontSize(title, fontName, fontSize));
}

ControlButton* ControlButton::create(ui::Scale9Sprite* sprite)
{
    auto* button = new ControlButton();
    return finish(button, button->initWithBackgroundSprite(sprite));
}

bool ControlButton::init()
{
    // The default button has an empty title in Helvetica 12 and a new, empty Scale9 sprite.
    return initWithLabelAndBackgroundSprite(systemLabel("", "Helvetica", 12), ui::Scale9Sprite::create());
}

bool ControlButton::initWithBackgroundSprite(ui::Scale9Sprite* sprite)
{
    return initWithLabelAndBackgroundSprite(systemLabel("", "Arial", 30), sprite);
}

bool ControlButton::initWithTitleAndFontNameAndFontSize(
    const std::string& title, const std::string& fontName, float fontSize)
{
    return initWithLabelAndBackgroundSprite(systemLabel(title, fontName, fontSize), ui::Scale9Sprite::create());
}

bool ControlButton::initWithLabelAndBackgroundSprite(Node* label, ui::Scale9Sprite* backgroundSprite)
{
    // The title must also be a LabelProtocol, because its string is read here and set later by
    // needsLayout.
    auto* text = dynamic_cast<LabelProtocol*>(label);
    if (text == nullptr || backgroundSprite == nullptr) {
        logMessage("ControlButton: a button needs a title label and a background sprite");
        return false;
    }
    // Checked before Control::init, so a refused pair registers no touch listener.
    if (!Control::init())
        return false;
    _isPushed = false;
    // _parentInited gates needsLayout; it is set here so that the layout calls below take effect,
    // the first of them running with empty tables.
    _parentInited = true;
    _doesAdjustBackgroundImage = true;
    needsLayout();
    // A zero preferred size switches on sizing the background to fit the title.
    setPreferredSize(Size::Zero);
    _zoomOnTouchDown = true;
    _scaleRatio = 1.1f;
    ignoreAnchorPointForPosition(false);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    // The label and sprite become the current pieces, then are registered for NORMAL, which also
    // adds them as children.
    setTitleLabel(label);
    setBackgroundSprite(backgroundSprite);
    setColor(Color3B::White);
    setOpacity(255);
    setOpacityModifyRGB(true);
    // The NORMAL entries are the fallbacks every getter uses for states without an entry.
    setTitleForState(text->getString(), State::NORMAL);
    setTitleColorForState(label->getColor(), State::NORMAL);
    setTitleLabelForState(label, State::NORMAL);
    setBackgroundSpriteForState(backgroundSprite, State::NORMAL);
    setLabelAnchorPoint(Vec2(0.5f, 0.5f));
    needsLayout();
    return true;
}

void ControlButton::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    needsLayout();
}

void ControlButton::setSelected(bool selected)
{
    Control::setSelected(selected);
    needsLayout();
}

void ControlButton::setHighlighted(bool highlighted)
{
    // The state becomes HIGHLIGHTED or NORMAL, replacing SELECTED or DISABLED; it is set before
    // Control::setHighlighted so that its needsLayout already uses it.
    _state = highlighted ? State::HIGHLIGHTED : State::NORMAL;
    Control::setHighlighted(highlighted);
    // A running zoom is stopped first so zooms do not stack; the target scale is _scaleRatio (1.1
    // after init) only when highlighted and enabled, and 1 otherwise.
    stopActionByTag(kZoomActionTag);
    needsLayout();
    if (_zoomOnTouchDown) {
        const float scale = (isHighlighted() && isEnabled()) ? _scaleRatio : 1.0f;
        Action* zoom = ScaleTo::create(kZoomDuration, scale);
        zoom->setTag(kZoomActionTag);
        runAction(zoom);
    }
}

namespace {

// Whether `part` is the button or one of its ancestors: a button holding it
// would hold itself.
bool holdsItself(const Node* button, const Node* part, const char* what)
{
    // The walk includes the button itself; a null part never matches, so null passes this check.
    for (const Node* node = button; node != nullptr; node = node->getParent()) {
        if (node == part) {
            logMessage("ControlButton: the button or one of its parents as %s is ignored", what);
            return true;
        }
    }
    return false;
}

} // namespace

void ControlButton::setTitleLabel(Node* label)
{
    if (holdsItself(this, label, "title label"))
        return;
    setRetained(_titleLabel, label);
}

void ControlButton::setBackgroundSprite(ui::Scale9Sprite* sprite)
{
    if (holdsItself(this, sprite, "background"))
        return;
    setRetained(_backgroundSprite, sprite);
}

void ControlButton::setAdjustBackgroundImage(bool adjust)
{
    _doesAdjustBackgroundImage = adjust;
    needsLayout();
}

void ControlButton::setPreferredSize(const Size& size)
{
    // Only an exact zero size restores fitting to the title; any other size, even one with a
    // single zero side, is pushed to every background registered so far, and later ones get it in
    // setBackgroundSpriteForState.
    if (size.width == 0 && size.height == 0) {
        _doesAdjustBackgroundImage = true;
    } else {
        _doesAdjustBackgroundImage = false;
        for (auto& entry : _backgroundSpriteDispatchTable)
            entry.second->setPreferredSize(size);
    }
    _preferredSize = size;
    needsLayout();
}

void ControlButton::setLabelAnchorPoint(const Vec2& point)
{
    _labelAnchorPoint = point;
    if (_titleLabel != nullptr)
        _titleLabel->setAnchorPoint(point);
}

void ControlButton::setMargins(int marginH, int marginV)
{
    _marginV = marginV;
    _marginH = marginH;
    needsLayout();
}

std::string ControlButton::getTitleForState(State state) const
{
    // A state without a title falls back to the NORMAL title, then to an empty string.
    auto found = _titleDispatchTable.find(key(state));
    if (found != _titleDispatchTable.end())
        return found->second;
    found = _titleDispatchTable.find(key(State::NORMAL));
    return found != _titleDispatchTable.end() ? found->second : std::string();
}

void ControlButton::setTitleForState(const std::string& title, State state)
{
    // An empty title removes the state's entry, so the state falls back to the NORMAL title.
    _titleDispatchTable.erase(key(state));
    if (!title.empty())
        _titleDispatchTable[key(state)] = title;
    // Relayout happens only when the changed state is the one currently shown.
    if (getState() == state)
        needsLayout();
}

Color3B ControlButton::getTitleColorForState(State state) const
{
    auto found = _titleColorDispatchTable.find(key(state));
    if (found != _titleColorDispatchTable.end())
        return found->second;
    found = _titleColorDispatchTable.find(key(State::NORMAL));
    return found != _titleColorDispatchTable.end() ? found->second : Color3B::White;
}

void ControlButton::setTitleColorForState(const Color3B& color, State state)
{
    // Colours are stored even when they equal another state's; the getter falls back to NORMAL,
    // then to white.
    _titleColorDispatchTable[key(state)] = color;
    if (getState() == state)
        needsLayout();
}

Node* ControlButton::getTitleLabelForState(State state)
{
    // A null entry for the state falls back to the NORMAL label, which may itself be null before
    // init.
    if (Node* label = _titleLabelDispatchTable.at(key(state)))
        return label;
    return _titleLabelDispatchTable.at(key(State::NORMAL));
}

void ControlButton::setTitleLabelForState(Node* label, State state)
{
    if (label == nullptr) {
        logMessage("ControlButton: a null title label for state %d is ignored", key(state));
        return;
    }
    if (holdsItself(this, label, "title label"))
        return;
    label->retain(); // it may be the label already stored for the state
    // The old label is removed as a child with cleanup and its entry dropped before the new one
    // goes in.
    if (Node* previous = _titleLabelDispatchTable.at(key(state))) {
        removeChild(previous, true);
        _titleLabelDispatchTable.erase(key(state));
    }
    _titleLabelDispatchTable.insert(key(state), label);
    // The label stays hidden until needsLayout shows the current state's label; z order 1 draws
    // titles over the backgrounds, which are added with addChild's default order.
    label->setVisible(false);
    label->setAnchorPoint(Vec2(0.5f, 0.5f));
    addChild(label, 1);
    label->release();
    if (getState() == state)
        needsLayout();
}

void ControlButton::setTitleTTFForState(const std::string& fontName, State state)
{
    // Replaces the state's label with a new 12-point system label showing the state's title, or
    // the NORMAL title when the state has none.
    setTitleLabelForState(systemLabel(getTitleForState(state), fontName, 12), state);
}

const std::string& ControlButton::getTitleTTFForState(State state)
{
    auto* label = dynamic_cast<Label*>(getTitleLabelForState(state));
    return label ? label->getSystemFontName() : kNoName;
}

void ControlButton::setTitleTTFSizeForState(float size, State state)
{
    // Changes whichever label the state resolves to, which may be the NORMAL label that other
    // states also fall back to.
    if (auto* label = dynamic_cast<Label*>(getTitleLabelForState(state)))
        label->setSystemFontSize(size);
}

float ControlButton::getTitleTTFSizeForState(State state)
{
    auto* label = dynamic_cast<Label*>(getTitleLabelForState(state));
    return label ? label->getSystemFontSize() : 0.0f;
}

void ControlButton::setTitleBMFontForState(const std::string& fntFile, State state)
{
    // The new label shows the state's resolved title; if the load fails, the old label stays.
    Label* label = Label::createWithBMFont(fntFile, getTitleForState(state), TextHAlignment::LEFT, 0, Vec2::Zero);
    if (label == nullptr) {
        logMessage("ControlButton: cannot load the bitmap font \"%s\"; the title is kept", fntFile.c_str());
        return;
    }
    setTitleLabelForState(label, state);
}

const std::string& ControlButton::getTitleBMFontForState(State state)
{
    auto* label = dynamic_cast<Label*>(getTitleLabelForState(state));
    return label ? label->getBMFontFilePath() : kNoName;
}

ui::Scale9Sprite* ControlButton::getBackgroundSpriteForState(State state)
{
    if (ui::Scale9Sprite* sprite = _backgroundSpriteDispatchTable.at(key(state)))
        return sprite;
    return _backgroundSpriteDispatchTable.at(key(State::NORMAL));
}

void ControlButton::setBackgroundSpriteForState(ui::Scale9Sprite* sprite, State state)
{
    if (sprite == nullptr) {
        logMessage("ControlButton: a null background sprite for state %d is ignored", key(state));
        return;
    }
    if (holdsItself(this, sprite, "background"))
        return;
    // A preferred size of zero leaves the new sprite at its own size.
    const Size preferred = _preferredSize;
    sprite->retain();
    if (ui::Scale9Sprite* previous = _backgroundSpriteDispatchTable.at(key(state))) {
        removeChild(previous, true);
        _backgroundSpriteDispatchTable.erase(key(state));
    }
    _backgroundSpriteDispatchTable.insert(key(state), sprite);
    sprite->setVisible(false);
    sprite->setAnchorPoint(Vec2(0.5f, 0.5f));
    addChild(sprite);
    sprite->release();
    if (preferred.width != 0 || preferred.height != 0) {
        // Twice, so that the sprite lays out again even when the size is unchanged.
        sprite->setPreferredSize(Size(preferred.width + 1, preferred.height + 1));
        sprite->setPreferredSize(preferred);
    }
    if (getState() == state)
        needsLayout();
}

// Wraps the frame in a new Scale9 sprite and registers that sprite for the state.
void ControlButton::setBackgroundSpriteFrameForState(SpriteFrame* spriteFrame, State state)
{
    if (spriteFrame == nullptr) {
        logMessage("ControlButton: a null sprite frame for state %d is ignored", key(state));
        return;
    }
    setBackgroundSpriteForState(ui::Scale9Sprite::createWithSpriteFrame(spriteFrame), state);
}

void ControlButton::needsLayout()
{
    // Nothing happens until initWithLabelAndBackgroundSprite sets the flag, so the setters run
    // during Control::init skip layout.
    if (!_parentInited)
        return;
    // The previous pieces are hidden, because only the current state's label and background are
    // shown.
    if (_titleLabel != nullptr)
        _titleLabel->setVisible(false);
    if (_backgroundSprite != nullptr)
        _backgroundSprite->setVisible(false);
    setLabelAnchorPoint(_labelAnchorPoint);

    _currentTitle = getTitleForState(_state);
    _currentTitleColor = getTitleColorForState(_state);
    // setTitleLabel only switches which stored label is current; the label is already a child from
    // setTitleLabelForState.
    setTitleLabel(getTitleLabelForState(_state));

    // An empty resolved title leaves the label's existing text.
    if (auto* text = dynamic_cast<LabelProtocol*>(_titleLabel); text != nullptr && !_currentTitle.empty())
        text->setString(_currentTitle);
    if (_titleLabel != nullptr) {
        _titleLabel->setColor(_currentTitleColor);
        _titleLabel->setPosition(Vec2(getContentSize().width * 0.5f, getContentSize().height * 0.5f));
    }

    setBackgroundSprite(getBackgroundSpriteForState(_state));
    if (_backgroundSprite != nullptr)
        _backgroundSprite->setPosition(Vec2(getContentSize().width * 0.5f, getContentSize().height * 0.5f));

    const Size titleSize = _titleLabel != nullptr ? _titleLabel->getBoundingBox().size : Size::Zero;
    if (_backgroundSprite != nullptr) {
        if (_doesAdjustBackgroundImage) {
            // For example, a 40 by 20 title with margins 24 and 12 gives an 88 by 44 background.
            _backgroundSprite->setContentSize(Size(titleSize.width + static_cast<float>(_marginH) * 2,
                titleSize.height + static_cast<float>(_marginV) * 2));
        } else {
            // Otherwise the sprite's preferred size is used, with any non-positive side taken from
            // the title.
            Size preferred = _backgroundSprite->getPreferredSize();
            if (preferred.width <= 0)
                preferred.width = titleSize.width;
            if (preferred.height <= 0)
                preferred.height = titleSize.height;
            _backgroundSprite->setContentSize(preferred);
        }
    }

    const Rect titleBox = _titleLabel != nullptr ? _titleLabel->getBoundingBox() : Rect();
    const Rect backgroundBox = _backgroundSprite != nullptr ? _backgroundSprite->getBoundingBox() : Rect();
    // Both boxes are measured at the old centre, then the button takes their union's size and both
    // are recentred on it.
    setContentSize(ControlUtils::rectUnion(titleBox, backgroundBox).size);

    const Vec2 centre(getContentSize().width * 0.5f, getContentSize().height * 0.5f);
    if (_titleLabel != nullptr) {
        _titleLabel->setPosition(centre);
        _titleLabel->setVisible(true);
    }
    if (_backgroundSprite != nullptr) {
        _backgroundSprite->setPosition(centre);
        _backgroundSprite->setVisible(true);
    }
}

bool ControlButton::onTouchBegan(Touch* touch, Event*)
{
    // The touch is declined when it falls outside, when the button is disabled, or when the button
    // or any ancestor is hidden.
    if (!isTouchInside(touch) || !isEnabled() || !isVisible() || !hasVisibleParents())
        return false;
    _isPushed = true;
    setHighlighted(true);
    // Any touch still held is released before the new one is retained, so at most one is kept.
    forgetTrackedTouch();
    _trackedTouch = touch;
    _trackedTouch->retain();
    // The touch stays claimed even if a handler removes the button; Control's listener then starts
    // no tracking.
    sendActionsForControlEvents(EventType::TOUCH_DOWN);
    return true;
}

void ControlButton::onTouchMoved(Touch* touch, Event*)
{
    // Reached when the began hook declined the touch or the button is disabled or selected; it
    // only drops the highlight.
    if (!isEnabled() || !isPushed() || isSelected()) {
        if (isHighlighted())
            setHighlighted(false);
        return;
    }
    // The four cases follow the inside test and the highlight: entering, staying inside, leaving,
    // or staying outside.
    const bool inside = isTouchInside(touch);
    if (inside && !isHighlighted()) {
        setHighlighted(true);
        sendActionsForControlEvents(EventType::DRAG_ENTER);
    } else if (inside && isHighlighted()) {
        sendActionsForControlEvents(EventType::DRAG_INSIDE);
    } else if (!inside && isHighlighted()) {
        setHighlighted(false);
        sendActionsForControlEvents(EventType::DRAG_EXIT);
    } else {
        sendActionsForControlEvents(EventType::DRAG_OUTSIDE);
    }
}

void ControlButton::onTouchEnded(Touch* touch, Event*)
{
    _isPushed = false;
    // The highlight and zoom are reset before the event, so handlers see an unhighlighted button.
    setHighlighted(false);
    // Tests the touch retained in the began hook, falling back to the touch given to this hook.
    Touch* tested = _trackedTouch != nullptr ? _trackedTouch : touch;
    // A handler may remove the button and drop the last other reference: it
    // still lets go of the touch.
    CalloutGuard keep(this);
    sendActions(isTouchInside(tested) ? EventType::TOUCH_UP_INSIDE : EventType::TOUCH_UP_OUTSIDE);
    // Runs even when a handler removed the button, because the guard keeps it alive until the hook
    // returns.
    forgetTrackedTouch();
}

void ControlButton::onTouchCancelled(Touch*, Event*)
{
    _isPushed = false;
    setHighlighted(false);
    CalloutGuard keep(this);
    sendActions(EventType::TOUCH_CANCEL);
    forgetTrackedTouch();
}

void ControlButton::forgetTrackedTouch()
{
    if (_trackedTouch != nullptr) {
        _trackedTouch->release();
        _trackedTouch = nullptr;
    }
}

void ControlButton::setOpacity(uint8_t opacity)
{
    // Every stored sprite and label gets the value, including the hidden ones of other states, so
    // switching state keeps them matching.
    Control::setOpacity(opacity);
    for (auto& entry : _backgroundSpriteDispatchTable)
        entry.second->setOpacity(opacity);
    for (auto& entry : _titleLabelDispatchTable)
        entry.second->setOpacity(opacity);
}

void ControlButton::updateDisplayedOpacity(uint8_t parentOpacity)
{
    // The parent's displayed opacity also reaches every stored sprite and label, shown or hidden.
    Control::updateDisplayedOpacity(parentOpacity);
    for (auto& entry : _backgroundSpriteDispatchTable)
        entry.second->updateDisplayedOpacity(parentOpacity);
    for (auto& entry : _titleLabelDispatchTable)
        entry.second->updateDisplayedOpacity(parentOpacity);
}

void ControlButton::setColor(const Color3B& color)
{
    Control::setColor(color);
    for (auto& entry : _backgroundSpriteDispatchTable)
        entry.second->setColor(color);
    for (auto& entry : _titleLabelDispatchTable)
        entry.second->setColor(color);
}

void ControlButton::updateDisplayedColor(const Color3B& parentColor)
{
    Control::updateDisplayedColor(parentColor);
    for (auto& entry : _backgroundSpriteDispatchTable)
        entry.second->updateDisplayedColor(parentColor);
    for (auto& entry : _titleLabelDispatchTable)
        entry.second->updateDisplayedColor(parentColor);
}

} // namespace calyx::extension
