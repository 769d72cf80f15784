#pragma once

// Scene transitions run by the real director on a virtual clock, in a small
// headless GL context: scenes that record their life cycle and their visits
// frame by frame, a fixture that steps frames, probes whether input is on and
// checks a hand-over or the end of an interrupted transition, and one that
// reads frames back and saves them.

#include "engine/core/Director.h"
#include "engine/core/EventCustom.h"
#include "engine/core/EventDispatcher.h"
#include "engine/platform/clock/WallClock.h"
#include "engine/rendering/CaptureScreen.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Transition.h"
#include "support/DirectorFixture.h"
#include "support/GLTestContext.h"
#include "support/LifecycleNotes.h"
#include "support/TempDir.h"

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
inline const Color4B kTransitionGreen(0, 255, 0, 255);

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

// The actions running on a node and everything under it.
inline int actionsUnder(Node* node)
{
    int count = node->getNumberOfRunningActions();
    for (Node* child : node->getChildren())
        count += actionsUnder(child);
    return count;
}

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
        director = giveDirectorHeadlessView(width, height);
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

    // A fresh director and recorder, with A running (and input on) when the
    // transition is to take over from a running scene.
    void beginHandOverCase(bool fromRunningScene)
    {
        SetUp();
        recorder = TransitionRecorder();
        if (fromRunningScene) {
            start(scene("A"));
            ASSERT_TRUE(probeHeard());
        }
    }
    // Lets the transition take over from the running scene, or start the
    // director when none runs, and draws the frame it enters in.
    void enter(Scene* transition, bool fromRunningScene)
    {
        if (fromRunningScene)
            director->replaceScene(transition);
        else
            director->runWithScene(transition);
        frames(fromRunningScene ? 1 : 2);
        ASSERT_EQ(director->getRunningScene(), transition);
    }
    // Frames until the transition that entered at frame `entered` hands over
    // to B: no listener hears anything meanwhile and input is back after, the
    // hand-over comes on time with A's and B's calls since `firstEvent` in
    // order, and B runs placed as it was, visible.
    void runToHandOver(Scene* transition, Scene* b, int entered, size_t firstEvent, bool fromRunningScene)
    {
        EXPECT_FALSE(heardUntilHandedOver(transition, entered)) << "no listener hears anything while the effect runs";
        EXPECT_TRUE(probeHeard()) << "input is back once the incoming scene runs";
        ASSERT_EQ(director->getRunningScene(), b);
        const int handedOver = recorder.frame;
        EXPECT_EQ(handedOver - entered, kTransitionHandOverFrames);
        EXPECT_EQ(recorder.eventsFrom(firstEvent), handOverCalls(fromRunningScene));
        EXPECT_EQ(recorder.frameOf("B onEnter"), entered);
        EXPECT_EQ(recorder.frameOf("B onEnterTransitionDidFinish"), handedOver);
        EXPECT_TRUE(b->isRunning());
        EXPECT_TRUE(b->isVisible());
        EXPECT_TRUE(isIdentity(b->getNodeToParentTransform()));
    }
    // Once B runs and the transition is let go: A is gone (when it ran), the
    // next frame draws B alone with nothing more happening to A or B since
    // `firstEvent`, and B goes with the director.
    void endHandedOverCase(bool fromRunningScene, size_t firstEvent)
    {
        if (fromRunningScene) {
            EXPECT_EQ(recorder.destroyed, std::set<std::string> { "A" });
        }
        frame();
        EXPECT_EQ(recorder.visits, std::vector<std::string> { "B" });
        EXPECT_EQ(recorder.eventsFrom(firstEvent).size(), handOverCalls(fromRunningScene).size())
            << "nothing more happens to A or B";
        TearDown();
        EXPECT_TRUE(recorder.destroyed.count("B"));
    }

    // Frames until every effect has run out after the director was asked
    // for another scene at `firstEvent`: the scenes got the `expected` calls
    // since, and the one that runs is placed as it was, visible, with input
    // on.
    void runOutAfterInterruption(size_t firstEvent, const std::vector<std::string>& expected)
    {
        frames(3 * kTransitionHandOverFrames);
        EXPECT_EQ(recorder.eventsFrom(firstEvent), expected);
        Scene* running = director->getRunningScene();
        ASSERT_NE(running, nullptr);
        EXPECT_TRUE(running->isRunning());
        EXPECT_TRUE(running->isVisible());
        EXPECT_TRUE(isIdentity(running->getNodeToParentTransform())) << "placed as before the effect";
        EXPECT_TRUE(probeHeard());
    }
    // Once the transition is let go: the next frame draws the scene `runs`
    // alone, and exactly the scenes `destroyed` are gone.
    void expectAloneAtTheEnd(const std::string& runs, const std::set<std::string>& destroyed)
    {
        frame();
        EXPECT_EQ(recorder.visits, std::vector<std::string> { runs });
        EXPECT_EQ(recorder.destroyed, destroyed) << "what the transition held, and nothing else, is gone";
    }

    static inline GLTestContext* context = nullptr;
    platform::VirtualWallClock clock;
    Director* director = nullptr;
    TransitionRecorder recorder;
    int heard = 0;
};

// Frames read back and saved.
class TransitionFrameFixture : public TransitionFixture {
protected:
    GLTestContext::Pixel centre() const { return context->pixel(kWidth / 2, kHeight / 2); }

    // Saves the frame drawn next as a PNG (into CALYX_TEST_FRAMES when set,
    // to look at) and answers its path.
    std::string captureNextFrame(const std::string& name)
    {
        const char* keep = std::getenv("CALYX_TEST_FRAMES");
        const std::string path = (keep != nullptr ? std::string(keep) + "/" : temp.path()) + name;
        bool saved = false;
        utils::captureScreen([&](bool ok, const std::string&) { saved = ok; }, path);
        frame();
        EXPECT_TRUE(saved);
        return path;
    }

    // A scene of one colour with a green mark: A's in its top-right corner,
    // B's in the upper middle. An image taken upside down moves the mark.
    RecordingScene* markedScene(const std::string& name, const Color4B& colour)
    {
        RecordingScene* marked = scene(name, colour);
        LayerColor* mark = LayerColor::create(kTransitionGreen, 16, name == "A" ? 16 : 10);
        mark->setPosition(name == "A" ? Vec2(76, 44) : Vec2(40, 36));
        marked->addChild(mark);
        return marked;
    }

    TempDir temp;
};

} // namespace calyx::test
