#pragma once

// What the natives of the engine services need beyond the common
// conversions: engine operations stated in another form, the check of a
// script-given byte count, and the script forms of two engine types that are
// not engine objects.

#include "engine/base/Data.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/view/GLView.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/rendering/Texture2D.h"
#include "script/host/Binding.h"

#include <algorithm>
#include <string>

namespace calyx::script {

// Texture text from a script string: the engine takes the characters (a NUL
// ends the text).
inline bool textureInitWithDefinition(Texture2D* self, const std::string& text, const FontDefinition& definition)
{
    return self->initWithString(text.c_str(), definition);
}

inline bool textureInitWithFont(Texture2D* self, const std::string& text, const std::string& fontName, float fontSize,
    const Size& dimensions = Size(0, 0), TextHAlignment hAlignment = TextHAlignment::CENTER,
    TextVAlignment vAlignment = TextVAlignment::TOP)
{
    return self->initWithString(text.c_str(), fontName, fontSize, dimensions, hAlignment, vAlignment);
}

// A property list parsed from the first `size` bytes of a script string. The
// count comes from the script, so it never reaches past the text: a larger
// one reads the whole text (fileDataCountIsValid refuses a negative one).
inline ValueMap fileUtilsValueMapFromData(FileUtils* self, const std::string& data, int size)
{
    const size_t count = std::min(static_cast<size_t>(size), data.size());
    return self->getValueMapFromData(data.data(), static_cast<int>(count));
}

// The whole file as text for scripts: every byte (a NUL does not end it),
// read as UTF-8 when it reaches the script, each maximal part of a broken
// sequence as U+FFFD. "" when the file is missing, unreadable or empty, and
// for a name holding a NUL, which names no file.
inline std::string fileUtilsStringFromFile(FileUtils* self, const std::string& filename)
{
    if (filename.find('\0') != std::string::npos)
        return std::string();
    const Data data = self->getDataFromFile(filename);
    if (data.isNull())
        return std::string();
    return std::string(reinterpret_cast<const char*>(data.getBytes()), static_cast<size_t>(data.getSize()));
}

// Script "init" on the director. The one director is initialised when it is
// made; initialising it again would drop its view, scene stack and services
// while they are in use (and leak them), so the call answers the success of
// the first initialisation and changes nothing.
inline bool directorInitAgain(Director*)
{
    logMessage("Director: init of the running director ignored; it is initialised once, when made");
    return true;
}

// A negative byte count fails the call as an argument that did not convert.
inline bool fileDataCountIsValid(jsb::Call& call, FileUtils*, const std::string&, int size)
{
    if (size < 0)
        return call.argumentsError();
    return true;
}

} // namespace calyx::script

namespace jsb {

// The file service is not a reference-counted engine object; its one
// instance still has one script object, of the class "FileUtils".
template <> struct Convert<calyx::FileUtils*> {
    static JS::Value to(JSContext* cx, calyx::FileUtils* const& value) { return getJSObject(cx, value); }
};

// Context attributes have no script form: results are null.
template <> struct Convert<calyx::GLContextAttrs> {
    static JS::Value to(JSContext*, const calyx::GLContextAttrs&) { return JS::NullValue(); }
};

} // namespace jsb
