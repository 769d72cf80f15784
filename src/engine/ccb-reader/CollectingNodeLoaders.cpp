/*
 * Node loaders for nine-slice sprites, scroll views, controls and buttons, TrueType labels and
 * particle systems. Each creates its node, takes the document's properties by name, and forwards
 * names it does not know to its base loader. Loaders whose properties depend on one another gather
 * them per node through _fields.start in onStartProperties and _fields.of in the handlers.
 * onEndProperties takes them with _fields.finish and applies them together in the order the node
 * needs. The other properties are set on the node as they arrive, and out-of-range font sizes,
 * alignments and emitter modes are logged and skipped.
 */
#include "engine/ccb-reader/CollectingNodeLoaders.h"

#include "engine/controls/ScrollView.h"

#include "engine/base/Log.h"
#include "engine/ccb-reader/CCBReader.h"
#include "engine/controls/ControlButton.h"
#include "engine/controls/ScrollView.h"
#include "engine/particles/ParticleSystemQuad.h"
#include "engine/platform/device/Device.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/text/Label.h"
#include "engine/widgets/Scale9Sprite.h"

#include <algorithm>

namespace calyxbuilder {

namespace {

using calyx::extension::Control;
using calyx::extension::ControlButton;

// Label box sides are unsigned: a negative or NaN side is no bound.
unsigned int labelSide(float value)
{
    // The max with 0 is taken before the cast, so a negative int becomes 0 instead of wrapping
    // round to a huge unsigned side.
    return static_cast<unsigned int>(std::max(0, documentInt(value)));
}

// Labels keep their font size as a whole number of points: a size that is
// not a positive number up to the largest the text renderer draws is refused
// with a log line.
bool usableFontSize(float size, const std::string& name)
{
    // Both comparisons are false for NaN, so NaN is refused too; a size of 0 or -12 is refused,
    // while 24 passes when it is within kMaxFontSize.
    if (size > 0.0f && size <= static_cast<float>(calyx::Device::kMaxFontSize))
        return true;
    calyx::logMessage("CCBReader: %s %g is not a usable font size; ignored", name.c_str(), size);
    return false;
}

calyx::Color4B opaque(const calyx::Color3B& colour)
{
    // Document colours here carry no alpha, so they become fully opaque.
    return calyx::Color4B(colour.r, colour.g, colour.b, 255);
}

// "name|State" property names of the button.
struct StateSuffix {
    const char* suffix;
    Control::State state;
};
// Searched in order; a suffix must match the whole rest of the name.
constexpr StateSuffix kStates[] = {
    { "|Normal", Control::State::NORMAL },
    { "|Highlighted", Control::State::HIGHLIGHTED },
    { "|Disabled", Control::State::DISABLED },
    { "|Selected", Control::State::SELECTED },
};

// The state named after the prefix, or false when the name is not prefix|State.
bool stateOf(const std::string& name, const char* prefix, Control::State* state)
{
    const size_t length = std::char_traits<char>::length(prefix);
    // Compares the name's first length characters (fewer if the name is shorter) with the whole
    // prefix, so a name shorter than the prefix never matches.
    if (name.compare(0, length, prefix) != 0)
        return false;
    for (const StateSuffix& entry : kStates) {
        // The prefix check above keeps length within the name, so this compare cannot throw
        // out_of_range; for example, prefix labelColor with name labelColor|Normal compares
        // |Normal and gives NORMAL, while labelColor|NormalX matches no entry.
        if (name.compare(length, std::string::npos, entry.suffix) == 0) {
            *state = entry.state;
            return true;
        }
    }
    return false;
}

} // namespace

// ---- Nine-slice sprite

calyx::Node* Scale9SpriteLoader::createNode(calyx::Node*, CCBReader*)
{
    // create may answer null; only a real sprite gets its anchor moved to the bottom-left corner,
    // and null goes back to the caller as it is.
    calyx::ui::Scale9Sprite* sprite = calyx::ui::Scale9Sprite::create();
    if (sprite)
        sprite->setAnchorPoint(calyx::Vec2::Zero);
    return sprite;
}

void Scale9SpriteLoader::onStartProperties(calyx::Node* node, calyx::Node*, CCBReader*)
{
    _fields.start(node);
}

void Scale9SpriteLoader::onEndProperties(calyx::Node* node, calyx::Node*, CCBReader*)
{
    const Fields fields = _fields.finish(node);
    // Unchecked cast: the node must be the Scale9Sprite this loader created.
    auto* sprite = static_cast<calyx::ui::Scale9Sprite*>(node);
    // The insets as one cap rectangle: the sprite re-slices its image on
    // each inset change, so four separate calls would pass through
    // rectangles that reach outside the image, and zero margins (no caps)
    // would read as the sprite's default slicing. Re-slicing also resets
    // the preferred size, which therefore comes last.
    const calyx::Size frame = fields.spriteFrameSize;
    // Margins are fractions of the frame: a 100 by 40 frame with left 0.1, right 0.2, top 0.25 and
    // bottom 0.25 gives left 10, right 20, top 10, bottom 10, and the cap rectangle (10, 10, 70,
    // 20); without a sized frame the caps are not set.
    if (frame.width > 0.0f || frame.height > 0.0f) {
        const float top = frame.height * fields.marginTop;
        const float bottom = frame.height * fields.marginBottom;
        const float left = frame.width * fields.marginLeft;
        const float right = frame.width * fields.marginRight;
        sprite->setCapInsets(calyx::Rect(left, top, frame.width - left - right, frame.height - top - bottom));
    }
    sprite->setPreferredSize(fields.preferredSize);
}

void Scale9SpriteLoader::handlePropSpriteFrame(
    calyx::Node* node, calyx::Node* parent, const std::string& name, calyx::SpriteFrame* value, CCBReader* reader)
{
    if (name != "spriteFrame") {
        NodeLoader::handlePropSpriteFrame(node, parent, name, value, reader);
        return;
    }
    // A null frame changes nothing, so spriteFrameSize keeps any size recorded for an earlier
    // frame.
    if (!value)
        return;
    // The zero cap rectangle is replaced in onEndProperties whenever the recorded frame size is
    // not zero.
    static_cast<calyx::ui::Scale9Sprite*>(node)->setSpriteFrame(value, calyx::Rect::Zero);
    // Recorded for onEndProperties, which turns the fractional margins into pixels of this size.
    _fields.of(node).spriteFrameSize = value->getRect().size;
}

void Scale9SpriteLoader::handlePropColor3(
    calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Color3B& value, CCBReader* reader)
{
    if (name == "color")
        node->setColor(value);
    else
        NodeLoader::handlePropColor3(node, parent, name, value, reader);
}

void Scale9SpriteLoader::handlePropBlendmode(
    calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::BlendFunc& value, CCBReader* reader)
{
    // A blendFunc property is taken and ignored for this node.
    if (name != "blendFunc")
        NodeLoader::handlePropBlendmode(node, parent, name, value, reader);
}

void Scale9SpriteLoader::handlePropSize(
    calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Size& value, CCBReader* reader)
{
    // Becomes the preferred size applied last in onEndProperties; the node's content size is not
    // set here.
    if (name == "contentSize")
        _fields.of(node).preferredSize = value;
    else
        NodeLoader::handlePropSize(node, parent, name, value, reader);
}

void Scale9SpriteLoader::handlePropFloat(
    calyx::Node* node, calyx::Node* parent, const std::string& name, float value, CCBReader* reader)
{
    Fields& fields = _fields.of(node);
    if (name == "opacity")
        node->setOpacity(documentOpacity(value));
    else if (name == "marginLeft")
        fields.marginLeft = value;
    else if (name == "marginTop")
        fields.marginTop = value;
    else if (name == "marginRight")
        fields.marginRight = value;
    else if (name == "marginBottom")
        fields.marginBottom = value;
    else
        NodeLoader::handlePropFloat(node, parent, name, value, reader);
}

// ---- Scroll view

calyx::Node* ScrollViewLoader::createNode(calyx::Node*, CCBReader*)
{
    return calyx::extension::ScrollView::create();
}

void ScrollViewLoader::onStartProperties(calyx::Node* node, calyx::Node*, CCBReader*)
{
    _fields.start(node);
}

void ScrollViewLoader::onEndProperties(calyx::Node* node, calyx::Node*, CCBReader*)
{
    using Direction = calyx::extension::ScrollView::Direction;
    const Fields fields = _fields.finish(node);
    // The flags arrive as separate properties in either order, so the direction is decided once
    // here: both false give NONE, and horizontal alone gives HORIZONTAL.
    Direction direction = Direction::NONE;
    if (fields.horizontalScrollEnabled && fields.verticalScrollEnabled)
        direction = Direction::BOTH;
    else if (fields.horizontalScrollEnabled)
        direction = Direction::HORIZONTAL;
    else if (fields.verticalScrollEnabled)
        direction = Direction::VERTICAL;
    static_cast<calyx::extension::ScrollView*>(node)->setDirection(direction);
}

void ScrollViewLoader::handlePropSize(
    calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Size& value, CCBReader* reader)
{
    if (name == "contentSize")
        static_cast<calyx::extension::ScrollView*>(node)->setViewSize(value);
    else
        NodeLoader::handlePropSize(node, parent, name, value, reader);
}

void ScrollViewLoader::handlePropCheck(
    calyx::Node* node, calyx::Node* parent, const std::string& name, bool value, CCBReader* reader)
{
    auto* view = static_cast<calyx::extension::ScrollView*>(node);
    if (name == "clippingToBounds")
        view->setClippingToBounds(value);
    else if (name == "bounces")
        view->setBounceable(value);
    else if (name == "horizontalScrollEnabled")
        _fields.of(node).horizontalScrollEnabled = value;
    else if (name == "verticalScrollEnabled")
        _fields.of(node).verticalScrollEnabled = value;
    else
        NodeLoader::handlePropCheck(node, parent, name, value, reader);
}

void ScrollViewLoader::handlePropCCBFile(
    calyx::Node* node, calyx::Node* parent, const std::string& name, calyx::Node* value, CCBReader* reader)
{
    if (name != "contentNode") {
        NodeLoader::handlePropCCBFile(node, parent, name, value, reader);
        return;
    }
    // The view refuses (and logs) a content node it cannot adopt.
    auto* view = static_cast<calyx::extension::ScrollView*>(node);
    // A null content node leaves the view's container as it was.
    if (!value)
        return;
    view->setContainer(value);
    // Called after setContainer so that it works from the new container.
    view->updateInset();
}

void ScrollViewLoader::handlePropFloat(
    calyx::Node* node, calyx::Node* parent, const std::string& name, float value, CCBReader* reader)
{
    // scale goes straight to setScale rather than to the base float handler.
    if (name == "scale")
        node->setScale(value);
    else
        NodeLoader::handlePropFloat(node, parent, name, value, reader);
}

// ---- Controls and buttons

void ControlLoader::handlePropCheck(
    calyx::Node* node, calyx::Node* parent, const std::string& name, bool value, CCBReader* reader)
{
    // userInteractionEnabled drives the control's enabled state.
    if (name == "userInteractionEnabled")
        static_cast<Control*>(node)->setEnabled(value);
    else if (name == "selected")
        static_cast<Control*>(node)->setSelected(value);
    else
        NodeLoader::handlePropCheck(node, parent, name, value, reader);
}

calyx::Node* ControlButtonLoader::createNode(calyx::Node*, CCBReader*)
{
    return ControlButton::create();
}

void ControlButtonLoader::onStartProperties(calyx::Node* node, calyx::Node*, CCBReader*)
{
    _fields.start(node);
    // Zoom starts off, and a later zoomWhenHighlighted property can turn it back on, since
    // properties are handled after onStartProperties.
    static_cast<ControlButton*>(node)->setZoomOnTouchDown(false);
}

void ControlButtonLoader::onEndProperties(calyx::Node* node, calyx::Node*, CCBReader*)
{
    const Fields fields = _fields.finish(node);
    auto* button = static_cast<ControlButton*>(node);
    // The paddings were stored as ints through documentInt and are applied together here.
    button->setMargins(fields.horizontalPadding, fields.verticalPadding);
    // The effects apply only when the normal title label is a calyx::Label; other title kinds are
    // left without them.
    if (auto* label = dynamic_cast<calyx::Label*>(button->getTitleLabelForState(Control::State::NORMAL))) {
        if (fields.outlineWidth > 0.0f)
            label->enableOutline(fields.outlineColor, documentInt(fields.outlineWidth));
        if (fields.shadowBlurRadius > 0.0f)
            label->enableShadow(fields.shadowColor, fields.shadowOffset, documentInt(fields.shadowBlurRadius));
        label->updateContent();
    }
    // Lays the title out now, so that the button's size is known when the
    // document's reader hands it over.
    button->visit();
    button->needsLayout();
}

void ControlButtonLoader::handlePropCheck(
    calyx::Node* node, calyx::Node* parent, const std::string& name, bool value, CCBReader* reader)
{
    if (name == "zoomWhenHighlighted")
        static_cast<ControlButton*>(node)->setZoomOnTouchDown(value);
    else
        ControlLoader::handlePropCheck(node, parent, name, value, reader);
}

void ControlButtonLoader::handlePropString(
    calyx::Node* node, calyx::Node* parent, const std::string& name, const std::string& value, CCBReader* reader)
{
    // The title goes to the normal state only.
    if (name == "title")
        static_cast<ControlButton*>(node)->setTitleForState(value, Control::State::NORMAL);
    else
        ControlLoader::handlePropString(node, parent, name, value, reader);
}

void ControlButtonLoader::handlePropFontTTF(
    calyx::Node* node, calyx::Node* parent, const std::string& name, const std::string& value, CCBReader* reader)
{
    if (name == "fontName")
        static_cast<ControlButton*>(node)->setTitleTTFForState(value, Control::State::NORMAL);
    else
        ControlLoader::handlePropFontTTF(node, parent, name, value, reader);
}

void ControlButtonLoader::handlePropFloatScale(
    calyx::Node* node, calyx::Node* parent, const std::string& name, float value, CCBReader* reader)
{
    Fields& fields = _fields.of(node);
    if (name == "fontSize") {
        // A refused size is logged and leaves the title size unchanged.
        if (usableFontSize(value, name))
            static_cast<ControlButton*>(node)->setTitleTTFSizeForState(value, Control::State::NORMAL);
    } else if (name == "horizontalPadding")
        fields.horizontalPadding = documentInt(value);
    else if (name == "verticalPadding")
        fields.verticalPadding = documentInt(value);
    else if (name == "outlineWidth")
        fields.outlineWidth = value;
    else if (name == "shadowBlurRadius")
        fields.shadowBlurRadius = value;
    else
        ControlLoader::handlePropFloatScale(node, parent, name, value, reader);
}

void ControlButtonLoader::handlePropPoint(
    calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Vec2& value, CCBReader* reader)
{
    if (name == "labelAnchorPoint")
        static_cast<ControlButton*>(node)->setLabelAnchorPoint(value);
    else
        ControlLoader::handlePropPoint(node, parent, name, value, reader);
}

void ControlButtonLoader::handlePropPosition(
    calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Vec2& value, CCBReader* reader)
{
    if (name == "shadowOffset")
        _fields.of(node).shadowOffset = calyx::Size(value.x, value.y);
    else
        ControlLoader::handlePropPosition(node, parent, name, value, reader);
}

void ControlButtonLoader::handlePropSize(
    calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Size& value, CCBReader* reader)
{
    if (name == "preferredSize")
        static_cast<ControlButton*>(node)->setPreferredSize(value);
    else if (name != "maxSize")
        ControlLoader::handlePropSize(node, parent, name, value, reader);
}

void ControlButtonLoader::handlePropSpriteFrame(
    calyx::Node* node, calyx::Node* parent, const std::string& name, calyx::SpriteFrame* value, CCBReader* reader)
{
    Control::State state;
    // Names such as backgroundSpriteFrame|Highlighted choose the state; any other name goes to
    // ControlLoader.
    if (!stateOf(name, "backgroundSpriteFrame", &state)) {
        ControlLoader::handlePropSpriteFrame(node, parent, name, value, reader);
        return;
    }
    // A null frame leaves that state's background unchanged.
    if (!value)
        return;
    auto* button = static_cast<ControlButton*>(node);
    button->setBackgroundSpriteFrameForState(value, state);
    // Order matters: a highlighted or disabled frame read before the normal one is kept, while one
    // read after it replaces the copy, and SELECTED never receives the normal frame.
    if (state != Control::State::NORMAL)
        return;
    // The normal frame also serves the states that have none of their own.
    for (Control::State other : { Control::State::HIGHLIGHTED, Control::State::DISABLED }) {
        if (!button->getBackgroundSpriteForState(other))
            button->setBackgroundSpriteFrameForState(value, other);
    }
}

void ControlButtonLoader::handlePropColor3(
    calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Color3B& value, CCBReader* reader)
{
    auto* button = static_cast<ControlButton*>(node);
    Control::State state;
    if (stateOf(name, "labelColor", &state)) {
        button->setTitleColorForState(value, state);
    } else if (stateOf(name, "backgroundColor", &state)) {
        // This applies only to a background already set for that state, so the colour has to
        // follow its sprite frame in the document, or it is dropped.
        if (calyx::ui::Scale9Sprite* background = button->getBackgroundSpriteForState(state))
            background->setColor(value);
    } else if (name == "outlineColor") {
        _fields.of(node).outlineColor = opaque(value);
    } else if (name == "shadowColor") {
        _fields.of(node).shadowColor = opaque(value);
    } else if (name != "fontColor") {
        ControlLoader::handlePropColor3(node, parent, name, value, reader);
    }
}

// ---- TrueType label

calyx::Node* LabelTTFLoader::createNode(calyx::Node*, CCBReader*)
{
    return calyx::Label::create();
}

void LabelTTFLoader::onStartProperties(calyx::Node* node, calyx::Node*, CCBReader*)
{
    _fields.start(node);
}

void LabelTTFLoader::onEndProperties(calyx::Node* node, calyx::Node*, CCBReader*)
{
    const Fields fields = _fields.finish(node);
    auto* label = static_cast<calyx::Label*>(node);
    label->setSystemFontName(fields.fontName);
    label->setSystemFontSize(fields.fontSize);
    // Negative or NaN sides become 0 through labelSide.
    label->setDimensions(labelSide(fields.dimensions.width), labelSide(fields.dimensions.height));
    label->setString(fields.text);
    label->setTextColor(fields.fontColor);
    // Values stored by handlePropIntegerLabeled are within 0 to 2 when they reach these casts.
    label->setAlignment(static_cast<calyx::TextHAlignment>(fields.horizontalAlignment),
        static_cast<calyx::TextVAlignment>(fields.verticalAlignment));
    if (fields.shadowBlurRadius > 0.0f)
        label->enableShadow(fields.shadowColor, fields.shadowOffset, documentInt(fields.shadowBlurRadius));
    if (fields.outlineWidth > 0.0f)
        label->enableOutline(fields.outlineColor, documentInt(fields.outlineWidth));
    // The displayed colour, not the label's own.
    label->updateDisplayedColor(fields.color);
    label->updateContent();
}

void LabelTTFLoader::handlePropColor3(
    calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Color3B& value, CCBReader* reader)
{
    Fields& fields = _fields.of(node);
    if (name == "fontColor")
        fields.fontColor = opaque(value);
    else if (name == "outlineColor")
        fields.outlineColor = opaque(value);
    else if (name == "shadowColor")
        fields.shadowColor = opaque(value);
    else if (name == "color")
        fields.color = value;
    else
        NodeLoader::handlePropColor3(node, parent, name, value, reader);
}

// Unlike the other handlers, an unknown float name is logged through logUnexpected and not passed
// to NodeLoader.
void LabelTTFLoader::handlePropFloat(calyx::Node* node, calyx::Node*, const std::string& name, float value, CCBReader*)
{
    if (name == "opacity")
        node->setOpacity(documentOpacity(value));
    else
        logUnexpected(name);
}

void LabelTTFLoader::handlePropBlendmode(
    calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::BlendFunc& value, CCBReader* reader)
{
    if (name == "blendFunc")
        static_cast<calyx::Label*>(node)->setBlendFunc(value);
    else
        NodeLoader::handlePropBlendmode(node, parent, name, value, reader);
}

void LabelTTFLoader::handlePropFontTTF(
    calyx::Node* node, calyx::Node* parent, const std::string& name, const std::string& value, CCBReader* reader)
{
    if (name == "fontName")
        _fields.of(node).fontName = value;
    else
        NodeLoader::handlePropFontTTF(node, parent, name, value, reader);
}

void LabelTTFLoader::handlePropText(
    calyx::Node* node, calyx::Node* parent, const std::string& name, const std::string& value, CCBReader* reader)
{
    if (name == "string")
        _fields.of(node).text = value;
    else
        NodeLoader::handlePropText(node, parent, name, value, reader);
}

void LabelTTFLoader::handlePropFloatScale(
    calyx::Node* node, calyx::Node* parent, const std::string& name, float value, CCBReader* reader)
{
    Fields& fields = _fields.of(node);
    if (name == "fontSize") {
        // A refused size leaves the stored font size at its previous value.
        if (usableFontSize(value, name))
            fields.fontSize = value;
    } else if (name == "outlineWidth")
        fields.outlineWidth = value * CCBReader::getResolutionScale();
    else if (name == "shadowBlurRadius")
        fields.shadowBlurRadius = value * CCBReader::getResolutionScale();
    else
        NodeLoader::handlePropFloatScale(node, parent, name, value, reader);
}

void LabelTTFLoader::handlePropIntegerLabeled(
    calyx::Node* node, calyx::Node* parent, const std::string& name, int value, CCBReader* reader)
{
    const bool horizontal = name == "horizontalAlignment";
    if (!horizontal && name != "verticalAlignment") {
        NodeLoader::handlePropIntegerLabeled(node, parent, name, value, reader);
        return;
    }
    // Both alignments run from 0 to 2 (left/top, centre, right/bottom).
    if (value < 0 || value > 2) {
        calyx::logMessage("CCBReader: %s %d is not an alignment; kept the default", name.c_str(), value);
        return;
    }
    (horizontal ? _fields.of(node).horizontalAlignment : _fields.of(node).verticalAlignment) = value;
}

void LabelTTFLoader::handlePropSize(
    calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Size& value, CCBReader* reader)
{
    if (name == "dimensions")
        _fields.of(node).dimensions = value;
    else
        NodeLoader::handlePropSize(node, parent, name, value, reader);
}

void LabelTTFLoader::handlePropPosition(
    calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Vec2& value, CCBReader* reader)
{
    if (name == "shadowOffset")
        _fields.of(node).shadowOffset = calyx::Size(value.x, value.y);
    else
        NodeLoader::handlePropPosition(node, parent, name, value, reader);
}

// ---- Particle system

namespace {

// Names of "value with variance" properties and the setter pair each calls.
struct VariedProperty {
    const char* name;
    void (*set)(calyx::ParticleSystem* particles, float value, float variance);
};
// The lambdas capture nothing, so each converts to the plain function pointer in set;
// handlePropFloatVar searches the table by name in order and uses the first match.
constexpr VariedProperty kVariedProperties[] = {
    { "life",
        [](calyx::ParticleSystem* p, float v, float var) {
            p->setLife(v);
            p->setLifeVar(var);
        } },
    { "startSize",
        [](calyx::ParticleSystem* p, float v, float var) {
            p->setStartSize(v);
            p->setStartSizeVar(var);
        } },
    { "endSize",
        [](calyx::ParticleSystem* p, float v, float var) {
            p->setEndSize(v);
            p->setEndSizeVar(var);
        } },
    { "startSpin",
        [](calyx::ParticleSystem* p, float v, float var) {
            p->setStartSpin(v);
            p->setStartSpinVar(var);
        } },
    { "endSpin",
        [](calyx::ParticleSystem* p, float v, float var) {
            p->setEndSpin(v);
            p->setEndSpinVar(var);
        } },
    { "angle",
        [](calyx::ParticleSystem* p, float v, float var) {
            p->setAngle(v);
            p->setAngleVar(var);
        } },
    { "speed",
        [](calyx::ParticleSystem* p, float v, float var) {
            p->setSpeed(v);
            p->setSpeedVar(var);
        } },
    { "tangentialAccel",
        [](calyx::ParticleSystem* p, float v, float var) {
            p->setTangentialAccel(v);
            p->setTangentialAccelVar(var);
        } },
    { "radialAccel",
        [](calyx::ParticleSystem* p, float v, float var) {
            p->setRadialAccel(v);
            p->setRadialAccelVar(var);
        } },
    { "startRadius",
        [](calyx::ParticleSystem* p, float v, float var) {
            p->setStartRadius(v);
            p->setStartRadiusVar(var);
        } },
    { "endRadius",
        [](calyx::ParticleSystem* p, float v, float var) {
            p->setEndRadius(v);
            p->setEndRadiusVar(var);
        } },
    { "rotatePerSecond",
        [](calyx::ParticleSystem* p, float v, float var) {
            p->setRotatePerSecond(v);
            p->setRotatePerSecondVar(var);
        } },
};

calyx::ParticleSystemQuad* particles(calyx::Node* node)
{
    // Unchecked cast: the node must be the ParticleSystemQuad this loader created.
    return static_cast<calyx::ParticleSystemQuad*>(node);
}

} // namespace

calyx::Node* ParticleSystemQuadLoader::createNode(calyx::Node*, CCBReader*)
{
    return calyx::ParticleSystemQuad::create();
}

void ParticleSystemQuadLoader::handlePropIntegerLabeled(
    calyx::Node* node, calyx::Node* parent, const std::string& name, int value, CCBReader* reader)
{
    if (name != "emitterMode") {
        NodeLoader::handlePropIntegerLabeled(node, parent, name, value, reader);
        return;
    }
    // Only gravity and radius are accepted; a mode of 2 is logged and the node keeps its current
    // mode.
    if (value != static_cast<int>(calyx::ParticleEmitterMode::GRAVITY)
        && value != static_cast<int>(calyx::ParticleEmitterMode::RADIUS)) {
        calyx::logMessage("CCBReader: emitter mode %d is neither gravity (0) nor radius (1); kept", value);
        return;
    }
    particles(node)->setEmitterMode(static_cast<calyx::ParticleEmitterMode>(value));
}

void ParticleSystemQuadLoader::handlePropPoint(
    calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Vec2& value, CCBReader* reader)
{
    if (name == "posVar")
        particles(node)->setPosVar(value);
    else if (name == "gravity")
        particles(node)->setGravity(value);
    else
        NodeLoader::handlePropPoint(node, parent, name, value, reader);
}

void ParticleSystemQuadLoader::handlePropFloat(
    calyx::Node* node, calyx::Node* parent, const std::string& name, float value, CCBReader* reader)
{
    if (name == "emissionRate")
        particles(node)->setEmissionRate(value);
    else if (name == "duration")
        particles(node)->setDuration(value);
    else
        NodeLoader::handlePropFloat(node, parent, name, value, reader);
}

void ParticleSystemQuadLoader::handlePropInteger(
    calyx::Node* node, calyx::Node* parent, const std::string& name, int value, CCBReader* reader)
{
    if (name == "totalParticles")
        particles(node)->setTotalParticles(value);
    else
        NodeLoader::handlePropInteger(node, parent, name, value, reader);
}

void ParticleSystemQuadLoader::handlePropFloatVar(
    calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::Vec2& value, CCBReader* reader)
{
    for (const VariedProperty& property : kVariedProperties) {
        if (name == property.name) {
            // value.x is the value and value.y its variance: life (3, 0.5) sets life 3 and life
            // variance 0.5.
            property.set(particles(node), value.x, value.y);
            return;
        }
    }
    NodeLoader::handlePropFloatVar(node, parent, name, value, reader);
}

void ParticleSystemQuadLoader::handlePropColor4FVar(calyx::Node* node, calyx::Node* parent, const std::string& name,
    const std::pair<calyx::Color4F, calyx::Color4F>& value, CCBReader* reader)
{
    if (name == "startColor") {
        // first is the colour and second its variance.
        particles(node)->setStartColor(value.first);
        particles(node)->setStartColorVar(value.second);
    } else if (name == "endColor") {
        particles(node)->setEndColor(value.first);
        particles(node)->setEndColorVar(value.second);
    } else {
        NodeLoader::handlePropColor4FVar(node, parent, name, value, reader);
    }
}

void ParticleSystemQuadLoader::handlePropBlendmode(
    calyx::Node* node, calyx::Node* parent, const std::string& name, const calyx::BlendFunc& value, CCBReader* reader)
{
    if (name == "blendFunc")
        particles(node)->setBlendFunc(value);
    else
        NodeLoader::handlePropBlendmode(node, parent, name, value, reader);
}

void ParticleSystemQuadLoader::handlePropSpriteFrame(
    calyx::Node* node, calyx::Node* parent, const std::string& name, calyx::SpriteFrame* value, CCBReader* reader)
{
    if (name != "texture") {
        NodeLoader::handlePropSpriteFrame(node, parent, name, value, reader);
        return;
    }
    // Needs a frame that has a texture; the frame's rect picks the part of the texture used, and
    // otherwise the particles keep their texture.
    if (value && value->getTexture())
        particles(node)->setTextureWithRect(value->getTexture(), value->getRect());
}

void ParticleSystemQuadLoader::handlePropCheck(
    calyx::Node* node, calyx::Node* parent, const std::string& name, bool value, CCBReader* reader)
{
    if (name == "resetOnVisibilityToggle")
        particles(node)->setResetOnVisibilityToggle(value);
    else
        NodeLoader::handlePropCheck(node, parent, name, value, reader);
}

} // namespace calyxbuilder
