#pragma once

#include <string>
#include <vector>

namespace calyx::platform {

// Everything the engine would otherwise ask the device about: the kind of
// device, its screen and system, the user's languages and the audio around
// it. The host fills it from its options before the engine starts; tests set
// it per case. Main thread only.
struct DeviceProfile {
    enum class Idiom { Phone, Pad, Other };

    Idiom idiom = Idiom::Phone;
    // Pixels per point: 1, 2 or 3 on real devices; any finite value > 0 is accepted.
    float screenScale = 1.0f;
    // The screen (and the game's view) in points.
    float frameWidth = 960.0f;
    float frameHeight = 640.0f;
    // The system version as a number ("9.0" is 9.0f); code that differs
    // between system generations compares against it.
    float systemVersion = 9.0f;
    // Language identifiers in order of preference ("zh-Hans", "en-GB", "fr").
    std::vector<std::string> preferredLanguages { "en" };
    // How the interface is turned (1 portrait, 2 upside down, 3 landscape
    // right, 4 landscape left); other values are kept and reported by users.
    int statusBarOrientation = 3;
    // Whether another application is playing sound when the game starts.
    bool otherAudioPlaying = false;

    // The frame in pixels, rounded to the nearest whole pixel.
    int pixelWidth() const;
    int pixelHeight() const;
};

// Replaces the profile. A profile with a scale, frame size or system version
// that is not a finite number above zero, or with a frame of more than
// kMaxFramePixels pixels on a side, is refused: the call logs the reason,
// answers false and keeps the profile it had.
bool setDeviceProfile(const DeviceProfile& profile);

// The profile last set (the defaults above before any set).
const DeviceProfile& deviceProfile();

// Largest frame side, in pixels, a profile may describe.
constexpr int kMaxFramePixels = 16384;

} // namespace calyx::platform
