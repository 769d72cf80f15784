/*
 * Answers the platform's orientation questions from the launch configuration's landscape flag, and
 * after a rotation passes the platform view's new pixel size to the application.
 */
#include "app/RootViewController.h"

#include "app/LaunchConfig.h"
#include "engine/core/Director.h"
#include "engine/core/view/Application.h"
#include "engine/core/view/CCEAGLView.h"
#include "engine/core/view/GLView.h"

bool RootViewController::shouldAutorotateToInterfaceOrientation(int orientation) const
{
    // Landscape games accept only 3 and 4; every other game accepts only the two portrait
    // orientations, 1 and 2.
    if (LaunchConfig::getInstance()->isLandscape())
        return orientation == 3 || orientation == 4;
    return orientation == 1 || orientation == 2;
}

unsigned RootViewController::supportedInterfaceOrientations() const
{
    // A portrait game accepts both portrait orientations; locking it to the
    // upside-down one alone would show it upside down.
    return LaunchConfig::getInstance()->isLandscape() ? kMaskLandscape : kMaskPortraitBoth;
}

bool RootViewController::shouldAutorotate() const
{
    // Portrait games never autorotate; their mask still admits both portrait orientations.
    return LaunchConfig::getInstance()->isLandscape();
}

void RootViewController::didRotateFromInterfaceOrientation(int)
{
    calyx::Director* director = calyx::Director::peekInstance();
    calyx::GLView* glview = director ? director->getOpenGLView() : nullptr;
    // Without a director or its GL view there is nobody to tell the new size, so the rotation is
    // ignored.
    if (!glview)
        return;
    if (calyx::CCEAGLView* view = glview->getEAGLView()) {
        if (calyx::Application* application = calyx::Application::getInstance())
            application->onScreenSizeChanged(view->getWidth(), view->getHeight());
    }
}
