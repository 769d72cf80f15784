// Node placement: setters and their dirty flags, the node-to-parent matrix,
// world transforms, coordinate conversion, and the visit that consumes them.

#include "engine/core/Director.h"
#include "engine/core/Touch.h"
#include "engine/math/MathKernels.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Node.h"

#include <cmath>
#include <cstring>

namespace calyx {

namespace {

// Degrees to radians, as a float so that matrices match to the last bit.
constexpr float kRadiansPerDegree = 0.0174532924f;

} // namespace

void Node::markTransformDirty()
{
    // _transformDirty rebuilds the node-to-parent matrix on the next read, _transformUpdated makes
    // the next visit recompute the model-view and flag the children, and _inverseDirty rebuilds
    // the cached inverse.
    _transformDirty = _transformUpdated = _inverseDirty = true;
}

// ---- position -----------------------------------------------------------

void Node::setPosition(const Vec2& position)
{
    setPosition(position.x, position.y);
}

void Node::setPosition(float x, float y)
{
    // An equal position still ends the use of a normalized position, so that
    // the node stops following its parent's size.
    if (_position.x == x && _position.y == y && !_usingNormalizedPosition)
        return;
    _position.x = x;
    _position.y = y;
    markTransformDirty();
    _usingNormalizedPosition = false;
    // Only the position hook runs: the bodies' rotation and scale do not depend on this node's
    // position.
    runPhysicsHooks(true, false, false);
}

const Vec2& Node::getPosition() const
{
    return _position;
}

void Node::getPosition(float* x, float* y) const
{
    if (x != nullptr)
        *x = _position.x;
    if (y != nullptr)
        *y = _position.y;
}

void Node::setPositionX(float x)
{
    setPosition(x, _position.y);
}

float Node::getPositionX() const
{
    return _position.x;
}

void Node::setPositionY(float y)
{
    setPosition(_position.x, y);
}

float Node::getPositionY() const
{
    return _position.y;
}

void Node::setPosition3D(const Vec3& position)
{
    // Z is set first because it also moves the global Z order; the X and Y setter then runs the
    // physics hook.
    setPositionZ(position.z);
    setPosition(position.x, position.y);
}

Vec3 Node::getPosition3D() const
{
    return Vec3(_position.x, _position.y, _positionZ);
}

void Node::setPositionZ(float positionZ)
{
    if (_positionZ == positionZ)
        return;
    _positionZ = positionZ;
    markTransformDirty();
    // Depth and global Z order are one value here, so a depth change also changes the draw order.
    setGlobalZOrder(positionZ);
}

void Node::setVertexZ(float vertexZ)
{
    setPositionZ(vertexZ);
}

float Node::getPositionZ() const
{
    return _positionZ;
}

float Node::getVertexZ() const
{
    return getPositionZ();
}

void Node::setNormalizedPosition(const Vec2& position)
{
    // Compared only while in use: after setPosition the stored fraction is
    // stale, and asking for it again must take effect.
    if (_usingNormalizedPosition && extrasOrDefault().normalizedPosition.equals(position))
        return;
    // Only the fraction is stored: the position itself is computed in resolveVisitFlags, once a
    // parent's size is known.
    extras().normalizedPosition = position;
    _usingNormalizedPosition = true;
    _normalizedPositionDirty = true;
    markTransformDirty();
}

const Vec2& Node::getNormalizedPosition() const
{
    return extrasOrDefault().normalizedPosition;
}

// ---- skew, anchor, size, visibility -------------------------------------

void Node::setSkewX(float skewX)
{
    if (_skewX == skewX)
        return;
    _skewX = skewX;
    markTransformDirty();
}

float Node::getSkewX() const
{
    return _skewX;
}

void Node::setSkewY(float skewY)
{
    if (_skewY == skewY)
        return;
    _skewY = skewY;
    markTransformDirty();
}

float Node::getSkewY() const
{
    return _skewY;
}

void Node::setAnchorPoint(const Vec2& anchorPoint)
{
    // With a physics body attached the anchor stays centred, and any other anchor is dropped
    // without a log line.
    if (_physicsBody != nullptr && !anchorPoint.equals(Vec2(0.5f, 0.5f)))
        return;
    if (anchorPoint.equals(_anchorPoint))
        return;
    _anchorPoint = anchorPoint;
    // Example: size 100 by 40 with anchor (0.5, 0.5) gives (50, 20).
    _anchorPointInPoints = Vec2(_contentSize.width * _anchorPoint.x, _contentSize.height * _anchorPoint.y);
    markTransformDirty();
}

const Vec2& Node::getAnchorPoint() const
{
    return _anchorPoint;
}

const Vec2& Node::getAnchorPointInPoints() const
{
    return _anchorPointInPoints;
}

void Node::setContentSize(const Size& contentSize)
{
    if (contentSize.equals(_contentSize))
        return;
    _contentSize = contentSize;
    _anchorPointInPoints = Vec2(_contentSize.width * _anchorPoint.x, _contentSize.height * _anchorPoint.y);
    // The next visit hands FLAGS_CONTENT_SIZE_DIRTY to the children, so those placed by a
    // normalized position are placed again.
    _contentSizeDirty = true;
    markTransformDirty();
}

const Size& Node::getContentSize() const
{
    return _contentSize;
}

void Node::setVisible(bool visible)
{
    if (visible == _visible)
        return;
    _visible = visible;
    // A hidden node is not visited, so it needs no marking. Showing it marks the transform, so the
    // next visit recomputes the model-view and flags the children.
    if (_visible)
        markTransformDirty();
}

bool Node::isVisible() const
{
    return _visible;
}

void Node::ignoreAnchorPointForPosition(bool ignore)
{
    if (ignore == _ignoreAnchorPointForPosition)
        return;
    _ignoreAnchorPointForPosition = ignore;
    markTransformDirty();
}

bool Node::isIgnoreAnchorPointForPosition() const
{
    return _ignoreAnchorPointForPosition;
}

// ---- rotation -----------------------------------------------------------

void Node::setRotation(float rotation)
{
    if (_rotationZ_X == rotation)
        return;
    // A plain rotation sets both axes alike; the skew setters below let them differ.
    _rotationZ_X = _rotationZ_Y = rotation;
    markTransformDirty();
    // Only this rotation setter updates physics bodies; the 3D and skew setters do not.
    runPhysicsHooks(false, true, false);
}

float Node::getRotation() const
{
    return _rotationZ_X;
}

void Node::setRotation3D(const Vec3& rotation)
{
    if (_rotationX == rotation.x && _rotationY == rotation.y && _rotationZ_X == rotation.z)
        return;
    _rotationX = rotation.x;
    _rotationY = rotation.y;
    _rotationZ_X = _rotationZ_Y = rotation.z;
    markTransformDirty();
}

Vec3 Node::getRotation3D() const
{
    return Vec3(_rotationX, _rotationY, _rotationZ_X);
}

void Node::setRotationSkewX(float rotationX)
{
    if (_rotationZ_X == rotationX)
        return;
    _rotationZ_X = rotationX;
    markTransformDirty();
}

void Node::setRotationX(float rotationX)
{
    setRotationSkewX(rotationX);
}

float Node::getRotationSkewX() const
{
    return _rotationZ_X;
}

float Node::getRotationX() const
{
    return getRotationSkewX();
}

void Node::setRotationSkewY(float rotationY)
{
    if (_rotationZ_Y == rotationY)
        return;
    _rotationZ_Y = rotationY;
    markTransformDirty();
}

void Node::setRotationY(float rotationY)
{
    setRotationSkewY(rotationY);
}

float Node::getRotationSkewY() const
{
    return _rotationZ_Y;
}

float Node::getRotationY() const
{
    return getRotationSkewY();
}

// ---- scale --------------------------------------------------------------

void Node::setScaleX(float scaleX)
{
    if (_scaleX == scaleX)
        return;
    _scaleX = scaleX;
    markTransformDirty();
    // A scale change moves bodies below this node in scene space and changes their scale, so all
    // three hooks run.
    runPhysicsHooks(true, true, true);
}

float Node::getScaleX() const
{
    return _scaleX;
}

void Node::setScaleY(float scaleY)
{
    if (_scaleY == scaleY)
        return;
    _scaleY = scaleY;
    markTransformDirty();
    runPhysicsHooks(true, true, true);
}

float Node::getScaleY() const
{
    return _scaleY;
}

void Node::setScaleZ(float scaleZ)
{
    if (_scaleZ == scaleZ)
        return;
    _scaleZ = scaleZ;
    markTransformDirty();
}

float Node::getScaleZ() const
{
    return _scaleZ;
}

void Node::setScale(float scale)
{
    if (_scaleX == scale && _scaleY == scale && _scaleZ == scale)
        return;
    _scaleX = _scaleY = _scaleZ = scale;
    markTransformDirty();
    runPhysicsHooks(true, true, true);
}

float Node::getScale() const
{
    // Only the X scale is returned, which stands for the node's scale only while X and Y are
    // equal.
    return _scaleX;
}

void Node::setScale(float scaleX, float scaleY)
{
    if (_scaleX == scaleX && _scaleY == scaleY)
        return;
    _scaleX = scaleX;
    _scaleY = scaleY;
    markTransformDirty();
    runPhysicsHooks(true, true, true);
}

// ---- matrices -----------------------------------------------------------

const Mat4& Node::getNodeToParentTransform() const
{
    // The cached matrix is returned until a setter marks it dirty.
    if (!_transformDirty)
        return _transform;

    float x = _position.x;
    float y = _position.y;
    const float z = _positionZ;
    if (_ignoreAnchorPointForPosition) {
        // With the anchor ignored, the anchor offset is added here and taken off again below, so
        // the node's corner sits at the position. Example: anchor (50, 20) at scale 1, no
        // rotation: x is 0 + 50 - 50 = 0.
        x += _anchorPointInPoints.x;
        y += _anchorPointInPoints.y;
    }

    float cx = 1.0f;
    float sx = 0.0f;
    float cy = 1.0f;
    float sy = 0.0f;
    if (_rotationZ_X != 0.0f || _rotationZ_Y != 0.0f) {
        // The angles are negated so that positive degrees turn clockwise.
        const float radiansX = -_rotationZ_X * kRadiansPerDegree;
        const float radiansY = -_rotationZ_Y * kRadiansPerDegree;
        cx = std::cos(radiansX);
        sx = std::sin(radiansX);
        cy = std::cos(radiansY);
        sy = std::sin(radiansY);
    }

    const bool needsSkewMatrix = _skewX != 0.0f || _skewY != 0.0f;
    const float ax = _scaleX * _anchorPointInPoints.x;
    const float ay = _scaleY * _anchorPointInPoints.y;
    // Without skew, the anchor offset, rotated and scaled, is folded into the translation.
    // Example: no rotation, scale 2, anchor (50, 20): x falls by 100 and y by 40.
    if (!needsSkewMatrix && !_anchorPointInPoints.equals(Vec2::Zero)) {
        x += sx * ay - cy * ax;
        y += -sy * ax - cx * ay;
    }

    // Written a column at a time: the visit reads the matrix back by columns
    // at once, and a column read from four separate float writes would wait
    // for them to reach the cache.
    float* m = _transform.m;
    // Column-major: the rotated and scaled X and Y axes, the Z scale, then the translation.
    const MathKernels::Lanes columns[4] = {
        { cy * _scaleX, sy * _scaleX, 0.0f, 0.0f },
        { -sx * _scaleY, cx * _scaleY, 0.0f, 0.0f },
        { 0.0f, 0.0f, _scaleZ, 0.0f },
        { x, y, z, 1.0f },
    };
    std::memcpy(m, columns, sizeof columns);

    // 3D rotations turn about the anchor point. A flat node skips the two
    // translations: they cancel.
    if (_rotationX != 0.0f || _rotationY != 0.0f) {
        if (!_ignoreAnchorPointForPosition)
            _transform.translate(ax, ay, 0.0f);
        if (_rotationY != 0.0f) {
            Mat4 rotation;
            Mat4::createRotationY(_rotationY * kRadiansPerDegree, &rotation);
            _transform.multiply(rotation);
        }
        if (_rotationX != 0.0f) {
            Mat4 rotation;
            Mat4::createRotationX(_rotationX * kRadiansPerDegree, &rotation);
            _transform.multiply(rotation);
        }
        if (!_ignoreAnchorPointForPosition)
            _transform.translate(-ax, -ay, 0.0f);
    }

    if (needsSkewMatrix) {
        Mat4 skew;
        // The shear terms: m[1] bends X into Y by tan(skewY), and m[4] bends Y into X by
        // tan(skewX); 45 degrees gives a factor of 1.
        skew.m[1] = std::tan(_skewY * kRadiansPerDegree);
        skew.m[4] = std::tan(_skewX * kRadiansPerDegree);
        _transform.multiply(skew);
        if (!_anchorPointInPoints.equals(Vec2::Zero)) {
            // With skew the anchor offset was not folded in above, so it is taken off here through
            // the finished matrix's columns.
            m[12] += -m[0] * _anchorPointInPoints.x - m[4] * _anchorPointInPoints.y;
            m[13] += -m[1] * _anchorPointInPoints.x - m[5] * _anchorPointInPoints.y;
        }
    }

    if (_useAdditionalTransform)
        _transform.multiply(extrasOrDefault().additionalTransform);

    _transformDirty = false;
    return _transform;
}

AffineTransform Node::getNodeToParentAffineTransform() const
{
    AffineTransform result;
    mat4ToAffine(getNodeToParentTransform(), &result);
    return result;
}

void Node::setNodeToParentTransform(const Mat4& transform)
{
    _transform = transform;
    // Marked clean so the getter returns this matrix as it is until the next setter;
    // _transformUpdated makes the visit pick it up.
    _transformDirty = false;
    _transformUpdated = true;
}

AffineTransform Node::getNodeToParentAffineTransformAlias() const
{
    return getNodeToParentAffineTransform();
}

const Mat4& Node::getParentToNodeTransform() const
{
    NodeExtras& e = extras();
    if (_inverseDirty) {
        // Rebuilt first: inverting a matrix a setter has already outdated
        // would answer the old placement.
        e.inverse = getNodeToParentTransform().getInversed();
        _inverseDirty = false;
    }
    return e.inverse;
}

AffineTransform Node::getParentToNodeAffineTransform() const
{
    AffineTransform result;
    mat4ToAffine(getParentToNodeTransform(), &result);
    return result;
}

AffineTransform Node::getParentToNodeAffineTransformAlias() const
{
    return getParentToNodeAffineTransform();
}

Mat4 Node::getNodeToWorldTransform() const
{
    Mat4 result = getNodeToParentTransform();
    // Each ancestor's matrix is multiplied on the left, up to the root: root, ..., parent, then
    // this node.
    for (const Node* ancestor = _parent; ancestor != nullptr; ancestor = ancestor->_parent)
        Mat4::multiply(ancestor->getNodeToParentTransform(), result, &result);
    return result;
}

AffineTransform Node::getNodeToWorldAffineTransform() const
{
    AffineTransform result = getNodeToParentAffineTransform();
    for (const Node* ancestor = _parent; ancestor != nullptr; ancestor = ancestor->_parent)
        result = affineTransformConcat(result, ancestor->getNodeToParentAffineTransform());
    return result;
}

AffineTransform Node::getNodeToWorldAffineTransformAlias() const
{
    return getNodeToWorldAffineTransform();
}

Mat4 Node::getWorldToNodeTransform() const
{
    // Inverted anew on each call; only the parent-to-node inverse is cached.
    return getNodeToWorldTransform().getInversed();
}

AffineTransform Node::getWorldToNodeAffineTransform() const
{
    return affineTransformInvert(getNodeToWorldAffineTransform());
}

AffineTransform Node::getWorldToNodeAffineTransformAlias() const
{
    return getWorldToNodeAffineTransform();
}

void Node::setAdditionalTransform(const Mat4* additionalTransform)
{
    if (additionalTransform != nullptr) {
        extras().additionalTransform = *additionalTransform;
        _useAdditionalTransform = true;
    } else {
        _useAdditionalTransform = false;
    }
    markTransformDirty();
}

void Node::setAdditionalTransform(const AffineTransform& additionalTransform)
{
    affineToMat4(additionalTransform, &extras().additionalTransform);
    _useAdditionalTransform = true;
    markTransformDirty();
}

// ---- conversions --------------------------------------------------------

Vec2 Node::convertToNodeSpace(const Vec2& worldPoint) const
{
    Vec3 point(worldPoint.x, worldPoint.y, 0.0f);
    getWorldToNodeTransform().transformPoint(&point);
    return Vec2(point.x, point.y);
}

Vec2 Node::convertToWorldSpace(const Vec2& nodePoint) const
{
    Vec3 point(nodePoint.x, nodePoint.y, 0.0f);
    getNodeToWorldTransform().transformPoint(&point);
    return Vec2(point.x, point.y);
}

Vec2 Node::convertToNodeSpaceAR(const Vec2& worldPoint) const
{
    // Measured from the anchor instead of the corner. Example: anchor (50, 20) and a node point of
    // (60, 25) give (10, 5).
    return convertToNodeSpace(worldPoint) - _anchorPointInPoints;
}

Vec2 Node::convertToWorldSpaceAR(const Vec2& nodePoint) const
{
    return convertToWorldSpace(nodePoint + _anchorPointInPoints);
}

Vec2 Node::convertTouchToNodeSpace(Touch* touch) const
{
    // A null touch answers the origin.
    if (touch == nullptr)
        return Vec2::Zero;
    return convertToNodeSpace(touch->getLocation());
}

Vec2 Node::convertTouchToNodeSpaceAR(Touch* touch) const
{
    if (touch == nullptr)
        return Vec2::Zero;
    return convertToNodeSpaceAR(touch->getLocation());
}

Rect Node::getBoundingBox() const
{
    const Rect rect(0.0f, 0.0f, _contentSize.width, _contentSize.height);
    // The axis-aligned box, in parent space, of the content rectangle after the node's transform.
    return rectApplyAffineTransform(rect, getNodeToParentAffineTransform());
}

Rect Node::getBoundingBoxAlias() const
{
    return getBoundingBox();
}

// ---- visit --------------------------------------------------------------

Mat4 Node::computeModelViewTransform(const Mat4& parentTransform)
{
    Mat4::multiply(parentTransform, getNodeToParentTransform(), &_modelViewTransform);
    return _modelViewTransform;
}

uint32_t Node::resolveVisitFlags(const Mat4& parentTransform, uint32_t parentFlags)
{
    // The fraction is applied when the parent's size changed or a new fraction was set. Example:
    // (0.5, 0.25) in a 200 by 100 parent places the node at (100, 25).
    if (_usingNormalizedPosition && ((parentFlags & FLAGS_CONTENT_SIZE_DIRTY) != 0 || _normalizedPositionDirty)) {
        // Without a parent there is no size to take a fraction of; the
        // position is resolved once the node has one.
        if (_parent != nullptr) {
            const Size& size = _parent->getContentSize();
            const Vec2& normalized = extrasOrDefault().normalizedPosition;
            _position.x = normalized.x * size.width;
            _position.y = normalized.y * size.height;
            markTransformDirty();
            _normalizedPositionDirty = false;
        }
    }

    uint32_t flags = parentFlags;
    if (_transformUpdated)
        flags |= FLAGS_TRANSFORM_DIRTY;
    if (_contentSizeDirty)
        flags |= FLAGS_CONTENT_SIZE_DIRTY;
    // The model-view is recomputed only when a dirty flag reaches this node; otherwise the
    // previous one is kept.
    if ((flags & FLAGS_DIRTY_MASK) != 0)
        Mat4::multiply(parentTransform, getNodeToParentTransform(), &_modelViewTransform);
    // Cleared once handed on, so the next visit sees only later changes.
    _transformUpdated = false;
    _contentSizeDirty = false;
    return flags;
}

bool Node::isVisibleToVisitingCamera() const
{
    const Camera* camera = Camera::getVisitingCamera();
    // No visiting camera means every node is visible.
    return camera == nullptr || (camera->getCameraFlag() & _cameraMask) != 0;
}

void Node::setCameraMask(unsigned short mask, bool applyChildren)
{
    if (!applyChildren) {
        _cameraMask = mask;
        return;
    }
    // Every node in the subtree gets the mask, whatever its class.
    walkSubtree(
        this, [](Node* node) -> const Vector<Node*>& { return node->_children; },
        [mask](Node* node, Node*) {
            node->_cameraMask = mask;
            return true;
        });
}

namespace {

// A node's visit reads most of its object: asking for the one a few places
// ahead while this one is visited hides the wait for memory when the
// children are many (their objects lie apart on the heap). The span covers
// a sprite, the most common child; a prefetch past a smaller object's end
// is harmless.
constexpr ssize_t kVisitAhead = 4;
// Eleven 64-byte lines.
constexpr size_t kVisitPrefetchBytes = 704;

inline void prefetchChild(const Vector<Node*>& children, ssize_t index)
{
    if (index < children.size()) {
        // __builtin_prefetch is a hint only: it does not fault on an address outside the object.
        const char* object = reinterpret_cast<const char*>(children.begin()[index]);
        for (size_t offset = 0; offset < kVisitPrefetchBytes; offset += 64)
            __builtin_prefetch(object + offset);
    }
}

} // namespace

// One node of the visit with children: the flags it hands them, whether
// the visiting camera sees it, and how far the visit has come: the next
// child, and whether the node itself has been drawn.
struct Node::VisitFrame {
    Node* node;
    // Index of the next child to visit.
    ssize_t next;
    uint32_t flags;
    bool visibleByCamera;
    // Set once the node's own draw has been queued, between its negative and non-negative Z
    // children.
    bool drawn;
};

bool Node::openVisit(
    Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags, std::vector<VisitFrame>& frames)
{
    // Flags are resolved first, as this updates _modelViewTransform before it is pushed.
    const uint32_t flags = resolveVisitFlags(parentTransform, parentFlags);
    Director* director = Director::getInstance();
    director->pushMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW, _modelViewTransform);
    const bool visibleByCamera = isVisibleToVisitingCamera();
    if (_children.empty()) {
        if (visibleByCamera)
            draw(renderer, _modelViewTransform, flags);
        director->popMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
        // A leaf draws and pops its matrix at once; false tells the caller no frame was pushed.
        return false;
    }
    sortAllChildren();
    // The matrix pushed above stays on the stack until this frame is popped in visit.
    frames.push_back({ this, 0, flags, visibleByCamera, false });
    return true;
}

void Node::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible)
        return;
    // The tree below is walked here, with a stack of frames kept from frame
    // to frame (no allocation once it has grown to the tree's depth); nodes
    // whose class visits in its own way are handed to their visit. A node
    // without children, the most common, needs no frame.
    static auto* allFrames = new std::vector<VisitFrame>();
    std::vector<VisitFrame>& frames = *allFrames;
    // A leaf is visited without a NestedWalk guard, as it starts no walk.
    if (_children.empty()) {
        openVisit(renderer, parentTransform, parentFlags, frames);
        return;
    }
    const NestedWalk nested("Node::visit");
    if (!nested)
        return;
    // Frames below base belong to an outer visit still in progress; this loop ends at its own.
    const size_t base = frames.size();
    if (!openVisit(renderer, parentTransform, parentFlags, frames))
        return;
    Director* director = Director::getInstance();
    while (frames.size() > base) {
        // Copied out: a child's visit or a draw may grow the frames.
        const VisitFrame frame = frames.back();
        Node* node = frame.node;
        // Re-read each time: a draw or a child's visit may change the list.
        const Vector<Node*>& children = node->_children;
        Node* child = frame.next < children.size() ? children.at(frame.next) : nullptr;
        // The children with negative local Z first, then the node, then the rest.
        if (!frame.drawn && (child == nullptr || child->getLocalZOrder() >= 0)) {
            frames.back().drawn = true;
            if (frame.visibleByCamera)
                node->draw(renderer, node->_modelViewTransform, frame.flags);
            continue;
        }
        if (frame.next >= children.size()) {
            frames.pop_back();
            director->popMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
            continue;
        }
        ++frames.back().next;
        // Asks for the child four places ahead while this one is visited.
        prefetchChild(children, frame.next + kVisitAhead);
        if (child == nullptr)
            continue;
        // A child whose class visits in its own way gets its visit called; any other is opened in
        // this loop, pushing a frame when it has children.
        if (!child->keepsNodeStep(kStepVisit))
            child->visit(renderer, node->_modelViewTransform, frame.flags);
        else if (child->_visible)
            child->openVisit(renderer, node->_modelViewTransform, frame.flags, frames);
    }
}

void Node::visit()
{
    Director* director = Director::getInstance();
    const Mat4 parentTransform = director->getMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
    // FLAGS_TRANSFORM_DIRTY makes the visit recompute the model-view of every node it reaches.
    visit(director->getRenderer(), parentTransform, FLAGS_TRANSFORM_DIRTY);
}

// The base node draws nothing.
void Node::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    (void)renderer;
    (void)transform;
    (void)flags;
}

void Node::draw()
{
    Director* director = Director::getInstance();
    // Draws with the model-view left by the last visit.
    draw(director->getRenderer(), _modelViewTransform, FLAGS_TRANSFORM_DIRTY);
}

} // namespace calyx
