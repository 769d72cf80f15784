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
    _displayedOpacity = _realOpacity = opacity;
    applyCascadeOpacity();
}

void Node::applyCascadeOpacity()
{
    uint8_t parentOpacity = 255;
    if (_parent != nullptr && _parent->isCascadeOpacityEnabled())
        parentOpacity = _parent->getDisplayedOpacity();
    updateDisplayedOpacity(parentOpacity);
}

void Node::updateDisplayedOpacity(uint8_t parentOpacity)
{
    _displayedOpacity = static_cast<uint8_t>(_realOpacity * parentOpacity / 255.0);
    onDisplayedColorChanged();
    if (_cascadeOpacityEnabled) {
        for (ssize_t i = 0; i < _children.size(); ++i)
            _children.at(i)->updateDisplayedOpacity(_displayedOpacity);
    }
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
    Color3B parentColor = Color3B::White;
    if (_parent != nullptr && _parent->isCascadeColorEnabled())
        parentColor = _parent->getDisplayedColor();
    updateDisplayedColor(parentColor);
}

void Node::updateDisplayedColor(const Color3B& parentColor)
{
    _displayedColor.r = static_cast<uint8_t>(_realColor.r * parentColor.r / 255.0);
    _displayedColor.g = static_cast<uint8_t>(_realColor.g * parentColor.g / 255.0);
    _displayedColor.b = static_cast<uint8_t>(_realColor.b * parentColor.b / 255.0);
    onDisplayedColorChanged();
    if (_cascadeColorEnabled) {
        for (ssize_t i = 0; i < _children.size(); ++i)
            _children.at(i)->updateDisplayedColor(_displayedColor);
    }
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
    for (ssize_t i = 0; i < _children.size(); ++i)
        _children.at(i)->updateDisplayedColor(Color3B::White);
}

void Node::setOpacityModifyRGB(bool value)
{
    (void)value;
}

bool Node::isOpacityModifyRGB() const
{
    return false;
}

void Node::onDisplayedColorChanged() { }

} // namespace calyx
