#pragma once

// Scene transitions run by the real director on a virtual clock, in a small
// headless GL context: scenes that record their life cycle and their visits
// frame by frame, a fixture that steps frames and probes whether input is on,
// and pixel comparisons.

#include "engine/core/Director.h"
#include "engine/core/EventCustom.h"
#include "engine/core/EventDispatcher.h"
#include "engine/platform/WallClock.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Transition.h"
#include "support/DirectorGLSession.h"
#include "support/GLTestContext.h"
#include "support/LifecycleNotes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace calyx::test {

// What the scenes of a case report, stamped with the frame it happened in.
struct TransitionRecorder {
    int frame = 0;
    std::vector<std::pair<std::string, int>> events;
    // Scene visits of the last frame, in drawing order.
    std::vector<std::string> visits;
    std::set<std::string> destroyed;

    std::vector<std::string> eventsFrom(size_t first) const
    {
        std::vector<std::string> names;
        for (size_t i = first; i < events.size(); ++i)
            names.push_back(events[i].first);
        return names;
    }
    // The frame of the first event with this text, or -1.
    int frameOf(const std::string& what) const
    {
        for (const auto& [name, at] : events) {
            if (name == what)
                return at;
        }
        return -1;
    }
};

// A scene that reports its life cycle and its visits under a name, filled
// with one colour.
class RecordingScene : public LifecycleNotes<Scene> {
public:
    static RecordingScene* make(TransitionRecorder* recorder, const std::string& name, const Color4B& colour)
    {
        auto* scene = new RecordingScene(recorder, name);
        scene->init();
        scene->addChild(LayerColor::create(colour));
        scene->autorelease();
        return scene;
    }

    void visit(Renderer* renderer, const Mat4& transform, uint32_t flags) override
    {
        _recorder->visits.push_back(_name);
        Scene::visit(renderer, transform, flags);
    }

private:
    RecordingScene(TransitionRecorder* recorder, std::string name)
        : _recorder(recorder)
        , _name(std::move(name))
    {
    }
    ~RecordingScene() override { _recorder->destroyed.insert(_name); }

    void note(const char* call) override { _recorder->events.emplace_back(_name + " " + call, _recorder->frame); }

    TransitionRecorder* _recorder;
    std::string _name;
};

using MakeTransition = std::function<TransitionScene*(float, Scene*)>;

constexpr double kTransitionFrame = 1.0 / 60;
constexpr float kTransitionDuration = 0.5f;
// The effect's actions skip the delta of their first step, and the hand-over
// waits for the next scheduler tick after the last one: a transition of
// kTransitionDuration hands over this many frames after it entered.
constexpr int kTransitionHandOverFrames = 32;

inline const Color4B kTransitionRed(255, 0, 0, 255);
inline const Color4B kTransitionBlue(0, 0, 255, 255);
inline const Color4B kTransitionGrey(128, 128, 128, 255);

// Each case runs a director of its own, with a window of kWidth x kHeight
// points drawn into a context of that many pixels.
class TransitionFixture : public testing::Test {
protected:
    static constexpr int kWidth = 96;
    static constexpr int kHeight = 64;

    static void SetUpTestSuite() { context = new GLTestContext(kWidth, kHeight); }
    static void TearDownTestSuite()
    {
        endTestDirector();
        delete context;
        context = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(context->ok()) << context->error();
        openDirector(kWidth, kHeight);
    }
    void TearDown() override { endTestDirector(); }

    // A fresh director whose window is width x height points (the context
    // keeps its size: a larger window is cut off when read back).
    void openDirector(float width, float height)
    {
        endTestDirector();
        director = Director::getInstance();
        director->setOpenGLView(HeadlessGLView::create(width, height));
        director->setProjection(Director::Projection::_2D);
        director->setWallClock(&clock);
        director->getEventDispatcher()->addCustomEventListener("transition_probe", [this](EventCustom*) { ++heard; });
    }

    RecordingScene* scene(const std::string& name, const Color4B& colour = kTransitionGrey)
    {
        return RecordingScene::make(&recorder, name, colour);
    }

    // One display-link tick a 60th of a second after the previous one.
    void frame()
    {
        ++recorder.frame;
        recorder.visits.clear();
        clock.advance(kTransitionFrame);
        director->mainLoop();
    }
    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            frame();
    }
    // Runs the scene and draws its first frame (the one after starting the
    // animation is skipped).
    void start(Scene* first)
    {
        director->runWithScene(first);
        frames(2);
    }
    // Frames until the running scene is no longer `transition` (at most
    // `limit`); answers how many were drawn.
    int framesUntilGone(Scene* transition, int limit = 200)
    {
        int count = 0;
        while (director->getRunningScene() == transition && count < limit) {
            frame();
            ++count;
        }
        return count;
    }
    // Frames until the transition that entered at frame `entered` hands
    // over (at most 200 from then on); answers whether any listener heard an
    // event dispatched before one of them.
    bool heardUntilHandedOver(Scene* transition, int entered)
    {
        bool heardDuring = false;
        while (director->getRunningScene() == transition && recorder.frame - entered < 200) {
            heardDuring = heardDuring || probeHeard();
            frame();
        }
        return heardDuring;
    }
    // Whether a listener hears an event dispatched now.
    bool probeHeard()
    {
        const int before = heard;
        director->getEventDispatcher()->dispatchCustomEvent("transition_probe");
        return heard > before;
    }

    static inline GLTestContext* context = nullptr;
    platform::VirtualWallClock clock;
    Director* director = nullptr;
    TransitionRecorder recorder;
    int heard = 0;
};

// The calls A (the running scene, when there is one) and B (the incoming
// scene) get from a transition that enters and hands over, in order.
inline std::vector<std::string> handOverCalls(bool fromRunningScene)
{
    if (!fromRunningScene)
        return { "B onEnter", "B onEnterTransitionDidFinish" };
    return { "A onExitTransitionDidStart", "B onEnter", "A onExit", "B onEnterTransitionDidFinish", "A cleanup" };
}

inline bool isIdentity(const Mat4& m)
{
    for (int i = 0; i < 16; ++i) {
        if (std::fabs(m.m[i] - Mat4::Identity.m[i]) > 1e-5f)
            return false;
    }
    return true;
}

inline testing::AssertionResult near(const GLTestContext::Pixel& p, int r, int g, int b, int tolerance = 3)
{
    if (std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "pixel (" << int(p[0]) << ", " << int(p[1]) << ", " << int(p[2])
                                       << "), expected about (" << r << ", " << g << ", " << b << ")";
}

} // namespace calyx::test
