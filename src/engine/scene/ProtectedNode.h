#pragma once

#include "engine/scene/Node.h"

namespace calyx {

// A node with a second, private list of children that belong to its own
// construction (a widget's internal renderers). Protected children are
// visited, entered, exited, cleaned up and coloured with the node, but the
// ordinary child operations do not see them.
class ProtectedNode : public Node {
public:
    // An autoreleased node, or null when init fails.
    static ProtectedNode* create();

    // With the child's own local Z order and tag.
    virtual void addProtectedChild(Node* child);
    // With the child's own tag.
    virtual void addProtectedChild(Node* child, int localZOrder);
    // Refuses, with a log line, a null child, one with a parent, or an ancestor.
    virtual void addProtectedChild(Node* child, int localZOrder, int tag);
    // First protected child with the tag, or null.
    virtual Node* getProtectedChildByTag(int tag);
    // Nothing when the node is not a protected child of this node.
    virtual void removeProtectedChild(Node* child, bool cleanup = true);
    virtual void removeProtectedChildByTag(int tag, bool cleanup = true);
    // With cleanup.
    virtual void removeAllProtectedChildren();
    virtual void removeAllProtectedChildrenWithCleanup(bool cleanup);
    // Fresh order of arrival and the new local Z; sorted at the next visit.
    virtual void reorderProtectedChild(Node* child, int localZOrder);
    virtual void sortAllProtectedChildren();

    const Vector<Node*>& getProtectedChildren() const { return _protectedChildren; }

    void onEnter() override;
    void onEnterTransitionDidFinish() override;
    void onExit() override;
    void onExitTransitionDidStart() override;
    void cleanup() override;
    // Below the node: ordinary then protected negative-Z children; then the
    // node; then protected then ordinary remaining children.
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;

    // Protected children always follow the node's displayed colour and
    // opacity; ordinary children only when cascading.
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void updateDisplayedColor(const Color3B& parentColor) override;
    void disableCascadeOpacity() override;
    void disableCascadeColor() override;

public:
    ProtectedNode() = default;

protected:
    ~ProtectedNode() override;

    // Exit steps for one protected child; the caller erases it.
    void detachProtectedChild(Node* child, bool cleanup);

    Vector<Node*> _protectedChildren;
    bool _reorderProtectedChildDirty = false;
};

} // namespace calyx
