/*
 * Checks that setDeviceProfile refuses profiles that cannot describe a drawing surface and keeps
 * the stored profile unchanged. A valid 2× profile of 480×320 points, giving 960×640 pixels, is
 * stored first; each bad case is then offered, and the stored scale and width are checked to be
 * the same as before. The test ends by storing a default profile.
 */
#include "engine/platform/device/DeviceProfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using calyx::platform::DeviceProfile;
using calyx::platform::deviceProfile;
using calyx::platform::setDeviceProfile;

TEST(DeviceProfile, RefusesSizesThatCannotBeASurfaceAndKeepsThePreviousProfile)
{
    DeviceProfile good;
    good.screenScale = 2.0f;
    good.frameWidth = 480.0f;
    good.frameHeight = 320.0f;
    ASSERT_TRUE(setDeviceProfile(good));
    EXPECT_EQ(deviceProfile().pixelWidth(), 960);
    EXPECT_EQ(deviceProfile().pixelHeight(), 640);

    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float scale, width, height, version;
    };
    // Worked examples: 3 × 6000 would give 18000 pixels across, and 0.001 × 100 would give a tenth
    // of a pixel; both are refused, like zero, negative, NaN and infinite values.
    const Case cases[] = {
        { 0.0f, 480, 320, 9 },
        { -2.0f, 480, 320, 9 },
        { nan, 480, 320, 9 },
        { 2.0f, inf, 320, 9 },
        { 2.0f, 480, 0, 9 },
        { 1e30f, 480, 320, 9 },
        { 3.0f, 6000, 320, 9 },
        { 0.001f, 100, 100, 9 },
        { 2.0f, 480, 320, nan },
    };
    for (const Case& c : cases) {
        DeviceProfile bad = good;
        bad.screenScale = c.scale;
        bad.frameWidth = c.width;
        bad.frameHeight = c.height;
        bad.systemVersion = c.version;
        EXPECT_FALSE(setDeviceProfile(bad)) << c.scale << " " << c.width << "x" << c.height;
        EXPECT_EQ(deviceProfile().screenScale, 2.0f);
        EXPECT_EQ(deviceProfile().frameWidth, 480.0f);
    }
    ASSERT_TRUE(setDeviceProfile(DeviceProfile {}));
}

} // namespace
