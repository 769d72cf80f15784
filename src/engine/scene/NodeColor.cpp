// Colour and opacity: the node's own values and the displayed ones that
// cascade from its parent.

#include "engine/scene/Node.h"

namespace calyx {

uint8_t Node::getOpacity() const
{
    return _realOpacity;
}

uint8_t Node::getDisplayedOpacity() const
{
    return _displayedOpacity;
}

void Node::setOpacity(uint8_t opacity)
{
    // The displayed value is written too, before the cascade below recomputes it from the parent's
    // displayed opacity.
    _displayedOpacity = _realOpacity = opacity;
    applyCascadeOpacity();
}

void Node::applyCascadeOpacity()
{
    // 255 is the neutral factor: with no parent, or a parent that does not cascade, real * 255 /
    // 255 leaves the displayed value equal to the real one, so 128 stays 128.
    uint8_t parentOpacity = 255;
    if (_parent != nullptr && _parent->isCascadeOpacityEnabled())
        parentOpacity = _parent->getDisplayedOpacity();
    updateDisplayedOpacity(parentOpacity);
}

// Called on each descendant whose class does not keep the displayed-opacity step, so that class's
// own update covers its subtree.
void Node::updateDisplayedOpacity(uint8_t parentOpacity)
{
    cascadeDisplayedOpacity(parentOpacity);
}

void Node::cascadeDisplayedOpacity(uint8_t parentOpacity)
{
    const NestedWalk nested("Node::updateDisplayedOpacity");
    if (!nested)
        return;
    // Each node below takes its parent's displayed opacity, as far as the
    // parents cascade; a node whose class has its own update is handed it.
    walkSubtree(
        this, [](Node* node) -> const Vector<Node*>& { return node->_children; },
        [this, parentOpacity](Node* node, Node* parent) {
            // Returning false here stops the walk below that node: its own update has already
            // handed the value on to its subtree.
            if (node != this && !node->keepsNodeStep(kStepDisplayedOpacity)) {
                node->updateDisplayedOpacity(parent->_displayedOpacity);
                return false;
            }
            // Parents are reached before their children, so parent->_displayedOpacity is already
            // the new value. Example: real 200 under a displayed 128 gives 200 * 128 / 255 =
            // 100.39, truncated to 100.
            const uint8_t from = node == this ? parentOpacity : parent->_displayedOpacity;
            // The product is at most 255 * 255, so the quotient never exceeds 255 and fits in
            // uint8_t.
            node->_displayedOpacity = static_cast<uint8_t>(node->_realOpacity * from / 255.0);
            node->onDisplayedColorChanged();
            // A node that does not cascade keeps its children's displayed values as they were: the
            // walk does not go below it.
            return node->_cascadeOpacityEnabled;
        });
}

bool Node::isCascadeOpacityEnabled() const
{
    return _cascadeOpacityEnabled;
}

void Node::setCascadeOpacityEnabled(bool cascadeOpacityEnabled)
{
    if (_cascadeOpacityEnabled == cascadeOpacityEnabled)
        return;
    _cascadeOpacityEnabled = cascadeOpacityEnabled;
    if (cascadeOpacityEnabled)
        applyCascadeOpacity();
    else
        disableCascadeOpacity();
}

void Node::disableCascadeOpacity()
{
    // This node falls back to its own opacity, and each child is recomputed against 255, that is,
    // its own real value.
    _displayedOpacity = _realOpacity;
    for (ssize_t i = 0; i < _children.size(); ++i)
        _children.at(i)->updateDisplayedOpacity(255);
}

const Color3B& Node::getColor() const
{
    return _realColor;
}

const Color3B& Node::getDisplayedColor() const
{
    return _displayedColor;
}

void Node::setColor(const Color3B& color)
{
    _displayedColor = _realColor = color;
    applyCascadeColor();
}

void Node::applyCascadeColor()
{
    // White is the neutral colour: each channel is multiplied by 255 / 255.
    Color3B parentColor = Color3B::White;
    if (_parent != nullptr && _parent->isCascadeColorEnabled())
        parentColor = _parent->getDisplayedColor();
    updateDisplayedColor(parentColor);
}

void Node::updateDisplayedColor(const Color3B& parentColor)
{
    cascadeDisplayedColor(parentColor);
}

void Node::cascadeDisplayedColor(const Color3B& parentColor)
{
    const NestedWalk nested("Node::updateDisplayedColor");
    if (!nested)
        return;
    // As the opacity above. The parent's colour is read when each child is
    // reached, as a loop handing it down would.
    walkSubtree(
        this, [](Node* node) -> const Vector<Node*>& { return node->_children; },
        [this, &parentColor](Node* node, Node* parent) {
            if (node != this && !node->keepsNodeStep(kStepDisplayedColor)) {
                node->updateDisplayedColor(parent->_displayedColor);
                return false;
            }
            const Color3B& from = node == this ? parentColor : parent->_displayedColor;
            // Each channel is blended on its own. Example: real (255, 128, 0) under a displayed
            // (128, 255, 255) gives (128, 128, 0).
            node->_displayedColor.r = static_cast<uint8_t>(node->_realColor.r * from.r / 255.0);
            node->_displayedColor.g = static_cast<uint8_t>(node->_realColor.g * from.g / 255.0);
            node->_displayedColor.b = static_cast<uint8_t>(node->_realColor.b * from.b / 255.0);
            node->onDisplayedColorChanged();
            return node->_cascadeColorEnabled;
        });
}

bool Node::isCascadeColorEnabled() const
{
    return _cascadeColorEnabled;
}

void Node::setCascadeColorEnabled(bool cascadeColorEnabled)
{
    if (_cascadeColorEnabled == cascadeColorEnabled)
        return;
    _cascadeColorEnabled = cascadeColorEnabled;
    if (cascadeColorEnabled)
        applyCascadeColor();
    else
        disableCascadeColor();
}

void Node::disableCascadeColor()
{
    // Each child is recomputed against white, so it shows its own real colour.
    for (ssize_t i = 0; i < _children.size(); ++i)
        _children.at(i)->updateDisplayedColor(Color3B::White);
}

// The flag is not stored: the getter below always answers false.
void Node::setOpacityModifyRGB(bool value)
{
    (void)value;
}

bool Node::isOpacityModifyRGB() const
{
    return false;
}

// Base hook with no effect, run after each displayed opacity or colour change in the cascades
// above.
void Node::onDisplayedColorChanged() { }

} // namespace calyx
