// The natives of components, the component container and the sound engine,
// driven by scripts on a real script host: failure texts and log lines, the
// conversions as the engine receives them (through recording subclasses), the
// forms of remove, the defaults of the sound calls, sound ids beyond 2^31,
// and the script object of a sound engine that end destroyed.

#include "engine/audio/SimpleAudioEngineFacade.h"
#include "engine/scene/Component.h"
#include "engine/scene/ComponentContainer.h"
#include "script/generated/BindingsFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace calyx::test {
namespace {

// The sound engine's volumes reach OpenAL: its null output stands in for a
// sound card unless a driver was chosen outside.
const bool kAudioDriverChosen = [] {
    // The third argument, 0, keeps any driver already set in the environment. The call runs during
    // static initialisation, before any test creates a sound engine.
    setenv("ALSOFT_DRIVERS", "null", 0);
    // The value only lets the lambda initialise a namespace-scope constant; nothing reads it.
    return true;
}();

// A component that keeps the frame times it was updated with.
class RecordingComponent : public Component {
public:
    // The component is made the same way as the engine's create functions: it starts autoreleased,
    // so the caller holds no reference of its own.
    static RecordingComponent* create()
    {
        auto* component = new RecordingComponent();
        component->autorelease();
        return component;
    }
    void update(float delta) override
    {
        // Each frame time is kept before the base update runs, so the order of `deltas` is the
        // order of the script calls.
        deltas.push_back(delta);
        Component::update(delta);
    }
    std::vector<float> deltas;
};

// A sound engine that records its calls instead of playing.
class RecordingAudio : public CalyxSound::SimpleAudioEngine {
public:
    // The recording engine becomes the current engine through replaceInstance, so
    // `cc.AudioEngine.getInstance` reaches these overrides. The test keeps only a plain pointer,
    // and the engine is ended by `cc.AudioEngine.end` in the fixture's TearDown.
    static RecordingAudio* install()
    {
        auto* engine = new RecordingAudio();
        replaceInstance(engine);
        return engine;
    }
    // Each argument is recorded as text: `loop` as 0 or 1 through to_string(bool), the floats
    // through number(). The answer is nextId, so a test picks the id the script receives.
    unsigned int playEffect(const char* file, bool loop, float pitch, float pan, float gain) override
    {
        calls.push_back(std::string("play ") + file + " " + std::to_string(loop) + " " + number(pitch) + " "
            + number(pan) + " " + number(gain));
        return nextId;
    }
    // These overrides record a line and do not call the base engine, so no sound is played or
    // stopped.
    void pauseEffect(unsigned int id) override { calls.push_back("pause " + std::to_string(id)); }
    void stopEffect(unsigned int id) override { calls.push_back("stop " + std::to_string(id)); }
    void stopBackgroundMusic(bool release) override { calls.push_back("stopMusic " + std::to_string(release)); }
    void playBackgroundMusic(const char* file, bool loop) override
    {
        calls.push_back(std::string("music ") + file + " " + std::to_string(loop));
    }
    void preloadEffect(const char* file) override { calls.push_back(std::string("preload ") + file); }

    // to_string prints six decimals and the first four characters are kept, so 0.5f gives
    // "0.500000" and then "0.50". NaN is spelled out because to_string's text for it varies.
    static std::string number(float v) { return std::isnan(v) ? "NaN" : std::to_string(v).substr(0, 4); }

    // The calls are kept in arrival order; the tests compare the whole list against an expected
    // list.
    std::vector<std::string> calls;
    // The default is 7; the ended-engine test expects a freshly installed engine's playEffect to
    // answer exactly 7.
    unsigned int nextId = 7;
};

class ComponentBindings : public BindingsFixture {
protected:
    // The link from the container to its script object is removed before the container is
    // destroyed, so `box` no longer maps to a freed object.
    void TearDown() override
    {
        // The container is not an engine object: its link goes with the test.
        if (container)
            js_proxy_remove_by_native(cx(), container.get());
        // The container is reset before the owner is released, because it was built on that node
        // and must not outlive it.
        container.reset();
        if (ownerNode)
            ownerNode->release();
        BindingsFixture::TearDown();
    }

    // "box": the script object of a container of the node "owner".
    void exposeContainer()
    {
        // The ASSERTs return only from this helper, so the caller checks HasFatalFailure
        // afterwards.
        ASSERT_EQ(run("var owner = new cc.Node(); true"), "true");
        // `native("owner")` answers the engine node behind the script variable `owner`.
        Node* owner = native("owner");
        ASSERT_NE(owner, nullptr);
        // The retain keeps the node alive for the container even if the script drops `owner`.
        owner->retain();
        ownerNode = owner;
        // The container is built natively because scripts cannot construct one; the last check of
        // ContainerRemovesByObjectOrName shows `new` is refused.
        container = std::make_unique<ComponentContainer>(owner);
        JS::RootedObject global(cx(), host->getGlobal());
        // The script object is made and the global property is set inside the global's realm.
        JSAutoRealm realm(cx(), global);
        JS::RootedValue box(cx(), getJSObject(cx(), container.get()));
        ASSERT_TRUE(box.isObject());
        ASSERT_TRUE(JS_SetProperty(cx(), global, "box", box));
    }

    // The container is owned by the test, not by any engine object; the script reaches it only
    // through `box`.
    std::unique_ptr<ComponentContainer> container;
    Node* ownerNode = nullptr;
};

TEST_F(ComponentBindings, ConversionsReachTheComponent)
{
    // A new component is enabled, has an empty name and no owner. The null owner joins as nothing,
    // which leaves the trailing comma.
    EXPECT_EQ(run("var c = new cc.Component(); [c.isEnabled(), JSON.stringify(c.getName()), c.getOwner()].join()"),
        "true,\"\",");
    EXPECT_EQ(run("cc.Component.create() instanceof cc.Component && cc.Component.create().init()"), "true");

    // setEnabled by truthiness.
    const std::vector<std::pair<const char*, bool>> enabled = {
        { "0", false },
        { "''", false },
        { "null", false },
        { "undefined", false },
        { "{}", true },
        { "'no'", true },
        { "1", true },
    };
    // Each value first flips the state, then sets it from the value; SCOPED_TRACE names the value
    // in any failure.
    for (const auto& [value, expected] : enabled) {
        SCOPED_TRACE(value);
        EXPECT_EQ(run(std::string("c.setEnabled(!c.isEnabled()); c.setEnabled(") + value + "); c.isEnabled()"),
            expected ? "true" : "false");
    }

    // The frame time as ToNumber: a numeric string passes its number, any
    // other string NaN, without failing.
    RecordingComponent* recording = RecordingComponent::create();
    {
        JS::RootedObject global(cx(), host->getGlobal());
        JSAutoRealm realm(cx(), global);
        // The Component template argument makes `r` a `cc.Component`, so `r.update` goes through
        // the generated update native into the override.
        JS::RootedValue value(cx(), getJSObject<Component>(cx(), recording));
        ASSERT_TRUE(JS_SetProperty(cx(), global, "r", value));
    }
    // '0.5' arrives as 0.5, 'x' as NaN and 2 as 2.0. The script finishes with true, showing that
    // no call raised.
    EXPECT_EQ(run("r.update('0.5'); r.update('x'); r.update(2); true"), "true");
    ASSERT_EQ(recording->deltas.size(), 3u);
    EXPECT_FLOAT_EQ(recording->deltas[0], 0.5f);
    EXPECT_TRUE(std::isnan(recording->deltas[1]));
    EXPECT_FLOAT_EQ(recording->deltas[2], 2.0f);

    // The owner round trip answers the node's own script object.
    EXPECT_EQ(run("var n = new cc.Node(); c.setOwner(n); c.getOwner() === n"), "true");
    // Setting the name and reading it back answers the same text.
    EXPECT_EQ(run("c.setName('mover'); c.getName()"), "mover");
}

TEST_F(ComponentBindings, FailuresNameTheNative)
{
    ASSERT_EQ(run("var c = cc.Component.create(); var n = new cc.Node(); true"), "true");
    // A non-null third field names the native whose log line the failure must write; the count
    // failures log nothing.
    expectFailures({
        { "c.setOwner(null)", "js_calyx_Component_setOwner : Error processing arguments",
            "js_calyx_Component_setOwner" },
        { "c.setOwner({})", "Invalid Native Object", "js_calyx_Component_setOwner" },
        // An engine object of another class is refused like a plain object.
        { "c.setOwner(cc.Component.create())", "Invalid Native Object", "js_calyx_Component_setOwner" },
        { "cc.Component.prototype.isEnabled.call(n)", "js_calyx_Component_isEnabled : Invalid Native Object",
            "js_calyx_Component_isEnabled" },
        { "cc.Component.prototype.update.call({}, 1)", "js_calyx_Component_update : Invalid Native Object",
            "js_calyx_Component_update" },
        { "c.update()", "js_calyx_Component_update : wrong number of arguments: 0, was expecting 1", nullptr },
        { "c.setName('a', 'b')", "js_calyx_Component_setName : wrong number of arguments: 2, was expecting 1",
            nullptr },
        { "cc.Component.create(1)", "js_calyx_Component_create : wrong number of arguments", nullptr },
    });
}

TEST_F(ComponentBindings, ContainerRemovesByObjectOrName)
{
    exposeContainer();
    // exposeContainer's ASSERTs only leave the helper, so the test stops here if one failed.
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(run("box.isEmpty()"), "true");
    // Adding answers true and sets the component's owner to the container's node, as the next line
    // checks.
    EXPECT_EQ(run("var a = cc.Component.create(); a.setName('a'); box.add(a)"), "true");
    EXPECT_EQ(run("a.getOwner() === owner && box.getComponent('a') === a && !box.isEmpty()"), "true");
    EXPECT_EQ(run("box.getComponent('none')"), "null");
    // By object, by name, by a number's string form.
    EXPECT_EQ(run("box.remove(a)"), "true");
    // Removing by object also clears the component's owner.
    EXPECT_EQ(run("a.getOwner()"), "null");
    EXPECT_EQ(run("box.add(a); box.remove('a')"), "true");
    // The name is '3' and the number 3 finds it, so the number is matched through its string form.
    EXPECT_EQ(run("a.setName('3'); box.add(a); box.remove(3)"), "true");
    // Nothing named 'a' is held any more, so removing it answers false.
    EXPECT_EQ(run("box.remove('a')"), "false");
    // By object, one the container does not hold: true once it has held any.
    EXPECT_EQ(run("box.add(a); var b = cc.Component.create(); b.setName('b'); box.remove(b)"), "true");
    EXPECT_EQ(run("box.getComponent('3') === a && b.getOwner() === null"), "true");
    // After removeAll, visit runs over an empty container without raising.
    EXPECT_EQ(run("box.add(a); box.removeAll(); box.visit(0.1); box.isEmpty()"), "true");

    // Each failure below must leave the container as it was.
    expectFailures({
        // An object without an engine object never falls back to the name form.
        { "box.add(a); box.remove({ toString: function () { return '3'; } })", "Invalid Native Object",
            "js_calyx_ComponentContainer_remove" },
        { "box.remove()", "js_calyx_ComponentContainer_remove : wrong number of arguments", nullptr },
        { "box.add(null)", "js_calyx_ComponentContainer_add : Error processing arguments",
            "js_calyx_ComponentContainer_add" },
        { "box.add(owner)", "Invalid Native Object", "js_calyx_ComponentContainer_add" },
        { "cc.ComponentContainer.prototype.getComponent.call(a, 'a')",
            "js_calyx_ComponentContainer_get : Invalid Native Object", "js_calyx_ComponentContainer_get" },
    });
    // The failed remove of the object with a toString left `a` in the container.
    EXPECT_EQ(run("box.getComponent('3') === a"), "true");
    // Scripts cannot make a container.
    EXPECT_EQ(run("new cc.ComponentContainer()"), abstractNewError("cc.ComponentContainer"));
}

class AudioBindings : public BindingsFixture {
protected:
    void SetUp() override
    {
        // The recording engine is installed before any script asks for the engine, so `audio` is
        // the script object of that engine. The check shows getInstance answers the same object
        // twice.
        BindingsFixture::SetUp();
        audio = RecordingAudio::install();
        ASSERT_EQ(run("var audio = cc.AudioEngine.getInstance(); audio === cc.AudioEngine.getInstance()"), "true");
    }
    void TearDown() override
    {
        // Ending the engine here means the next test starts without one. The ended-engine test
        // installs a fresh engine, which this call then ends.
        run("cc.AudioEngine.end()");
        BindingsFixture::TearDown();
    }
    RecordingAudio* audio = nullptr;
};

TEST_F(AudioBindings, CallsReachTheEngineWithTheirDefaults)
{
    // 0x80000001 is 2147483649, one more than 2^31; the script must see it as a positive number,
    // not a negative int.
    audio->nextId = 0x80000001u;
    // Only the file is given, so the other arguments take their defaults: loop false, pitch 1, pan
    // 0, gain 1.
    EXPECT_EQ(run("var id = audio.playEffect('a.wav'); [id, typeof id].join()"), "2147483649,number");
    // For b.wav, 1 is truthy and '2' converts to 2. For c.wav, the pitch 'x' becomes NaN and still
    // reaches the engine, with pan and gain left at their defaults.
    EXPECT_EQ(run("audio.playEffect('b.wav', 1, '2', 0.5, 0); audio.playEffect('c.wav', 0, 'x'); true"), "true");
    // `stopMusic()` defaults `release` to false. `{}` is a truthy loop flag, and the number 5
    // reaches preloadEffect as the text "5".
    EXPECT_EQ(run("audio.pauseEffect(id); audio.stopEffect(id); audio.stopMusic(); audio.stopMusic(true);"
                  "audio.playMusic('m.ogg'); audio.playMusic('m.ogg', {}); audio.preloadEffect(5); true"),
        "true");
    const std::vector<std::string> expected = {
        "play a.wav 0 1.00 0.00 1.00",
        "play b.wav 1 2.00 0.50 0.00",
        "play c.wav 0 NaN 0.00 1.00",
        "pause 2147483649",
        "stop 2147483649",
        "stopMusic 0",
        "stopMusic 1",
        "music m.ogg 0",
        "music m.ogg 1",
        "preload 5",
    };
    // The whole call list is compared in order, so a missing, extra or reordered call fails.
    EXPECT_EQ(audio->calls, expected);

    expectFailures({
        { "audio.playEffect('a', 1, 1, 1, 1, 1)",
            "js_calyx_SimpleAudioEngine_playEffect : wrong number of arguments: 6, was expecting 1", nullptr },
        { "audio.playEffect()", "js_calyx_SimpleAudioEngine_playEffect : wrong number of arguments: 0, was expecting 1",
            nullptr },
        { "audio.stopMusic(1, 2)",
            "js_calyx_SimpleAudioEngine_stopBackgroundMusic : wrong number of arguments: 2, was expecting 0", nullptr },
        { "audio.playMusic('a', 1, 2)",
            "js_calyx_SimpleAudioEngine_playBackgroundMusic : wrong number of arguments: 3, was expecting 1", nullptr },
        { "audio.stopEffect('x')", "js_calyx_SimpleAudioEngine_stopEffect : Error processing arguments",
            "js_calyx_SimpleAudioEngine_stopEffect" },
        { "audio.resumeEffect(NaN)", "js_calyx_SimpleAudioEngine_resumeEffect : Error processing arguments",
            "js_calyx_SimpleAudioEngine_resumeEffect" },
        { "cc.AudioEngine.prototype.playEffect.call(new cc.Node(), 'a')",
            "js_calyx_SimpleAudioEngine_playEffect : Invalid Native Object", "js_calyx_SimpleAudioEngine_playEffect" },
        { "cc.AudioEngine.end(1)", "js_calyx_SimpleAudioEngine_end : wrong number of arguments", nullptr },
        { "cc.AudioEngine.getInstance(1)", "js_calyx_SimpleAudioEngine_getInstance : wrong number of arguments",
            nullptr },
    });
    // The count is unchanged from the list above, so none of the failing calls reached the engine.
    EXPECT_EQ(audio->calls.size(), expected.size()) << "a failing call reached the engine";
    EXPECT_EQ(run("new cc.AudioEngine()"), abstractNewError("cc.AudioEngine"));
}

TEST_F(AudioBindings, VolumesAreClampedByTheEngine)
{
    // The recording engine keeps the facade's volume handling.
    EXPECT_EQ(run("audio.setMusicVolume('0.5'); audio.getMusicVolume()"), "0.5");
    EXPECT_EQ(run("audio.setEffectsVolume(0.25); audio.getEffectsVolume()"), "0.25");
    // 3 is above the range and reads back as 1; -1 below it reads back as 0.
    EXPECT_EQ(run("audio.setEffectsVolume(3); audio.getEffectsVolume()"), "1");
    EXPECT_EQ(run("audio.setMusicVolume(-1); audio.getMusicVolume()"), "0");
}

TEST_F(AudioBindings, TheObjectOfAnEndedEngineNoLongerReachesIt)
{
    // After end, no engine instance is left, as the next line checks natively.
    EXPECT_EQ(run("cc.AudioEngine.end(); true"), "true");
    EXPECT_EQ(CalyxSound::SimpleAudioEngine::getInstanceIfAny(), nullptr);
    // The old script object `audio` still exists but reaches no engine, so each of its calls
    // raises Invalid Native Object.
    expectFailures({
        { "audio.playEffect('a')", "js_calyx_SimpleAudioEngine_playEffect : Invalid Native Object",
            "js_calyx_SimpleAudioEngine_playEffect" },
        { "audio.getMusicVolume()", "js_calyx_SimpleAudioEngine_getBackgroundMusicVolume : Invalid Native Object",
            "js_calyx_SimpleAudioEngine_getBackgroundMusicVolume" },
    });
    // A later getInstance stands for the new engine.
    audio = RecordingAudio::install();
    // `audio` in the script still holds the ended engine's object, so the new getInstance answers
    // a different object.
    EXPECT_EQ(run("var fresh = cc.AudioEngine.getInstance(); fresh !== audio && fresh.playEffect('n') === 7"), "true");
    // Only the fresh engine's call is recorded, with the default loop, pitch, pan and gain.
    EXPECT_EQ(audio->calls, std::vector<std::string> { "play n 0 1.00 0.00 1.00" });
    // Ending twice is harmless.
    EXPECT_EQ(run("cc.AudioEngine.end(); cc.AudioEngine.end(); fresh.isMusicPlaying === undefined"), "false");
}

} // namespace
} // namespace calyx::test
