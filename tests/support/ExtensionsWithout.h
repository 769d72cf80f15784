#pragma once

// For tests of what the engine does on a GPU that lacks an extension the test
// context has. Header-only: the suites that use it link the engine themselves.

#include "engine/rendering/Configuration.h"

#include <GLES2/gl2.h>

#include <string>

namespace calyx::test {

// While it lives, the engine's configuration reads the current context as if
// its extension string did not name `name` (every mention is blotted out);
// the real facts are read again when it goes. Needs a current context.
class ExtensionsWithout {
public:
    explicit ExtensionsWithout(const std::string& name)
    {
        const auto* text = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        std::string extensions = text ? text : "";
        for (size_t at; !name.empty() && (at = extensions.find(name)) != std::string::npos;)
            extensions.replace(at, name.size(), std::string(name.size(), '_'));
        Configuration::getInstance()->gatherGPUInfo(extensions);
    }
    ~ExtensionsWithout() { Configuration::getInstance()->gatherGPUInfo(); }
    ExtensionsWithout(const ExtensionsWithout&) = delete;
    ExtensionsWithout& operator=(const ExtensionsWithout&) = delete;
};

} // namespace calyx::test
