#pragma once

#include "app/RootViewController.h"
#include "engine/math/Geometry.h"

#include <memory>

// The application delegate: builds the window's view at launch and forwards
// the life-cycle messages to the director and the application object.
// Main thread only.
class AppController {
public:
    AppController();
    ~AppController();

    // Reads the launch configuration unless it was read already, creates the platform view over the
    // screen surface (RGBA8, 24-bit depth with 8-bit stencil), hands it to
    // the director and runs the application. False (logged) when no view can
    // be created.
    bool didFinishLaunching();

    // Pauses the director (4 frames per second, no scheduler ticks).
    void applicationWillResignActive();
    void applicationDidBecomeActive();
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();
    void applicationWillTerminate() { }
    // Purges the director's cached data.
    void applicationDidReceiveMemoryWarning();

    RootViewController* viewController() const { return _viewController.get(); }
    const calyx::Rect& window() const { return _window; }

private:
    calyx::Rect _window;
    std::unique_ptr<RootViewController> _viewController;
};
