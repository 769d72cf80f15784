#pragma once

// Conversions and engine operations of the label natives (label.bind) that
// the binding runtime does not know or that the engine states in another
// form.

#include "engine/math/Geometry.h"
#include "engine/math/Types.h"
#include "engine/scene/AtlasNode.h"
#include "engine/text/LabelTTF.h"
#include "engine/text/TTFConfig.h"
#include "script/host/Binding.h"

#include <new>
#include <string>

namespace jsb {

// A TrueType configuration has no generated script form: scripts hand one to
// the hand-written "createWithTTF" and "setTTFConfig" natives as a plain
// object, and the generated getter answers null (it never exposes the
// configuration's borrowed glyph text).
template <> struct Convert<calyx::TTFConfig> {
    static JS::Value to(JSContext*, const calyx::TTFConfig&) { return JS::NullValue(); }
};

} // namespace jsb

namespace calyx::script {

// The atlas node's constructor is protected; scripts build plain atlas nodes
// (no texture, nothing drawn until initialised) through this subclass.
struct ScriptAtlasNode final : AtlasNode { };

// An autoreleased atlas node that has run no init; null when it cannot be
// allocated.
inline AtlasNode* newAtlasNode()
{
    AtlasNode* node = new (std::nothrow) ScriptAtlasNode();
    if (node)
        node->autorelease();
    return node;
}

// The older text node's init as scripts call it: absent trailing arguments
// mean no dimensions, left and top (the engine's own default is centred, which
// the creator keeps).
inline bool labelTTFInitWithString(LabelTTF* label, const std::string& text, const std::string& fontName,
    float fontSize, const Size& dimensions = Size::Zero, TextHAlignment hAlignment = TextHAlignment::LEFT,
    TextVAlignment vAlignment = TextVAlignment::TOP)
{
    return label->initWithString(text, fontName, fontSize, dimensions, hAlignment, vAlignment);
}

} // namespace calyx::script
