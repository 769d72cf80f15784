/*
 * Starts the game and carries its life cycle on the platform side. didFinishLaunching reads the
 * launch configuration, sizes the window from the device profile and creates the drawing view. It
 * then wraps that view as a GL view, hands it to the director and runs the application. The other
 * handlers pass pause, resume, background, foreground and memory warnings on to the director or to
 * the application object, and skip the application's calls when it has no instance.
 */
#include "app/AppController.h"

#include "app/LaunchConfig.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/view/Application.h"
#include "engine/core/view/CCEAGLView.h"
#include "engine/core/view/GLViewImpl.h"
#include "engine/platform/device/DeviceProfile.h"

AppController::AppController() = default;

AppController::~AppController() = default;

bool AppController::didFinishLaunching()
{
    // The player reads it before it opens the surface (its default size).
    if (!LaunchConfig::getInstance()->isRead())
        LaunchConfig::getInstance()->readConfigFile();

    const calyx::platform::DeviceProfile& profile = calyx::platform::deviceProfile();
    _window = calyx::Rect(0, 0, profile.frameWidth, profile.frameHeight);

    std::unique_ptr<calyx::CCEAGLView> eaglView = calyx::CCEAGLView::viewWithFrame(
        _window, calyx::kEAGLColorFormatRGBA8, calyx::kGL_DEPTH24_STENCIL8_OES, false, nullptr, false, 0);
    // Without a view the director gets no GL view, so launch stops here and the application never
    // runs.
    if (!eaglView) {
        calyx::logMessage("the game's view cannot be created: no drawing surface");
        return false;
    }
    eaglView->setMultipleTouchEnabled(true);

    _viewController = std::make_unique<RootViewController>();

    // The view is moved in, so eaglView is empty after this line and must not be used again.
    calyx::GLView* glview = calyx::GLViewImpl::createWithPlatformView(std::move(eaglView));
    calyx::Director::getInstance()->setOpenGLView(glview);
    if (calyx::Application* application = calyx::Application::getInstance())
        application->run();
    return true;
}

void AppController::applicationWillResignActive()
{
    calyx::Director::getInstance()->pause();
}

void AppController::applicationDidBecomeActive()
{
    calyx::Director::getInstance()->resume();
}

void AppController::applicationDidEnterBackground()
{
    if (calyx::Application* application = calyx::Application::getInstance())
        application->applicationDidEnterBackground();
}

void AppController::applicationWillEnterForeground()
{
    if (calyx::Application* application = calyx::Application::getInstance())
        application->applicationWillEnterForeground();
}

void AppController::applicationDidReceiveMemoryWarning()
{
    calyx::Director::getInstance()->purgeCachedData();
}
