#pragma once

#include <cstdint>

#include "engine/math/Vec3.h"
#include "engine/scene/Node.h"

namespace calyx {

enum class LightType : int {
    DIRECTIONAL = 0,
    POINT = 1,
    SPOT = 2,
    AMBIENT = 3,
};

// A light node of a scene's light list, read by mesh commands when they
// light a mesh. Its colour is the node's displayed colour; a command is lit
// only by lights whose flag shares a bit with the command's light mask.
class BaseLight : public Node {
public:
    virtual LightType getLightType() const = 0;

    float getIntensity() const { return _intensity; }
    void setIntensity(float intensity) { _intensity = intensity; }
    std::uint32_t getLightFlag() const { return _lightFlag; }
    void setLightFlag(std::uint32_t flag) { _lightFlag = flag; }
    bool isEnabled() const { return _enabled; }
    void setEnabled(bool enabled) { _enabled = enabled; }
    // Point and spot lights.
    float getRange() const { return _range; }
    void setRange(float range) { _range = range; }
    // Spot lights.
    float getCosInnerAngle() const { return _cosInnerAngle; }
    void setCosInnerAngle(float value) { _cosInnerAngle = value; }
    float getCosOuterAngle() const { return _cosOuterAngle; }
    void setCosOuterAngle(float value) { _cosOuterAngle = value; }

    // The negated third column of the node-to-world matrix (not normalised).
    Vec3 getDirectionInWorld() const;
    // The translation of the node-to-world matrix.
    Vec3 getPositionInWorld() const;

protected:
    BaseLight() = default;

    float _intensity = 1.0f;
    std::uint32_t _lightFlag = 1;
    bool _enabled = true;
    float _range = 0.0f;
    float _cosInnerAngle = 1.0f;
    float _cosOuterAngle = 0.0f;
};

} // namespace calyx
