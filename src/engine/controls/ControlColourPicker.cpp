/*
 * Builds a colour panel from one sprite sheet: a batch node holds the background, and a hue picker
 * and a saturation-brightness picker add their sprites to that same batch. The panel keeps the
 * colour in _hsv. Each picker's VALUE_CHANGED updates its part of _hsv, showHSV shows the result
 * as the node's colour, and the panel then sends its own VALUE_CHANGED. setColor works the other
 * way, from RGB to _hsv and on to both pickers.
 */
#include "engine/controls/ControlColourPicker.h"

#include "engine/base/Log.h"
#include "engine/controls/ControlHuePicker.h"
#include "engine/controls/ControlSaturationBrightnessPicker.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/scene/CalloutGuard.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatchNode.h"
#include "engine/scene/SpriteFrameCache.h"

namespace calyx::extension {

namespace {

const char* const kSheetPlist = "extensions/CCControlColourPickerSpriteSheet.plist";
const char* const kSheetImage = "extensions/CCControlColourPickerSpriteSheet.png";
constexpr ssize_t kBatchCapacity = 29;

} // namespace

ControlColourPicker::ControlColourPicker() = default;

ControlColourPicker::~ControlColourPicker()
{
    setRetained(_background, static_cast<Sprite*>(nullptr));
    setRetained(_huePicker, static_cast<ControlHuePicker*>(nullptr));
    setRetained(_colourPicker, static_cast<ControlSaturationBrightnessPicker*>(nullptr));
}

// Two-step construction: a failed init releases the new object and returns null; otherwise the
// caller gets it autoreleased.
ControlColourPicker* ControlColourPicker::create()
{
    auto* picker = new ControlColourPicker();
    if (!picker->init()) {
        picker->release();
        return nullptr;
    }
    picker->autorelease();
    return picker;
}

bool ControlColourPicker::init()
{
    if (!Control::init())
        return false;
    SpriteFrameCache* frames = SpriteFrameCache::getInstance();
    // The sheet is loaded only when its plist exists, but the frame check below runs either way.
    // Frames already in the cache from elsewhere are therefore still accepted.
    if (FileUtils::getInstance()->isFileExist(kSheetPlist))
        frames->addSpriteFramesWithFile(kSheetPlist);
    if (frames->getSpriteFrameByName("menuColourPanelBackground.png") == nullptr) {
        logMessage("ControlColourPicker: no frame \"menuColourPanelBackground.png\" (is \"%s\" there?)", kSheetPlist);
        return false;
    }
    SpriteBatchNode* batch = SpriteBatchNode::create(kSheetImage, kBatchCapacity);
    if (batch == nullptr) {
        logMessage("ControlColourPicker: cannot load the sheet image \"%s\"", kSheetImage);
        return false;
    }
    batch->setPosition(Vec2::Zero);
    addChild(batch);
    _hsv = HSV { 0, 0, 0 };

    setBackground(
        ControlUtils::addSpriteToTarget("menuColourPanelBackground.png", batch, Vec2::Zero, Vec2(0.5f, 0.5f)));
    if (_background == nullptr)
        return false;
    const Size size = _background->getContentSize();
    // The background is placed at the origin and anchored at its centre, so its bottom-left corner
    // is minus half its size. With a 200 by 200 background the corner is (-100, -100), the hue
    // picker sits at (-92, -92) and the square at (-72, -72).
    const Vec2 corner = _background->getPosition() - Vec2(size.width / 2, size.height / 2);
    setHuePicker(ControlHuePicker::create(batch, Vec2(corner.x + 8, corner.y + 8)));
    setcolourPicker(ControlSaturationBrightnessPicker::create(batch, Vec2(corner.x + 28, corner.y + 28)));
    if (_huePicker == nullptr || _colourPicker == nullptr) {
        logMessage("ControlColourPicker: the sheet lacks a frame of the pickers");
        return false;
    }
    _huePicker->addTargetWithActionForControlEvents(
        this, static_cast<Handler>(&ControlColourPicker::hueSliderValueChanged), EventType::VALUE_CHANGED);
    _colourPicker->addTargetWithActionForControlEvents(
        this, static_cast<Handler>(&ControlColourPicker::colourSliderValueChanged), EventType::VALUE_CHANGED);
    // Sets both pickers, the square's marker included, to the starting colour of zero hue,
    // saturation and brightness before they are added as children.
    updateControlPicker(true);
    addChild(_huePicker);
    addChild(_colourPicker);
    setContentSize(size);
    return true;
}

void ControlColourPicker::setColor(const Color3B& colour)
{
    Control::setColor(colour);
    // Channels go from 0..255 to 0..1 for hsvFromRgb, so 255 becomes 1.0 and 128 about 0.502. The
    // full update then moves the square's marker as well.
    _hsv = ControlUtils::hsvFromRgb(RGBA { colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, 1.0 });
    updateControlPicker(true);
}

void ControlColourPicker::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    if (_huePicker != nullptr)
        _huePicker->setEnabled(enabled);
    if (_colourPicker != nullptr)
        _colourPicker->setEnabled(enabled);
}

bool ControlColourPicker::onTouchBegan(Touch*, Event*)
{
    return false;
}

void ControlColourPicker::updateControlPicker(bool withDragger)
{
    // There is nothing to update until both pickers exist.
    if (_huePicker == nullptr || _colourPicker == nullptr)
        return;
    _huePicker->setHue(static_cast<float>(_hsv.h));
    _colourPicker->updateWithHSV(_hsv);
    if (withDragger)
        _colourPicker->updateDraggerWithHSV(_hsv);
}

void ControlColourPicker::showHSV()
{
    const RGBA rgb = ControlUtils::rgbFromHsv(_hsv);
    // Calls Control::setColor rather than this class's override, so the colour shown never feeds
    // back into _hsv. The cast truncates, so a channel of 0.999 becomes 254.
    Control::setColor(Color3B(
        static_cast<uint8_t>(rgb.r * 255.0), static_cast<uint8_t>(rgb.g * 255.0), static_cast<uint8_t>(rgb.b * 255.0)));
}

void ControlColourPicker::hueSliderValueChanged(Ref* sender, EventType)
{
    auto* picker = dynamic_cast<ControlHuePicker*>(sender);
    if (picker == nullptr)
        return;
    _hsv.h = picker->getHue();
    showHSV();
    // Called by the hue picker, which does not hold this picker: a handler
    // that removes it ends the change here.
    CalloutGuard keep(this);
    // Only when sendActions returns true is the square redrawn for the new hue, with its marker
    // left where it was.
    if (sendActions(EventType::VALUE_CHANGED))
        updateControlPicker(false);
}

void ControlColourPicker::colourSliderValueChanged(Ref* sender, EventType)
{
    auto* picker = dynamic_cast<ControlSaturationBrightnessPicker*>(sender);
    if (picker == nullptr)
        return;
    // Only saturation and brightness change here, so the hue ring needs no update.
    _hsv.s = picker->getSaturation();
    _hsv.v = picker->getBrightness();
    showHSV();
    sendActionsForControlEvents(EventType::VALUE_CHANGED);
}

void ControlColourPicker::setcolourPicker(ControlSaturationBrightnessPicker* picker)
{
    setRetained(_colourPicker, picker);
}

void ControlColourPicker::setHuePicker(ControlHuePicker* picker)
{
    setRetained(_huePicker, picker);
}

void ControlColourPicker::setBackground(Sprite* sprite)
{
    setRetained(_background, sprite);
}

} // namespace calyx::extension
