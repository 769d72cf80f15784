#pragma once

#include <cstddef>
#include <cstdint>

// Shared by the Image decoders (internal to the rendering module).
namespace calyx::imagedetail {

// The process-wide switch of setPVRImagesHavePremultipliedAlpha.
bool pvrImagesHavePremultipliedAlpha();

inline uint32_t readLE32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16)
        | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t readLE64(const unsigned char* p)
{
    return static_cast<uint64_t>(readLE32(p)) | (static_cast<uint64_t>(readLE32(p + 4)) << 32);
}

} // namespace calyx::imagedetail
