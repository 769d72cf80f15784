#pragma once

// The host's user interface as the plug-ins see it: windows, the root view
// controller and its view, views added to that view (ad banners), screens
// presented over it (full-screen ads, share sheets, leaderboards) and
// alerts. Frames are in points with the origin at the top left, as the
// plug-ins compute them. Everything visible is drawn by the engine over the
// running scene as a plain coloured rectangle holding a line of text.
// Main thread only.

#include "engine/math/Types.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace calyx {
class Node;
}

namespace calyx::plugin {

struct HostRect {
    float x = 0, y = 0, width = 0, height = 0;
};

// A view the host draws while it is a subview of the root view and not hidden.
struct HostView {
    HostRect frame;
    bool hidden = false;
    Color4B color { 40, 120, 220, 255 };
    std::string text;
};

// A screen shown over the root view until dismissed.
struct HostPresentation {
    std::string kind; // "interstitial", "share", "leaderboard", "achievements", ...
    std::vector<std::string> items; // what it shows, in order
    std::vector<std::string> excludedActivities; // share sheets
    std::string sourceView; // share sheets: the popover's source ("root" or "")
    int presentationStyle = 0;
    bool animated = true;
    // Runs when the screen is dismissed through finishPresentation.
    std::function<void(bool completed, const std::string& activity)> onFinish;
};

struct HostAlert {
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
};

struct HostWindow {
    int level = 0; // 0 is the normal level
    // Whether the window's first subview answers the root view controller as
    // its next responder, and whether the window has a root view controller.
    bool firstSubviewHasController = true;
    bool hasRootViewController = true;
};

class HostViewController {
public:
    // The root view's frame: the one set, else the device profile's frame.
    HostRect viewFrame() const;
    void setViewFrameSize(float width, float height);
    int interfaceOrientation() const;
    void setInterfaceOrientation(int orientation) { _orientation = orientation; }

    void addSubview(std::shared_ptr<HostView> view);
    void removeSubview(const HostView* view);
    const std::vector<std::shared_ptr<HostView>>& subviews() const { return _subviews; }

    void presentViewController(HostPresentation presentation);
    // Dismisses the topmost screen; false when none is shown.
    bool dismissViewController();
    const std::vector<HostPresentation>& presented() const { return _presented; }

private:
    friend class HostUI;
    float _width = 0, _height = 0;
    int _orientation = 0;
    std::vector<std::shared_ptr<HostView>> _subviews;
    std::vector<HostPresentation> _presented;
};

class HostUI {
public:
    static HostUI& shared();
    // Back to one normal key window over a fresh root controller, with no
    // views, screens or alerts; the drawn overlay is removed.
    static void reset();

    // The lookup every plug-in uses: the key window, or the first window of
    // the normal level when the key window is not; then the controller of its
    // first subview, else its root view controller. Null when none is found.
    HostViewController* getCurrentRootViewController();
    HostViewController& rootController() { return _controller; }

    std::vector<HostWindow>& windows() { return _windows; }
    void setKeyWindow(int index) { _keyWindow = index; }

    void showAlert(HostAlert alert);
    const std::vector<HostAlert>& alerts() const { return _alerts; }
    // The user presses a button of the newest alert; false when none is shown.
    bool dismissAlert();

    // The user ends the topmost screen: runs its onFinish, then dismisses it.
    // False when no screen is shown.
    bool finishPresentation(bool completed, const std::string& activity = "");

    // Redraws the overlay from the current views, screens and alerts (the
    // controller calls it after each change; views changed in place call it
    // themselves).
    void refresh();

private:
    HostUI();
    void clearOverlay();

    HostViewController _controller;
    std::vector<HostWindow> _windows;
    int _keyWindow = 0;
    std::vector<HostAlert> _alerts;
    Node* _overlay = nullptr;
};

} // namespace calyx::plugin
