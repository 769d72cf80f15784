/*
 * Converts a matrix's rotation part to a quaternion through Mat4::getRotation.
 */
#include "engine/math/Quaternion.h"

#include "engine/math/Mat4.h"

namespace calyx {

void Quaternion::createFromRotationMatrix(const Mat4& m, Quaternion* dst)
{
    m.getRotation(dst);
}

} // namespace calyx
