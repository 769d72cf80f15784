// Timelines of read documents, played by the real director on a virtual
// clock stepped by a fixed 1/8 s.
#include "CcbiWriter.h"
#include "engine/actions/ActionManager.h"
#include "engine/actions/ActionMotion.h"
#include "engine/actions/TweenFunction.h"
#include "engine/audio/SimpleAudioEngineFacade.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/ccb-reader/CCBReader.h"
#include "engine/ccb-reader/CCBTimelineActions.h"
#include "engine/core/Director.h"
#include "engine/platform/clock/WallClock.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/rendering/Image.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "support/DirectorFixture.h"
#include "support/FrameShots.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

using namespace calyx;
using namespace calyxbuilder;
using calyx::test::CcbiDocument;

namespace {
namespace ccbanimation_test {

// The GL context and headless view are this many pixels; the pixel checks in
// DrawsAFrameMidAnimation assume 100 by 50.
constexpr int kWidth = 100;
constexpr int kHeight = 50;
// With 1/8 s per frame, keyframe times such as 0.25, 0.5 and 1 fall exactly on frames.
constexpr float kFrame = 0.125f;

// ---- Writing timelines

struct Key {
    // Easing type 1 is the default; only types 2 to 7 also write option to the document.
    Key(float at, std::initializer_list<float> values, int easingType = 1, float easingOption = 0.0f)
        : time(at)
        , value(values)
        , easing(easingType)
        , option(easingOption)
    {
    }
    // A sprite-frame keyframe carries a frame name and no values.
    static Key frameAt(float at, const std::string& frameName)
    {
        Key key(at, {});
        key.frame = frameName;
        return key;
    }
    float time;
    std::vector<float> value; // floats by the property type; one byte (non-zero) for types 9 and 12
    int easing;
    float option;
    std::string frame; // sprite-frame keyframes
};
// One property timeline: the property name, the numeric type written into the document, and its
// keys in the order written.
struct Track {
    std::string name;
    int type;
    std::vector<Key> keys;
};
// target is written as given. The tests store actions for these keyframes under "target:name",
// e.g. "1:first".
struct CallbackKey {
    float time;
    std::string name;
    int target;
};
struct SoundKey {
    float time;
    std::string file;
    float pitch, pan, gain;
};

// Appends one sequence record and bumps the document's sequence count. The record holds the
// duration, name reference, id and chained id (-1 for none), then the counted callback keyframes
// and sound keyframes.
void addSequence(CcbiDocument& doc, int id, const std::string& name, float duration, int chained,
    const std::vector<CallbackKey>& callbacks = {}, const std::vector<SoundKey>& sounds = {})
{
    auto& s = doc.sequences;
    ++doc.sequenceCount;
    // The comma chain writes the fields in record order; reordering them changes what the reader
    // parses.
    s.flt(duration), s.uint(doc.ref(name)), s.uint(uint32_t(id)), s.sint(chained);
    s.uint(uint32_t(callbacks.size()));
    for (const CallbackKey& c : callbacks)
        s.flt(c.time), s.uint(doc.ref(c.name)), s.uint(uint32_t(c.target));
    s.uint(uint32_t(sounds.size()));
    for (const SoundKey& k : sounds)
        s.flt(k.time), s.uint(doc.ref(k.file)), s.flt(k.pitch), s.flt(k.pan), s.flt(k.gain);
}

// A node record's start with its timelines per sequence id, then the
// property counts.
void beginAnimatedNode(CcbiDocument& doc, const std::string& className,
    const std::vector<std::pair<int, std::vector<Track>>>& sequences, int regular)
{
    auto& b = doc.body;
    doc.str(className), doc.str(""), b.uint(0);
    b.uint(uint32_t(sequences.size()));
    // Each entry is a sequence id with the tracks the node has in that sequence; an empty track
    // list still writes the id with a count of 0.
    for (const auto& [id, tracks] : sequences) {
        b.uint(uint32_t(id)), b.uint(uint32_t(tracks.size()));
        for (const Track& track : tracks) {
            doc.str(track.name), b.uint(uint32_t(track.type)), b.uint(uint32_t(track.keys.size()));
            for (const Key& key : track.keys) {
                b.flt(key.time), b.uint(uint32_t(key.easing));
                // Only easing types 2 to 7 carry an option float, matching the parameterised
                // curves in EasingTypes.
                if (key.easing >= 2 && key.easing <= 7)
                    b.flt(key.option);
                // Types 9 and 12 store one byte, non-zero for any non-zero first value. Type 10
                // stores a frame name. Every other type stores its floats in order, e.g. two for
                // position and four for color.
                if (track.type == 9 || track.type == 12)
                    b.byte(key.value.at(0) != 0.0f ? 1 : 0);
                else if (track.type == 10)
                    doc.str(key.frame);
                else
                    for (float v : key.value)
                        b.flt(v);
            }
        }
    }
    // regular is the number of plain properties the caller writes next, e.g. 1 for a position
    // written by positionProperty.
    b.uint(uint32_t(regular)), b.uint(0);
}

// Writes the position property as x, y and three bytes: corner, x unit, y unit.
void positionProperty(CcbiDocument& doc, float x, float y, int corner, int xUnit, int yUnit)
{
    doc.prop(0, "position");
    doc.body.flt(x), doc.body.flt(y), doc.body.byte(uint8_t(corner)), doc.body.byte(uint8_t(xUnit)),
        doc.body.byte(uint8_t(yUnit));
}

// Wraps the document bytes in the Data that readNodeGraphFromData takes.
std::shared_ptr<Data> dataOf(const std::string& bytes)
{
    auto data = std::make_shared<Data>();
    data->copy(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<ssize_t>(bytes.size()));
    return data;
}

// ---- Recorders

// Delegate and completion target in one, writing what it sees to a list.
class CompletionRecorder : public Ref, public CCBAnimationManagerDelegate {
public:
    // Entries are appended in the order received, and the tests compare whole lists, so order
    // matters.
    std::vector<std::string> events;
    CCBAnimationManager* manager = nullptr;

    // Reads the running sequence at notification time, which shows whether a chained sequence has
    // already started.
    void completedAnimationSequenceNamed(const char* name) override
    {
        const char* running = manager->getRunningSequenceName();
        events.push_back(std::string("delegate ") + name + ", running " + (running ? running : "none"));
    }
    // manager must be set before the callback can fire.
    void completed() { events.push_back("callback, last " + manager->getLastCompletedSequenceName()); }
};

// An owner that resolves one callback keyframe name, "second".
class ResolvingOwner : public Ref, public CCBSelectorResolver {
public:
    std::vector<std::string>* calls = nullptr;
    // Any other name returns null, so its keyframe has nothing to call.
    SEL_CallFuncN onResolveCallFuncSelector(Ref* target, const char* name) override
    {
        // Checks that the reader passes the owner itself as the target.
        EXPECT_EQ(target, this);
        return std::string(name) == "second" ? static_cast<SEL_CallFuncN>(&ResolvingOwner::second) : nullptr;
    }
    void second(Node* node) { calls->push_back(std::string("owner second on ") + (node ? node->getName() : "null")); }
};

// Stands in for the sound: records every effect it is asked to play.
class RecordingAudio : public CalyxSound::SimpleAudioEngine {
public:
    struct Play {
        std::string file;
        bool loop;
        float pitch, pan, gain;
    };
    std::vector<Play> plays;

    // Puts the recorder in place of the process-wide audio engine; tests that install it call
    // SimpleAudioEngine::end() when done.
    static RecordingAudio* install()
    {
        auto* engine = new RecordingAudio();
        replaceInstance(engine);
        return engine;
    }
    unsigned int playEffect(const char* file, bool loop, float pitch, float pan, float gain) override
    {
        plays.push_back({ file, loop, pitch, pan, gain });
        return 1;
    }
};

// ---- Fixture

class CCBAnimationTest : public ::testing::Test {
protected:
    // One GL context serves the whole suite, while each test gets a fresh director.
    static void SetUpTestSuite() { context = new test::GLTestContext(kWidth, kHeight); }
    static void TearDownTestSuite()
    {
        test::endTestDirector();
        delete context;
        context = nullptr;
    }
    // Ends any director left by an earlier test, builds a headless one on the virtual clock and
    // starts an empty scene. Two frames are drawn before anything is loaded.
    void SetUp() override
    {
        ASSERT_TRUE(context->ok());
        test::endTestDirector();
        director = test::giveDirectorHeadlessView(kWidth, kHeight);
        director->setWallClock(&clock);
        scene = Scene::create();
        director->runWithScene(scene);
        frame();
        frame();
        // The resolution scale is global, so both SetUp and TearDown set it back to 1; a test that
        // sets 2 cannot leak it.
        CCBReader::setResolutionScale(1.0f);
        savedPaths = FileUtils::getInstance()->getSearchPaths();
        // The temporary directory joins the search paths, so images and sub-documents written into
        // it are found by bare file name.
        FileUtils::getInstance()->addSearchPath(dir.path(), true);
    }
    void TearDown() override
    {
        CCBReader::setResolutionScale(1.0f);
        // The sound switch and search paths are global too and are restored here.
        CCBSoundEffect::setSoundSwitch(nullptr);
        FileUtils::getInstance()->setSearchPaths(savedPaths);
        test::endTestDirector();
    }

    // The only way time passes in these tests: each call steps the virtual clock by kFrame and
    // runs one director loop.
    void frame()
    {
        clock.advance(kFrame);
        director->mainLoop();
    }
    // Reads the document, puts its root into the running scene and draws the
    // frame that starts its actions (time 0).
    Node* load(const std::string& bytes, Ref* owner = nullptr)
    {
        // The reader is autoreleased, so once frames drain the pool, the root alone keeps the
        // animation manager alive.
        reader = new CCBReader(NodeLoaderLibrary::getInstance());
        reader->autorelease();
        Node* root = reader->readNodeGraphFromData(dataOf(bytes), owner, Size(kWidth, kHeight));
        if (!root)
            return nullptr;
        manager = reader->getAnimationManager();
        scene->addChild(root);
        // The root joins the running scene before the clock starts, so an auto-play sequence takes
        // its first step on the frame startClock draws.
        startClock();
        return root;
    }
    // Time 0 is the next frame: the first step of a started action applies
    // progress 0.
    void startClock()
    {
        // That frame applies progress 0, and now restarts at 0 so runUntil times count from it.
        frame();
        now = 0.0f;
    }
    void runUntil(float time)
    {
        // Draws frames until now reaches time, with a 0.001 margin for float sums. Example: from
        // 0, runUntil(0.625) draws five frames and stops at now = 0.625.
        while (now + 0.001f < time) {
            frame();
            now += kFrame;
        }
    }
    void writeImage(const std::string& name, int size, uint8_t r, uint8_t g, uint8_t b)
    {
        // Four bytes per pixel, RGBA, with alpha 255 so the square is opaque.
        std::vector<uint8_t> pixels(size_t(size * size * 4));
        for (size_t i = 0; i < pixels.size(); i += 4)
            pixels[i] = r, pixels[i + 1] = g, pixels[i + 2] = b, pixels[i + 3] = 255;
        Image image;
        ASSERT_TRUE(image.initWithRawData(pixels.data(), ssize_t(pixels.size()), size, size, 8));
        ASSERT_TRUE(image.saveToFile(dir.path() + name, false));
    }

    static inline test::GLTestContext* context = nullptr;
    platform::VirtualWallClock clock;
    Director* director = nullptr;
    Scene* scene = nullptr;
    CCBReader* reader = nullptr;
    CCBAnimationManager* manager = nullptr;
    float now = 0.0f;
    test::TempDir dir;
    std::vector<std::string> savedPaths;
};

// ---- Property kinds

TEST_F(CCBAnimationTest, EachPropertyKindFollowsItsKeyframes)
{
    writeImage("small.png", 2, 255, 0, 0);
    writeImage("large.png", 8, 0, 0, 255);
    CcbiDocument doc;
    // The duration is 1.5 s while the last keyframes sit at 1 s, so at 1.25 every property rests
    // at its final value with the sequence still running.
    addSequence(doc, 0, "main", 1.5f, -1);
    // autoPlay holds the id of the sequence that starts on load; the first checks run with no
    // explicit run call.
    doc.autoPlay = 0;
    doc.beginNode("CCNode", 0);
    // The root declares seven children; the seven beginAnimatedNode calls that follow supply them
    // in order.
    doc.endNode(7);
    beginAnimatedNode(doc, "CCNode", { { 0, { { "position", 0, { { 0, { 0, 0 } }, { 1, { 40, 20 } } } } } } }, 1);
    positionProperty(doc, 0, 0, 0, 0, 0);
    doc.endNode(0);
    beginAnimatedNode(doc, "CCNode", { { 0, { { "scale", 4, { { 0, { 1, 1 } }, { 1, { 3, 2 } } } } } } }, 0);
    doc.endNode(0);
    // Rotation sets both rotation skews: it gets a node of its own.
    beginAnimatedNode(doc, "CCNode", { { 0, { { "rotation", 5, { { 0, { 0 } }, { 1, { 90 } } } } } } }, 0);
    doc.endNode(0);
    beginAnimatedNode(doc, "CCNode",
        { { 0,
            { { "rotationX", 5, { { 0, { 0 } }, { 1, { 30 } } } },
                { "rotationY", 5, { { 0, { 10 } }, { 1, { -10 } } } },
                { "skew", 27, { { 0, { 0, 0 } }, { 1, { 20, 10 } } } } } } },
        0);
    doc.endNode(0);
    beginAnimatedNode(doc, "CCNodeColor",
        { { 0,
            { { "opacity", 7, { { 0, { 0 } }, { 1, { 1 } } } },
                { "color", 13, { { 0, { 0, 0, 0, 1 } }, { 1, { 1, 0.5f, 0, 1 } } } } } } },
        0);
    doc.endNode(0);
    beginAnimatedNode(doc, "CCNode", { { 0, { { "visible", 9, { { 0, { 0 } }, { 1, { 1 } } } } } } }, 0);
    doc.endNode(0);
    beginAnimatedNode(doc, "CCSprite",
        { { 0, { { "spriteFrame", 10, { Key::frameAt(0, "small.png"), Key::frameAt(1, "large.png") } } } } }, 0);
    doc.endNode(0);

    Node* root = load(doc.bytes());
    ASSERT_NE(root, nullptr);
    // Children come back in the order written, so the index picks the node built for each property
    // kind.
    auto child = [&](int i) { return root->getChildren().at(i); };
    Node* moved = child(0);
    Node* scaled = child(1);
    Node* rotated = child(2);
    Node* turned = child(3);
    Node* tinted = child(4);
    Node* shown = child(5);
    auto* sprite = dynamic_cast<Sprite*>(child(6));
    ASSERT_NE(sprite, nullptr);

    // The first frame: every property at its first keyframe.
    EXPECT_TRUE(moved->getPosition().equals(Vec2(0, 0)));
    EXPECT_FLOAT_EQ(turned->getRotationSkewY(), 10.0f);
    EXPECT_EQ(tinted->getOpacity(), 0);
    EXPECT_FALSE(shown->isVisible());
    EXPECT_TRUE(sprite->getContentSize().equals(Size(2, 2)));

    runUntil(0.5f);
    // At 0.5 s, halfway through the linear keyframes from 0 to 1: position (20, 10), scale (2,
    // 1.5), rotation 45, rotation skews 15 and 0, skew (10, 5). Opacity and color are fractions
    // times 255, about 127 and (127, 63).
    EXPECT_NEAR(moved->getPosition().x, 20.0f, 1e-3f);
    EXPECT_NEAR(moved->getPosition().y, 10.0f, 1e-3f);
    EXPECT_NEAR(scaled->getScaleX(), 2.0f, 1e-4f);
    EXPECT_NEAR(scaled->getScaleY(), 1.5f, 1e-4f);
    EXPECT_NEAR(rotated->getRotation(), 45.0f, 1e-3f);
    EXPECT_NEAR(turned->getRotationSkewX(), 15.0f, 1e-3f);
    EXPECT_NEAR(turned->getRotationSkewY(), 0.0f, 1e-3f);
    EXPECT_NEAR(turned->getSkewX(), 10.0f, 1e-3f);
    EXPECT_NEAR(turned->getSkewY(), 5.0f, 1e-3f);
    EXPECT_NEAR(tinted->getOpacity(), 127, 1);
    EXPECT_NEAR(tinted->getColor().r, 127, 1);
    EXPECT_NEAR(tinted->getColor().g, 63, 1);
    // Visibility and sprite frames do not interpolate: they stay at the first keyframe until the
    // one at 1 s.
    EXPECT_FALSE(shown->isVisible());
    EXPECT_TRUE(sprite->getContentSize().equals(Size(2, 2)));

    runUntil(1.25f);
    EXPECT_TRUE(moved->getPosition().equals(Vec2(40, 20)));
    EXPECT_FLOAT_EQ(scaled->getScaleX(), 3.0f);
    EXPECT_FLOAT_EQ(rotated->getRotation(), 90.0f);
    EXPECT_FLOAT_EQ(turned->getRotationSkewY(), -10.0f);
    EXPECT_EQ(tinted->getOpacity(), 255);
    // Color (1, 0.5, 0) times 255 gives (255, 127, 0); 127.5 comes out as 127.
    EXPECT_EQ(tinted->getColor(), Color3B(255, 127, 0));
    EXPECT_TRUE(shown->isVisible());
    EXPECT_TRUE(sprite->getContentSize().equals(Size(8, 8)));
}

// Each easing type shapes a rotation from 0 to 100 over one second.
TEST_F(CCBAnimationTest, EasingTypes)
{
    struct Case {
        int type;
        float option;
        float (*curve)(float t, float option);
    };
    // Type 0 is instant, so the value sits at the end at once (curve 1). Type 99 is unknown: the
    // reader logs it and the rotation follows the linear curve.
    const Case cases[] = {
        { 0, 0, [](float, float) { return 1.0f; } },
        { 1, 0, [](float t, float) { return t; } },
        { 2, 2, [](float t, float o) { return easing::powerIn(t, o); } },
        { 3, 2, [](float t, float o) { return easing::powerOut(t, o); } },
        { 4, 3, [](float t, float o) { return easing::powerInOut(t, o); } },
        { 5, 0.3f, [](float t, float o) { return easing::elasticIn(t, o); } },
        { 6, 0.4f, [](float t, float o) { return easing::elasticOut(t, o); } },
        { 7, 0.5f, [](float t, float o) { return easing::elasticInOut(t, o); } },
        { 8, 0, [](float t, float) { return easing::bounceIn(t); } },
        { 9, 0, [](float t, float) { return easing::bounceOut(t); } },
        { 10, 0, [](float t, float) { return easing::bounceInOut(t); } },
        { 11, 0, [](float t, float) { return easing::backIn(t); } },
        { 12, 0, [](float t, float) { return easing::backOut(t); } },
        { 13, 0, [](float t, float) { return easing::backInOut(t); } },
        { 99, 0, [](float t, float) { return t; } },
    };
    CcbiDocument doc;
    addSequence(doc, 0, "eased", 1.0f, -1);
    doc.autoPlay = 0;
    doc.beginNode("CCNode", 0);
    // One child per case, so child i is driven by cases[i].
    doc.endNode(int(std::size(cases)));
    for (const Case& c : cases) {
        beginAnimatedNode(
            doc, "CCNode", { { 0, { { "rotation", 5, { { 0, { 0 }, c.type, c.option }, { 1, { 100 } } } } } } }, 0);
        doc.endNode(0);
    }
    test::LogCapture log;
    Node* root = load(doc.bytes());
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(log.contains("CCBReader: Unkown easing type 99"));
    // Both sample times lie on the frame grid, so each rotation equals 100 times its curve at that
    // time, within 1e-3.
    for (float at : { 0.25f, 0.75f }) {
        runUntil(at);
        for (size_t i = 0; i < std::size(cases); ++i)
            EXPECT_NEAR(
                root->getChildren().at(ssize_t(i))->getRotation(), 100.0f * cases[i].curve(at, cases[i].option), 1e-3f)
                << "easing type " << cases[i].type << " at " << at;
    }
}

// ---- Tween, reset, chaining and completion

TEST_F(CCBAnimationTest, TweenDelaysKeyframesAndResetRestoresBaseValues)
{
    CcbiDocument doc;
    addSequence(doc, 0, "spin", 1.0f, -1);
    addSequence(doc, 1, "rest", 0.5f, -1);
    doc.beginNode("CCNode", 0);
    doc.endNode(1);
    // The node has a timeline only in sequence 0 and an empty entry for sequence 1; its plain
    // rotation property, 10, is the base value.
    beginAnimatedNode(doc, "CCNode", { { 0, { { "rotation", 5, { { 0, { 20 } }, { 1, { 80 } } } } } }, { 1, {} } }, 1);
    doc.prop(5, "rotation"), doc.body.flt(10);
    doc.endNode(0);
    Node* root = load(doc.bytes());
    ASSERT_NE(root, nullptr);
    Node* node = root->getChildren().at(0);
    EXPECT_FLOAT_EQ(node->getRotation(), 10.0f);
    // No auto-play is set here, so nothing runs after loading.
    EXPECT_EQ(manager->getRunningSequenceName(), nullptr);

    // Tween 0.5: the first frame tweens from 10 to 20 meanwhile, the
    // keyframes start 0.5 s late and completion comes at 1.5 s.
    manager->runAnimationsForSequenceNamedTweenDuration("spin", 0.5f);
    startClock();
    runUntil(0.25f);
    // At 0.25 the 0.5 s tween from 10 to 20 is halfway, giving 15. At 1.0 the keyframes, running
    // from 0.5 to 1.5, are halfway from 20 to 80, giving 50.
    EXPECT_NEAR(node->getRotation(), 15.0f, 1e-3f);
    runUntil(1.0f);
    EXPECT_NEAR(node->getRotation(), 50.0f, 1e-3f);
    runUntil(1.375f);
    // Still running one frame before 1.5; the frame at 1.5 completes the sequence.
    EXPECT_STREQ(manager->getRunningSequenceName(), "spin");
    runUntil(1.5f);
    EXPECT_EQ(manager->getRunningSequenceName(), nullptr);
    EXPECT_EQ(manager->getLastCompletedSequenceName(), "spin");
    EXPECT_FLOAT_EQ(node->getRotation(), 80.0f);

    // Without the reset flag, what "rest" does not animate stays.
    manager->runAnimationsForSequenceNamed("rest", false);
    startClock();
    runUntil(0.5f);
    EXPECT_FLOAT_EQ(node->getRotation(), 80.0f);
    // With it, the base value comes back: at once, or tweened.
    manager->runAnimationsForSequenceNamedTweenDuration("rest", 0.5f, true);
    startClock();
    runUntil(0.25f);
    // With reset and a 0.5 s tween from 80 back to the base 10, the value at 0.25 is halfway: 45.
    EXPECT_NEAR(node->getRotation(), 45.0f, 1e-3f);
    // The call alone, with no frame drawn, already restores the base value 10.
    manager->runAnimationsForSequenceNamed("rest");
    EXPECT_FLOAT_EQ(node->getRotation(), 10.0f);
}

TEST_F(CCBAnimationTest, ChainedSequencesThenDelegateThenCallback)
{
    CcbiDocument doc;
    addSequence(doc, 0, "first", 0.5f, 1);
    addSequence(doc, 1, "second", 0.25f, -1);
    doc.autoPlay = 0;
    doc.beginNode("CCNode", 0);
    doc.endNode(1);
    beginAnimatedNode(doc, "CCNode",
        { { 0, { { "rotation", 5, { { 0, { 0 } }, { 0.5f, { 50 } } } } } },
            { 1, { { "rotation", 5, { { 0, { -5 } } } } } } },
        0);
    doc.endNode(0);
    Node* root = load(doc.bytes());
    ASSERT_NE(root, nullptr);

    auto* recorder = new CompletionRecorder();
    recorder->manager = manager;
    manager->setDelegate(recorder);
    manager->setCompletedAnimationCallback(recorder, static_cast<SEL_CallFunc>(&CompletionRecorder::completed));
    // Each registration retains the recorder, giving 3 with ours. After our release the manager's
    // two references keep it, until the last two lines unregister it.
    EXPECT_EQ(recorder->getReferenceCount(), 3u);
    recorder->release();

    runUntil(0.5f);
    // The chained sequence has already set its one-keyframe property.
    EXPECT_FLOAT_EQ(root->getChildren().at(0)->getRotation(), -5.0f);
    // For each completion the delegate is told first, when the chained sequence is already
    // running, and the callback second, when the last completed name is set.
    EXPECT_EQ(
        recorder->events, (std::vector<std::string> { "delegate first, running second", "callback, last first" }));
    runUntil(1.0f);
    EXPECT_EQ(recorder->events.size(), 4u);
    EXPECT_EQ(recorder->events.at(2), "delegate second, running none");
    EXPECT_EQ(recorder->events.at(3), "callback, last second");
    manager->setDelegate(nullptr);
    manager->setCompletedAnimationCallback(nullptr, nullptr);
}

// A delegate that lets go of the document's manager while it is told.
class DroppingDelegate : public CCBAnimationManagerDelegate {
public:
    Node* root = nullptr;
    int told = 0;
    // Clearing the root's user object drops the manager while the manager is still in its
    // completion step.
    void completedAnimationSequenceNamed(const char*) override
    {
        ++told;
        root->setUserObject(nullptr);
    }
};

TEST_F(CCBAnimationTest, ACompletionStepMayDropItsManager)
{
    CcbiDocument doc;
    addSequence(doc, 0, "short", 0.25f, -1);
    doc.autoPlay = 0;
    doc.beginNode("CCNode", 0);
    doc.endNode(0);
    Node* root = load(doc.bytes());
    ASSERT_NE(root, nullptr);
    DroppingDelegate delegate;
    delegate.root = root;
    manager->setDelegate(&delegate);
    manager = nullptr; // the reader is gone: the root alone keeps the manager
    runUntil(0.5f);
    // The delegate is told exactly once, and the manager is gone from the root afterwards.
    EXPECT_EQ(delegate.told, 1);
    EXPECT_EQ(root->getUserObject(), nullptr);
}

// ---- Callback and sound channels

TEST_F(CCBAnimationTest, CallbackKeyframesFireInOrder)
{
    CcbiDocument doc;
    // The "missing" keyframe has no stored action under "1:missing", so it is skipped.
    addSequence(doc, 0, "calls", 1.0f, -1, { { 0.25f, "first", 1 }, { 0.5f, "second", 2 }, { 0.75f, "missing", 1 } });
    doc.beginNode("CCNode", 0);
    doc.endNode(0);
    std::vector<std::string> calls;

    // Script-controlled: each keyframe fires a clone of the call action stored
    // under its key; a key with nothing stored is skipped.
    Node* root = load(doc.bytes());
    ASSERT_NE(root, nullptr);
    root->setName("root");
    // Loaded with no owner, the manager starts out script-controlled.
    ASSERT_TRUE(manager->isScriptControlled());
    manager->setCallFunc(CallFunc::create([&] { calls.push_back("script first"); }), "1:first");
    manager->setCallFunc(
        CallFuncN::create([&](Node* n) { calls.push_back("script second on " + n->getName()); }), "2:second");
    // Two runs: the stored actions are cloned per keyframe, so they fire again on the second run.
    for (int run = 0; run < 2; ++run) {
        calls.clear();
        manager->runAnimationsForSequenceNamed("calls");
        startClock();
        // Nothing fires on the first frame; the keyframe at 0.25 fires on the frame at 0.25.
        runUntil(0.125f);
        EXPECT_TRUE(calls.empty());
        runUntil(0.25f);
        EXPECT_EQ(calls, std::vector<std::string> { "script first" });
        runUntil(1.0f);
        EXPECT_EQ(calls, (std::vector<std::string> { "script first", "script second on root" })) << "run " << run;
    }

    // Owner form: the owner resolves the names it knows; the root is no
    // resolver, so its keyframes call nothing.
    auto* owner = new ResolvingOwner();
    owner->calls = &calls;
    // Loads a second copy with an owner; reader, manager and root now refer to the new document.
    root = load(doc.bytes(), owner);
    ASSERT_NE(root, nullptr);
    root->setName("root");
    // With script control off, names are resolved per target. Target 2 goes to the owner, which
    // knows only "second". Target 1 goes to the root, which resolves nothing, so "first" and
    // "missing" stay silent.
    manager->setScriptControlled(false);
    calls.clear();
    manager->runAnimationsForSequenceNamed("calls");
    startClock();
    runUntil(1.0f);
    EXPECT_EQ(calls, std::vector<std::string> { "owner second on root" });
    // The owner was made with new, so our reference is released at the end.
    owner->release();
}

// Completion that starts the next sequence from its callback.
class NextSequenceStarter : public Ref {
public:
    CCBAnimationManager* manager = nullptr;
    // Called from the completion callback; starting "second" there must not cut short the end
    // keyframes of "first".
    void completed() { manager->runAnimationsForSequenceNamed("second"); }
};

// Keyframes at the very end of a sequence fall due in the frame of its
// completion: they fire before the next sequence, chained or started by the
// completion callback, stops what the first left running.
TEST_F(CCBAnimationTest, KeyframesAtTheEndFireBeforeTheNextSequence)
{
    RecordingAudio* audio = RecordingAudio::install();
    // The switch returns true so the sound keyframe at 0.5 plays.
    CCBSoundEffect::setSoundSwitch([] { return true; });
    for (const bool chained : { true, false }) {
        SCOPED_TRACE(chained ? "chained" : "started by the completion callback");
        CcbiDocument doc;
        // Both "last" and the sound sit at 0.5, the sequence's exact end, in the same frame as its
        // completion.
        addSequence(doc, 0, "first", 0.5f, chained ? 1 : -1, { { 0.1f, "early", 1 }, { 0.5f, "last", 1 } },
            { { 0.5f, "end.wav", 1, 0, 1 } });
        addSequence(doc, 1, "second", 0.25f, -1, { { 0.0f, "next", 1 } });
        doc.beginNode("CCNode", 0);
        doc.endNode(0);
        ASSERT_NE(load(doc.bytes()), nullptr);
        std::vector<std::string> calls;
        for (const char* name : { "early", "last", "next" })
            manager->setCallFunc(CallFunc::create([&calls, name] { calls.push_back(name); }), std::string("1:") + name);
        auto* starter = new NextSequenceStarter();
        starter->manager = manager;
        if (!chained)
            manager->setCompletedAnimationCallback(starter, static_cast<SEL_CallFunc>(&NextSequenceStarter::completed));
        starter->release();

        audio->plays.clear();
        manager->runAnimationsForSequenceNamed("first");
        startClock();
        // 0.625 is one frame past the end. By then "early", "last" and "next" (the keyframe at 0
        // of "second") have fired in that order, and the end sound has played once.
        runUntil(0.625f);
        EXPECT_EQ(calls, (std::vector<std::string> { "early", "last", "next" }));
        EXPECT_EQ(audio->plays.size(), 1u);
        EXPECT_STREQ(manager->getRunningSequenceName(), "second");
        // Unregistering drops the manager's reference to the starter before the next iteration
        // loads a new document.
        manager->setCompletedAnimationCallback(nullptr, nullptr);
    }
    CCBSoundEffect::setSoundSwitch(nullptr);
    // Ends the recording engine installed at the start.
    CalyxSound::SimpleAudioEngine::end();
}

TEST_F(CCBAnimationTest, SoundKeyframesFollowTheSoundSwitch)
{
    RecordingAudio* audio = RecordingAudio::install();
    CcbiDocument doc;
    addSequence(
        doc, 0, "noise", 1.0f, -1, {}, { { 0.25f, "sfx/boom.wav", 2.0f, -1.0f, 0.5f }, { 0.5f, "ping.ogg", 1, 0, 1 } });
    doc.beginNode("CCNode", 0);
    doc.endNode(0);
    ASSERT_NE(load(doc.bytes()), nullptr);

    struct Case {
        std::function<bool()> soundSwitch;
        size_t plays;
    };
    // No switch and a switch returning false both keep the sounds silent; only true lets both
    // keyframes play.
    const Case cases[] = { { nullptr, 0 }, { [] { return false; }, 0 }, { [] { return true; }, 2 } };
    for (const Case& c : cases) {
        audio->plays.clear();
        CCBSoundEffect::setSoundSwitch(c.soundSwitch);
        manager->runAnimationsForSequenceNamed("noise");
        startClock();
        runUntil(1.0f);
        EXPECT_EQ(audio->plays.size(), c.plays);
    }
    // After the loop, plays holds the last case's two plays, the ones checked below.
    ASSERT_EQ(audio->plays.size(), 2u);
    // Only the file's last path component; always once at pitch 1, pan 0, gain 1.
    EXPECT_EQ(audio->plays[0].file, "boom.wav");
    EXPECT_FALSE(audio->plays[0].loop);
    EXPECT_EQ(audio->plays[0].pitch, 1.0f);
    EXPECT_EQ(audio->plays[0].pan, 0.0f);
    EXPECT_EQ(audio->plays[0].gain, 1.0f);
    EXPECT_EQ(audio->plays[1].file, "ping.ogg");
    CalyxSound::SimpleAudioEngine::end();
}

// A sub-document plays its own auto-play sequence; the outer document's
// timeline of the placeholder moves to the sub-document's root.
TEST_F(CCBAnimationTest, SubDocumentTimelinesPlayInPlace)
{
    CcbiDocument inner;
    addSequence(inner, 0, "spin", 1.0f, -1);
    inner.autoPlay = 0;
    inner.beginNode("CCNode", 0);
    inner.endNode(1);
    beginAnimatedNode(inner, "CCNode", { { 0, { { "rotation", 5, { { 0, { 0 } }, { 1, { 60 } } } } } } }, 0);
    inner.endNode(0);
    // Written into the temporary directory that SetUp added to the search paths, so "inner.ccbi"
    // is found by name.
    dir.write("inner.ccbi", inner.bytes());

    CcbiDocument outer;
    addSequence(outer, 0, "slide", 1.0f, -1);
    outer.autoPlay = 0;
    outer.beginNode("CCNode", 0);
    outer.endNode(1);
    // The placeholder declares two plain properties, ccbFile and position, written next.
    beginAnimatedNode(outer, "CCBFile", { { 0, { { "position", 0, { { 0, { 0, 0 } }, { 1, { 40, 0 } } } } } } }, 2);
    outer.prop(23, "ccbFile"), outer.str("inner.ccbi");
    positionProperty(outer, 0, 0, 0, 0, 0);
    outer.endNode(0);

    Node* root = load(outer.bytes());
    ASSERT_NE(root, nullptr);
    Node* embedded = root->getChildren().at(0);
    // The CCBFile placeholder is gone from the tree; its position timeline now belongs to the
    // inner root, which the outer manager still tracks.
    EXPECT_EQ(dynamic_cast<CCBFile*>(embedded), nullptr);
    EXPECT_NE(manager->getNodeSequences(embedded), nullptr);
    runUntil(0.5f);
    // At 0.5 s both documents are halfway: the outer x is 20 of 40 and the inner rotation is 30 of
    // 60.
    EXPECT_NEAR(embedded->getPosition().x, 20.0f, 1e-3f);
    EXPECT_NEAR(embedded->getChildren().at(0)->getRotation(), 30.0f, 1e-3f);
}

// ---- Resolution scale and relative positions

TEST_F(CCBAnimationTest, ResolutionScaleAndCornersApplyToTimelineValues)
{
    CCBReader::setResolutionScale(2.0f);
    CcbiDocument doc;
    addSequence(doc, 0, "grow", 1.0f, -1);
    doc.autoPlay = 0;
    doc.beginNode("CCNode", 1);
    // The root's content size, 100 by 50, is the container the corner placement measures from.
    doc.prop(1, "contentSize"), doc.body.flt(100), doc.body.flt(50), doc.body.byte(0), doc.body.byte(0);
    doc.endNode(1);
    beginAnimatedNode(doc, "CCNode",
        { { 0,
            { { "position", 0, { { 0, { 10, 5 } }, { 1, { 20, 10 } } } },
                { "scale", 4, { { 0, { 1, 1 } }, { 1, { 2, 3 } } } } } } },
        2);
    positionProperty(doc, 0, 0, 1, 1, 1); // top-left corner, both axes times the scale
    doc.prop(4, "scale"), doc.body.flt(1), doc.body.flt(1), doc.body.byte(1);
    doc.endNode(0);
    Node* root = load(doc.bytes());
    ASSERT_NE(root, nullptr);
    Node* node = root->getChildren().at(0);
    // The first frame is placed as the moves place it: (10, 5) x 2 from the
    // top of the 50-point-high container.
    EXPECT_TRUE(node->getPosition().equals(Vec2(20, 40))) << node->getPosition().x << "," << node->getPosition().y;
    // Scale keyframes come out times the resolution scale: (1, 1) becomes 2 at the start and (2,
    // 3) becomes (4, 6) at the end.
    EXPECT_FLOAT_EQ(node->getScaleX(), 2.0f);
    runUntil(1.0f);
    // The end keyframe (20, 10) times 2 is (40, 20) from the top of the 50-high container, so y =
    // 50 - 20 = 30.
    EXPECT_TRUE(node->getPosition().equals(Vec2(40, 30)));
    EXPECT_FLOAT_EQ(node->getScaleX(), 4.0f);
    EXPECT_FLOAT_EQ(node->getScaleY(), 6.0f);
}

// ---- Hostile timelines

TEST_F(CCBAnimationTest, HostileTimelinesLogAndGoOn)
{
    CcbiDocument doc;
    addSequence(doc, 0, "odd", 1.0f, 42); // chains to a sequence that does not exist
    doc.autoPlay = 0;
    doc.beginNode("CCNode", 0);
    doc.endNode(2);
    beginAnimatedNode(doc, "CCNode",
        { { 0,
            { { "rotation", 5, { { 1, { 90 } }, { 0.5f, { 45 } }, { 0.75f, { 10 } } } }, // out of time order
                { "wobble", 7, { { 0, { 1 } }, { 1, { 2 } } } }, // no such property
                { "spriteFrame", 10, { Key::frameAt(0, ""), Key::frameAt(0.5f, "") } } } } }, // not a sprite
        0);
    doc.endNode(0);
    beginAnimatedNode(doc, "CCNode", { { 0, { { "rotation", 5, { { 0, { 0 } }, { 1, { 30 } } } } } } }, 0);
    doc.endNode(0);

    test::LogCapture log;
    Node* root = load(doc.bytes());
    ASSERT_NE(root, nullptr);
    // Each fault in the timelines is logged, and loading still returns a root.
    EXPECT_TRUE(log.contains("keyframes of rotation are out of time order"));
    EXPECT_TRUE(log.contains("CCBReader: Failed to create animation for property: wobble"));
    EXPECT_TRUE(log.contains("unsupported property name is wobble"));
    EXPECT_TRUE(log.contains("unsupported property name is spriteFrame"));

    // A script drops an animated node and runs the sequence again: the
    // manager has kept the node.
    Node* dropped = root->getChildren().at(1);
    dropped->removeFromParent();
    manager->runAnimationsForSequenceNamed("odd");
    startClock();
    // The sequence list replaced mid-run: the running sequence stays readable.
    manager->setSequences(Vector<CCBSequence*>());
    runUntil(1.25f);
    // The chain to id 42 is logged when "odd" completes, and "odd" is still recorded as the last
    // completed sequence.
    EXPECT_TRUE(log.contains("no sequence with id 42"));
    EXPECT_EQ(manager->getLastCompletedSequenceName(), "odd");

    // Unknown names and ids change nothing: the running actions go on.
    CcbiDocument again;
    addSequence(again, 0, "long", 4.0f, -1);
    again.autoPlay = 0;
    again.beginNode("CCNode", 0);
    again.endNode(1);
    beginAnimatedNode(again, "CCNode", { { 0, { { "rotation", 5, { { 0, { 0 } }, { 4, { 40 } } } } } } }, 0);
    again.endNode(0);
    root = load(again.bytes());
    ASSERT_NE(root, nullptr);
    // An unknown name and an unknown id are both logged and ignored, as the log of id -1 shows.
    manager->runAnimationsForSequenceNamed("nope");
    manager->runAnimationsForSequenceIdTweenDuration(-7, 1.0f);
    EXPECT_TRUE(log.contains("no sequence with id -1"));
    // Lookups match whole names: "lon" finds no sequence, and an unknown name has duration 0.
    EXPECT_EQ(manager->getSequenceId("lon"), -1);
    EXPECT_FLOAT_EQ(manager->getSequenceDuration("nope"), 0.0f);
    runUntil(1.0f);
    // One second into the 4 s sequence from 0 to 40 gives 10, so the bad calls left the running
    // actions alone.
    EXPECT_NEAR(root->getChildren().at(0)->getRotation(), 10.0f, 1e-3f);
    EXPECT_STREQ(manager->getRunningSequenceName(), "long");
}

// ---- The actions alone

TEST_F(CCBAnimationTest, TimelineActions)
{
    Node* node = Node::create();
    scene->addChild(node);
    ActionManager* actions = director->getActionManager();

    // Absolute rotations go straight, never round the short way.
    node->setRotation(350.0f);
    CCBRotateTo* rotate = CCBRotateTo::create(1.0f, 10.0f);
    rotate->startWithTarget(node);
    // Halfway from 350 to 10 in a straight line is 350 + (10 - 350) / 2 = 180; the short way
    // through 0 would give 0 instead.
    rotate->update(0.5f);
    EXPECT_FLOAT_EQ(node->getRotation(), 180.0f);
    // The timeline rotation has no reverse and returns null.
    EXPECT_EQ(rotate->reverse(), nullptr);
    // A zero duration is stored as FLT_EPSILON rather than 0.
    EXPECT_EQ(CCBRotateXTo::create(0.0f, 5.0f)->getDuration(), FLT_EPSILON);
    Node* fresh = Node::create();
    CCBRotateYTo* skewY = CCBRotateYTo::create(1.0f, 40.0f)->clone();
    skewY->startWithTarget(fresh);
    // A quarter of the way from 0 to 40 is 10, and only the Y rotation skew moves.
    skewY->update(0.25f);
    EXPECT_FLOAT_EQ(fresh->getRotationSkewY(), 10.0f);
    EXPECT_FLOAT_EQ(fresh->getRotationSkewX(), 0.0f);

    // The instant ease jumps at the start of its slot; its clones drive
    // inner actions of their own.
    Node* other = Node::create();
    scene->addChild(other);
    CCBEaseInstant* jump = CCBEaseInstant::create(MoveTo::create(1.0f, Vec2(30, 0)));
    ASSERT_NE(jump, nullptr);
    CCBEaseInstant* copy = jump->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->getInnerAction(), jump->getInnerAction());
    actions->addAction(jump, node, false);
    actions->addAction(copy, other, false);
    startClock();
    // On the first frame both nodes already sit at the MoveTo target (30, 0), long before the 1 s
    // move would end.
    EXPECT_TRUE(node->getPosition().equals(Vec2(30, 0)));
    EXPECT_TRUE(other->getPosition().equals(Vec2(30, 0)));
    // A null inner action is refused, and the instant ease has no reverse.
    EXPECT_EQ(CCBEaseInstant::create(nullptr), nullptr);
    EXPECT_EQ(CCBEaseInstant::create(CCBRotateTo::create(1, 1))->reverse(), nullptr);

    // A keyframe keeps the object set on it again.
    CCBKeyframe* keyframe = CCBKeyframe::create();
    auto* object = new CCBSequence();
    keyframe->setObject(object);
    object->release();
    keyframe->setObject(object);
    // Setting the same object again keeps the keyframe's single reference. After our release the
    // count stays 1, neither doubled nor dropped to zero.
    EXPECT_EQ(object->getReferenceCount(), 1u);
    EXPECT_EQ(keyframe->getObject(), object);
}

// ---- A frame mid-animation

TEST_F(CCBAnimationTest, DrawsAFrameMidAnimation)
{
    // A red square slides from the left edge to the right one and fades in.
    CcbiDocument doc;
    addSequence(doc, 0, "slide", 1.0f, -1);
    doc.autoPlay = 0;
    doc.beginNode("CCNode", 0);
    doc.endNode(1);
    beginAnimatedNode(doc, "CCNodeColor",
        { { 0,
            { { "position", 0, { { 0, { 0, 15 } }, { 1, { 80, 15 } } } },
                { "opacity", 7, { { 0, { 0 } }, { 1, { 1 } } } } } } },
        4);
    positionProperty(doc, 0, 15, 0, 0, 0);
    doc.prop(1, "contentSize"), doc.body.flt(20), doc.body.flt(20), doc.body.byte(0), doc.body.byte(0);
    doc.prop(13, "color"), doc.body.flt(1), doc.body.flt(0), doc.body.flt(0), doc.body.flt(1);
    doc.prop(7, "opacity"), doc.body.flt(1);
    doc.endNode(0);
    Node* root = load(doc.bytes());
    ASSERT_NE(root, nullptr);
    runUntil(0.5f);
    test::saveFrameIfAsked(*context, kWidth, kHeight, "ccbi-mid-animation");
    // At half time the square covers x 40..60 at half opacity over black.
    const auto inside = context->pixel(50, 25);
    // Red at half opacity over black reads about 127 in the red channel with blue 0. Columns 30
    // and 70 lie outside the square and stay black.
    EXPECT_NEAR(inside[0], 127, 3);
    EXPECT_EQ(inside[2], 0);
    const auto before = context->pixel(30, 25);
    EXPECT_EQ(before[0], 0);
    const auto after = context->pixel(70, 25);
    EXPECT_EQ(after[0], 0);
}

// A root other than a document's own (one a game or a script sets) is held
// while it is the root, so a sequence never runs on a node that is gone; a
// root that keeps the manager as its user object is not held back (a cycle).
TEST(CCBAnimationManagerRoot, AForeignRootIsHeldWhileItIsTheRoot)
{
    auto* manager = new calyxbuilder::CCBAnimationManager();
    auto* foreign = calyx::Node::create();
    foreign->retain();
    manager->setRootNode(foreign);
    EXPECT_EQ(foreign->getReferenceCount(), 3u); // ours, the pool's, the manager's
    // Setting the same root again does not retain it a second time.
    manager->setRootNode(foreign);
    EXPECT_EQ(foreign->getReferenceCount(), 3u);

    auto* owner = calyx::Node::create();
    owner->setUserObject(manager);
    const unsigned ownerCount = owner->getReferenceCount();
    // The manager is the owner's user object, so the owner is not retained, which would form a
    // cycle. The switch also releases foreign, bringing it back to 2.
    manager->setRootNode(owner);
    EXPECT_EQ(foreign->getReferenceCount(), 2u);
    EXPECT_EQ(owner->getReferenceCount(), ownerCount);

    manager->setRootNode(foreign);
    EXPECT_EQ(foreign->getReferenceCount(), 3u);
    owner->setUserObject(nullptr);
    manager->release();
    // Releasing the manager drops its hold on the current root, foreign.
    EXPECT_EQ(foreign->getReferenceCount(), 2u);
    foreign->release();
    // Draining the pool releases the references that create() left there.
    calyx::AutoreleasePoolStack::getInstance()->getCurrentPool()->clear();
}

} // namespace ccbanimation_test
} // namespace
