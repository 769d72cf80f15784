// The particle natives on a real script host over a 64 x 48 window: which
// engine class each script construction makes (the quad emitter has taken
// over the name "ParticleSystem"), the batch node's atlas capacities, and the
// failure texts with their log lines, the refusals that guard indexes and
// batch nodes included.

#include "engine/particles/ParticleBatchNode.h"
#include "engine/particles/ParticleExamples.h"
#include "engine/particles/ParticleSystemQuad.h"
#include "engine/rendering/Image.h"
#include "engine/rendering/TextureAtlas.h"
#include "script/generated/BindingsFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

namespace calyx::test {
namespace {

// Gives the particle tests a real director and GL context over a 64 x 48 window, with the
// specifics bindings registered on the script host.
class ParticleBindings : public DirectorGLBindingsFixture<64, 48, SpecificsBindingsFixture> {
protected:
    void SetUp() override
    {
        // The base setup has to finish first, because the game directory that spot.png is written
        // into comes from it.
        DirectorGLBindingsFixture::SetUp();
        // A 4 x 4 image at four bytes a pixel is 64 bytes, all 255, so every pixel is opaque
        // white.
        const std::vector<unsigned char> pixels(4 * 4 * 4, 255);
        auto* image = new Image();
        ASSERT_TRUE(image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 4, 4, 8));
        ASSERT_TRUE(image->saveToFile(game.path() + "spot.png", false));
        // The image goes only to the file, so its reference is dropped as soon as it is saved; the
        // batch nodes load spot.png by name later.
        image->release();
    }

    // The run-time class of the engine object behind a script variable.
    std::string typeOf(const char* variable)
    {
        // typeid on the dereferenced node gives the dynamic class, so the result is comparable
        // with typeid(X).name() for the exact engine class; "none" stands for a variable with no
        // linked engine object.
        Node* node = native(variable);
        return node ? typeid(*node).name() : "none";
    }
};

TEST_F(ParticleBindings, EachConstructionMakesItsEngineClass)
{
    // Plain is the constructor one step up the prototype chain from cc.ParticleSystem, which is
    // the plain emitter now that the quad emitter holds the script name; Sub extends a preset and
    // makes its object through the inherited ctor.
    run("var Plain = Object.getPrototypeOf(cc.ParticleSystem.prototype).constructor;"
        "var quad = new cc.ParticleSystem(); var made = cc.ParticleSystem.create();"
        "var plain = new Plain(); var plainMade = Plain.createWithTotalParticles(3);"
        "function Sub() { this.ctor(); } Sub.prototype = Object.create(cc.ParticleSun.prototype);"
        "var sub = new Sub(); var sun = new cc.ParticleSun(); var fire = cc.ParticleFire.create();");
    const struct {
        const char* variable;
        const char* type;
    } cases[] = {
        { "quad", typeid(ParticleSystemQuad).name() },
        { "made", typeid(ParticleSystemQuad).name() },
        { "plain", typeid(ParticleSystem).name() },
        { "plainMade", typeid(ParticleSystem).name() },
        // The emitter's "ctor" makes an object of the class the subclass
        // extends: a preset's subclass gets the preset.
        { "sub", typeid(ParticleSun).name() },
        { "sun", typeid(ParticleSun).name() },
        { "fire", typeid(ParticleFire).name() },
    };
    // Streaming the variable name into each expectation tells which construction made the wrong
    // class.
    for (const auto& c : cases)
        EXPECT_EQ(typeOf(c.variable), c.type) << c.variable;
    // `new` and "ctor" make what create() makes: the preset's particles.
    EXPECT_EQ(native<ParticleSun>("sun")->getTotalParticles(), 350);
    // The script side agrees with the engine: the subclass's ctor ran the preset's own setup, so
    // it has 350 particles rather than a plain default.
    EXPECT_EQ(run("sub.getTotalParticles()"), "350");
}

TEST_F(ParticleBindings, BatchNodesHaveTheCapacityAsked)
{
    // Each creation form is built both with and without a capacity, from a file and from a
    // texture, so the default and the requested values can be compared.
    run("var byDefault = cc.ParticleBatchNode.create('spot.png');"
        "var asked = cc.ParticleBatchNode.create('spot.png', 64);"
        "var tex = byDefault.getTexture();"
        "var texDefault = cc.ParticleBatchNode.createWithTexture(tex);"
        "var texAsked = cc.ParticleBatchNode.createWithTexture(tex, 8);");
    const struct {
        const char* variable;
        ssize_t capacity;
    } cases[] = { { "byDefault", 500 }, { "asked", 64 }, { "texDefault", 500 }, { "texAsked", 8 } };
    for (const auto& c : cases) {
        auto* batch = native<ParticleBatchNode>(c.variable);
        // Every case needs an atlas before its capacity is read; the default in both forms works
        // out to 500.
        ASSERT_TRUE(batch && batch->getTextureAtlas()) << c.variable;
        EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), c.capacity) << c.variable;
    }
    // Although the engine batch node checked above does have an atlas, the script is given null
    // for it.
    EXPECT_EQ(run("asked.getTextureAtlas()"), "null");
}

TEST_F(ParticleBindings, FailureTextsAndLogLines)
{
    // The batch has room for 16 quads, and child's 4 particles take up 4 of them; q stays outside
    // any batch.
    run("var q = cc.ParticleSystem.createWithTotalParticles(4);"
        "var batch = cc.ParticleBatchNode.create('spot.png', 16);"
        "var child = cc.ParticleSystem.createWithTotalParticles(4); batch.addChild(child);"
        "var Plain = Object.getPrototypeOf(cc.ParticleSystem.prototype).constructor;");
    // Each case lists the code, the raised text and the native whose log lines come first, with
    // nullptr meaning nothing is logged; the quad emitter's natives report under
    // ParticleSystemQuad names, and a plain system fails that class check.
    expectFailures({
        // Conversions log; counts do not.
        { "q.setPositionType('fast')", "js_calyx_ParticleSystem_setPositionType : Error processing arguments",
            "js_calyx_ParticleSystem_setPositionType" },
        { "q.setScale(1, 2)", "js_calyx_ParticleSystem_setScale : wrong number of arguments: 2, was expecting 1",
            nullptr },
        { "q.initParticle(1)", "js_calyx_ParticleSystem_initParticle : Error processing arguments",
            "js_calyx_ParticleSystem_initParticle" },
        { "q.initWithDictionary()", "js_calyx_ParticleSystem_initWithDictionary : wrong number of arguments", nullptr },
        { "cc.ParticleSystem.create(1, 2)", "js_calyx_ParticleSystemQuad_create : wrong number of arguments", nullptr },
        { "Plain.createWithTotalParticles()",
            "js_calyx_ParticleSystem_createWithTotalParticles : wrong number of arguments", nullptr },
        { "cc.ParticleSun.create(1)", "js_calyx_ParticleSun_create : wrong number of arguments", nullptr },
        { "q.setDisplayFrame(null)", "js_calyx_ParticleSystemQuad_setDisplayFrame : Error processing arguments",
            "js_calyx_ParticleSystemQuad_setDisplayFrame" },
        { "q.setDisplayFrame({})", "Invalid Native Object", "js_calyx_ParticleSystemQuad_setDisplayFrame" },
        { "cc.ParticleSystem.prototype.setDisplayFrame.call(Plain.createWithTotalParticles(1), null)",
            "js_calyx_ParticleSystemQuad_setDisplayFrame : Invalid Native Object",
            "js_calyx_ParticleSystemQuad_setDisplayFrame" },
        { "cc.ParticleBatchNode.createWithTexture()",
            "js_calyx_ParticleBatchNode_createWithTexture : wrong number of arguments", nullptr },
        { "batch.setTextureAtlas(q)", "Invalid Native Object", "js_calyx_ParticleBatchNode_setTextureAtlas" },
    });

    // Refusals name their reason before the usual two lines.
    const struct {
        const char* code;
        const char* native;
        const char* reason;
    } refusals[] = {
        { "batch.removeChildAtIndex(1, true)", "js_calyx_ParticleBatchNode_removeChildAtIndex",
            "no child at that index" },
        { "batch.disableParticle(16)", "js_calyx_ParticleBatchNode_disableParticle",
            "no quad at that index in the atlas" },
        { "batch.insertChild(Plain.createWithTotalParticles(1), 0)", "js_calyx_ParticleBatchNode_insertChild",
            "only quad particle systems go into a batch node" },
        { "batch.insertChild(child, 0)", "js_calyx_ParticleBatchNode_insertChild",
            "the system is in a batch node already" },
        { "q.setBatchNode(batch)", "js_calyx_ParticleSystem_setBatchNode",
            "the system is not a child of that batch node" },
        { "q.setAtlasIndex(16385)", "js_calyx_ParticleSystem_setAtlasIndex", "the index is outside any atlas" },
    };
    // The log is cleared for each case, so the three lines counted belong to that refusal alone.
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.code);
        log.clear();
        // The script sees only the generic conversion failure, and the reason appears only in the
        // log.
        EXPECT_EQ(run(r.code), std::string("Error: ") + r.native + " : Error processing arguments");
        const std::vector<std::string> lines = log.all();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], std::string(r.native) + ": " + r.reason);
        // The second line is the source-line entry, and the third is left unchecked.
        EXPECT_EQ(lines[1].rfind("jsb: ERROR: File ", 0), 0u) << lines[1];
    }
    // Nothing reached the engine.
    auto* batch = native<ParticleBatchNode>("batch");
    // One child and 4 quads show that the refused insertions added nothing: the quads are only
    // child's 4, where the capacity is 16 and the refused disable was at index 16.
    EXPECT_EQ(batch->getChildrenCount(), 1);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 4);
    EXPECT_EQ(native<ParticleSystem>("q")->getBatchNode(), nullptr);
    EXPECT_EQ(native<ParticleSystem>("q")->getAtlasIndex(), 0);
    // In range, the same natives work.
    EXPECT_EQ(run("batch.removeChildAtIndex(0, true); batch.getChildrenCount()"), "0");
    // 16384 is accepted while 16385 was refused, so 16384 is the highest index setAtlasIndex
    // takes.
    EXPECT_EQ(run("q.setAtlasIndex(16384); q.getAtlasIndex()"), "16384");
}

// A system the script keeps outlives the batch node it was in: it draws with
// its own quads again and no longer reaches the batch node.
TEST_F(ParticleBindings, ASystemOutlivesItsBatchNode)
{
    // kept is retained before it is added, whereas batch is held by nothing, so only batch is
    // freed when the frame ends.
    run("var batch = cc.ParticleBatchNode.create('spot.png', 16); var tex = batch.getTexture();"
        "var kept = cc.ParticleSystem.createWithTotalParticles(4); kept.retain(); batch.addChild(kept);");
    // Ending the frame frees the unretained batch node while its script object remains.
    endFrame();
    // The script object of the freed batch is still there, but it is no longer linked to an engine
    // object, so Node natives fail the object check.
    EXPECT_EQ(run("batch.getChildrenCount()"), "Error: js_calyx_Node_getChildrenCount : Invalid Native Object");
    EXPECT_EQ(run("kept.getBatchNode()"), "null");
    auto* kept = native<ParticleSystemQuad>("kept");
    ASSERT_NE(kept, nullptr);
    // Once out of the batch, the system owns quads of its own again.
    EXPECT_NE(kept->getQuads(), nullptr);
    EXPECT_EQ(run("kept.setTexture(tex); kept.setTotalParticles(8); kept.getTotalParticles()"), "8");
    // This balances the retain taken in the script at the start, so the system can be freed.
    run("kept.release()");
}

} // namespace
} // namespace calyx::test
