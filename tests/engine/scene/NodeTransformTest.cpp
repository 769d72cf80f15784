/*
 * Checks node geometry: the node-to-parent matrix against a product of elementary matrices built
 * independently, bounding boxes and point conversions, nested world transforms, the dirty flag
 * kept by setters, normalized positions, and flag propagation and hiding during visit. place
 * applies a Placement through the node's setters while referenceTransform builds the expected
 * matrix from the same Placement, so every table row is compared two ways. NodeGLTest holds one GL
 * context for the whole suite, needed by the camera-mask and program-state tests.
 */
#include "engine/scene/Node.h"

#include "NodeTestSupport.h"
#include "engine/core/Director.h"
#include "engine/rendering/GLProgram.h"
#include "engine/rendering/GLProgramCache.h"
#include "engine/rendering/GLProgramState.h"
#include "engine/scene/Camera.h"
#include "engine/scene/ProtectedNode.h"
#include "engine/scene/Scene.h"
#include "support/GLTestContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace calyx {
namespace {

using test::TraceNode;

// Multiplies the Placement's degree angles before they reach cos, sin, tan and the rotation
// builders.
constexpr float kDegrees = 0.0174532924f;

Mat4 translation(float x, float y, float z)
{
    Mat4 m;
    Mat4::createTranslation(x, y, z, &m);
    return m;
}

// product(a, b) is a times b, so in a chain the rightmost factor acts on a point first.
Mat4 product(const Mat4& a, const Mat4& b)
{
    Mat4 r;
    Mat4::multiply(a, b, &r);
    return r;
}

// The defaults give the identity placement; each table row overrides only the fields it names.
struct Placement {
    Vec2 position = Vec2();
    float positionZ = 0.0f;
    Vec2 anchor = Vec2();
    Size size = Size();
    float rotationSkewX = 0.0f; // degrees, clockwise
    float rotationSkewY = 0.0f;
    float skewX = 0.0f;
    float skewY = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float scaleZ = 1.0f;
    float rotation3DX = 0.0f;
    float rotation3DY = 0.0f;
    bool ignoreAnchor = false;
};

// The node-to-parent matrix as a product of elementary matrices: move to the
// position, turn and scale the axes, move the anchor to the origin, with the
// 3D rotations about the (scaled) anchor and the skew before the anchor shift.
Mat4 referenceTransform(const Placement& p)
{
    // The anchor in points, e.g. anchor (0.5, 0.5) on size 20x10 gives (10, 5).
    const Vec2 anchor(p.size.width * p.anchor.x, p.size.height * p.anchor.y);
    // The pivot for the 3D rotations below.
    const Vec2 scaledAnchor(anchor.x * p.scaleX, anchor.y * p.scaleY);
    // Skew moves the anchor shift from right after the axes to after the skew.
    const bool skewed = p.skewX != 0.0f || p.skewY != 0.0f;

    Mat4 axes; // image of the X axis in column 0, of the Y axis in column 1
    // With rotationSkewX and rotationSkewY both 90 and scale 1 this gives m[0]=0, m[1]=-1, m[4]=1,
    // m[5]=0, so local +X maps to (0, -1): clockwise.
    axes.m[0] = std::cos(p.rotationSkewY * kDegrees) * p.scaleX;
    axes.m[1] = -std::sin(p.rotationSkewY * kDegrees) * p.scaleX;
    axes.m[4] = std::sin(p.rotationSkewX * kDegrees) * p.scaleY;
    axes.m[5] = std::cos(p.rotationSkewX * kDegrees) * p.scaleY;
    axes.m[10] = p.scaleZ;

    // When the anchor is ignored it is added back to the position so the later anchor shift
    // cancels: with axes left as identity, (0, 0) lands on the position itself.
    Mat4 m = translation(p.position.x + (p.ignoreAnchor ? anchor.x : 0.0f),
        p.position.y + (p.ignoreAnchor ? anchor.y : 0.0f), p.positionZ);
    m = product(m, axes);
    // With no 3D rotation the scaled-anchor pair below multiplies to identity, leaving position
    // times axes times the anchor shift.
    if (!skewed)
        m = product(m, translation(-anchor.x, -anchor.y, 0.0f));
    if (!p.ignoreAnchor)
        m = product(m, translation(scaledAnchor.x, scaledAnchor.y, 0.0f));
    // Y is applied before X in the product, so a point is turned about X first.
    Mat4 rotation;
    Mat4::createRotationY(p.rotation3DY * kDegrees, &rotation);
    m = product(m, rotation);
    Mat4::createRotationX(p.rotation3DX * kDegrees, &rotation);
    m = product(m, rotation);
    if (!p.ignoreAnchor)
        m = product(m, translation(-scaledAnchor.x, -scaledAnchor.y, 0.0f));
    if (skewed) {
        Mat4 skew;
        // m[1] lets x feed y and m[4] lets y feed x; with skewX 45, (0, 10) gains x = 10*tan 45 =
        // 10.
        skew.m[1] = std::tan(p.skewY * kDegrees);
        skew.m[4] = std::tan(p.skewX * kDegrees);
        m = product(m, skew);
        m = product(m, translation(-anchor.x, -anchor.y, 0.0f));
    }
    return m;
}

// Mirrors referenceTransform through the public setters so both sides start from the same
// Placement.
void place(Node* node, const Placement& p)
{
    node->setContentSize(p.size);
    node->setAnchorPoint(p.anchor);
    node->setPosition(p.position);
    node->setPositionZ(p.positionZ);
    node->setRotationSkewX(p.rotationSkewX);
    node->setRotationSkewY(p.rotationSkewY);
    node->setSkewX(p.skewX);
    node->setSkewY(p.skewY);
    node->setScaleX(p.scaleX);
    node->setScaleY(p.scaleY);
    node->setScaleZ(p.scaleZ);
    // z is given as rotationSkewX and rotationSkewY is set again next, so rows with differing
    // values such as 10 and 40 still end with the Placement's angles whatever setRotation3D did to
    // them.
    node->setRotation3D(Vec3(p.rotation3DX, p.rotation3DY, p.rotationSkewX));
    node->setRotationSkewY(p.rotationSkewY);
    // Set last so nothing after it can change the anchor handling.
    node->ignoreAnchorPointForPosition(p.ignoreAnchor);
}

void expectMatrixNear(const Mat4& actual, const Mat4& expected)
{
    for (int i = 0; i < 16; ++i) {
        // Relative tolerance: an expected element of 100 allows 0.01, while anything below 1 in
        // magnitude allows 1e-4.
        const float tolerance = 1e-4f * std::max(1.0f, std::fabs(expected.m[i]));
        EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << "element " << i;
    }
}

// Points are compared with an absolute 1e-3 on each axis.
void expectPointNear(const Vec2& actual, const Vec2& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-3f);
    EXPECT_NEAR(actual.y, expected.y, 1e-3f);
}

class NodeTransformTest : public ::testing::Test {
protected:
    void TearDown() override { test::drainAutoreleasePool(); }
};

TEST_F(NodeTransformTest, NodeToParentMatrixMatchesTheElementaryProduct)
{
    auto row = [](Placement p) { return p; };
    const Placement cases[] = {
        row({ .position = { 10, 20 } }),
        row({ .position = { 100, 50 }, .anchor = { 0.5f, 0.5f }, .size = { 20, 10 }, .scaleX = 2, .scaleY = 2 }),
        row({ .position = { -5, 7 },
            .anchor = { 0.5f, 0.5f },
            .size = { 40, 20 },
            .rotationSkewX = 30,
            .rotationSkewY = 30,
            .scaleX = 1.5f,
            .scaleY = 0.5f }),
        row({ .position = { 3, 4 },
            .anchor = { 0.2f, 0.7f },
            .size = { 50, 30 },
            .rotationSkewX = 10,
            .rotationSkewY = 40 }),
        row({ .position = { 1, 2 }, .skewX = 45 }),
        row({ .position = { 12, -8 },
            .anchor = { 0.5f, 0.5f },
            .size = { 30, 30 },
            .rotationSkewX = 25,
            .rotationSkewY = 25,
            .skewX = 20,
            .skewY = -15,
            .scaleX = 2,
            .scaleY = 2 }),
        row({ .position = { 60, 40 },
            .positionZ = 5,
            .anchor = { 0.5f, 0.5f },
            .size = { 10, 10 },
            .scaleX = 2,
            .scaleY = 3,
            .scaleZ = 0.5f,
            .rotation3DX = 30,
            .rotation3DY = 45 }),
        row({ .position = { 8, 9 },
            .anchor = { 0.5f, 0.5f },
            .size = { 40, 20 },
            .rotationSkewX = 90,
            .rotationSkewY = 90,
            .ignoreAnchor = true }),
        row({ .position = { 8, 9 },
            .anchor = { 0.25f, 0.5f },
            .size = { 40, 20 },
            .scaleX = 2,
            .rotation3DX = 20,
            .ignoreAnchor = true }),
    };
    int index = 0;
    for (const Placement& p : cases) {
        // Tags each failure with the row number, since the rows are not named.
        SCOPED_TRACE(index++);
        Node* node = Node::create();
        place(node, p);
        const Mat4 expected = referenceTransform(p);
        // The matrix is compared without drawing, so nothing but the setters above have touched
        // it.
        expectMatrixNear(node->getNodeToParentTransform(), expected);

        // The additional transform comes last; null stops its use.
        Mat4 extra = translation(3, -2, 0);
        extra.m[0] = 2.0f;
        node->setAdditionalTransform(&extra);
        // The additional matrix is multiplied on the right of the computed one.
        expectMatrixNear(node->getNodeToParentTransform(), product(expected, extra));
        node->setAdditionalTransform(nullptr);
        expectMatrixNear(node->getNodeToParentTransform(), expected);

        // The affine forms agree with the matrix in 2D.
        const AffineTransform affine = node->getNodeToParentAffineTransform();
        EXPECT_NEAR(affine.tx, expected.m[12], 1e-3f);
        EXPECT_NEAR(affine.ty, expected.m[13], 1e-3f);
    }
}

TEST_F(NodeTransformTest, PlacementExamples)
{
    Node* node = Node::create();
    node->setPosition(100, 50);
    node->setContentSize(Size(20, 10));
    node->setAnchorPoint(Vec2(0.5f, 0.5f));
    node->setScale(2.0f);
    // Size 20x10 scaled by 2 is 40x20; centred on (100, 50) that starts at (80, 40).
    const Rect box = node->getBoundingBox();
    EXPECT_TRUE(box.equals(Rect(80, 40, 40, 20)))
        << box.origin.x << "," << box.origin.y << " " << box.size.width << "x" << box.size.height;
    // Local (0, 0) is the bottom-left corner, (80, 40); the AR form measures from the anchor, so
    // its (0, 0) is the position.
    expectPointNear(node->convertToWorldSpace(Vec2(0, 0)), Vec2(80, 40));
    expectPointNear(node->convertToWorldSpaceAR(Vec2(0, 0)), Vec2(100, 50));
    expectPointNear(node->convertToNodeSpaceAR(Vec2(100, 50)), Vec2(0, 0));

    // A positive rotation turns clockwise: local +X points down.
    Node* turned = Node::create();
    turned->setPosition(5, 5);
    turned->setRotation(90);
    // A rotation of 90 sends (1, 0) to (0, -1); adding the position gives (5, 4).
    expectPointNear(turned->convertToWorldSpace(Vec2(1, 0)), Vec2(5, 4));

    Node* sheared = Node::create();
    sheared->setPosition(5, 5);
    sheared->setSkewX(45);
    // Skew X of 45 moves (0, 10) by 10*tan 45 to (10, 10), plus (5, 5) gives (15, 15).
    expectPointNear(sheared->convertToWorldSpace(Vec2(0, 10)), Vec2(15, 15));

    // Ignoring the anchor puts the bottom-left corner at the position.
    Node* corner = Node::create();
    corner->setContentSize(Size(40, 20));
    corner->setAnchorPoint(Vec2(0.5f, 0.5f));
    corner->ignoreAnchorPointForPosition(true);
    corner->setPosition(7, 3);
    // With the anchor ignored, local (0, 0) sits at the position despite the 0.5 anchor.
    expectPointNear(corner->convertToWorldSpace(Vec2(0, 0)), Vec2(7, 3));
}

TEST_F(NodeTransformTest, WorldConversionsThroughNestedParents)
{
    Node* root = Node::create();
    root->setPosition(30, 40);
    root->setScale(2.0f);
    Node* middle = Node::create();
    middle->setPosition(10, 0);
    middle->setRotation(90);
    middle->setContentSize(Size(10, 10));
    middle->setAnchorPoint(Vec2(0.5f, 0.5f));
    Node* leaf = Node::create();
    leaf->setPosition(4, 2);
    leaf->setScale(0.5f, 3.0f);
    leaf->setContentSize(Size(8, 6));
    leaf->setAnchorPoint(Vec2(1, 0));
    root->addChild(middle);
    middle->addChild(leaf);

    // root has no parent, so leaf's world matrix is the three node-to-parent matrices multiplied
    // outermost first.
    const Mat4 world = product(product(root->getNodeToParentTransform(), middle->getNodeToParentTransform()),
        leaf->getNodeToParentTransform());
    expectMatrixNear(leaf->getNodeToWorldTransform(), world);
    // The world-to-node matrix must undo the chain exactly.
    expectMatrixNear(product(leaf->getWorldToNodeTransform(), world), Mat4::Identity);

    const AffineTransform affine = leaf->getNodeToWorldAffineTransform();
    // The affine fields a, b, c and tx correspond to matrix elements 0, 1, 4 and 12.
    EXPECT_NEAR(affine.a, world.m[0], 1e-4f);
    EXPECT_NEAR(affine.b, world.m[1], 1e-4f);
    EXPECT_NEAR(affine.c, world.m[4], 1e-4f);
    EXPECT_NEAR(affine.tx, world.m[12], 1e-3f);
    const AffineTransform inverse = leaf->getWorldToNodeAffineTransform();

    // The corner, the far corner and a point outside the content are each taken to world space and
    // back.
    const Vec2 points[] = { { 0, 0 }, { 8, 6 }, { -3, 2.5f } };
    for (const Vec2& p : points) {
        const Vec2 worldPoint = leaf->convertToWorldSpace(p);
        expectPointNear(leaf->convertToNodeSpace(worldPoint), p);
        expectPointNear(pointApplyAffineTransform(worldPoint, inverse), p);
        // leaf's anchor (1, 0) on size 8x6 is (8, 0) in points, and the AR result is shifted by
        // that.
        expectPointNear(leaf->convertToNodeSpaceAR(worldPoint), p - leaf->getAnchorPointInPoints());
    }
}

TEST_F(NodeTransformTest, SettersMarkTheTransformOnlyOnChange)
{
    Node* node = Node::create();
    node->setPosition(1, 2);
    // A visit consumes the transform-updated flag.
    node->visit(nullptr, Mat4::Identity, 0);
    EXPECT_FALSE(node->isTransformUpdated());

    node->setPosition(1, 2);
    node->setScale(1.0f);
    node->setRotation(0.0f);
    node->setAnchorPoint(Vec2(0, 0));
    node->setContentSize(Size(0, 0));
    node->setVisible(false);
    // Writing each current value again and hiding the node must leave the flag clear.
    EXPECT_FALSE(node->isTransformUpdated()) << "equal values and hiding change nothing";
    node->setVisible(true);
    // Showing the node again sets the flag.
    EXPECT_TRUE(node->isTransformUpdated());

    node->setPositionZ(5);
    // setPositionZ also sets the global Z order to the same value.
    EXPECT_FLOAT_EQ(node->getGlobalZOrder(), 5.0f);
    EXPECT_FLOAT_EQ(node->getPosition3D().z, 5.0f);

    // The inverse follows the setters even before anything asked for the
    // matrix itself; setNodeToParentTransform leaves the cached inverse alone
    // until a setter dirties it.
    node->setPosition(10, 0);
    // Asked before the forward matrix, the inverse already reflects (10, 0) together with the Z of
    // 5.
    const Mat4 oldInverse = node->getParentToNodeTransform();
    expectMatrixNear(oldInverse, translation(-10, 0, -5));
    node->setNodeToParentTransform(translation(99, 0, 0));
    // The explicit matrix does not touch the cached inverse.
    expectMatrixNear(node->getParentToNodeTransform(), oldInverse);
    node->setPosition(20, 0);
    // A setter dirties the inverse, which is then rebuilt from (20, 0).
    expectMatrixNear(node->getParentToNodeTransform(), translation(-20, 0, -5));
}

TEST_F(NodeTransformTest, NormalizedPositionFollowsTheParentUntilSetPosition)
{
    Node* parent = Node::create();
    parent->setContentSize(Size(200, 100));
    Node* child = Node::create();
    parent->addChild(child);
    // The fraction is turned into points during the parent's visit: half of 200x100 is (100, 50).
    child->setNormalizedPosition(Vec2(0.5f, 0.5f));
    parent->visit(nullptr, Mat4::Identity, 0);
    expectPointNear(child->getPosition(), Vec2(100, 50));

    parent->setContentSize(Size(400, 10));
    parent->visit(nullptr, Mat4::Identity, 0);
    // Half of 400x10 is (200, 5).
    expectPointNear(child->getPosition(), Vec2(200, 5));

    // Even an equal position ends the following.
    child->setPosition(200, 5);
    parent->setContentSize(Size(40, 40));
    parent->visit(nullptr, Mat4::Identity, 0);
    expectPointNear(child->getPosition(), Vec2(200, 5));

    // Asking again for the same fraction takes effect.
    child->setNormalizedPosition(Vec2(0.5f, 0.5f));
    parent->visit(nullptr, Mat4::Identity, 0);
    // Half of the parent's current 40x40 gives (20, 20).
    expectPointNear(child->getPosition(), Vec2(20, 20));

    // Without a parent the fraction waits for one.
    Node* orphan = Node::create();
    orphan->setNormalizedPosition(Vec2(1, 1));
    orphan->visit(nullptr, Mat4::Identity, 0);
    // With no parent the position stays at (0, 0).
    expectPointNear(orphan->getPosition(), Vec2(0, 0));
    parent->addChild(orphan);
    parent->visit(nullptr, Mat4::Identity, 0);
    // Once attached, 1 times 40x40 gives (40, 40).
    expectPointNear(orphan->getPosition(), Vec2(40, 40));
}

TEST_F(NodeTransformTest, VisitPropagatesFlagsAndSkipsHiddenSubtrees)
{
    std::vector<std::string> trace;
    TraceNode* root = TraceNode::create("root", &trace);
    TraceNode* hidden = TraceNode::create("hidden", &trace);
    TraceNode* leaf = TraceNode::create("leaf", &trace);
    root->addChild(hidden);
    hidden->addChild(leaf);
    leaf->setPosition(3, 4);
    hidden->setPosition(10, 0);
    root->visit(nullptr, Mat4::Identity, 0);
    // hidden's (10, 0) plus leaf's (3, 4) gives (13, 4).
    expectMatrixNear(leaf->getModelViewTransform(), translation(13, 4, 0));
    // On the first visit leaf's own changes mark its draw transform dirty.
    EXPECT_EQ(leaf->lastDrawFlags & Node::FLAGS_TRANSFORM_DIRTY, Node::FLAGS_TRANSFORM_DIRTY);

    // A static tree passes no flags; a moved parent passes bit 0 to the whole subtree.
    root->visit(nullptr, Mat4::Identity, 0);
    EXPECT_EQ(leaf->lastDrawFlags, 0u);
    hidden->setPosition(20, 0);
    root->visit(nullptr, Mat4::Identity, 0);
    // Moving hidden passes the transform bit to leaf even though leaf itself did not change.
    EXPECT_EQ(leaf->lastDrawFlags, Node::FLAGS_TRANSFORM_DIRTY);
    expectMatrixNear(leaf->getModelViewTransform(), translation(23, 4, 0));
    hidden->setContentSize(Size(5, 5));
    root->visit(nullptr, Mat4::Identity, 0);
    // A content-size change passes the full dirty mask down.
    EXPECT_EQ(leaf->lastDrawFlags, Node::FLAGS_DIRTY_MASK);

    // Hidden: neither the node nor its children draw, and the child's change
    // is still pending when the node shows again.
    hidden->setVisible(false);
    leaf->setPosition(0, 0);
    trace.clear();
    root->visit(nullptr, Mat4::Identity, 0);
    // Neither hidden nor leaf draws, and leaf's pending change is not consumed.
    EXPECT_EQ(trace, std::vector<std::string> { "draw root" });
    EXPECT_TRUE(leaf->isTransformUpdated());
    hidden->setVisible(true);
    root->visit(nullptr, Mat4::Identity, 0);
    // leaf at (0, 0) under hidden at (20, 0) gives (20, 0).
    expectMatrixNear(leaf->getModelViewTransform(), translation(20, 0, 0));

    // The director's model-view stack holds the node's matrix during its draw
    // and is balanced afterwards.
    Director* director = Director::getInstance();
    // Recorded so the depth after the visit can be compared with it.
    const size_t depth = director->getMatrixStackDepth(MatrixStackType::MATRIX_STACK_MODELVIEW);
    Mat4 seen;
    // Reads the top of the director's model-view stack from inside its own draw.
    struct Probe : Node {
        Mat4* seen;
        void draw(Renderer*, const Mat4&, uint32_t) override
        {
            *seen = Director::getInstance()->getMatrix(MatrixStackType::MATRIX_STACK_MODELVIEW);
        }
    };
    // A node from new is not in the pool; after addChild retains it, the release leaves leaf as
    // its only owner.
    auto* probe = new Probe();
    probe->seen = &seen;
    probe->setPosition(1, 1);
    leaf->addChild(probe);
    probe->release();
    root->visit(nullptr, Mat4::Identity, 0);
    // (20, 0) from hidden, (0, 0) from leaf and (1, 1) from probe give (21, 1).
    expectMatrixNear(seen, translation(21, 1, 0));
    // The visit popped everything it pushed.
    EXPECT_EQ(director->getMatrixStackDepth(MatrixStackType::MATRIX_STACK_MODELVIEW), depth);
}

// Camera masks need a scene rendering with its cameras, and program states
// need compiled programs: both need GL.
class NodeGLTest : public ::testing::Test {
protected:
    // One 32x32 context serves every test in the suite.
    static void SetUpTestSuite() { context = new test::GLTestContext(32, 32); }
    static void TearDownTestSuite()
    {
        delete context;
        context = nullptr;
    }
    // Without a working context each test stops here and reports the context's error.
    void SetUp() override { ASSERT_TRUE(context->ok()) << context->error(); }
    void TearDown() override { test::drainAutoreleasePool(); }

    static test::GLTestContext* context;
};

// Static member definition; set in SetUpTestSuite.
test::GLTestContext* NodeGLTest::context = nullptr;

TEST_F(NodeGLTest, MaskedNodeHidesItselfButNotItsChildren)
{
    std::vector<std::string> trace;
    Scene* scene = Scene::create();
    TraceNode* masked = TraceNode::create("masked", &trace);
    TraceNode* child = TraceNode::create("child", &trace);
    masked->addChild(child);
    // false applies mask 2 to masked alone, so child keeps its own mask.
    masked->setCameraMask(2, false);
    scene->addChild(masked);

    // A protected node tests the camera before anything: its subtree goes too.
    ProtectedNode* panel = ProtectedNode::create();
    TraceNode* inner = TraceNode::create("inner", &trace);
    panel->addProtectedChild(inner);
    panel->setCameraMask(2, false);
    scene->addChild(panel);

    // The scene is entered so that render uses its cameras.
    scene->onEnter();
    trace.clear();
    scene->render(Director::getInstance()->getRenderer());
    // masked is skipped by the camera but child still draws; panel checks the camera first, so
    // inner never draws.
    EXPECT_EQ(trace, std::vector<std::string> { "draw child" });
    // No camera remains marked as visiting after render.
    EXPECT_EQ(Camera::getVisitingCamera(), nullptr);

    // Applied to the children too, nothing is left for the default camera.
    masked->setCameraMask(2);
    // The default form passes the mask down to the children as well.
    EXPECT_EQ(child->getCameraMask(), 2);
    trace.clear();
    scene->render(Director::getInstance()->getRenderer());
    EXPECT_TRUE(trace.empty());
    scene->onExit();
    // onExit and cleanup undo the onEnter above.
    scene->cleanup();
}

TEST_F(NodeGLTest, ProgramStateIsSharedPerProgramAndRetained)
{
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_COLOR);
    // The program comes from the shared cache, so the test needs a working GL context.
    ASSERT_NE(program, nullptr);
    Node* node = Node::create();
    // A fresh node has no program.
    EXPECT_EQ(node->getGLProgram(), nullptr);
    node->setGLProgram(program);
    GLProgramState* state = node->getGLProgramState();
    ASSERT_NE(state, nullptr);
    // setGLProgram takes the per-program state that getOrCreateForProgram returns, not a new one.
    EXPECT_EQ(state, GLProgramState::getOrCreateForProgram(program));
    EXPECT_EQ(node->getGLProgram(), program);
    // The baseline includes holders other than this node, so later counts are compared relative to
    // it.
    const unsigned int references = state->getReferenceCount();

    Node* other = Node::create();
    other->setGLProgram(program);
    EXPECT_EQ(other->getGLProgramState(), state);
    // A second node with the same program shares the same state and adds one reference.
    EXPECT_EQ(state->getReferenceCount(), references + 1);
    node->setGLProgram(program);
    // Setting the same program again neither retains again nor swaps the state.
    EXPECT_EQ(state->getReferenceCount(), references + 1) << "same program: nothing changes";
    node->setGLProgramState(nullptr);
    EXPECT_EQ(node->getGLProgram(), nullptr);
    // A null state clears the node's program and drops its reference to the state.
    EXPECT_EQ(state->getReferenceCount(), references);
}

} // namespace
} // namespace calyx
