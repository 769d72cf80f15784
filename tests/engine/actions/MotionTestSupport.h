#pragma once

// Shared helpers for the composite, motion, instant, speed/follow and camera
// action tests: frames at a fixed 1/60 s through the director's action
// manager, an interval action that records what it is told, and a snapshot of
// the node properties the actions write.

#include "engine/actions/Action.h"
#include "engine/actions/ActionManager.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/core/Director.h"
#include "engine/core/view/HeadlessGLView.h"
#include "engine/math/Mat4.h"
#include "engine/scene/Node.h"
#include "support/GLTestContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace calyx::test {

constexpr float kFrame = 1.0f / 60.0f;

inline void drainAutoreleasePool()
{
    AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
}

// Records every start, update and stop as text ("start", "u0.25", "stop") and
// the progress values alone.
class RecordingAction : public ActionInterval {
public:
    static RecordingAction* create(float duration, std::vector<std::string>* log = nullptr)
    {
        auto* action = new RecordingAction(log);
        action->initWithDuration(duration);
        action->autorelease();
        return action;
    }

    RecordingAction* clone() const override { return create(_duration, _log); }
    RecordingAction* reverse() const override { return create(_duration, _log); }
    void startWithTarget(Node* target) override
    {
        record("start");
        ActionInterval::startWithTarget(target);
    }
    void update(float t) override
    {
        progress.push_back(t);
        record("u" + std::to_string(t));
    }
    void stop() override
    {
        record("stop");
        ActionInterval::stop();
    }

    std::vector<float> progress;

private:
    explicit RecordingAction(std::vector<std::string>* log)
        : _log(log)
    {
    }
    void record(const std::string& what)
    {
        if (_log != nullptr)
            _log->push_back(what);
    }
    std::vector<std::string>* _log;
};

// The node properties the actions under test write.
struct NodeState {
    Vec2 position;
    float rotationX = 0.0f;
    float rotationY = 0.0f;
    Vec3 rotation3D;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float scaleZ = 1.0f;
    float skewX = 0.0f;
    float skewY = 0.0f;
    bool visible = true;
    // Includes the additional transform the camera actions set.
    Mat4 transform;

    static NodeState of(const Node* node)
    {
        NodeState s;
        s.position = node->getPosition();
        s.rotationX = node->getRotationSkewX();
        s.rotationY = node->getRotationSkewY();
        s.rotation3D = node->getRotation3D();
        s.scaleX = node->getScaleX();
        s.scaleY = node->getScaleY();
        s.scaleZ = node->getScaleZ();
        s.skewX = node->getSkewX();
        s.skewY = node->getSkewY();
        s.visible = node->isVisible();
        s.transform = node->getNodeToParentTransform();
        return s;
    }
};

inline void expectSameState(const NodeState& a, const NodeState& b, float tolerance = 1e-3f)
{
    EXPECT_NEAR(a.position.x, b.position.x, tolerance);
    EXPECT_NEAR(a.position.y, b.position.y, tolerance);
    EXPECT_NEAR(a.rotationX, b.rotationX, tolerance);
    EXPECT_NEAR(a.rotationY, b.rotationY, tolerance);
    EXPECT_NEAR(a.rotation3D.x, b.rotation3D.x, tolerance);
    EXPECT_NEAR(a.rotation3D.y, b.rotation3D.y, tolerance);
    EXPECT_NEAR(a.scaleX, b.scaleX, tolerance);
    EXPECT_NEAR(a.scaleY, b.scaleY, tolerance);
    EXPECT_NEAR(a.scaleZ, b.scaleZ, tolerance);
    EXPECT_NEAR(a.skewX, b.skewX, tolerance);
    EXPECT_NEAR(a.skewY, b.skewY, tolerance);
    EXPECT_EQ(a.visible, b.visible);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.transform.m[i], b.transform.m[i], tolerance) << "matrix element " << i;
}

// Puts the node back to a known state: at position, no rotation, skew or
// extra transform, scale 1, visible.
inline void resetNode(Node* node, const Vec2& position)
{
    node->setPosition(position);
    node->setRotation3D(Vec3(0.0f, 0.0f, 0.0f));
    node->setRotation(0.0f);
    node->setScale(1.0f);
    node->setScaleZ(1.0f);
    node->setSkewX(0.0f);
    node->setSkewY(0.0f);
    node->setVisible(true);
    node->setAdditionalTransform(nullptr);
}

// Runs actions through the director's action manager, one pass per 1/60 s
// frame, with nodes that count as running (their entries are not paused).
class ActionFixture : public ::testing::Test {
protected:
    void SetUp() override { manager = Director::getInstance()->getActionManager(); }
    void TearDown() override
    {
        manager->removeAllActions();
        drainAutoreleasePool();
    }

    Node* makeNode(const Vec2& position = Vec2::Zero)
    {
        Node* node = Node::create();
        node->setPosition(position);
        return node;
    }
    Action* run(Action* action, Node* node)
    {
        manager->addAction(action, node, false);
        return action;
    }
    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            manager->update(kFrame);
    }
    // Steps until the node has no action left; answers the frames taken.
    int framesUntilIdle(Node* node, int limit = 1000)
    {
        int count = 0;
        while (manager->getNumberOfRunningActionsInTarget(node) > 0 && count < limit) {
            manager->update(kFrame);
            ++count;
        }
        return count;
    }

    ActionManager* manager = nullptr;
};

// Drives one action by hand on a node, the way the manager does: start, then
// steps of dt until done (or the limit).
inline int driveToEnd(Action* action, Node* node, float dt = kFrame, int limit = 10000)
{
    action->startWithTarget(node);
    int count = 0;
    do {
        action->step(dt);
        ++count;
    } while (!action->isDone() && count < limit);
    action->stop();
    return count;
}

// Opens a GL context for the suite and gives the director a 960 × 640 window,
// for sprites (which need programs) and for the window size Follow reads.
class GLActionFixture : public ActionFixture {
protected:
    static void SetUpTestSuite()
    {
        context = new GLTestContext(64, 64);
        if (context->ok())
            Director::getInstance()->setOpenGLView(HeadlessGLView::create(960.0f, 640.0f));
    }
    static void TearDownTestSuite()
    {
        drainAutoreleasePool();
        delete context;
        context = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(context->ok()) << context->error();
        ActionFixture::SetUp();
    }

    inline static GLTestContext* context = nullptr;
};

} // namespace calyx::test
