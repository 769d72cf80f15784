#pragma once

// Script-side making of the widgets, and button operations whose script forms leave out more trailing images than
// the engine declares defaults for: a missing pressed or disabled image is
// the empty name, which leaves that image as it was.

#include "engine/widgets/Button.h"

#include <new>
#include <string>

namespace calyx::script {

// The object script new and ctor make: the plain constructor, no init, but
// with its render nodes, so that natives and drawing find them.
template <class W> W* bareWidget()
{
    auto* widget = new (std::nothrow) W();
    if (widget == nullptr)
        return nullptr;
    widget->autorelease();
    widget->makeRenderers();
    return widget;
}

inline bool buttonInit(ui::Button* self, const std::string& normal, const std::string& pressed = "",
    const std::string& disabled = "", ui::Widget::TextureSource source = ui::Widget::TextureSource::LOCAL_FILE)
{
    return self->init(normal, pressed, disabled, source);
}

inline void buttonLoadTextures(ui::Button* self, const std::string& normal, const std::string& pressed,
    const std::string& disabled = "", ui::Widget::TextureSource source = ui::Widget::TextureSource::LOCAL_FILE)
{
    self->loadTextures(normal, pressed, disabled, source);
}

} // namespace calyx::script
