/*
 * Keeps one process-wide device profile in a function-local static, which starts with the struct's
 * defaults. setDeviceProfile checks a candidate before copying it over the stored one, and
 * deviceProfile returns a reference to whatever is stored.
 */
#include "engine/platform/device/DeviceProfile.h"

#include "engine/base/Log.h"

#include <cmath>

namespace calyx::platform {

namespace {

DeviceProfile& current()
{
    static DeviceProfile profile;
    return profile;
}

bool positive(float value)
{
    // NaN fails both tests and infinities fail isfinite, so only finite values above zero pass.
    return std::isfinite(value) && value > 0.0f;
}

} // namespace

int DeviceProfile::pixelWidth() const
{
    // std::lround rounds halves away from zero: 320 points at scale 2.5 give 800, and 100.3 points
    // at 1.5 (150.45) give 150.
    return static_cast<int>(std::lround(static_cast<double>(frameWidth) * screenScale));
}

int DeviceProfile::pixelHeight() const
{
    return static_cast<int>(std::lround(static_cast<double>(frameHeight) * screenScale));
}

bool setDeviceProfile(const DeviceProfile& profile)
{
    if (!positive(profile.screenScale) || !positive(profile.frameWidth) || !positive(profile.frameHeight)) {
        logMessage("device profile refused: scale %g and frame %g x %g must be finite and above zero",
            static_cast<double>(profile.screenScale), static_cast<double>(profile.frameWidth),
            static_cast<double>(profile.frameHeight));
        return false;
    }
    if (!positive(profile.systemVersion)) {
        logMessage("device profile refused: system version %g must be finite and above zero",
            static_cast<double>(profile.systemVersion));
        return false;
    }
    // Checked in double so that a huge frame cannot overflow the int conversion below.
    const double widthPx = static_cast<double>(profile.frameWidth) * profile.screenScale;
    const double heightPx = static_cast<double>(profile.frameHeight) * profile.screenScale;
    // The double checks catch huge frames before lround's result is narrowed to int. The < 1 tests
    // catch tiny positive frames: 0.4 points at scale 1 rounds to 0 pixels and is refused.
    if (widthPx > kMaxFramePixels || heightPx > kMaxFramePixels || profile.pixelWidth() < 1
        || profile.pixelHeight() < 1) {
        logMessage(
            "device profile refused: frame of %g x %g pixels is outside 1..%d", widthPx, heightPx, kMaxFramePixels);
        return false;
    }
    current() = profile;
    return true;
}

const DeviceProfile& deviceProfile()
{
    return current();
}

} // namespace calyx::platform
