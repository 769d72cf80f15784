#include "engine/platform/device/LifecycleTracker.h"

namespace calyx::platform {

void LifecycleTracker::handle(WindowSignal signal, std::vector<HostEvent>& out)
{
    switch (signal) {
    case WindowSignal::FocusLost:
        _focused = false;
        if (_active) {
            _active = false;
            out.push_back(HostEvent::WillResignActive);
        }
        break;
    case WindowSignal::FocusGained:
        _focused = true;
        // A hidden window that somehow has focus stays in the background;
        // it becomes active when it is shown again.
        if (!_active && !_background) {
            _active = true;
            out.push_back(HostEvent::DidBecomeActive);
        }
        break;
    case WindowSignal::Hidden:
    case WindowSignal::Minimized:
        if (_active) {
            _active = false;
            out.push_back(HostEvent::WillResignActive);
        }
        if (!_background) {
            _background = true;
            out.push_back(HostEvent::DidEnterBackground);
        }
        break;
    case WindowSignal::Shown:
    case WindowSignal::Restored:
        if (_background) {
            _background = false;
            out.push_back(HostEvent::WillEnterForeground);
            // Window systems do not always send focus again after a restore;
            // a window that kept its focus is active at once.
            if (_focused && !_active) {
                _active = true;
                out.push_back(HostEvent::DidBecomeActive);
            }
        }
        break;
    case WindowSignal::CloseRequested:
        if (!_quitSent) {
            _quitSent = true;
            out.push_back(HostEvent::Quit);
        }
        break;
    }
}

} // namespace calyx::platform
