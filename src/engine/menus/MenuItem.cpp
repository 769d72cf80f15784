/*
 * Implements the base menu item and its label-based kinds. Each factory allocates, runs one init
 * and autoreleases. Init chains downward: a font or atlas init builds a label, initWithLabel
 * adopts it, and initWithCallback enables the item. A menu drives items through selected,
 * unselected and activate. Label items answer with a zoom action tagged so a later call can find
 * and stop it, and keep the scale from before the zoom in _originalScale. Disabling swaps in the
 * disabled colour and saves the previous colour for re-enabling. Font items read the file-wide
 * default name and size only when they are initialised.
 */
#include "engine/menus/MenuItem.h"

#include "engine/actions/ActionMotion.h"
#include "engine/base/Log.h"
#include "engine/base/ScriptSupport.h"
#include "engine/scene/CalloutGuard.h"
#include "engine/scene/LabelAtlas.h"
#include "engine/scene/Protocols.h"
#include "engine/text/Label.h"

#include <cstdio>
#include <new>

namespace calyx {

namespace {

// Copied into each label item at init; setDisabledColor changes it for one item only.
const Color3B kDisabledColor { 126, 126, 126 };
// A press scales the item to kZoomFactor times its stored scale over kZoomDuration seconds, e.g.
// from 1.0 to 1.2 in 0.1 seconds.
constexpr float kZoomDuration = 0.1f;
constexpr float kZoomFactor = 1.2f;

// Class-wide default size, read only by MenuItemFont::initWithString, so changing it affects only
// items initialised afterwards.
int gFontSize = 32;
// The name is a function-local static, so it is constructed on first use and does not depend on
// the order of static initialisation across files.
std::string& defaultFontName()
{
    static std::string name = "Marker Felt";
    return name;
}

// Shared factory body. On a failed init the object is deleted directly rather than released,
// because nothing else refers to it yet. On success it is autoreleased, so a caller that keeps it
// must retain it. Call sites spell out the template arguments so that A matches the init's
// parameter types exactly rather than being deduced from the arguments.
template <class T, class... A> T* makeInitialised(bool (T::*init)(A...), A... args)
{
    auto* item = new (std::nothrow) T();
    if (!item)
        return nullptr;
    if (!(item->*init)(args...)) {
        delete item;
        return nullptr;
    }
    item->autorelease();
    return item;
}

} // namespace

// --- MenuItem ------------------------------------------------------------------

MenuItem* MenuItem::create()
{
    return create(MenuCallback());
}

MenuItem* MenuItem::create(const MenuCallback& callback)
{
    return makeInitialised<MenuItem, const MenuCallback&>(&MenuItem::initWithCallback, callback);
}

bool MenuItem::initWithCallback(const MenuCallback& callback)
{
    setAnchorPoint(Vec2(0.5f, 0.5f));
    _callback = callback;
    _enabled = true;
    _selected = false;
    return true;
}

void MenuItem::activate()
{
    if (!_enabled)
        return;
    // The callback may remove this item, or its menu, from the scene (or
    // replace its own callback): the item, its menu and the running callable
    // stay alive until the activation is over, and the script hears the
    // click as well.
    CalloutGuard keep(this);
    if (_callback) {
        MenuCallback running = _callback;
        running(this);
    }
    // Enabled was checked only once at the top, so a callback that disables the item still lets
    // this script event go out.
    if (_scriptType != kScriptTypeNone) {
        if (ScriptEngineProtocol* engine = ScriptEngineManager::currentEngineIfAny()) {
            ScriptEventObjectData data { this, nullptr };
            ScriptEvent event { kMenuClickedEvent, &data };
            engine->sendEvent(&event);
        }
    }
}

void MenuItem::selected()
{
    _selected = true;
}

void MenuItem::unselected()
{
    _selected = false;
}

void MenuItem::setEnabled(bool enabled)
{
    _enabled = enabled;
}

Rect MenuItem::rect() const
{
    const Vec2& position = getPosition();
    const Size& size = getContentSize();
    const Vec2& anchor = getAnchorPoint();
    // Example: position (100, 50), size 40 by 20 and anchor (0.5, 0.5) give Rect(80, 40, 40, 20).
    return Rect(position.x - size.width * anchor.x, position.y - size.height * anchor.y, size.width, size.height);
}

std::string MenuItem::getDescription() const
{
    char text[64];
    std::snprintf(text, sizeof(text), "<MenuItem | tag = %d>", getTag());
    return text;
}

void MenuItem::onExit()
{
    Node::onExit();
}

// --- MenuItemLabel -------------------------------------------------------------

MenuItemLabel* MenuItemLabel::create(Node* label)
{
    return create(label, MenuCallback());
}

MenuItemLabel* MenuItemLabel::create(Node* label, const MenuCallback& callback)
{
    // Checked before allocating, so a null label never produces an item.
    if (!label)
        return nullptr;
    return makeInitialised<MenuItemLabel, Node*, const MenuCallback&>(&MenuItemLabel::initWithLabel, label, callback);
}

bool MenuItemLabel::initWithLabel(Node* label, const MenuCallback& callback)
{
    initWithCallback(callback);
    _originalScale = 1.0f;
    _colorBackup = Color3B(255, 255, 255);
    _disabledColor = kDisabledColor;
    setLabel(label);
    // Cascading lets setColor and setOpacity on the item reach the label, including the disabled
    // colour set by setEnabled.
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

void MenuItemLabel::setLabel(Node* label)
{
    if (label == _label)
        return;
    // A label it cannot hold as a child (one with another parent, the item or
    // an ancestor) would be kept past its owner or keep the item alive.
    if (label && !canAdopt(label, "MenuItemLabel::setLabel"))
        return;
    // The new label is added before the old one is removed. With a null label the old one is only
    // removed, _label becomes null and the content size stays as it was.
    if (label) {
        // Anchor (0, 0), together with the item taking the label's size, lays the label exactly
        // over the item's own area.
        label->setAnchorPoint(Vec2(0.0f, 0.0f));
        setContentSize(label->getContentSize());
        addChild(label);
    }
    if (_label)
        removeChild(_label, true);
    setRetained(_label, label);
}

MenuItemLabel::~MenuItemLabel()
{
    setRetained(_label, static_cast<Node*>(nullptr));
}

void MenuItemLabel::setString(const std::string& text)
{
    auto* label = dynamic_cast<LabelProtocol*>(_label);
    if (!label) {
        logMessage("MenuItemLabel::setString: the item's label is not a text label");
        return;
    }
    label->setString(text);
    // Keeps the item's size, and so the rectangle the menu tests touches against, in step with the
    // new text.
    setContentSize(_label->getContentSize());
}

void MenuItemLabel::activate()
{
    if (!_enabled)
        return;
    // The press zoom is cut short and the scale from before the press is restored before the
    // callback runs, so the callback sees the item at its normal size.
    stopAllActions();
    setScale(_originalScale);
    MenuItem::activate();
}

void MenuItemLabel::selected()
{
    // Disabled items ignore selection: they neither zoom nor change their selected flag.
    if (!_enabled)
        return;
    MenuItem::selected();
    // A zoom still running means the current scale is partway through an animation, so the stored
    // scale is kept. For example, a press at 1.1 during the zoom-out still aims at 1.2, not 1.32.
    if (Action* zoom = getActionByTag(kZoomActionTag))
        stopAction(zoom);
    else
        _originalScale = getScale();
    Action* zoomIn = ScaleTo::create(kZoomDuration, _originalScale * kZoomFactor);
    zoomIn->setTag(kZoomActionTag);
    runAction(zoomIn);
}

void MenuItemLabel::unselected()
{
    if (!_enabled)
        return;
    MenuItem::unselected();
    stopActionByTag(kZoomActionTag);
    // Zooms back to the scale stored when the press began.
    Action* zoomOut = ScaleTo::create(kZoomDuration, _originalScale);
    zoomOut->setTag(kZoomActionTag);
    runAction(zoomOut);
}

void MenuItemLabel::setEnabled(bool enabled)
{
    // Acting only on a change keeps a second disable from overwriting the saved colour with the
    // disabled one.
    if (_enabled != enabled) {
        if (!enabled) {
            _colorBackup = getColor();
            setColor(_disabledColor);
        } else {
            setColor(_colorBackup);
        }
    }
    MenuItem::setEnabled(enabled);
}

// --- MenuItemAtlasFont ---------------------------------------------------------

MenuItemAtlasFont* MenuItemAtlasFont::create(
    const std::string& text, const std::string& charMapFile, int itemWidth, int itemHeight, char startCharMap)
{
    return create(text, charMapFile, itemWidth, itemHeight, startCharMap, MenuCallback());
}

MenuItemAtlasFont* MenuItemAtlasFont::create(const std::string& text, const std::string& charMapFile, int itemWidth,
    int itemHeight, char startCharMap, const MenuCallback& callback)
{
    auto* item = new (std::nothrow) MenuItemAtlasFont();
    if (!item)
        return nullptr;
    if (!item->initWithString(text, charMapFile, itemWidth, itemHeight, startCharMap, callback)) {
        delete item;
        return nullptr;
    }
    item->autorelease();
    return item;
}

bool MenuItemAtlasFont::initWithString(const std::string& text, const std::string& charMapFile, int itemWidth,
    int itemHeight, char startCharMap, const MenuCallback& callback)
{
    // The label is created first and then initialised with the atlas data. A failure returns
    // false, so the factory deletes the item.
    LabelAtlas* label = LabelAtlas::create();
    // The start character is a byte: 304 and 48 name the same one.
    const int start = static_cast<unsigned char>(startCharMap);
    if (!label || !label->initWithString(text, charMapFile, itemWidth, itemHeight, start)) {
        logMessage("MenuItemAtlasFont: cannot make an atlas label from \"%s\"", charMapFile.c_str());
        return false;
    }
    return initWithLabel(label, callback);
}

// --- MenuItemFont --------------------------------------------------------------

void MenuItemFont::setFontSize(int size)
{
    gFontSize = size;
}

int MenuItemFont::getFontSize()
{
    return gFontSize;
}

void MenuItemFont::setFontName(const std::string& name)
{
    defaultFontName() = name;
}

const std::string& MenuItemFont::getFontName()
{
    return defaultFontName();
}

MenuItemFont* MenuItemFont::create()
{
    return create("", MenuCallback());
}

MenuItemFont* MenuItemFont::create(const std::string& text)
{
    return create(text, MenuCallback());
}

MenuItemFont* MenuItemFont::create(const std::string& text, const MenuCallback& callback)
{
    return makeInitialised<MenuItemFont, const std::string&, const MenuCallback&>(
        &MenuItemFont::initWithString, text, callback);
}

bool MenuItemFont::initWithString(const std::string& text, const MenuCallback& callback)
{
    _fontName = defaultFontName();
    _fontSize = gFontSize;
    // The defaults are copied into the item's own fields, so later class-wide changes leave this
    // item alone.
    Label* label = Label::createWithSystemFont(text, _fontName, static_cast<float>(_fontSize));
    return initWithLabel(label, callback);
}

void MenuItemFont::setFontSizeObj(int size)
{
    _fontSize = size;
    // When the label has been replaced by a node that is not a Label, only the stored size
    // changes.
    if (auto* label = dynamic_cast<Label*>(_label)) {
        label->setSystemFontSize(static_cast<float>(size));
        setContentSize(label->getContentSize());
    }
}

void MenuItemFont::setFontNameObj(const std::string& name)
{
    _fontName = name;
    if (auto* label = dynamic_cast<Label*>(_label)) {
        label->setSystemFontName(name);
        setContentSize(label->getContentSize());
    }
}

} // namespace calyx
