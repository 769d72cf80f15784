#pragma once

#include "engine/base/ObjectArray.h"
#include "engine/scene/Node.h"

namespace calyx {

// One parallax child's ratio and offset. The child is not retained: the
// parallax node's child list owns it.
class PointObject : public Ref {
public:
    // An autoreleased point object with no child.
    static PointObject* create(const Vec2& ratio, const Vec2& offset);

    const Vec2& getRatio() const { return _ratio; }
    void setRatio(const Vec2& ratio) { _ratio = ratio; }
    const Vec2& getOffset() const { return _offset; }
    void setOffset(const Vec2& offset) { _offset = offset; }
    Node* getChild() const { return _child; }
    void setChild(Node* child) { _child = child; }

private:
    PointObject(const Vec2& ratio, const Vec2& offset)
        : _ratio(ratio)
        , _offset(offset)
    {
    }

    Vec2 _ratio;
    Vec2 _offset;
    Node* _child = nullptr;
};

// Moves each child by a ratio of the node's own absolute movement plus a
// fixed offset, so that layers scroll at different speeds. Children are
// added only with a ratio and an offset.
class ParallaxNode : public Node {
public:
    // An autoreleased parallax node, or null when memory runs out.
    static ParallaxNode* create();

    // Adds the child and places it at absolute × ratio − absolute + offset.
    void addChild(Node* child, int localZOrder, const Vec2& ratio, const Vec2& offset);
    // Refused (with a log line): a parallax child needs a ratio and an offset.
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    using Node::addChild;

    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    // Repositions the children when the absolute position moved, then visits.
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;

    // The array of point objects (one per parallax child).
    ObjectArray* getParallaxArray() { return _parallaxArray; }
    const ObjectArray* getParallaxArray() const { return _parallaxArray; }
    // Takes ownership of the array; the previous one is freed. The caller
    // keeps the entries' children consistent with the node's children.
    void setParallaxArray(ObjectArray* parallaxArray);

protected:
    ParallaxNode();
    ~ParallaxNode() override;

    // This node's position plus every ancestor's position.
    Vec2 absolutePosition() const;

    Vec2 _lastPosition { -100.0f, -100.0f };
    ObjectArray* _parallaxArray = nullptr;
};

} // namespace calyx
