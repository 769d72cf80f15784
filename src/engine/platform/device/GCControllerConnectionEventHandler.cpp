/*
 * Turns SDL controller add and remove events into calls of one shared handler's connection and
 * disconnection blocks. The first observerConnection starts SDL's game-controller subsystem and
 * adds an event watch. The watch runs on the thread that pumps events and reads the blocks through
 * the locked getters, so it calls copies even while the main thread replaces them. The destructor
 * removes the watch and quits the subsystem only if observation started.
 */
#include "engine/platform/device/GCControllerConnectionEventHandler.h"

#include "engine/base/Log.h"

#include <SDL.h>

#include <utility>

namespace calyx {

namespace {

// Cleared by destroyInstance and by the destructor, so deleting the handler directly does not
// leave a dangling pointer.
GCControllerConnectionEventHandler* sharedHandler = nullptr;

// Runs on the thread that pumps SDL events, as each event is queued.
int controllerEventWatch(void* userdata, SDL_Event* event)
{
    auto* handler = static_cast<GCControllerConnectionEventHandler*>(userdata);
    if (event->type == SDL_CONTROLLERDEVICEADDED) {
        handler->onControllerAdded(event->cdevice.which);
    } else if (event->type == SDL_CONTROLLERDEVICEREMOVED) {
        handler->onControllerRemoved(event->cdevice.which);
    }
    // SDL ignores an event watch's return value; the event stays queued for the normal event loop
    // either way.
    return 1;
}

} // namespace

GCControllerConnectionEventHandler* GCControllerConnectionEventHandler::getInstance()
{
    if (sharedHandler == nullptr) {
        sharedHandler = new GCControllerConnectionEventHandler();
    }
    return sharedHandler;
}

void GCControllerConnectionEventHandler::destroyInstance()
{
    delete sharedHandler;
    sharedHandler = nullptr;
}

GCControllerConnectionEventHandler::~GCControllerConnectionEventHandler()
{
    if (_observing) {
        // The watch is removed first, so no event reaches this object while or after it is
        // destroyed.
        SDL_DelEventWatch(controllerEventWatch, this);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    if (sharedHandler == this) {
        sharedHandler = nullptr;
    }
}

bool GCControllerConnectionEventHandler::observerConnection(ControllerBlock connection, ControllerBlock disconnection)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _connectionBlock = std::move(connection);
        _disconnectionBlock = std::move(disconnection);
    }
    // A later call only swaps the blocks; the watch and subsystem are not added a second time.
    if (_observing) {
        return true;
    }
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        logMessage("game controllers unavailable: %s", SDL_GetError());
        return false;
    }
    SDL_AddEventWatch(controllerEventWatch, this);
    _observing = true;
    return true;
}

GCControllerConnectionEventHandler::ControllerBlock GCControllerConnectionEventHandler::connectionBlock() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _connectionBlock;
}

GCControllerConnectionEventHandler::ControllerBlock GCControllerConnectionEventHandler::disconnectionBlock() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _disconnectionBlock;
}

void GCControllerConnectionEventHandler::onControllerAdded(int deviceIndex)
{
    // Opening is what makes the device a controller object; SDL keeps it open
    // (and counted) until it is removed, when the disconnection closes it.
    SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
    if (controller == nullptr) {
        logMessage("game controller %d could not be opened: %s", deviceIndex, SDL_GetError());
        return;
    }
    ControllerBlock block = connectionBlock();
    if (block) {
        block(controller);
    }
}

void GCControllerConnectionEventHandler::onControllerRemoved(int instanceId)
{
    // This can be null if SDL no longer knows the instance, and the block then receives null. The
    // block runs before the close, so it still sees an open controller.
    SDL_GameController* controller = SDL_GameControllerFromInstanceID(instanceId);
    ControllerBlock block = disconnectionBlock();
    if (block) {
        block(controller);
    }
    if (controller != nullptr) {
        SDL_GameControllerClose(controller);
    }
}

} // namespace calyx
