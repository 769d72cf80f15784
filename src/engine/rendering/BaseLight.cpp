/*
 * Both getters copy the node-to-world matrix and read its elements directly: m[8..10] negated for
 * the direction, m[12..14] for the position.
 */
#include "engine/rendering/BaseLight.h"

namespace calyx {

Vec3 BaseLight::getDirectionInWorld() const
{
    const Mat4 world = getNodeToWorldTransform();
    return Vec3(-world.m[8], -world.m[9], -world.m[10]);
}

Vec3 BaseLight::getPositionInWorld() const
{
    const Mat4 world = getNodeToWorldTransform();
    return Vec3(world.m[12], world.m[13], world.m[14]);
}

} // namespace calyx
