#pragma once

namespace calyx {

// A homogeneous 4D vector of floats.
class Vec4 {
public:
    float x;
    float y;
    float z;
    float w;

    constexpr Vec4()
        : x(0.0f)
        , y(0.0f)
        , z(0.0f)
        , w(0.0f)
    {
    }
    constexpr Vec4(float xx, float yy, float zz, float ww)
        : x(xx)
        , y(yy)
        , z(zz)
        , w(ww)
    {
    }
};

} // namespace calyx
