/*
 * Clips a layout's drawing to its own rectangle, through either a stencil or a scissor box. For
 * stencil clipping, a retained draw node holds two triangles that cover the content size. Each
 * visit queues, inside one render group, a command that opens the stencil level, then the shape, a
 * command that ends the shape, the children, and a closing command. For scissor clipping, commands
 * before and after the children save the enclosing scissor box, set this layout's clipping
 * rectangle and restore the box. That rectangle is the layout's world box cut down to the nearest
 * clipping ancestor's rectangle, and it is cached until the transform, that ancestor or its
 * rectangle changes.
 */
#include "engine/widgets/Layout.h"

#include "engine/core/Director.h"
#include "engine/core/view/GLView.h"
#include "engine/rendering/Renderer.h"
#include "engine/scene/DrawNode.h"

#include <algorithm>

namespace calyx::ui {

namespace {

// Compares all six components exactly, so any change at all counts as a new transform and
// refreshes the clipping rectangle cache.
bool sameTransform(const AffineTransform& l, const AffineTransform& r)
{
    return l.a == r.a && l.b == r.b && l.c == r.c && l.d == r.d && l.tx == r.tx && l.ty == r.ty;
}

} // namespace

void Layout::setClippingEnabled(bool enabled)
{
    if (enabled == _clippingEnabled)
        return;
    _clippingEnabled = enabled;
    // Scissor clipping has no node to create or free, so for it only the flag changes.
    if (_clippingType != ClippingType::STENCIL)
        return;
    if (enabled) {
        _clippingStencil = DrawNode::create();
        if (!_clippingStencil)
            return;
        // A stencil created while the layout is already running is entered now, so its running
        // state matches the layout's.
        if (_running)
            _clippingStencil->onEnter();
        // The layout holds this reference until the disable branch below releases it.
        _clippingStencil->retain();
        updateStencilShape();
    } else if (_clippingStencil) {
        // The exit mirrors the enter above, so the stencil leaves the running state before it is
        // let go.
        if (_running)
            _clippingStencil->onExit();
        _clippingStencil->release();
        _clippingStencil = nullptr;
    }
}

void Layout::setClippingType(ClippingType type)
{
    if (type == _clippingType)
        return;
    // Disabling under the old type frees the stencil node if there is one. Re-enabling under the
    // new type creates one only when that type is stencil. The enabled flag ends as it started.
    const bool enabled = _clippingEnabled;
    setClippingEnabled(false);
    _clippingType = type;
    setClippingEnabled(enabled);
}

void Layout::updateStencilShape()
{
    if (!_clippingEnabled || _clippingType != ClippingType::STENCIL || !_clippingStencil)
        return;
    // Clearing first keeps a resize from leaving the old rectangle's triangles in the stencil.
    _clippingStencil->clear();
    // Two bare triangles: a filled polygon would add its half-point smoothing
    // fringe, and the stencil would let a row of pixels through outside the
    // layout's edges.
    const Vec2 bottomLeft(0.0f, 0.0f);
    // The corners are in the layout's local space, from the origin to the content size, whatever
    // the anchor point.
    const Vec2 bottomRight(_contentSize.width, 0.0f);
    const Vec2 topRight(_contentSize.width, _contentSize.height);
    const Vec2 topLeft(0.0f, _contentSize.height);
    const Color4F green(0.0f, 1.0f, 0.0f, 1.0f);
    _clippingStencil->drawTriangle(bottomLeft, bottomRight, topRight, green);
    _clippingStencil->drawTriangle(bottomLeft, topRight, topLeft, green);
}

void Layout::stencilClippingVisit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    const uint32_t flags = resolveVisitFlags(parentTransform, parentFlags);
    Director* director = Director::getInstance();
    director->pushMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW, _modelViewTransform);

    // Commands added between pushGroup and popGroup go to the group's queue, so the stencil
    // commands, the shape and the children stay together and in this order.
    _groupCommand.init(_globalZOrder);
    renderer->addCommand(&_groupCommand);
    renderer->pushGroup(_groupCommand.getRenderQueueID());

    _beforeVisitCmdStencil.init(_globalZOrder);
    // The commands are members whose lambdas capture this. They run later, when the renderer
    // draws, not during the visit.
    _beforeVisitCmdStencil.func = [this]() { beginStencilClip(); };
    renderer->addCommand(&_beforeVisitCmdStencil);

    // The stencil is visited with this node's model-view transform, so the local-space triangles
    // land on the layout's area.
    if (_clippingStencil)
        _clippingStencil->visit(renderer, _modelViewTransform, flags);

    _afterDrawStencilCmd.init(_globalZOrder);
    _afterDrawStencilCmd.func = [this]() { afterStencilShape(); };
    renderer->addCommand(&_afterDrawStencilCmd);

    // The children, the background and the layout itself, as any widget draws
    // them; the flags already carry this node's changes.
    ProtectedNode::visit(renderer, parentTransform, flags);

    // Queued after the children, so the stencil level is closed only once they are all drawn.
    _afterVisitCmdStencil.init(_globalZOrder);
    _afterVisitCmdStencil.func = [this]() { endStencilClip(); };
    renderer->addCommand(&_afterVisitCmdStencil);
    renderer->popGroup();

    // Matches the push above, so the stack is as the parent left it.
    director->popMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
}

void Layout::beginStencilClip()
{
    _stencilLevel.begin(false);
}

void Layout::afterStencilShape()
{
    _stencilLevel.afterShape();
}

void Layout::endStencilClip()
{
    _stencilLevel.end();
}

void Layout::scissorClippingVisit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // There is no group or matrix push here: the scissor box comes from getClippingRect in world
    // terms, so the two commands only bracket the children.
    _beforeVisitCmdScissor.init(_globalZOrder);
    _beforeVisitCmdScissor.func = [this]() { beginScissorClip(); };
    renderer->addCommand(&_beforeVisitCmdScissor);

    ProtectedNode::visit(renderer, parentTransform, parentFlags);

    _afterVisitCmdScissor.init(_globalZOrder);
    _afterVisitCmdScissor.func = [this]() { endScissorClip(); };
    renderer->addCommand(&_afterVisitCmdScissor);
}

void Layout::beginScissorClip()
{
    // Computed when the command runs, not when the visit queued it.
    const Rect rect = getClippingRect();
    // The enclosing clip's box comes back after this layout's children.
    _scissorState.save();
    if (GLView* view = Director::getInstance()->getOpenGLView())
        view->setScissorInPoints(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
}

void Layout::endScissorClip()
{
    _scissorState.restore();
}

// Returns a reference to the cached member. It is recomputed only when the world transform, the
// nearest clipping ancestor or that ancestor's rectangle differs from what was stored at the last
// computation.
const Rect& Layout::getClippingRect()
{
    const AffineTransform t = getNodeToWorldAffineTransform();
    // The cache also goes stale when the layout or an ancestor moves, or when
    // the enclosing clipping rectangle changes.
    if (!sameTransform(t, _clippingRectTransform))
        _clippingRectDirty = true;
    Layout* clippingParent = nullptr;
    // Only an unbroken chain of layouts is searched. The first non-layout ancestor ends the
    // search, so a clipping layout above it is not taken into account.
    for (Node* parent = getParent(); parent; parent = parent->getParent()) {
        auto* layout = dynamic_cast<Layout*>(parent);
        if (!layout)
            break;
        if (layout->isClippingEnabled()) {
            clippingParent = layout;
            break;
        }
    }
    Rect parentRect;
    if (clippingParent)
        parentRect = clippingParent->getClippingRect();
    if (clippingParent != _clippingParent || (clippingParent && !parentRect.equals(_clippingParentRect)))
        _clippingRectDirty = true;
    if (!_clippingRectDirty)
        return _clippingRect;

    const Vec2 world = convertToWorldSpace(Vec2());
    // Scale is taken from the a and d terms alone; the rotation and skew terms are not used.
    const float scaledWidth = _contentSize.width * t.a;
    const float scaledHeight = _contentSize.height * t.d;
    float x = world.x - scaledWidth * _anchorPoint.x;
    float y = world.y - scaledHeight * _anchorPoint.y;
    float width = scaledWidth;
    float height = scaledHeight;
    // Example: parent rectangle (0, 0, 100, 100), world origin (80, 10), scaled size 50 × 30,
    // anchor 0. The right offset is 30, so the width drops to 20 and the rectangle becomes (80,
    // 10, 20, 30).
    if (clippingParent) {
        const Rect& p = parentRect;
        const float leftOffset = world.x - p.origin.x;
        if (leftOffset < 0.0f) {
            x = p.origin.x;
            width += leftOffset;
        }
        const float rightOffset = (world.x + scaledWidth) - (p.origin.x + p.size.width);
        if (rightOffset > 0.0f)
            width -= rightOffset;
        const float topOffset = (world.y + scaledHeight) - (p.origin.y + p.size.height);
        if (topOffset > 0.0f)
            height -= topOffset;
        const float bottomOffset = world.y - p.origin.y;
        if (bottomOffset < 0.0f) {
            y = p.origin.y;
            height += bottomOffset;
        }
        // A layout wholly outside its ancestor's box ends with a zero width or height, never a
        // negative one.
        width = std::max(width, 0.0f);
        height = std::max(height, 0.0f);
    }
    // The cache key is stored together with the result; the next call compares against it.
    _clippingRect.setRect(x, y, width, height);
    _clippingParent = clippingParent;
    _clippingParentRect = parentRect;
    _clippingRectTransform = t;
    _clippingRectDirty = false;
    return _clippingRect;
}

} // namespace calyx::ui
