#include "engine/rendering/GroupCommand.h"

#include "engine/core/Director.h"
#include "engine/rendering/Renderer.h"

namespace calyx {

GroupCommandManager::GroupCommandManager(Renderer* renderer)
    : _renderer(renderer)
{
}

GroupCommandManager::~GroupCommandManager() = default;

int GroupCommandManager::getGroupID()
{
    for (auto& [id, inUse] : _groupMapping) {
        if (!inUse) {
            inUse = true;
            return id;
        }
    }
    // Once the renderer is gone there is no queue to hand out: the main
    // queue's id keeps late commands harmless.
    if (!_renderer)
        return 0;
    const int id = _renderer->createRenderQueue();
    _groupMapping[id] = true;
    return id;
}

void GroupCommandManager::releaseGroupID(int groupID)
{
    if (groupID != 0)
        _groupMapping[groupID] = false;
}

void GroupCommandManager::detachRenderer()
{
    _renderer = nullptr;
}

namespace {

GroupCommandManager* directorManager()
{
    Renderer* renderer = Director::getInstance()->getRenderer();
    return renderer ? renderer->getGroupCommandManager() : nullptr;
}

} // namespace

GroupCommand::GroupCommand()
    : GroupCommand(static_cast<Renderer*>(nullptr))
{
}

GroupCommand::GroupCommand(Renderer* renderer)
    : _manager(renderer ? renderer->getGroupCommandManager() : directorManager())
    , _renderQueueID(0)
{
    _type = Type::GROUP_COMMAND;
    // The command may outlive the renderer (a node released after the
    // director): it keeps the manager alive to give its id back.
    if (_manager) {
        _manager->retain();
        _renderQueueID = _manager->getGroupID();
    }
}

GroupCommand::~GroupCommand()
{
    if (_manager) {
        _manager->releaseGroupID(_renderQueueID);
        _manager->release();
    }
}

void GroupCommand::init(float globalOrder)
{
    _globalOrder = globalOrder;
    if (_manager) {
        _manager->releaseGroupID(_renderQueueID);
        _renderQueueID = _manager->getGroupID();
    }
}

} // namespace calyx
