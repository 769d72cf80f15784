#pragma once

// Text-input operations whose engine forms take C strings: the script side
// hands them the characters of the converted string, valid for the call.

#include "engine/widgets/EditBox.h"
#include "engine/widgets/TextField.h"

#include <string>

namespace calyx::script {

// A string holding a NUL reaches the engine cut at the first NUL.
inline void textFieldSetPasswordStyleText(ui::TextField* self, const std::string& styleText)
{
    self->setPasswordStyleText(styleText.c_str());
}

inline void editBoxSetText(ui::EditBox* self, const std::string& text)
{
    self->setText(text.c_str());
}

inline void editBoxSetPlaceHolder(ui::EditBox* self, const std::string& text)
{
    self->setPlaceHolder(text.c_str());
}

inline void editBoxSetFontName(ui::EditBox* self, const std::string& fontName)
{
    self->setFontName(fontName.c_str());
}

inline void editBoxSetPlaceholderFontName(ui::EditBox* self, const std::string& fontName)
{
    self->setPlaceholderFontName(fontName.c_str());
}

inline void editBoxSetFont(ui::EditBox* self, const std::string& fontName, int fontSize)
{
    self->setFont(fontName.c_str(), fontSize);
}

inline void editBoxSetPlaceholderFont(ui::EditBox* self, const std::string& fontName, int fontSize)
{
    self->setPlaceholderFont(fontName.c_str(), fontSize);
}

} // namespace calyx::script
