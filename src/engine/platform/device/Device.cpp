/*
 * Implements the desktop Device calls: DPI comes once from the device profile, accelerometer calls
 * go to a replaceable control whose functions may be empty, the keep-screen-on flag is stored and
 * mirrored to SDL's screen saver once video is up, and text is rendered by the shared text
 * rasterizer.
 */
#include "engine/platform/device/Device.h"

#include "engine/platform/device/DeviceProfile.h"
#include "engine/platform/text/TextRasterizer.h"

#include <SDL.h>

#include <cmath>

namespace calyx {

namespace {

bool keepScreenOn = false;

platform::AccelerometerControl& accelerometerControl()
{
    // A function-local static, so it exists before any setter or Device call uses it.
    static platform::AccelerometerControl control;
    return control;
}

} // namespace

namespace platform {

int dpiForProfile(const DeviceProfile& profile)
{
    float scale = profile.screenScale;
    // A non-finite, zero or negative scale counts as 1.
    if (!std::isfinite(scale) || scale <= 0.0f) {
        scale = 1.0f;
    }
    float perPoint = 160.0f;
    switch (profile.idiom) {
    case DeviceProfile::Idiom::Pad:
        perPoint = 132.0f;
        break;
    case DeviceProfile::Idiom::Phone:
        perPoint = 163.0f;
        break;
    case DeviceProfile::Idiom::Other:
        break;
    }
    // Truncated: a phone at scale 2 gives 326, a pad at scale 2 gives 264, any other idiom at
    // scale 3 gives 480.
    return static_cast<int>(scale * perPoint);
}

void setAccelerometerControl(AccelerometerControl control)
{
    accelerometerControl() = std::move(control);
}

} // namespace platform

int Device::getDPI()
{
    // Computed on the first call only; later profile changes are not seen.
    static const int dpi = platform::dpiForProfile(platform::deviceProfile());
    return dpi;
}

void Device::setAccelerometerEnabled(bool isEnabled)
{
    // An unset function makes the call a no-op.
    if (const auto& setEnabled = accelerometerControl().setEnabled)
        setEnabled(isEnabled);
}

void Device::setAccelerometerInterval(float interval)
{
    if (const auto& setInterval = accelerometerControl().setInterval)
        setInterval(interval);
}

void Device::setKeepScreenOn(bool value)
{
    keepScreenOn = value;
    // The screen saver is the desktop's idle timer. Without a video subsystem
    // (tests, before the window opens) there is nothing to hold off yet; the
    // host reads isKeepScreenOn when it opens its window.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        if (value) {
            SDL_DisableScreenSaver();
        } else {
            SDL_EnableScreenSaver();
        }
    }
}

bool Device::isKeepScreenOn()
{
    return keepScreenOn;
}

Data Device::getTextureDataForText(const char* text, const FontDefinition& textDefinition, TextAlign align, int& width,
    int& height, bool& hasPremultipliedAlpha, int maxSide)
{
    // Null text answers empty data and leaves width and height unchanged.
    if (text == nullptr) {
        return Data();
    }
    return platform::TextRasterizer::getInstance()->renderText(text, textDefinition, static_cast<unsigned char>(align),
        width, height, hasPremultipliedAlpha, nullptr, maxSide);
}

} // namespace calyx
