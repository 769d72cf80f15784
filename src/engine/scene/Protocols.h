#pragma once

#include "engine/math/Types.h"

#include <string>

namespace calyx {

class Texture2D;

// Objects drawn with a GL blend function that callers may change.
class BlendProtocol {
public:
    virtual ~BlendProtocol() = default;
    virtual void setBlendFunc(const BlendFunc& blendFunc) = 0;
    virtual const BlendFunc& getBlendFunc() const = 0;
};

// Objects drawn from one texture that callers may swap.
class TextureProtocol : public BlendProtocol {
public:
    virtual Texture2D* getTexture() const = 0;
    virtual void setTexture(Texture2D* texture) = 0;
};

// Nodes that show a text: setString replaces the text and the node's content
// size follows it.
class LabelProtocol {
public:
    virtual ~LabelProtocol() = default;
    virtual void setString(const std::string& label) = 0;
    virtual const std::string& getString() const = 0;
};

} // namespace calyx
