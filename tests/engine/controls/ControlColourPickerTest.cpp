/*
 * Tests ControlColourPicker built from the sprite sheet that writeColourPickerSheet writes into
 * the fixture's temp folder. That folder joins the search paths in SetUp, and TearDown drops the
 * cached frames and the path, so each test loads only the sheet it wrote itself. Taps are given in
 * panel coordinates and shifted by (kX, kY). The panel, the hue ring and the square each record
 * events under their own prefix. The tests compare HSV values, colours (against an independent
 * formula, within 1 per channel), marker positions and rendered pixels, and also cover disabling
 * and missing frames.
 */
#include "ColourPickerSheet.h"
#include "ControlTestSupport.h"

#include "engine/controls/ControlColourPicker.h"
#include "engine/controls/ControlHuePicker.h"
#include "engine/controls/ControlSaturationBrightnessPicker.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrameCache.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace calyx::test {
namespace {

using extension::ControlColourPicker;
using extension::ControlHuePicker;
using extension::ControlSaturationBrightnessPicker;

// The panel at (128, 96) of a 256 x 192 window. In the panel's space the
// hue ring is centred at (-10, 0) with radii 59..80 and the square spans
// x -35..25, y -25..35 (saturation 1 at the left, brightness 1 at the top).
constexpr float kX = 128;
constexpr float kY = 96;

// The colour of (h, s, v) by the chroma form: v - c + c * hue colour.
Color3B expectedColour(double h, double s, double v)
{
    // The hue colour is scaled by the chroma c = v * s and lifted by v - c. For example h 240, s
    // 0.5, v 0.5 gives rgb (0, 0, 1), c 0.25, then (0.25, 0.25, 0.5) * 255, which truncates to
    // (63, 63, 127).
    double rgb[3];
    hueColour(h, rgb);
    const double c = v * s;
    return Color3B(static_cast<uint8_t>((v - c + c * rgb[0]) * 255.0),
        static_cast<uint8_t>((v - c + c * rgb[1]) * 255.0), static_cast<uint8_t>((v - c + c * rgb[2]) * 255.0));
}

::testing::AssertionResult colourNear(const Color3B& got, const Color3B& want)
{
    // The tolerance of 1 covers the truncation in expectedColour against rounding done elsewhere.
    if (std::abs(got.r - want.r) <= 1 && std::abs(got.g - want.g) <= 1 && std::abs(got.b - want.b) <= 1)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << int(got.r) << ", " << int(got.g) << ", " << int(got.b)
                                         << "), expected (" << int(want.r) << ", " << int(want.g) << ", " << int(want.b)
                                         << ")";
}

class ControlColourPickerTest : public ControlFixture {
protected:
    // One 256 x 192 session serves the whole suite. Its centre is (kX, kY), where the panel is
    // placed.
    static void SetUpTestSuite() { context = openDirectorGLSession(256, 192); }

    void SetUp() override
    {
        ControlFixture::SetUp();
        // The temp folder is searched so that the sheet written there is found.
        FileUtils::getInstance()->addSearchPath(temp.path(), true);
    }
    void TearDown() override
    {
        // The cached frames and file entries go first, so the next test loads its own sheet and
        // not this one's.
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        FileUtils::getInstance()->purgeCachedEntries();
        std::vector<std::string> paths = FileUtils::getInstance()->getSearchPaths();
        paths.erase(std::remove(paths.begin(), paths.end(), temp.path()), paths.end());
        FileUtils::getInstance()->setSearchPaths(paths);
        ControlFixture::TearDown();
    }

    ControlColourPicker* standard()
    {
        // The sheet has to exist before create loads its frames. This helper returns a pointer, so
        // it uses EXPECT and callers ASSERT on the result.
        EXPECT_TRUE(writeColourPickerSheet(temp.path()));
        ControlColourPicker* picker = ControlColourPicker::create();
        EXPECT_NE(picker, nullptr);
        if (picker == nullptr)
            return nullptr;
        picker->setPosition(Vec2(kX, kY));
        scene->addChild(picker);
        record(picker, "panel");
        record(picker->getHuePicker(), "hue");
        record(picker->getcolourPicker(), "square");
        log.clear();
        return picker;
    }

    // A tap presses and releases at the same panel point.
    void tap(float panelX, float panelY)
    {
        down(kX + panelX, kY + panelY);
        up(kX + panelX, kY + panelY);
    }
};

TEST_F(ControlColourPickerTest, SetColorPlacesTheMarkersAndTintsTheSquare)
{
    ControlColourPicker* picker = standard();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->getContentSize().equals(Size(196, 176)));
    Sprite* hueMarker = picker->getHuePicker()->getSlider();
    Sprite* squareMarker = picker->getcolourPicker()->getSlider();

    // Red is h 0. The hue marker sits at radius 65 and angle h - 180 = -180°, which is (-10 - 65,
    // 0) = (-75, 0).
    picker->setColor(Color3B(255, 0, 0));
    EXPECT_EQ(picker->getHSV().h, 0);
    EXPECT_EQ(picker->getHSV().s, 1);
    EXPECT_EQ(picker->getHSV().v, 1);
    EXPECT_NEAR(hueMarker->getPositionX(), -75, 1e-3); // the leftmost point of the ring
    EXPECT_NEAR(hueMarker->getPositionY(), 0, 1e-3);
    EXPECT_EQ(picker->getcolourPicker()->getBackground()->getColor(), Color3B(255, 0, 0));
    EXPECT_TRUE(squareMarker->getPosition().equals(Vec2(-35, 35))); // top left of the square

    // Black gives h -1, so the marker goes to angle -181°. With s 0 and v 0 the square's marker
    // moves to x 25 and y -25.
    picker->setColor(Color3B(0, 0, 0));
    EXPECT_EQ(picker->getHSV().h, -1);
    const double oneDegreePast = (-181.0) * M_PI / 180.0;
    EXPECT_NEAR(hueMarker->getPositionX(), -10 + 65 * std::cos(oneDegreePast), 1e-3);
    EXPECT_NEAR(hueMarker->getPositionY(), 65 * std::sin(oneDegreePast), 1e-3);
    EXPECT_TRUE(squareMarker->getPosition().equals(Vec2(25, -25))); // bottom right

    // A grey has no hue: the ring's marker stays, the square shows no tint.
    const Vec2 before = hueMarker->getPosition();
    // Grey has a NaN hue, so the ring's marker does not move.
    picker->setColor(Color3B(128, 128, 128));
    EXPECT_TRUE(std::isnan(picker->getHSV().h));
    EXPECT_TRUE(hueMarker->getPosition().equals(before));
    EXPECT_EQ(picker->getColor(), Color3B(128, 128, 128));
    EXPECT_TRUE(log.empty()); // setColor reports nothing
}

TEST_F(ControlColourPickerTest, TouchesOnTheRingPickTheHue)
{
    ControlColourPicker* picker = standard();
    ASSERT_NE(picker, nullptr);
    picker->setColor(Color3B(255, 0, 0));

    // Distances from the ring's centre: only 59 < d < 80 counts. (At 59
    // the square's circle, radius 60 about the same centre, takes the touch.)
    struct Edge {
        float x;
        bool taken;
    };
    // From the centre (-10, 0) these are at distances 59, 80, 70, 59 and 79.5. Both ends are
    // excluded, so only the 70 and 79.5 taps reach the ring.
    const Edge edges[]
        = { { -10 + 59, false }, { -10 + 80, false }, { -10 + 70, true }, { -10 - 59, false }, { -10 - 79.5f, true } };
    for (const Edge& e : edges) {
        log.clear();
        tap(e.x, 0);
        const bool ring = std::find(log.begin(), log.end(), "hue value") != log.end();
        EXPECT_EQ(ring, e.taken) << e.x;
    }
    // The panel hears the ring before the test's own recorder does.
    EXPECT_EQ(log, (std::vector<std::string> { "panel value", "hue value" }));

    // Red is set again because the edge taps changed the hue.
    picker->setColor(Color3B(255, 0, 0));
    // Angles on the ring, counter-clockwise from the right: hue = angle + 180.
    for (float degrees : { 90.0f, 0.0f, -45.0f, -150.0f, 170.0f }) {
        SCOPED_TRACE(degrees);
        const double a = degrees * M_PI / 180.0;
        tap(static_cast<float>(-10 + 70 * std::cos(a)), static_cast<float>(70 * std::sin(a)));
        EXPECT_NEAR(picker->getHSV().h, degrees + 180.0, 0.01);
        EXPECT_TRUE(colourNear(picker->getColor(), expectedColour(degrees + 180.0, 1, 1)));
        EXPECT_NEAR(picker->getHuePicker()->getSlider()->getPositionX(), -10 + 65 * std::cos(a), 0.01);
        EXPECT_NEAR(picker->getHuePicker()->getSlider()->getPositionY(), 65 * std::sin(a), 0.01);
        EXPECT_TRUE(
            colourNear(picker->getcolourPicker()->getBackground()->getColor(), expectedColour(degrees + 180.0, 1, 1)));
    }
}

TEST_F(ControlColourPickerTest, TouchesOnTheSquarePickSaturationAndBrightness)
{
    ControlColourPicker* picker = standard();
    ASSERT_NE(picker, nullptr);
    picker->setColor(Color3B(0, 0, 255)); // hue 240
    struct Case {
        const char* what;
        float x, y;
        bool taken;
        double s, v;
    };
    // Inside the square s = 1 - (x + 35) / 60 and v = (y + 25) / 60, so the centre (-5, 5) gives
    // 30/60 for both. Points outside the square but inside the circle are held to the values
    // shown. The last tap is not taken, so it keeps the values of the case before it.
    const Case cases[] = {
        { "centre", -5, 5, true, 0.5, 0.5 },
        { "top left", -35, 35, true, 1, 1 },
        { "left of the square, inside the circle", -60, 0, true, 1, 25.0 / 60 },
        { "right of the square: never quite grey", 40, 0, true, 1.0 / 60, 25.0 / 60 },
        { "below the square", 0, -45, true, 25.0 / 60, 0 },
        { "outside the circle and the ring", 75, 45, false, 25.0 / 60, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        tap(c.x, c.y);
        // A tap that is taken logs two entries, from the panel and from the square.
        EXPECT_EQ(log.size(), c.taken ? 2u : 0u);
        EXPECT_NEAR(picker->getHSV().s, c.s, 1e-5);
        EXPECT_NEAR(picker->getHSV().v, c.v, 1e-5);
        EXPECT_NEAR(picker->getHSV().h, 240, 1e-9);
        EXPECT_TRUE(colourNear(picker->getColor(), expectedColour(240, c.s, c.v)));
        if (c.taken) { // the marker follows the finger, not the clamped values
            EXPECT_TRUE(picker->getcolourPicker()->getSlider()->getPosition().equals(Vec2(c.x, c.y)));
        }
    }

    // A drag that leaves the circle leaves marker and colour where they were.
    down(kX - 5, kY + 5);
    move(kX + 60, kY + 5);
    EXPECT_TRUE(picker->getcolourPicker()->getSlider()->getPosition().equals(Vec2(-5, 5)));
    up(kX + 60, kY + 5);

    renderFrame();
    saveFrame("control-colour-picker");
    // The square at its centre shows the picked colour; the ring shows hue 90 at its bottom.
    const Color3B square = expectedColour(240, 1.0 - 20.0 / 60, 40.0 / 60); // panel point (-15, 15)
    // The tolerance of 4 allows for texture filtering and blending in the rendered frame.
    EXPECT_TRUE(pixelNear(static_cast<int>(kX - 15), static_cast<int>(kY + 15), square.r, square.g, square.b, 4));
    const Color3B ring = expectedColour(90, 1, 1);
    // The point (-10, -70) lies straight below the ring's centre at angle -90°, so it shows hue
    // 90.
    EXPECT_TRUE(pixelNear(static_cast<int>(kX - 10), static_cast<int>(kY - 70), ring.r, ring.g, ring.b, 4));
}

TEST_F(ControlColourPickerTest, DisablingAndMissingFrames)
{
    ControlColourPicker* picker = standard();
    ASSERT_NE(picker, nullptr);
    picker->setEnabled(false);
    EXPECT_FALSE(picker->getHuePicker()->isEnabled());
    EXPECT_FALSE(picker->getcolourPicker()->isEnabled());
    // While disabled both markers are drawn at half opacity, and the taps on the ring and the
    // square below log nothing.
    EXPECT_EQ(picker->getHuePicker()->getSlider()->getOpacity(), 128);
    EXPECT_EQ(picker->getcolourPicker()->getSlider()->getOpacity(), 128);
    tap(60, 0);
    tap(-5, 5);
    EXPECT_TRUE(log.empty());
    picker->setEnabled(true);
    EXPECT_EQ(picker->getHuePicker()->getSlider()->getOpacity(), 255);

    LogCapture logs;
    for (const char* missing : { "menuColourPanelBackground.png", "colourPicker.png", "colourPickerShadow.png" }) {
        SCOPED_TRACE(missing);
        // Both caches are cleared first, or frames from the full sheet loaded earlier would still
        // satisfy create.
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        FileUtils::getInstance()->purgeCachedEntries();
        ASSERT_TRUE(writeColourPickerSheet(temp.path(), missing));
        EXPECT_EQ(ControlColourPicker::create(), nullptr);
        EXPECT_TRUE(logs.contains(missing));
    }
    SpriteFrameCache::getInstance()->removeSpriteFrames();
    // With the frame cache empty, neither sub-picker can be created from these arguments.
    EXPECT_EQ(ControlHuePicker::create(Node::create(), Vec2()), nullptr);
    EXPECT_EQ(ControlSaturationBrightnessPicker::create(nullptr, Vec2()), nullptr);
}

} // namespace
} // namespace calyx::test
