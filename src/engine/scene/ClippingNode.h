#pragma once

#include "engine/rendering/CustomCommand.h"
#include "engine/rendering/GroupCommand.h"
#include "engine/scene/Node.h"
#include "engine/scene/StencilClip.h"

#include <GLES2/gl2.h>

#include <cstdint>

namespace calyx {

// A node whose children are drawn only where its stencil node draws, or,
// inverted, only where it does not. Each clipping node being drawn owns one
// bit of the stencil buffer, given out by a process-wide layer counter, so a
// clipping node inside another one clips against every enclosing stencil.
// With an alpha threshold below 1 the stencil draws with an alpha-test
// program (a draw node with one made for its shapes), so only its pixels
// more opaque than the threshold mark the stencil (the stencil keeps that
// program afterwards).
//
// The stencil is retained and takes part in the node's enter and exit
// notifications, but it is not a child. Without a stencil nothing marks the
// stencil layer: the children draw nowhere, or everywhere when inverted.
//
// All GL work happens in three custom commands inside a group: before the
// stencil, after the stencil and after the children; the stencil and depth
// state the first one finds is put back by the last. Main thread only.
class ClippingNode : public Node {
public:
    // An autoreleased node without a stencil, or null when init fails.
    static ClippingNode* create();
    // The same with `stencil` (retained; null allowed).
    static ClippingNode* create(Node* stencil);

    // init(nullptr).
    bool init() override;
    // Node defaults, then the stencil (the previous one released), alpha
    // threshold 1 and not inverted. The first call in the process reads the
    // stencil bit count. Answers false only when the node part fails.
    virtual bool init(Node* stencil);

    Node* getStencil() const { return _stencil; }
    // Retains the new stencil, then releases the old one.
    void setStencil(Node* stencil);
    float getAlphaThreshold() const { return _alphaThreshold; }
    void setAlphaThreshold(float alphaThreshold) { _alphaThreshold = alphaThreshold; }
    bool isInverted() const { return _inverted; }
    void setInverted(bool inverted) { _inverted = inverted; }

    // A script-backed node first offers its enter to the script; otherwise
    // the node enters, then the stencil. The stencil can come to reach the
    // node after it was set (the node added under its stencil, two clipping
    // nodes each the other's stencil): a node met again inside its own visit
    // or notification is skipped, and a stencil that has become an ancestor
    // is notified by the tree only.
    void onEnter() override;
    void onEnterTransitionDidFinish() override;
    // The stencil exits first, then the node.
    void onExit() override;
    void onExitTransitionDidStart() override;
    // An invisible node adds nothing. Otherwise: a group holding the
    // before-visit command, the stencil, the after-stencil command, the
    // children and the node itself as a node visits them, and the
    // after-visit command.
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;

    // Bits of the stencil buffer, as read by the first init (-1 before).
    static int getStencilBits() { return s_stencilBits; }
    // The stencil layer of the clipping node being drawn, -1 outside any.
    static int getCurrentLayer() { return StencilClipLevel::currentLayer(); }

    ClippingNode();

protected:
    ~ClippingNode() override;

    // The commands' bodies, run by the renderer.
    void onBeforeVisit();
    void onAfterDrawStencil();
    void onAfterVisit();
    // Whether the stencil gets the node's notifications: set and not the node
    // or one of its ancestors.
    bool stencilFollowsNode() const;

    Node* _stencil = nullptr;
    float _alphaThreshold = 0.0f;
    bool _inverted = false;

    // The stencil bit and the GL state this node saves and restores.
    StencilClipLevel _stencilLevel;

    GroupCommand _groupCommand;
    CustomCommand _beforeVisitCmd;
    CustomCommand _afterDrawStencilCmd;
    CustomCommand _afterVisitCmd;

    // Set while the node visits or notifies its children and stencil.
    bool _inTraversal = false;

    static int s_stencilBits;
};

} // namespace calyx
