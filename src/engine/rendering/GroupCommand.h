#pragma once

#include <unordered_map>

#include "engine/base/Ref.h"
#include "engine/rendering/RenderCommand.h"

namespace calyx {

class Renderer;

// Hands out the ids of the renderer's extra render queues to group commands
// and takes them back; ids are never destroyed, so queues are reused.
class GroupCommandManager : public Ref {
public:
    explicit GroupCommandManager(Renderer* renderer);
    ~GroupCommandManager() override;

    // A free id (which one, when several are free, is unspecified), or a new
    // queue of the renderer when none is free.
    int getGroupID();
    void releaseGroupID(int groupID);
    // Called by the renderer as it goes: ids taken later are the main queue's.
    void detachRenderer();

private:
    Renderer* _renderer;
    std::unordered_map<int, bool> _groupMapping;
};

// Executes a whole render queue at its own place in the parent queue. The
// owner adds the command, then brackets its children with
// Renderer::pushGroup(getRenderQueueID()) and Renderer::popGroup().
class GroupCommand : public RenderCommand {
public:
    // Takes a queue id from the director's renderer.
    GroupCommand();
    // Takes the id from the given renderer's manager.
    explicit GroupCommand(Renderer* renderer);
    ~GroupCommand() override;
    GroupCommand(const GroupCommand&) = delete;
    GroupCommand& operator=(const GroupCommand&) = delete;

    // Stores the order; gives the queue id back and takes one again (usually
    // the same one).
    void init(float globalOrder);

    int getRenderQueueID() const { return _renderQueueID; }

private:
    GroupCommandManager* _manager;
    int _renderQueueID;
};

} // namespace calyx
