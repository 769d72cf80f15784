#pragma once

#include "engine/base/Data.h"
#include "engine/platform/text/FontDefinition.h"

#include <functional>

namespace calyx {

// Static device services: screen density, the accelerometer switch, keeping
// the screen awake, and system-font text rendered into RGBA pixels. Main
// thread only.
class Device {
public:
    // Where text sits in its bitmap: low nibble horizontal (1 left, 2 right,
    // 3 centre), high nibble vertical (1 top, 2 bottom, 3 centre).
    enum class TextAlign : unsigned char {
        CENTER = 0x33,
        TOP = 0x13,
        TOP_RIGHT = 0x12,
        RIGHT = 0x32,
        BOTTOM_RIGHT = 0x22,
        BOTTOM = 0x23,
        BOTTOM_LEFT = 0x21,
        LEFT = 0x31,
        TOP_LEFT = 0x11,
    };

    // Screen dots per inch, computed from the device profile on the first call
    // and cached for the life of the process (see platform::dpiForProfile).
    static int getDPI();

    // Starts (true) or stops (false) the accelerometer samples that become
    // acceleration events. Starting twice restarts the updates.
    static void setAccelerometerEnabled(bool isEnabled);
    // Seconds between accelerometer samples.
    static void setAccelerometerInterval(float interval);

    // Keeps the screen from dimming while true.
    static void setKeepScreenOn(bool value);
    // The flag last set by setKeepScreenOn (false at start).
    static bool isKeepScreenOn();

    // Renders text (UTF-8, null-terminated) in the definition's font, size,
    // box, fill colour, shadow and stroke into W x H premultiplied pixels,
    // 4 bytes each in the order R, G, B, A, rows top to bottom. On success
    // width = W, height = H and hasPremultipliedAlpha = true. Null or empty
    // text, a font size outside 1..kMaxFontSize, or a bitmap wider or taller
    // than 32767 pixels or than maxSide (when above 0: the largest texture
    // the caller can upload), or larger than kMaxTextBitmapBytes give empty
    // data and leave the outputs untouched (the sizes are logged); a bitmap
    // is refused before anything is drawn. The font name is matched against
    // the application's fonts (by family or file name) and the installed
    // families; anything else draws in the system font (DejaVu Sans).
    static Data getTextureDataForText(const char* text, const FontDefinition& textDefinition, TextAlign align,
        int& width, int& height, bool& hasPremultipliedAlpha, int maxSide = 0);

    // Largest bitmap getTextureDataForText produces.
    static constexpr long kMaxTextBitmapBytes = 256L * 1024 * 1024;
    // Largest font size, in points, getTextureDataForText draws.
    static constexpr int kMaxFontSize = 32767;

private:
    Device() = delete;
};

namespace platform {
struct DeviceProfile;
// Dots per inch of the profile's screen: its scale (1 when not finite and
// above zero) times 132 on a pad, 163 on a phone, 160 for other idioms,
// truncated.
int dpiForProfile(const DeviceProfile& profile);

// Where Device's accelerometer calls go: the engine above installs the
// handlers that reach its accelerometer dispatcher. Until then the calls do
// nothing. Main thread only.
struct AccelerometerControl {
    std::function<void(bool isEnabled)> setEnabled;
    std::function<void(float interval)> setInterval;
};
void setAccelerometerControl(AccelerometerControl control);
} // namespace platform

} // namespace calyx
