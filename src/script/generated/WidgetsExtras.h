#pragma once

// Button operations whose script forms leave out more trailing images than
// the engine declares defaults for: a missing pressed or disabled image is
// the empty name, which leaves that image as it was.

#include "engine/widgets/Button.h"

#include <string>

namespace calyx::script {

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
