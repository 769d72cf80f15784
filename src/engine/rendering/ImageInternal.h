#pragma once

#include <cstddef>
#include <cstdint>

// Shared by the Image decoders (internal to the rendering module).
namespace calyx::imagedetail {

// The largest side and the largest decoded buffer an image may have. Larger
// headers are refused before anything is allocated: no texture can be that
// large, and a hostile header must not make the decoder allocate gigabytes.
constexpr uint64_t kMaxDimension = 32768;
constexpr uint64_t kMaxDecodedBytes = uint64_t{1} << 30;

// True when a width x height image of bytesPerPixel bytes is within limits.
inline bool fits(uint64_t width, uint64_t height, uint64_t bytesPerPixel)
{
    return width > 0 && height > 0 && width <= kMaxDimension && height <= kMaxDimension &&
           width * height * bytesPerPixel <= kMaxDecodedBytes;
}

// The process-wide switch of setPVRImagesHavePremultipliedAlpha.
bool pvrImagesHavePremultipliedAlpha();

inline uint32_t readLE32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t readLE64(const unsigned char* p)
{
    return static_cast<uint64_t>(readLE32(p)) | (static_cast<uint64_t>(readLE32(p + 4)) << 32);
}

} // namespace calyx::imagedetail
