/*
 * Implements the check box on five plain sprites, one per Part, created by initRenderer as
 * protected children. loadPart records each image's name and source, loads it, and lets only the
 * background set the widget's content size. A touch that ends on a box still in place flips
 * _isSelected, shows or hides the cross, and then reports the new state to the function callback
 * and then to the target/selector pair. The press-state hooks choose which sprites are visible.
 * Size changes only mark parts dirty; adaptRenderers does the refit later. Cloning reloads the
 * model's stored images and copies its selection and listeners.
 */
#include "engine/widgets/CheckBox.h"

#include "engine/scene/CalloutGuard.h"
#include "engine/scene/Sprite.h"
#include "engine/widgets/ObjectFactory.h"
#include "engine/widgets/WidgetImages.h"

#include <new>

namespace calyx::ui {

CheckBox::CheckBox()
{
    setTouchEnabled(true);
}

CheckBox::~CheckBox()
{
    _checkBoxEventSelector = nullptr;
}

CheckBox* CheckBox::create()
{
    // With nothrow, a failed allocation gives null rather than throwing, and the null check below
    // handles it.
    auto* box = new (std::nothrow) CheckBox();
    if (box && box->init()) {
        box->autorelease();
        return box;
    }
    // Reached when allocation returned null (deleting null does nothing) or when init failed. The
    // unfinished box is freed, not autoreleased.
    delete box;
    return nullptr;
}

CheckBox* CheckBox::create(const std::string& backGround, const std::string& backGroundSelected,
    const std::string& cross, const std::string& backGroundDisabled, const std::string& frontCrossDisabled,
    TextureSource source)
{
    auto* box = new (std::nothrow) CheckBox();
    if (box && box->init(backGround, backGroundSelected, cross, backGroundDisabled, frontCrossDisabled, source)) {
        box->autorelease();
        return box;
    }
    delete box;
    return nullptr;
}

Ref* CheckBox::createInstance()
{
    return create();
}

bool CheckBox::init()
{
    if (!Widget::init())
        return false;
    // _isSelected starts as true, so this call gets past setSelected's equality check and really
    // hides the cross.
    setSelected(false);
    return true;
}

bool CheckBox::init(const std::string& backGround, const std::string& backGroundSelected, const std::string& cross,
    const std::string& backGroundDisabled, const std::string& frontCrossDisabled, TextureSource source)
{
    if (!init())
        return false;
    // Runs after init(), so the box is already unselected when the images arrive. Any empty name
    // is skipped inside loadPart.
    loadTextures(backGround, backGroundSelected, cross, backGroundDisabled, frontCrossDisabled, source);
    return true;
}

std::string CheckBox::getDescription() const
{
    return "CheckBox";
}

void CheckBox::initRenderer()
{
    // Each slot, in Part order, gets an empty sprite. Every renderer therefore exists before any
    // load, flip or visibility call dereferences it.
    for (Sprite*& renderer : _renderers) {
        renderer = Sprite::create();
        addProtectedChild(renderer, -1, -1);
    }
}

void CheckBox::loadTextures(const std::string& backGround, const std::string& backGroundSelected,
    const std::string& cross, const std::string& backGroundDisabled, const std::string& frontCrossDisabled,
    TextureSource source)
{
    loadTextureBackGround(backGround, source);
    loadTextureBackGroundSelected(backGroundSelected, source);
    loadTextureFrontCross(cross, source);
    loadTextureBackGroundDisabled(backGroundDisabled, source);
    loadTextureFrontCrossDisabled(frontCrossDisabled, source);
}

void CheckBox::loadTextureBackGround(const std::string& name, TextureSource source)
{
    loadPart(BACKGROUND, name, source);
}

void CheckBox::loadTextureBackGroundSelected(const std::string& name, TextureSource source)
{
    loadPart(BACKGROUND_SELECTED, name, source);
}

void CheckBox::loadTextureFrontCross(const std::string& name, TextureSource source)
{
    loadPart(CROSS, name, source);
}

void CheckBox::loadTextureBackGroundDisabled(const std::string& name, TextureSource source)
{
    loadPart(BACKGROUND_DISABLED, name, source);
}

void CheckBox::loadTextureFrontCrossDisabled(const std::string& name, TextureSource source)
{
    loadPart(CROSS_DISABLED, name, source);
}

void CheckBox::loadPart(Part part, const std::string& name, TextureSource source)
{
    // The earlier name and source are kept. copySpecialProperties relies on this to skip parts the
    // model never loaded.
    if (name.empty())
        return;
    _files[part] = name;
    _sources[part] = source;
    loadWidgetImage(_renderers[part], name, source, "CheckBox");
    // The new sprite picks up the widget's current flips and colours. Both calls go over all five
    // sprites, not just this one.
    updateFlippedX();
    updateFlippedY();
    refreshDisplayedColorAndOpacity();
    // Only the background decides the content size, matching getVirtualRenderer.
    if (part == BACKGROUND)
        adaptContentSizeToRenderer(_renderers[BACKGROUND]->getContentSize());
    _adaptDirty[part] = true;
}

void CheckBox::setSelected(bool selected)
{
    // An unchanged value touches nothing, so the cross's visibility stays whatever the last look
    // hook set.
    if (selected == _isSelected)
        return;
    _isSelected = selected;
    _renderers[CROSS]->setVisible(_isSelected);
}

void CheckBox::addEventListenerCheckBox(Ref* target, SEL_SelectedEvent selector)
{
    // Only a raw pointer is stored. The target must outlive the box or be replaced.
    _checkBoxEventListener = target;
    _checkBoxEventSelector = selector;
}

void CheckBox::dispatchTouchEnded()
{
    // A box that the touch or click callback removed does not toggle.
    CalloutGuard keep(this);
    Widget::dispatchTouchEnded();
    if (!keep.stillPlaced())
        return;
    // Selection changes before dispatch, so a listener calling isSelected sees the new state. For
    // example, a selected box hides its cross and then reports UNSELECTED.
    if (_isSelected) {
        setSelected(false);
        dispatchSelectionEvent(EventType::UNSELECTED);
    } else {
        setSelected(true);
        dispatchSelectionEvent(EventType::SELECTED);
    }
}

void CheckBox::dispatchSelectionEvent(EventType type)
{
    // A listener may remove and release this box: it stays alive until
    // every listener has heard the event.
    CalloutGuard keep(this);
    // Both kinds of listener may be set. The callback is called first, then the target's member
    // function.
    if (_checkBoxEventCallback)
        _checkBoxEventCallback(this, type);
    if (_checkBoxEventListener && _checkBoxEventSelector)
        (_checkBoxEventListener->*_checkBoxEventSelector)(this, type);
}

// ---- Looks -------------------------------------------------------------------

void CheckBox::onPressStateChangedToNormal()
{
    _renderers[BACKGROUND]->setVisible(true);
    _renderers[BACKGROUND_SELECTED]->setVisible(false);
    _renderers[BACKGROUND_DISABLED]->setVisible(false);
    _renderers[CROSS_DISABLED]->setVisible(false);
    // An unselected cross is left alone here because setSelected already hid it.
    if (_isSelected)
        _renderers[CROSS]->setVisible(true);
}

void CheckBox::onPressStateChangedToPressed()
{
    // The cross keeps its visibility, so a selected box still shows it over the pressed
    // background.
    _renderers[BACKGROUND]->setVisible(false);
    _renderers[BACKGROUND_SELECTED]->setVisible(true);
    _renderers[BACKGROUND_DISABLED]->setVisible(false);
    _renderers[CROSS_DISABLED]->setVisible(false);
}

void CheckBox::onPressStateChangedToDisabled()
{
    _renderers[BACKGROUND]->setVisible(false);
    _renderers[BACKGROUND_SELECTED]->setVisible(false);
    _renderers[BACKGROUND_DISABLED]->setVisible(true);
    _renderers[CROSS]->setVisible(false);
    // Hidden again for a box deselected since it was last disabled.
    _renderers[CROSS_DISABLED]->setVisible(_isSelected);
}

void CheckBox::updateFlippedX()
{
    for (Sprite* renderer : _renderers)
        renderer->setFlippedX(_flippedX);
}

void CheckBox::updateFlippedY()
{
    for (Sprite* renderer : _renderers)
        renderer->setFlippedY(_flippedY);
}

// ---- Size ----------------------------------------------------------------------

Node* CheckBox::getVirtualRenderer()
{
    // The background sprite stands for the whole box in sizing. It is null only before
    // initRenderer.
    return _renderers[BACKGROUND];
}

Size CheckBox::getVirtualRendererSize() const
{
    return _renderers[BACKGROUND] ? _renderers[BACKGROUND]->getContentSize() : Size();
}

void CheckBox::onSizeChanged()
{
    Widget::onSizeChanged();
    // Every part is refitted lazily by the next adaptRenderers, not here.
    for (bool& dirty : _adaptDirty)
        dirty = true;
}

void CheckBox::adaptRenderers()
{
    for (int part = 0; part < PART_COUNT; ++part) {
        if (!_adaptDirty[part])
            continue;
        Sprite* renderer = _renderers[part];
        // Unscaled and centred. For example, a 100×40 widget puts each sprite at (50, 20) with
        // scale 1.
        if (_ignoreSize) {
            renderer->setScale(1.0f);
            renderer->setPosition(Vec2(_contentSize.width / 2.0f, _contentSize.height / 2.0f));
        } else {
            // Otherwise each sprite is scaled from its own content size to the widget's size.
            fitRendererByScale(renderer, renderer->getContentSize(), _contentSize);
        }
        _adaptDirty[part] = false;
    }
}

// ---- Cloning ---------------------------------------------------------------------

Widget* CheckBox::createCloneInstance()
{
    return create();
}

void CheckBox::copySpecialProperties(Widget* widget)
{
    // A model that is not a CheckBox adds nothing beyond what the base class copies.
    auto* model = dynamic_cast<CheckBox*>(widget);
    if (!model)
        return;
    for (int part = 0; part < PART_COUNT; ++part)
        loadPart(static_cast<Part>(part), model->_files[part], model->_sources[part]);
    // This is silent, so cloning raises no selection event.
    setSelected(model->_isSelected);
    // The clone shares the model's listeners, and its target is still not retained.
    _checkBoxEventListener = model->_checkBoxEventListener;
    _checkBoxEventSelector = model->_checkBoxEventSelector;
    _checkBoxEventCallback = model->_checkBoxEventCallback;
}

} // namespace calyx::ui
