#pragma once

#include <functional>
#include <mutex>

namespace calyx {

// Tells its observer when a game controller is plugged in or removed. It
// listens to the platform's controller notifications once observerConnection
// has been called; nothing in the engine calls it (no game-controller
// listeners exist), so the controller subsystem stays off unless a host asks.
class GCControllerConnectionEventHandler {
public:
    // Receives the platform's controller object (an SDL_GameController*).
    using ControllerBlock = std::function<void(void* controller)>;

    // Creates the shared handler on the first call.
    static GCControllerConnectionEventHandler* getInstance();
    // Stops observing and destroys the shared handler.
    static void destroyInstance();

    ~GCControllerConnectionEventHandler();

    // Stores both blocks (either may be empty) and starts observing
    // connections and disconnections. Answers false, with the blocks stored
    // but no observation, when the platform's controller support cannot start
    // (logged). Notifications arrive on the thread that pumps platform events.
    bool observerConnection(ControllerBlock connection, ControllerBlock disconnection);

    ControllerBlock connectionBlock() const;
    ControllerBlock disconnectionBlock() const;

    // Called by the platform event watch; public for the watch only.
    void onControllerAdded(int deviceIndex);
    void onControllerRemoved(int instanceId);

private:
    GCControllerConnectionEventHandler() = default;
    GCControllerConnectionEventHandler(const GCControllerConnectionEventHandler&) = delete;
    GCControllerConnectionEventHandler& operator=(const GCControllerConnectionEventHandler&) = delete;

    mutable std::mutex _mutex;
    ControllerBlock _connectionBlock;
    ControllerBlock _disconnectionBlock;
    bool _observing = false;
};

} // namespace calyx
