/*
 * Wraps a target node and this node's children in a render group whose first and last commands
 * call back into the attached grid, so that what is drawn between them can be captured and then
 * redrawn through the grid. create builds and autoreleases the node, and setTarget and setGrid
 * swap retained references. visit queues, in order: the group, the begin command, the target, the
 * children and this node's own draw, then the end command. The renderer later runs the two
 * callbacks in that queued order, so the begin and end calls to the grid always pair around the
 * same content.
 */
#include "engine/scene/NodeGrid.h"

#include "engine/actions/Grid.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/rendering/Renderer.h"

#include <new>

namespace calyx {

NodeGrid* NodeGrid::create()
{
    // The nothrow form yields null on a failed allocation instead of throwing, which create passes
    // on to its caller.
    auto* node = new (std::nothrow) NodeGrid();
    if (node == nullptr)
        return nullptr;
    if (!node->init()) {
        // A node whose init fails was never autoreleased, so it is deleted here rather than left
        // to a pool.
        delete node;
        return nullptr;
    }
    node->autorelease();
    return node;
}

NodeGrid::NodeGrid()
{
    // The callbacks capture this, which is sound only because the commands are members and so
    // never outlive the node.
    _gridBeginCommand.func = [this]() { gridBeginCallback(); };
    _gridEndCommand.func = [this]() { gridEndCallback(); };
}

NodeGrid::~NodeGrid()
{
    if (_nodeGrid != nullptr)
        _nodeGrid->release();
    if (_gridTarget != nullptr)
        _gridTarget->release();
}

void NodeGrid::setTarget(Node* target)
{
    // The check runs before anything is retained, so a refused target leaves the old one in place.
    if (target != nullptr && isThisOrAncestor(target)) {
        logMessage("NodeGrid::setTarget: the target is this node or one of its ancestors; refused");
        return;
    }
    setRetained(_gridTarget, target);
}

void NodeGrid::setGrid(GridBase* grid)
{
    setRetained(_nodeGrid, grid);
}

void NodeGrid::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // Also ends a visit that reaches this node again through its own target.
    if (!_visible || _visitingTarget)
        return;
    const NestedWalk nested("NodeGrid::visit");
    if (!nested)
        return;

    _groupCommand.init(_globalZOrder);
    // The group keeps every command queued between push and pop in one render queue of its own,
    // sorted at _globalZOrder.
    renderer->addCommand(&_groupCommand);
    renderer->pushGroup(_groupCommand.getRenderQueueID());

    const bool dirty = (parentFlags & FLAGS_TRANSFORM_DIRTY) != 0 || _transformUpdated;
    if (dirty)
        computeModelViewTransform(parentTransform);
    _transformUpdated = false;
    // Children get only the transform flag, recomputed here, not the rest of parentFlags.
    const uint32_t flags = dirty ? FLAGS_TRANSFORM_DIRTY : 0;

    Director* director = Director::getInstance();
    director->pushMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW, _modelViewTransform);

    // The capture projection is in force while the content is visited, for
    // nodes that read it as they queue their commands.
    const bool gridActive = _nodeGrid != nullptr && _nodeGrid->isActive();
    // Saved every time but restored only when the grid was active, the one case in which it was
    // changed.
    const Director::Projection savedProjection = director->getProjection();
    if (gridActive)
        _nodeGrid->set2DProjection();

    _gridBeginCommand.init(_globalZOrder);
    renderer->addCommand(&_gridBeginCommand);

    if (_gridTarget != nullptr) {
        _visitingTarget = true;
        // The target takes this node's model-view as its parent transform, so it is placed as a
        // child would be.
        _gridTarget->visit(renderer, _modelViewTransform, flags);
        _visitingTarget = false;
    }

    const bool visibleByCamera = isVisibleToVisitingCamera();
    if (!_children.empty()) {
        sortAllChildren();
        ssize_t i = 0;
        for (; i < _children.size(); ++i) {
            Node* child = _children.at(i);
            // Children are sorted, so the first null or non-negative local Z ends the ones drawn
            // behind this node.
            if (child == nullptr || child->getLocalZOrder() >= 0)
                break;
            child->visit(renderer, _modelViewTransform, flags);
        }
        if (visibleByCamera)
            draw(renderer, _modelViewTransform, flags);
        // Re-read the size: a child's visit may have removed siblings.
        for (; i < _children.size(); ++i)
            _children.at(i)->visit(renderer, _modelViewTransform, flags);
    } else if (visibleByCamera) {
        draw(renderer, _modelViewTransform, flags);
    }

    if (gridActive)
        director->setProjection(savedProjection);

    _gridEndCommand.init(_globalZOrder);
    renderer->addCommand(&_gridEndCommand);

    renderer->popGroup();
    // The group and the matrix are popped in the reverse order of their pushes.
    director->popMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
}

void NodeGrid::gridBeginCallback()
{
    // An inactive grid starts no capture, and the end callback then draws only if a capture is
    // still open.
    if (_nodeGrid != nullptr && _nodeGrid->isActive())
        _nodeGrid->beforeDraw();
}

void NodeGrid::gridEndCallback()
{
    // A capture that began ends even when the grid was switched off meanwhile:
    // otherwise the rest of the frame would be drawn into the texture.
    if (_nodeGrid != nullptr && (_nodeGrid->isActive() || _nodeGrid->isCapturing()))
        _nodeGrid->afterDraw(this);
}

} // namespace calyx
