#pragma once

#include "engine/rendering/CustomCommand.h"
#include "engine/rendering/GroupCommand.h"
#include "engine/scene/Node.h"

namespace calyx {

class GridBase;

// The node a grid effect is attached to. Its visit brackets what it draws
// (an optional target node, then its children) between a begin and an end
// command in a render queue of its own: while its grid is active, the begin
// command starts capturing into the grid's texture and the end command draws
// that texture through the grid's mesh. Without a grid, or with an inactive
// one, the target and the children appear as they draw. Main thread only.
class NodeGrid : public Node {
public:
    // An autoreleased node without target and grid, or null when the
    // allocation fails.
    static NodeGrid* create();

    // Retains the new target and releases the old one. The target is drawn
    // through the grid as if it were a child, without becoming one (no
    // parent link, no lifecycle calls). This node itself or one of its
    // ancestors is refused with a log line: it would draw itself for ever.
    void setTarget(Node* target);
    Node* getTarget() const { return _gridTarget; }
    // Retains the new grid and releases the old one; null removes it.
    void setGrid(GridBase* grid);
    GridBase* getGrid() const { return _nodeGrid; }

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

    NodeGrid();

protected:
    ~NodeGrid() override;

    // Run by the renderer at the begin and end commands.
    void gridBeginCallback();
    void gridEndCallback();

    Node* _gridTarget = nullptr; // retained
    GridBase* _nodeGrid = nullptr; // retained
    GroupCommand _groupCommand;
    CustomCommand _gridBeginCommand;
    CustomCommand _gridEndCommand;

private:
    // Set while the target is being visited: a target that holds this node
    // would otherwise visit it again without end.
    bool _visitingTarget = false;
};

} // namespace calyx
