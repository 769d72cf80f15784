// The text node natives (Label, AtlasNode, LabelAtlas, LabelTTF, LabelBMFont)
// and the hand-written TrueType natives, driven by scripts on a real script
// host over a headless GL context: failure texts, the defaults of absent
// arguments, overload selection, and what reaches the engine.

#include "engine/base/AutoreleasePool.h"
#include "engine/platform/gl/PngWriter.h"
#include "engine/scene/LabelAtlas.h"
#include "engine/text/FontAtlasCache.h"
#include "engine/text/FontFNT.h"
#include "engine/text/Label.h"
#include "engine/text/LabelTTF.h"
#include "script/generated/BindingsFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#pragma GCC diagnostic ignored "-Wdangling-pointer"

namespace calyx::test {
namespace {

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Generated natives name the module's source; hand-written ones their own file.
const char* const kLogStart = "jsb: ERROR: File ";

// Fixture with a 64 x 64 headless GL context under a director. Each test starts with font.fnt,
// page.png and digits.png in the game directory and the script global F holding kFont.
class LabelBindings : public DirectorGLBindingsFixture<64, 64, SpecificsBindingsFixture> {
protected:
    // The base setup runs first because writeFixtures needs game.path() and run needs the script
    // host. After a fatal failure there, nothing is written and no script runs.
    void SetUp() override
    {
        DirectorGLBindingsFixture::SetUp();
        if (HasFatalFailure())
            return;
        writeFixtures();
        run(std::string("var F = '") + kFont + "';");
    }
    // The FontFNT configuration cache is cleared after the base teardown. Each test writes
    // font.fnt again under the same name, so this keeps a configuration parsed in one test from
    // being served to the next.
    void TearDown() override
    {
        DirectorGLBindingsFixture::TearDown();
        FontFNT::clearConfigurationCache();
    }

    // The bytes are written in binary mode to a temporary stream, which flushes and closes at the
    // end of the statement. Open or write failures are not checked here.
    void writeFile(const std::string& name, const std::string& bytes)
    {
        std::ofstream(game.path() + name, std::ios::binary) << bytes;
    }
    // Writes w * h RGBA pixels with every byte 255, giving opaque white; a 64 x 64 image is 16384
    // bytes. An ASSERT failure here ends only this helper, but it still marks the running test as
    // fatally failed.
    void writeWhitePng(const std::string& name, int w, int h)
    {
        std::vector<std::uint8_t> pixels(static_cast<size_t>(w * h * 4), 255);
        platform::PngImage image;
        // The image only points into the vector, so pixels must stay alive until writePng returns.
        image.pixels = pixels.data();
        image.width = w;
        image.height = h;
        ASSERT_TRUE(platform::writePng(game.path() + name, image));
    }
    // A bitmap font ("a" to "z", 8 x 16 images advancing 10, and "é") and a
    // character map of the digits (8 x 12 cells from "0").
    void writeFixtures()
    {
        // The 64 x 64 page matches scaleW and scaleH on the font's common line.
        writeWhitePng("page.png", 64, 64);
        std::string fnt = "info face=\"T\" size=16 padding=0,0,0,0 spacing=1,1\n"
                          "common lineHeight=20 base=16 scaleW=64 scaleH=64 pages=1 packed=0\n"
                          "page id=0 file=\"page.png\"\n";
        // Each call appends one char line, with the glyph's image at the page origin and an
        // advance of 10. A three-glyph string is therefore 30 wide, as
        // BitmapFontAndCharacterMapForms expects.
        auto glyph = [&fnt](unsigned id) {
            fnt += "char id=" + std::to_string(id)
                + " x=0 y=0 width=8 height=16 xoffset=0 yoffset=2 xadvance=10 page=0 chnl=15\n";
        };
        for (unsigned c = 'a'; c <= 'z'; ++c)
            glyph(c);
        glyph(0xE9);
        writeFile("font.fnt", fnt);
        // 80 x 12 holds ten 8-wide cells, one per digit, when the map starts at 48 as the tests
        // pass it.
        writeWhitePng("digits.png", 80, 12);
    }
};

TEST_F(LabelBindings, FailureTextsAndLogLines)
{
    // One object of each class under test. The plain node n is used as a wrong "this" for natives
    // of other classes, and red is a complete colour argument.
    run("var l = cc.Label.createWithSystemFont('x', 'DejaVu Sans', 12); var n = new cc.Node();"
        "var la = new cc.LabelAtlas(); var an = new cc.AtlasNode(); var ttf = new cc.LabelTTF();"
        "var bm = new cc.LabelBMFont(); var red = {r: 255, g: 0, b: 0, a: 255};");
    // Each case gives the script to run and the text it must raise. The fields after that, where
    // present, name what the log must show, and nullptr marks cases that check no log line.
    const std::vector<FailureCase> cases = {
        { "cc.Label.prototype.getString.call(n)", "js_calyx_Label_getString : Invalid Native Object",
            "js_calyx_Label_getString" },
        { "l.enableShadow(red, {width: 1, height: 1}, 0, 4)",
            "js_calyx_Label_enableShadow : wrong number of arguments: 4, was expecting 0", nullptr },
        { "l.enableOutline()", "js_calyx_Label_enableOutline : wrong number of arguments: 0, was expecting 1",
            nullptr },
        { "l.setDimensions(1, 'abc')", "js_calyx_Label_setDimensions : Error processing arguments",
            "js_calyx_Label_setDimensions" },
        { "l.setAlignment()", "js_calyx_Label_setAlignment : wrong number of arguments", nullptr },
        { "l.setAlignment(NaN)", "js_calyx_Label_setAlignment : wrong number of arguments", nullptr },
        { "l.setAlignment(1, 1, 1)", "js_calyx_Label_setAlignment : wrong number of arguments", nullptr },
        // An unlinked texture stops the call; no file form is tried.
        { "l.setCharMap({}, 10, 20, 48)", "Invalid Native Object", "js_calyx_Label_setCharMap" },
        { "l.setCharMap('digits.png', 'w', 20, 48)", "js_calyx_Label_setCharMap : wrong number of arguments", nullptr },
        { "l.setCharMap('a', 'b')", "js_calyx_Label_setCharMap : wrong number of arguments", nullptr },
        { "cc.Label.create(1)", "js_calyx_Label_create : wrong number of arguments", nullptr },
        { "cc.Label.createWithBMFont('font.fnt')", "js_calyx_Label_createWithBMFont : wrong number of arguments",
            nullptr },
        { "cc.Label.createWithBMFont('font.fnt', 'a', 0, 0, {x: 0, y: 0}, 1)",
            "js_calyx_Label_createWithBMFont : wrong number of arguments", nullptr },
        { "cc.Label.createWithSystemFont('a', 'b')", "js_calyx_Label_createWithSystemFont : wrong number of arguments",
            nullptr },
        { "cc.Label.createWithSystemFont('a', 'b', 12, 5)",
            "js_calyx_Label_createWithSystemFont : Error processing arguments", "js_calyx_Label_createWithSystemFont" },
        { "cc.Label.createWithCharMap('a', 'b')", "js_calyx_Label_createWithCharMap : wrong number of arguments",
            nullptr },
        // The hand-written TrueType natives.
        { "l.createWithTTF({fontFilePath: F})", "js_calyx_Label_createWithTTF : wrong number of arguments", nullptr },
        { "l.createWithTTF({}, 'a', 0, 0, 0)", "js_calyx_Label_createWithTTF : wrong number of arguments", nullptr },
        { "l.createWithTTF('config', 'a')", "js_calyx_Label_createWithTTF : Error processing arguments",
            "js_calyx_Label_createWithTTF" },
        { "l.createWithTTF({fontFilePath: F}, 'a', 'left')",
            "js_calyx_Label_createWithTTF : Error processing arguments", "js_calyx_Label_createWithTTF" },
        { "l.createWithTTF({fontSize: {valueOf: function () { throw new Error('thrown'); }}}, 'a')", "thrown",
            "js_calyx_Label_createWithTTF", "js_calyx_Label_createWithTTF : Error processing arguments" },
        { "l.setTTFConfig('config')", "js_calyx_Label_setTTFConfig : Error processing arguments",
            "js_calyx_Label_setTTFConfig" },
        { "l.setTTFConfig()", "js_calyx_Label_setTTFConfig : wrong number of arguments", nullptr },
        { "l.setTTFConfig.call(n, {fontFilePath: F})", "js_calyx_Label_setTTFConfig : Invalid Native Object",
            "js_calyx_Label_setTTFConfig" },
        // Legacy labels.
        { "la.initWithString('1', 'digits.png', 8)", "js_calyx_LabelAtlas_initWithString : wrong number of arguments",
            nullptr },
        { "la.initWithString('1', 'digits.png', 'w', 12, 48)",
            "js_calyx_LabelAtlas_initWithString : wrong number of arguments", nullptr },
        { "la.initWithString('1', {}, 8, 12, 48)", "Invalid Native Object", "js_calyx_LabelAtlas_initWithString" },
        { "cc.LabelAtlas._create('1')", "js_calyx_LabelAtlas_create : wrong number of arguments", nullptr },
        { "cc.LabelAtlas._create('1', 'digits.png', 8, 'h', 48)",
            "js_calyx_LabelAtlas_create : wrong number of arguments", nullptr },
        { "ttf.enableShadow({width: 1, height: 1}, 1)",
            "js_calyx_LabelTTF_enableShadow : wrong number of arguments: 2, was expecting 3", nullptr },
        { "ttf.disableShadow(true, true)",
            "js_calyx_LabelTTF_disableShadow : wrong number of arguments: 2, was expecting 0", nullptr },
        { "ttf.initWithString('a', 'b')",
            "js_calyx_LabelTTF_initWithString : wrong number of arguments: 2, was expecting 3", nullptr },
        { "cc.LabelTTF.create('a')", "js_calyx_LabelTTF_create : wrong number of arguments", nullptr },
        { "bm.setFntFile()", "js_calyx_LabelBMFont_setFntFile : wrong number of arguments: 0, was expecting 1",
            nullptr },
        { "cc.LabelBMFont.create('a', 'font.fnt', 0, 0, {x: 0, y: 0}, 1)",
            "js_calyx_LabelBMFont_create : wrong number of arguments", nullptr },
        // No script object can stand for a texture atlas.
        { "an.setTextureAtlas(n)", "Invalid Native Object", "js_calyx_AtlasNode_setTextureAtlas" },
        { "an.setTextureAtlas(5)", "js_calyx_AtlasNode_setTextureAtlas : Error processing arguments",
            "js_calyx_AtlasNode_setTextureAtlas" },
        { "cc.AtlasNode.create('digits.png', 8, 12)", "js_calyx_AtlasNode_create : wrong number of arguments",
            nullptr },
    };
    // kLogStart is passed as the start that the checked log lines must begin with.
    expectFailures(cases, kLogStart);
}

// Optional arguments left out take defaults in the engine, and setters for one half of a pair
// leave the other half as it was.
TEST_F(LabelBindings, AbsentArgumentsTakeTheirDefaults)
{
    // The label is retained so it stays alive across the separate run calls until the release at
    // the end.
    run("var l = cc.Label.createWithSystemFont('x', 'DejaVu Sans', 12); l.retain();"
        "l.enableShadow(); l.setDimensions(40, 30); l.setAlignment(2, 1);");
    // Fetches the engine object behind the script variable l, so defaults can be read without
    // going through the script getters.
    Label* label = native<Label>("l");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isShadowEnabled());
    // enableShadow with no arguments gives an offset of (2, -2).
    EXPECT_EQ(label->getShadowOffset().width, 2.0f);
    EXPECT_EQ(label->getShadowOffset().height, -2.0f);

    // Half-set pairs keep the other half.
    EXPECT_EQ(run("l.setWidth(50); l.getHeight()"), "30");
    // setWidth(50) on the line above left the height at 30, and setHeight(20) here leaves the
    // width at 50.
    EXPECT_EQ(run("l.setHeight(20); l.getWidth()"), "50");
    // Passing one argument to setAlignment sets only the horizontal alignment, so the vertical 1
    // from setAlignment(2, 1) stays.
    EXPECT_EQ(run("l.setAlignment(0); l.getVerticalAlignment()"), "1");
    EXPECT_EQ(run("l.setHorizontalAlignment(1); l.getVerticalAlignment()"), "1");
    // After setHorizontalAlignment(1), the text alignment reads the same 1 as the horizontal
    // alignment, and setting the vertical alignment leaves both alone.
    EXPECT_EQ(run("l.setVerticalAlignment(2); l.getHorizontalAlignment() + ',' + l.getTextAlignment()"), "1,1");

    // The outline size -1 changes only the colour.
    run("l.enableOutline({r: 1, g: 2, b: 3, a: 4})");
    // The colour is stored even though no effect is switched on.
    EXPECT_EQ(label->getEffectColor(), Color4B(1, 2, 3, 4));
    EXPECT_EQ(label->getEffectKind(), LabelEffectKind::None);

    // Script receives null from getTTFConfig here, and also for the TrueType label in
    // TrueTypeConfigurationObjects.
    EXPECT_EQ(run("l.getTTFConfig()"), "null");
    // Arguments are converted by script rules: the number 5 becomes the string "5", and on the
    // next line the string '12' becomes the number 12.
    EXPECT_EQ(run("l.setString(5); l.getString()"), "5");
    EXPECT_EQ(run("l.setLineHeight('12'); l.getLineHeight()"), "12");
    // Booleans follow script truthiness, so the non-empty string '0' is true and the empty string
    // on the next line is false.
    EXPECT_EQ(run("l.setClipMarginEnabled('0'); l.isClipMarginEnabled()"), "true");
    EXPECT_EQ(run("l.setClipMarginEnabled(''); l.isClipMarginEnabled()"), "false");
    // The label's string "x" has one character, so index 3 has no letter and script receives null.
    EXPECT_EQ(run("l.getLetter(3)"), "null");

    // The older system-font label: its creator centres, its init aligns left.
    EXPECT_EQ(run("cc.LabelTTF.create('a', 'DejaVu Sans', 12).getHorizontalAlignment()"), "1");
    // initWithString returns true and leaves both alignments at 0. The create call above gives a
    // horizontal alignment of 1 instead.
    EXPECT_EQ(run("var t = new cc.LabelTTF(); t.initWithString('a', 'DejaVu Sans', 12) + ','"
                  " + t.getHorizontalAlignment() + ',' + t.getVerticalAlignment()"),
        "true,0,0");
    // getTextDefinition returns a new object on each call. Setting fontSize on it leaves the label
    // at 12, and a second call gives a different object.
    EXPECT_EQ(run("var d = t.getTextDefinition(); d.fontSize = 40; t.getFontSize() + ','"
                  " + (t.getTextDefinition() !== d)"),
        "12,true");
    run("l.release()");
}

TEST_F(LabelBindings, BitmapFontAndCharacterMapForms)
{
    // The escaped "é" comes back as the UTF-8 bytes C3 A9, while the string length counts 3
    // characters.
    EXPECT_EQ(run("var b = cc.Label.createWithBMFont('font.fnt', 'ab\\u00e9'); b.retain();"
                  "b.getString() + ',' + b.getStringLength() + ',' + b.getHorizontalAlignment()"
                  " + ',' + b.getMaxLineWidth()"),
        "ab\xC3\xA9,3,0,0");
    // 3 glyphs at an advance of 10 each: 3 * 10 = 30.
    EXPECT_EQ(run("b.getContentSize().width"), "30");
    // A font file that cannot be loaded makes the setter return false and the creators on the next
    // lines return null, without raising.
    EXPECT_EQ(run("b.setBMFontFilePath('missing.fnt')"), "false");
    EXPECT_EQ(run("cc.Label.createWithBMFont('missing.fnt', 'a')"), "null");
    EXPECT_EQ(run("cc.LabelBMFont.create('missing.fnt', 'a')"), "null");
    // This creator takes the text first and the font file second. 'abc' measures 30 wide, and
    // getFntFile returns the name as it was given.
    EXPECT_EQ(run("var bm = cc.LabelBMFont.create('abc', 'font.fnt'); bm.getContentSize().width + ','"
                  " + bm.getFntFile()"),
        "30,font.fnt");

    // Character maps: file form, then the texture form with the first's texture.
    EXPECT_EQ(run("var a = cc.LabelAtlas._create('123', 'digits.png', 8, 12, 48); a.retain();"
                  "a.getString() + ',' + a.getContentSize().width + ',' + a.getQuadsToDraw()"),
        "123,24,3");
    // The texture form reuses the first label's texture: 4 characters * 8 = 32.
    EXPECT_EQ(run("var t = a.getTexture(); var b2 = new cc.LabelAtlas();"
                  "b2.initWithString('4567', t, 8, 12, 48) + ',' + b2.getContentSize().width"),
        "true,32");
    // Script receives null from getTextureAtlas.
    EXPECT_EQ(run("a.getTextureAtlas()"), "null");
    // '90' is 2 cells of 8, so the width is 16.
    EXPECT_EQ(
        run("var c = cc.Label.createWithCharMap(t, 8, 12, 48); c.setString('90'); c.getContentSize().width"), "16");
    EXPECT_EQ(run("c.setCharMap('digits.png', 8, 12, 48)"), "true");
    // A null first argument is not an object: it names the file "null".
    EXPECT_EQ(run("c.setCharMap(null, 8, 12, 48)"), "false");
    // With no arguments, _create still returns a LabelAtlas object.
    EXPECT_EQ(run("cc.LabelAtlas._create() instanceof cc.LabelAtlas"), "true");
    // Releases the two labels retained above.
    run("a.release(); b.release();");
}

TEST_F(LabelBindings, TrueTypeConfigurationObjects)
{
    // createWithTTF is called on the prototype, not on a label, and returns a new label. Here
    // glyphs 0 sets no custom glyph text; alignment 1 and maximum line width 120 come from the two
    // trailing arguments.
    EXPECT_EQ(run("var t = cc.Label.prototype.createWithTTF({fontFilePath: F, fontSize: 18, glyphs: 0}, 'Hé',"
                  " 1, 120); t.retain(); t.getString() + ',' + t.getHorizontalAlignment() + ',' + t.getMaxLineWidth()"),
        "H\xC3\xA9,1,120");
    Label* label = native<Label>("t");
    ASSERT_NE(label, nullptr);
    // The label built from the configuration object reports the TrueType font kind, fontSize 18,
    // and no custom glyph text.
    EXPECT_EQ(label->getFontKind(), LabelFontKind::TrueType);
    EXPECT_EQ(label->getTTFConfig().fontSize, 18);
    EXPECT_EQ(label->getTTFConfig().customGlyphs, nullptr);
    EXPECT_EQ(run("t.getTTFConfig()"), "null");

    // A font that cannot be loaded answers null without an error.
    EXPECT_EQ(run("t.createWithTTF({fontFilePath: 'missing.ttf', fontSize: 12}, 'a')"), "null");

    // Sizes are truncated; the custom glyph text counts only with glyphs 3.
    run("t.setTTFConfig({fontFilePath: F, fontSize: 20.9, glyphs: 3, customGlyphs: '', distanceFieldEnable: 0})");
    // 20.9 truncates to 20. The empty custom glyph text stores no pointer, even with glyphs 3, and
    // distanceFieldEnable 0 converts to false.
    EXPECT_EQ(label->getTTFConfig().fontSize, 20);
    EXPECT_EQ(label->getTTFConfig().customGlyphs, nullptr);
    EXPECT_FALSE(label->getTTFConfig().distanceFieldEnabled);

    // The label keeps the glyph text and builds fonts from it later (here the
    // outlined font): the text must outlive the native call and the script
    // string it came from.
    run("t.setTTFConfig({fontFilePath: F, fontSize: 14, glyphs: 3, customGlyphs: ['x', 'y', 'z'].join('')});");
    // The joined string is held by nothing in script once the call returns. This collection would
    // free it.
    JS_GC(cx());
    // Allocates 1000 new strings so memory from the freed string is likely reused, and then
    // collects again.
    run("var junk = []; for (var i = 0; i < 1000; i++) junk.push('garbage ' + i); junk = null;");
    JS_GC(cx());
    // The stored glyph text must still read "xyz" after both collections.
    ASSERT_NE(label->getTTFConfig().customGlyphs, nullptr);
    EXPECT_STREQ(label->getTTFConfig().customGlyphs, "xyz");
    // Outline size 2 is written into the TTF configuration, and the glyph text must remain
    // readable after that change.
    run("t.enableOutline({r: 0, g: 0, b: 0, a: 255}, 2)");
    EXPECT_EQ(label->getTTFConfig().outlineSize, 2);
    ASSERT_NE(label->getTTFConfig().customGlyphs, nullptr);
    EXPECT_STREQ(label->getTTFConfig().customGlyphs, "xyz");

    // A font that cannot be loaded resets the label to the system font.
    EXPECT_EQ(run("t.setTTFConfig({fontFilePath: 'missing.ttf'})"), "undefined");
    // The call returns undefined, so no error is raised, and the label now reports the system font
    // kind.
    EXPECT_EQ(label->getFontKind(), LabelFontKind::SystemFont);
    // Releases the label retained in the first script of this test.
    run("t.release()");
}

} // namespace
} // namespace calyx::test
