/*
 * Tests the device layer: the DPI worked out from a profile's idiom and screen scale, the mapping
 * of accelerometer axes between the device and the interface orientation, the conversion of
 * game-controller sensor readings into screen-axis g, their arrival through the GL host's event
 * queue, the accelerometer dispatcher's enabling and polling interval, and the controller
 * connection callbacks. Most of these read the global device profile, so each test that sets one
 * stores a default profile when it is done. The accelerometer fixture wires a fresh event
 * dispatcher into the shared accelerometer dispatcher and destroys that dispatcher afterwards, so
 * its enabled state and interval do not carry over.
 */
#include "engine/platform/device/Device.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventListenerAcceleration.h"
#include "engine/core/view/CCAccelerometerDispatcher.h"
#include "engine/platform/device/DeviceProfile.h"
#include "engine/platform/device/GCControllerConnectionEventHandler.h"
#include "engine/platform/gl/GLContextHost.h"
#include "support/GLTestContext.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <vector>

using calyx::Acceleration;
using calyx::CCAccelerometerDispatcher;
using calyx::Device;
using calyx::platform::AccelerometerSample;
using calyx::platform::DeviceProfile;

namespace {

// Only the fields read by the DPI and orientation code are set; the rest keep DeviceProfile's
// defaults.
DeviceProfile profileWith(DeviceProfile::Idiom idiom, float scale, int orientation = 3)
{
    DeviceProfile profile;
    profile.idiom = idiom;
    profile.screenScale = scale;
    profile.statusBarOrientation = orientation;
    return profile;
}

// Plugs in a virtual game controller with a pad's axes and buttons and no
// sensors; answers its device index, or -1 (SDL_GetError says why).
int attachVirtualPad(const char* name)
{
    SDL_VirtualJoystickDesc desc;
    // Zeroing first leaves every callback and sensor field null or zero, which is why the pad
    // reports no sensors.
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = name;
    return SDL_JoystickAttachVirtualEx(&desc);
}

TEST(DeviceTest, DpiFollowsIdiomAndScaleAndIsComputedOnce)
{
    struct Case {
        DeviceProfile::Idiom idiom;
        float scale;
        int dpi;
    };
    // The table fits a base of 163 for Phone, 132 for Pad and 160 for Other, multiplied by the
    // scale and truncated: 163 × 1.5 = 244.5 becomes 244.
    const Case cases[] = {
        { DeviceProfile::Idiom::Phone, 2.0f, 326 }, { DeviceProfile::Idiom::Pad, 2.0f, 264 },
        { DeviceProfile::Idiom::Other, 2.0f, 320 }, { DeviceProfile::Idiom::Phone, 1.0f, 163 },
        { DeviceProfile::Idiom::Pad, 1.0f, 132 }, { DeviceProfile::Idiom::Phone, 3.0f, 489 },
        { DeviceProfile::Idiom::Phone, 1.5f, 244 }, // 244.5 truncated
    };
    for (const Case& c : cases) {
        EXPECT_EQ(calyx::platform::dpiForProfile(profileWith(c.idiom, c.scale)), c.dpi)
            << "scale " << c.scale << " idiom " << static_cast<int>(c.idiom);
    }

    ASSERT_TRUE(calyx::platform::setDeviceProfile(profileWith(DeviceProfile::Idiom::Phone, 2.0f)));
    EXPECT_EQ(Device::getDPI(), 326);
    ASSERT_TRUE(calyx::platform::setDeviceProfile(profileWith(DeviceProfile::Idiom::Pad, 1.0f)));
    // The Pad 1× profile would give 132, yet getDPI still returns 326, because it keeps the value
    // from its first call.
    EXPECT_EQ(Device::getDPI(), 326);
    calyx::platform::setDeviceProfile(DeviceProfile());
}

TEST(DeviceTest, AxesFollowTheInterfaceOrientation)
{
    struct Case {
        int orientation;
        bool known;
        double x;
        double y;
    };
    // A half turn (upside down) negates both axes; the quarter turns swap them.
    const Case cases[] = {
        { 1, true, 0.1, 0.2 },
        { 2, true, -0.1, -0.2 },
        { 3, true, -0.2, 0.1 },
        { 4, true, 0.2, -0.1 },
        { 0, false, 0.1, 0.2 },
        { 5, false, 0.1, 0.2 },
    };
    // Each case maps (0.1, 0.2) onto the screen, for example to (−0.2, 0.1) for 3; unknown
    // orientations return false and leave both values untouched.
    for (const Case& c : cases) {
        double x = 0.1;
        double y = 0.2;
        EXPECT_EQ(CCAccelerometerDispatcher::mapToInterfaceOrientation(c.orientation, x, y), c.known);
        EXPECT_DOUBLE_EQ(x, c.x) << "orientation " << c.orientation;
        EXPECT_DOUBLE_EQ(y, c.y) << "orientation " << c.orientation;
        // A reading given along the screen goes back to device axes and
        // comes out as it was given.
        EXPECT_EQ(CCAccelerometerDispatcher::mapFromInterfaceOrientation(c.orientation, x, y), c.known);
        // Mapping back and then forward again must give the same screen values, which shows the
        // two mappings undo each other.
        CCAccelerometerDispatcher::mapToInterfaceOrientation(c.orientation, x, y);
        EXPECT_DOUBLE_EQ(x, c.x) << "orientation " << c.orientation;
        EXPECT_DOUBLE_EQ(y, c.y) << "orientation " << c.orientation;
    }
}

// A game controller reads m/s² pointing away from the earth along its own
// axes; the device reads g pointing towards it along the screen's, the
// controller held flat like a device lying face up.
TEST(DeviceTest, ControllerReadingsBecomeScreenAxesInG)
{
    constexpr float g = SDL_STANDARD_GRAVITY;
    struct Case {
        const char* pose;
        float reading[3];
        double x, y, z;
    };
    // Across the table, controller x becomes minus screen x, controller y becomes minus screen z
    // and controller z becomes screen y, each divided by g; the shaken case's 0.5 g on x becomes
    // −0.5.
    const Case cases[] = {
        { "flat", { 0, g, 0 }, 0, 0, -1 },
        { "right side down", { -g, 0, 0 }, 1, 0, 0 },
        { "far side down", { 0, 0, g }, 0, 1, 0 },
        { "held up facing the player", { 0, 0, -g }, 0, -1, 0 },
        { "half a g shaken right", { 0.5f * g, g, 0 }, -0.5, 0, -1 },
    };
    for (const Case& c : cases) {
        const AccelerometerSample sample = calyx::platform::controllerAcceleration(c.reading);
        EXPECT_NEAR(sample.x, c.x, 1e-6) << c.pose;
        EXPECT_NEAR(sample.y, c.y, 1e-6) << c.pose;
        EXPECT_NEAR(sample.z, c.z, 1e-6) << c.pose;
    }
}

// The host reports the accelerometer readings in its event queue, turned
// along the screen, and leaves other sensors and controllers without an
// accelerometer alone.
TEST(DeviceTest, ControllerAccelerometerReadingsComeThroughTheHostsEvents)
{
    calyx::test::GLTestContext context(8, 8);
    ASSERT_TRUE(context.ok());
    calyx::platform::GLContextHost& host = context.host();
    // Controller handling is started before the pad is attached and the readings are pushed.
    ASSERT_TRUE(host.startControllers());

    const int index = attachVirtualPad("pad without sensors");
    ASSERT_GE(index, 0) << SDL_GetError();

    const auto pushReading = [](SDL_SensorType sensor, float x, float y, float z) {
        SDL_Event event {};
        event.type = SDL_CONTROLLERSENSORUPDATE;
        event.csensor.sensor = sensor;
        event.csensor.data[0] = x;
        event.csensor.data[1] = y;
        event.csensor.data[2] = z;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    };
    // The readings are pushed straight into SDL's queue, since the virtual pad has no sensors of
    // its own; the gyro event must be skipped.
    pushReading(SDL_SENSOR_ACCEL, 0, SDL_STANDARD_GRAVITY, 0);
    pushReading(SDL_SENSOR_GYRO, 1, 2, 3);
    pushReading(SDL_SENSOR_ACCEL, -SDL_STANDARD_GRAVITY / 2, 0, SDL_STANDARD_GRAVITY / 4);
    std::vector<calyx::platform::HostEvent> lifecycle;
    std::vector<AccelerometerSample> motion;
    host.pollEvents(lifecycle, nullptr, nullptr, &motion);
    EXPECT_EQ(host.accelerometerCount(), 0);
    // Only the two accelerometer events come through, although accelerometerCount is 0: (−g/2, 0,
    // g/4) becomes (0.5, 0.25, 0).
    ASSERT_EQ(motion.size(), 2u);
    EXPECT_NEAR(motion[0].z, -1.0, 1e-6);
    EXPECT_NEAR(motion[1].x, 0.5, 1e-6);
    EXPECT_NEAR(motion[1].y, 0.25, 1e-6);
    EXPECT_NEAR(motion[1].z, 0.0, 1e-6);

    SDL_JoystickDetachVirtual(index);
    host.pollEvents(lifecycle, nullptr, nullptr, &motion);
    // After the pad is detached, polling again leaves exactly the two earlier samples in motion.
    EXPECT_EQ(motion.size(), 2u);
}

// An event dispatcher with one acceleration listener recording what it hears.
class AccelerometerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        dispatcher = new calyx::EventDispatcher();
        // The dispatcher is enabled by hand so the acceleration events actually reach the
        // listener.
        dispatcher->setEnabled(true);
        auto* listener = calyx::EventListenerAcceleration::create(
            [this](Acceleration* acc, calyx::Event*) { heard.push_back(*acc); });
        dispatcher->addEventListenerWithFixedPriority(listener, 1);
        // The accelerometer dispatcher is shared, so each test points it at this fixture's
        // dispatcher.
        accelerometer = CCAccelerometerDispatcher::sharedAccelerometerDispather();
        accelerometer->setEventDispatcher(dispatcher);
    }

    void TearDown() override
    {
        // Destroying the shared instance drops its enabled flag, interval and sample provider
        // before the next test.
        CCAccelerometerDispatcher::destroyInstance();
        dispatcher->release();
        calyx::platform::setDeviceProfile(DeviceProfile());
    }

    // Stores a default profile that differs only in its orientation, replacing whatever an earlier
    // test set.
    void setOrientation(int orientation)
    {
        DeviceProfile profile;
        profile.statusBarOrientation = orientation;
        ASSERT_TRUE(calyx::platform::setDeviceProfile(profile));
    }

    calyx::EventDispatcher* dispatcher = nullptr;
    CCAccelerometerDispatcher* accelerometer = nullptr;
    std::vector<Acceleration> heard;
};

TEST_F(AccelerometerFixture, SamplesReachListenersOnlyWhileEnabled)
{
    setOrientation(3);
    const AccelerometerSample sample { 0.1, 0.2, 0.3, 12.5 };
    auto* motion = accelerometer->getMotionManager();
    // Before enabling, a sample is refused and no listener hears it.
    EXPECT_FALSE(motion->deliverSample(&sample));
    EXPECT_TRUE(heard.empty());

    Device::setAccelerometerEnabled(true);
    Device::setAccelerometerEnabled(true); // restarting is harmless
    EXPECT_TRUE(motion->deliverSample(&sample));
    // A null sample is delivered as zeros, so heard ends up with the mapped sample and then a zero
    // one.
    motion->deliverSample(nullptr); // a failed reading reads as zeros
    Device::setAccelerometerEnabled(false);
    EXPECT_FALSE(motion->deliverSample(&sample));

    ASSERT_EQ(heard.size(), 2u);
    // Orientation 3 turns (0.1, 0.2) into (−0.2, 0.1), as in the axes test, while z and the
    // timestamp pass through unchanged.
    EXPECT_DOUBLE_EQ(heard[0].x, -0.2);
    EXPECT_DOUBLE_EQ(heard[0].y, 0.1);
    EXPECT_DOUBLE_EQ(heard[0].z, 0.3);
    EXPECT_DOUBLE_EQ(heard[0].timestamp, 12.5);
    EXPECT_DOUBLE_EQ(heard[1].x, 0.0);
    EXPECT_DOUBLE_EQ(heard[1].z, 0.0);
}

TEST_F(AccelerometerFixture, UnknownOrientationIsReportedAndDeliveredUnmapped)
{
    setOrientation(9);
    Device::setAccelerometerEnabled(true);
    const AccelerometerSample sample { 0.1, 0.2, 0.3, 1.0 };
    testing::internal::CaptureStdout();
    accelerometer->getMotionManager()->deliverSample(&sample);
    const std::string first = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    accelerometer->getMotionManager()->deliverSample(&sample);
    const std::string second = testing::internal::GetCapturedStdout();
    EXPECT_NE(first.find("internal error: unknow orientation"), std::string::npos) << first;
    // The message for an unknown orientation is printed for the first sample only, yet both
    // samples are delivered with their axes as given.
    EXPECT_EQ(second, ""); // not repeated for every sample
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_DOUBLE_EQ(heard[1].x, 0.1);
    EXPECT_DOUBLE_EQ(heard[1].y, 0.2);
}

TEST_F(AccelerometerFixture, ProviderIsPolledOncePerInterval)
{
    setOrientation(1);
    int polled = 0;
    auto* motion = accelerometer->getMotionManager();
    motion->setSampleProvider([&](AccelerometerSample& s) {
        ++polled;
        // The timestamp carries the poll count, so heard[2].timestamp shows which poll produced
        // the third sample.
        s = AccelerometerSample { 0.5, 0.0, -1.0, static_cast<double>(polled) };
        return true;
    });
    Device::setAccelerometerInterval(0.1f);
    // Time that passes while the accelerometer is disabled is not counted toward an interval.
    motion->update(0.5); // not enabled yet: nothing polled
    Device::setAccelerometerEnabled(true);
    motion->update(0.05);
    motion->update(0.04);
    EXPECT_EQ(polled, 0);
    // 0.05 + 0.04 = 0.09 is short of 0.1; the extra 0.02 brings it to 0.11 and triggers the first
    // poll.
    motion->update(0.02); // 0.11 s: one interval
    // Three seconds yields a single poll, not thirty, so missed intervals are never made up.
    motion->update(3.0); // a long stall still gives one sample
    Device::setAccelerometerInterval(-1.0f); // ignored
    // The negative interval was ignored, so the interval is still 0.1 and this update triggers the
    // third poll.
    motion->update(0.1);
    EXPECT_EQ(polled, 3);
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_DOUBLE_EQ(heard[2].timestamp, 3.0);
    EXPECT_DOUBLE_EQ(heard[2].x, 0.5);
}

// A second of frames at 60 Hz gives as many samples as the interval the game
// asked for fits in it, whatever the rounding of the interval (a float) and
// of the frame steps; an interval shorter than a frame gives one a frame.
TEST_F(AccelerometerFixture, IntervalsCountInWholeFrames)
{
    setOrientation(1);
    auto* motion = accelerometer->getMotionManager();
    motion->setSampleProvider([](AccelerometerSample&) { return true; });
    const struct {
        float interval;
        size_t samples;
    } cases[] = { { 1 / 60.0f, 60 }, { 1 / 30.0f, 30 }, { 0.05f, 20 }, { 0.1f, 10 }, { 0.25f, 4 }, { 0.01f, 60 } };
    for (const auto& c : cases) {
        heard.clear();
        Device::setAccelerometerInterval(c.interval);
        Device::setAccelerometerEnabled(true);
        for (int frame = 0; frame < 60; ++frame)
            motion->update(1.0 / 60);
        EXPECT_EQ(heard.size(), c.samples) << "interval " << c.interval;
    }
}

// A virtual pad plugged in and pulled out while the handler observes.
TEST(GameControllerTest, ConnectionAndDisconnectionReachTheBlocks)
{
    auto* handler = calyx::GCControllerConnectionEventHandler::getInstance();
    std::vector<void*> connected;
    std::vector<void*> disconnected;
    ASSERT_TRUE(handler->observerConnection(
        [&](void* pad) { connected.push_back(pad); }, [&](void* pad) { disconnected.push_back(pad); }));

    const int index = attachVirtualPad("test pad");
    ASSERT_GE(index, 0) << SDL_GetError();
    // The callbacks fire while SDL_PumpEvents runs, so each check follows a pump.
    SDL_PumpEvents();
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_NE(connected[0], nullptr);

    SDL_JoystickDetachVirtual(index);
    SDL_PumpEvents();
    ASSERT_EQ(disconnected.size(), 1u);
    // The disconnect callback receives the same pointer the connect callback got, which is how the
    // pad is matched.
    EXPECT_EQ(disconnected[0], connected[0]);

    // The handler is destroyed so that later tests start with a fresh one and its callbacks, which
    // capture these local vectors, are dropped.
    calyx::GCControllerConnectionEventHandler::destroyInstance();
}

} // namespace
