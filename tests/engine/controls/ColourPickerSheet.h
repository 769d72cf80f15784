#pragma once

// Writes the colour picker's sprite sheet into a folder: a panel, a hue
// ring (hue 0 at the leftmost point, growing counter-clockwise, as the
// picker reads it), a marker,
// and a saturation-brightness square made of a white field (tinted by the
// picker), an overlay that turns the tint into the colour of each point, and
// a shadow frame. The ring's geometry fits the picker: a 160 x 160 frame at
// (8, 8) of a 196 x 176 panel, so its centre is 10 left of the panel's.

#include "engine/base/Value.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/platform/gl/PngWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace calyx::test {

struct SheetFrame {
    const char* name;
    int x, y, w, h;
};

constexpr int kSheetWidth = 368;
constexpr int kSheetHeight = 296;
constexpr SheetFrame kSheetFrames[] = {
    { "menuColourPanelBackground.png", 0, 0, 196, 176 },
    { "huePickerBackground.png", 196, 0, 160, 160 },
    { "colourPicker.png", 356, 0, 12, 12 },
    { "colourPickerBackground.png", 0, 176, 120, 120 },
    { "colourPickerOverlay.png", 120, 176, 120, 120 },
    { "colourPickerShadow.png", 240, 176, 120, 120 },
};

// The RGB of a hue in degrees at full saturation and brightness, by the
// distance to each primary's angle (an independent form of the hexcone).
inline void hueColour(double hue, double rgb[3])
{
    for (int c = 0; c < 3; ++c) {
        double d = std::fabs(std::fmod(hue - 120.0 * c + 540.0, 360.0) - 180.0); // 0..180 from the primary
        rgb[c] = std::clamp(2.0 - d / 60.0, 0.0, 1.0);
    }
}

// The texel of frame `f` at (x, y) with y counted upwards from the frame's bottom.
inline void sheetTexel(int f, int x, int y, uint8_t* out)
{
    auto put = [out](double r, double g, double b, double a) {
        out[0] = static_cast<uint8_t>(std::lround(r * 255));
        out[1] = static_cast<uint8_t>(std::lround(g * 255));
        out[2] = static_cast<uint8_t>(std::lround(b * 255));
        out[3] = static_cast<uint8_t>(std::lround(a * 255));
    };
    const double px = x + 0.5;
    const double py = y + 0.5;
    const bool inSquare = x >= 35 && x < 95 && y >= 35 && y < 95;
    switch (f) {
    case 0:
        put(0.16, 0.16, 0.16, 1);
        return;
    case 1: {
        const double dx = px - 80;
        const double dy = py - 80;
        const double d = std::sqrt(dx * dx + dy * dy);
        if (d < 59.5 || d > 80) {
            put(0, 0, 0, 0);
            return;
        }
        double rgb[3];
        hueColour(std::atan2(dy, dx) * 180.0 / M_PI + 180.0, rgb);
        put(rgb[0], rgb[1], rgb[2], 1);
        return;
    }
    case 2: {
        const double d = std::hypot(px - 6, py - 6);
        if (d > 3.5 && d <= 6)
            put(1, 1, 1, 1);
        else
            put(0, 0, 0, 0);
        return;
    }
    case 3:
        put(1, 1, 1, inSquare ? 1 : 0);
        return;
    case 4: {
        if (!inSquare) {
            put(0, 0, 0, 0);
            return;
        }
        // Over the tint H: a * C + (1 - a) * H = v * (s * H + (1 - s)).
        const double s = 1.0 - (px - 35) / 60.0;
        const double v = (py - 35) / 60.0;
        const double a = 1.0 - v * s;
        const double c = a > 0 ? v * (1.0 - s) / a : 0.0;
        put(c, c, c, a);
        return;
    }
    default: {
        const bool border = (x == 34 || x == 95) && y >= 34 && y <= 95;
        const bool borderY = (y == 34 || y == 95) && x >= 34 && x <= 95;
        put(0, 0, 0, border || borderY ? 0.6 : 0);
        return;
    }
    }
}

// Writes "extensions/CCControlColourPickerSpriteSheet.plist" and its image
// under `root` (which ends with '/'); `skip` leaves one frame out.
inline bool writeColourPickerSheet(const std::string& root, const std::string& skip = "")
{
    std::vector<uint8_t> pixels(static_cast<size_t>(kSheetWidth) * kSheetHeight * 4, 0);
    ValueMap frames;
    for (int f = 0; f < 6; ++f) {
        const SheetFrame& frame = kSheetFrames[f];
        for (int row = 0; row < frame.h; ++row) {
            for (int x = 0; x < frame.w; ++x) {
                uint8_t* texel = &pixels[(static_cast<size_t>(frame.y + row) * kSheetWidth + frame.x + x) * 4];
                sheetTexel(f, x, frame.h - 1 - row, texel);
            }
        }
        if (skip == frame.name)
            continue;
        const std::string rect = "{{" + std::to_string(frame.x) + "," + std::to_string(frame.y) + "},{"
            + std::to_string(frame.w) + "," + std::to_string(frame.h) + "}}";
        const std::string size = "{" + std::to_string(frame.w) + "," + std::to_string(frame.h) + "}";
        frames[frame.name] = Value(ValueMap { { "frame", Value(rect) }, { "offset", Value("{0,0}") },
            { "sourceSize", Value(size) }, { "rotated", Value(false) } });
    }
    platform::PngImage image;
    image.pixels = pixels.data();
    image.width = kSheetWidth;
    image.height = kSheetHeight;
    FileUtils* files = FileUtils::getInstance();
    files->createDirectory(root + "extensions");
    if (!platform::writePng(root + "extensions/CCControlColourPickerSpriteSheet.png", image))
        return false;
    ValueMap sheet { { "frames", Value(frames) },
        { "metadata",
            Value(ValueMap {
                { "format", Value(2) }, { "textureFileName", Value("CCControlColourPickerSpriteSheet.png") } }) } };
    return files->writeToFile(sheet, root + "extensions/CCControlColourPickerSpriteSheet.plist");
}

} // namespace calyx::test
