// The generated natives of the device switches, the application, the
// property-list parser, the two caches and the text field, driven by scripts
// on a real script host over a headless GL context: failure texts, the
// guarded device constructor, the device flags the engine keeps, the
// placeholder colour forms, and a field attached with the IME that takes
// typed text from the dispatcher.

#include "engine/core/IMEDispatcher.h"
#include "engine/platform/device/Device.h"
#include "engine/rendering/Image.h"
#include "engine/scene/AnimationCache.h"
#include "engine/scene/SpriteFrameCache.h"
#include "engine/text/TextFieldTTF.h"
#include "script/generated/BindingsFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace calyx::test {
namespace {

class DeviceBindings : public DirectorGLBindingsFixture<64, 32, SpecificsBindingsFixture> {
protected:
    void TearDown() override
    {
        // A field left attached would keep receiving the next test's text.
        if (IMEDelegate* attached = IMEDispatcher::getInstance()->getAttachedDelegate())
            IMEDispatcher::getInstance()->detachDelegate(attached);
        Device::setKeepScreenOn(false);
        AnimationCache::destroyInstance();
        SpriteFrameCache::destroyInstance();
        DirectorGLBindingsFixture::TearDown();
    }
};

TEST_F(DeviceBindings, FailureTexts)
{
    run("var field = cc.TextFieldTTF.create('name', 'Arial', 12); var size = { width: 40, height: 10 };");
    const std::vector<FailureCase> cases = {
        { "cc.Device.getDPI(1)", "js_calyx_Device_getDPI : wrong number of arguments", nullptr },
        { "cc.Device.setKeepScreenOn()", "js_calyx_Device_setKeepScreenOn : wrong number of arguments", nullptr },
        { "new cc.Device()", "Constructor for the requested class is not available, please refer to the API reference.",
            nullptr },
        { "cc.Application.prototype.openURL.call({}, 'x')", "js_calyx_Application_openURL : Invalid Native Object",
            "js_calyx_Application_openURL" },
        { "cc.PlistParser.prototype.init.call(cc.PlistParser.prototype, 'UTF-8')",
            "js_calyx_SAXParser_init : Invalid Native Object", "js_calyx_SAXParser_init" },
        { "cc.PlistParser.getInstance().init()",
            "js_calyx_SAXParser_init : wrong number of arguments: 0, was expecting 1", nullptr },
        { "cc.TextFieldTTF.create('a', 'Arial', 12, 1)",
            "js_calyx_TextFieldTTF_textFieldWithPlaceHolder : wrong number of arguments", nullptr },
        // The one five-argument form gives up when the alignment is no number.
        { "field.initWithPlaceHolder('a', size, 'x', 'Arial', 12)",
            "js_calyx_TextFieldTTF_initWithPlaceHolder : wrong number of arguments", nullptr },
        { "field.setColorSpaceHolder(5)", "js_calyx_TextFieldTTF_setColorSpaceHolder : wrong number of arguments",
            nullptr },
        { "field.setColorSpaceHolder()", "js_calyx_TextFieldTTF_setColorSpaceHolder : wrong number of arguments",
            nullptr },
        { "field.attachWithIME(1)",
            "js_calyx_TextFieldTTF_attachWithIME : wrong number of arguments: 1, was expecting 0", nullptr },
        { "cc.TextFieldTTF.prototype.getCharCount.call(new cc.Label())",
            "js_calyx_TextFieldTTF_getCharCount : Invalid Native Object", "js_calyx_TextFieldTTF_getCharCount" },
        { "cc.AnimationCache.getInstance().addAnimation(null, 'n')",
            "js_calyx_AnimationCache_addAnimation : Error processing arguments",
            "js_calyx_AnimationCache_addAnimation" },
        { "cc.AnimationCache.getInstance().addAnimations()",
            "js_calyx_AnimationCache_addAnimationsWithFile : wrong number of arguments: 0, was expecting 1", nullptr },
        { "cc.SpriteFrameCache.getInstance().addSpriteFrames('a.plist', 'a.png', 1)",
            "js_calyx_SpriteFrameCache_addSpriteFramesWithFile : wrong number of arguments", nullptr },
        { "cc.SpriteFrameCache.getInstance().getSpriteFrame()",
            "js_calyx_SpriteFrameCache_getSpriteFrameByName : wrong number of arguments: 0, was expecting 1", nullptr },
    };
    expectFailures(cases);
    // The application and the parser come from getInstance only: `new` is
    // refused with an error the script can catch.
    EXPECT_EQ(run("new cc.Application()"), abstractNewError("cc.Application"));
    EXPECT_EQ(run("new cc.PlistParser()"), abstractNewError("cc.PlistParser"));
}

TEST_F(DeviceBindings, DeviceSwitchesReachTheEngineWithoutAnInstance)
{
    const struct {
        const char* argument;
        bool on;
    } keepOn[]
        = { { "1", true }, { "0", false }, { "'x'", true }, { "''", false }, { "true", true }, { "null", false } };
    for (const auto& c : keepOn) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(run(std::string("cc.Device.setKeepScreenOn(") + c.argument + ")"), "undefined");
        EXPECT_EQ(Device::isKeepScreenOn(), c.on);
    }
    EXPECT_EQ(run("cc.Device.getDPI()"), std::to_string(Device::getDPI()));
    EXPECT_EQ(run("cc.Device.setAccelerometerInterval('0.5'); cc.Device.setAccelerometerEnabled(false)"), "undefined");
    // While the host initialises, `new` answers a bare object of the class.
    EXPECT_EQ(run("globalThis.initializing = true; var d = new cc.Device(); globalThis.initializing = 1;"
                  "[d instanceof cc.Device, typeof d.getDPI].join()"),
        "true,undefined");
    EXPECT_EQ(run("try { new cc.Device(); 'made' } catch (e) { 'refused' }"), "refused");
}

TEST_F(DeviceBindings, PlistParserObjectIsTheOneFromGetInstance)
{
    EXPECT_EQ(
        run("var p = cc.PlistParser.getInstance();"
            "[p === cc.PlistParser.getInstance(), p instanceof cc.PlistParser, p.init('UTF-8'), p.init(5)].join()"),
        "true,true,true,true");
    EXPECT_EQ(
        run("JSON.stringify(p.parse('<plist><dict><key>a</key><integer>2</integer></dict></plist>'))"), "{\"a\":2}");
}

TEST_F(DeviceBindings, CachesAnswerTheirSharedObjectsAndNullForUnknownNames)
{
    run("var animations = cc.AnimationCache.getInstance(); var frames = cc.SpriteFrameCache.getInstance();");
    EXPECT_EQ(run("[animations === cc.AnimationCache.getInstance(), frames === cc.SpriteFrameCache.getInstance(),"
                  " animations.init(), frames.init(), frames.getSpriteFrame('nope'), animations.getAnimation('nope')]"
                  ".join()"),
        "true,true,true,true,,");
    // A cache made with `new` is its own, empty one.
    EXPECT_EQ(run("var own = new cc.AnimationCache(); var a = new cc.Animation();"
                  "own.addAnimation(a, 'walk');"
                  "[own.getAnimation('walk') === a, animations.getAnimation('walk'), own !== animations].join()"),
        "true,,true");
    // No dictionary adds nothing and is no failure.
    EXPECT_EQ(run("animations.addAnimationsWithDictionary(null, 'none.plist')"), "undefined");
    EXPECT_EQ(run("animations.addAnimationsWithDictionary(undefined, 'none.plist')"), "undefined");

    // A format 1 animation plist written here: its frames come from the
    // frame cache; the one it lacks is left out.
    game.write("anim.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>animations</key><dict>
  <key>blink</key><dict>
    <key>delay</key><real>0.25</real>
    <key>frames</key><array><string>one</string><string>missing</string><string>one</string></array>
  </dict>
</dict></dict></plist>)");
    run("frames.addSpriteFrame(new cc.SpriteFrame(), 'one'); animations.addAnimations('anim.plist');");
    EXPECT_EQ(run("var blink = animations.getAnimation('blink');"
                  "[blink.getFrames().length, blink.getDelayPerUnit()].join()"),
        "2,0.25");
    EXPECT_EQ(run("animations.removeAnimation('blink'); animations.getAnimation('blink')"), "null");
}

TEST_F(DeviceBindings, SpriteSheetTakesATextureObjectAsItsTexture)
{
    // An 8 x 4 sheet, and a list whose own texture file does not exist: the
    // frames can only come from the texture object given.
    std::vector<unsigned char> pixels(8 * 4 * 4, 255);
    Image image;
    ASSERT_TRUE(image.initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 8, 4, 8));
    ASSERT_TRUE(image.saveToFile(game.path() + "/sheet.png", false));
    game.write("frames.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>frames</key><dict>
    <key>left</key><dict>
      <key>frame</key><string>{{0,0},{4,4}}</string><key>offset</key><string>{0,0}</string>
      <key>rotated</key><false/><key>sourceColorRect</key><string>{{0,0},{4,4}}</string>
      <key>sourceSize</key><string>{4,4}</string>
    </dict>
  </dict>
  <key>metadata</key><dict><key>format</key><integer>2</integer>
    <key>textureFileName</key><string>absent.png</string></dict>
</dict></plist>)");
    EXPECT_EQ(
        run("var frames = cc.SpriteFrameCache.getInstance(); var tex = cc.Sprite.create('sheet.png').getTexture();"
            "frames.addSpriteFrames('frames.plist', tex); var left = frames.getSpriteFrame('left');"
            "[left.getTexture() === tex, left.getRect().width].join()"),
        "true,4");
    EXPECT_EQ(run("frames.removeSpriteFramesFromTexture(tex); frames.getSpriteFrame('left')"), "null");
}

TEST_F(DeviceBindings, TextFieldPlaceholderColourAndSecureEntry)
{
    EXPECT_EQ(run("var f = cc.TextFieldTTF.create('name', 'Arial', 12);"
                  "var g = cc.TextFieldTTF.create('wide', { width: 40, height: 10 }, 2, 'Arial', 12);"
                  "[f instanceof cc.TextFieldTTF, f instanceof cc.Label, f.getPlaceHolder(), g.getPlaceHolder(),"
                  " f.getCharCount(), f.getString()].join()"),
        "true,true,name,wide,0,");
    // `new` runs no init; the font size may come as a numeric string.
    EXPECT_EQ(run("var n = new cc.TextFieldTTF(); var p0 = n.getPlaceHolder();"
                  "[p0 === '', n.initWithPlaceHolder('typed', 'Arial', '20'), n.getPlaceHolder()].join()"),
        "true,true,typed");

    const struct {
        const char* colour;
        const char* answer;
    } colours[] = {
        { "{ r: 10, g: 20, b: 30, a: 40 }", "10,20,30,40" },
        // Without its alpha a colour is opaque, not invisible.
        { "{ r: 10, g: 20, b: 30 }", "10,20,30,255" },
        { "{ r: 300, g: 20, b: 30, a: undefined }", "44,20,30,0" },
    };
    for (const auto& c : colours) {
        SCOPED_TRACE(c.colour);
        EXPECT_EQ(run(std::string("f.setColorSpaceHolder(") + c.colour
                      + "); var c = f.getColorSpaceHolder(); [c.r, c.g, c.b, c.a].join()"),
            c.answer);
    }
    EXPECT_EQ(
        run("var before = f.isSecureTextEntry(); f.setSecureTextEntry('x'); [before, f.isSecureTextEntry()].join()"),
        "false,true");
}

TEST_F(DeviceBindings, AttachedFieldTakesTypedTextFromTheDispatcher)
{
    IMEDispatcher* ime = IMEDispatcher::getInstance();
    run("var f = cc.TextFieldTTF.create('name', 'Arial', 12); var other = cc.TextFieldTTF.create('other', 'Arial', "
        "12);");
    TextFieldTTF* field = native<TextFieldTTF>("f");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(run("f.detachWithIME()"), "false");
    EXPECT_EQ(run("f.attachWithIME()"), "true");
    EXPECT_EQ(ime->getAttachedDelegate(), field);

    const std::string typed = "h\xc3\xa9llo";
    ime->dispatchInsertText(typed.data(), typed.size());
    ime->dispatchDeleteBackward();
    EXPECT_EQ(run("[f.getString(), f.getCharCount(), other.getString()].join()"), "h\xc3\xa9ll,4,");
    ime->dispatchDeleteBackward();
    ime->dispatchDeleteBackward();
    ime->dispatchDeleteBackward();
    EXPECT_EQ(run("[f.getString(), f.getCharCount()].join()"), "h,1");

    // Return ends the editing: the text before it stays, the rest is dropped.
    const std::string line = "i\nlost";
    ime->dispatchInsertText(line.data(), line.size());
    EXPECT_EQ(ime->getAttachedDelegate(), nullptr);
    EXPECT_EQ(run("[f.getString(), f.getCharCount()].join()"), "hi,2");
    ime->dispatchInsertText("x", 1);
    EXPECT_EQ(run("f.getString()"), "hi");

    // Attaching another field moves the input to it.
    EXPECT_EQ(run("[f.attachWithIME(), other.attachWithIME()].join()"), "true,true");
    ime->dispatchInsertText("z", 1);
    EXPECT_EQ(run("[f.getString(), other.getString(), other.detachWithIME()].join()"), "hi,z,true");
}

} // namespace
} // namespace calyx::test
