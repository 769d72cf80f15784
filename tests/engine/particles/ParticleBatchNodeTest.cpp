// The particle batch node: children in Z order with contiguous atlas runs
// through add, reorder, growth and removal, refused children, and several
// systems drawn with one call.
#include "ParticleTestSupport.h"

#include "engine/particles/ParticleBatchNode.h"
#include "engine/particles/ParticleSystemQuad.h"
#include "engine/rendering/Texture2D.h"
#include "engine/rendering/TextureAtlas.h"
#include "engine/rendering/TextureCache.h"
#include "support/LogCapture.h"

namespace calyx {
namespace {

using test::LogCapture;

// Each test gets a white 8×8 texture from the director's texture cache, and helpers that build
// quad systems and read the batch atlas. The helpers check each child's run of quads and tag runs
// so that moves of quad contents can be seen.
class ParticleBatchNodeTest : public test::ParticleFixture {
protected:
    void SetUp() override
    {
        ParticleFixture::SetUp();
        // The buffer is 8 × 8 × 4 = 256 bytes, all 255, so every pixel is opaque white.
        const std::vector<uint8_t> white(8 * 8 * 4, 255);
        auto* image = new Image();
        image->initWithRawData(white.data(), static_cast<ssize_t>(white.size()), 8, 8, 8);
        // The image is registered in the cache under the key "batch-test-white", and the local
        // reference is released just after. A null texture stops the test at the assertion below.
        texture = director->getTextureCache()->addImage(image, "batch-test-white");
        image->release();
        ASSERT_NE(texture, nullptr);
    }

    ParticleSystemQuad* system(const char* name, int capacity)
    {
        ParticleSystemQuad* s = ParticleSystemQuad::createWithTotalParticles(capacity);
        s->setName(name);
        s->setTexture(texture);
        // The systems never expire and live 10 seconds. At 1000 per second, a 0.01-second update
        // asks for about ten particles, which is more than most capacities used here.
        s->setDuration(kParticleDurationInfinity);
        s->setLife(10);
        s->setStartSize(12);
        s->setEndSize(kParticleStartSizeEqualToEndSize);
        s->setStartColor(Color4F(1, 1, 1, 1));
        s->setEndColor(Color4F(1, 1, 1, 1));
        s->setEmissionRate(1000);
        return s;
    }

    // Children's names in order with their runs, checked to be contiguous.
    static std::string layout(ParticleBatchNode* batch)
    {
        std::string out;
        // next is where the following run must start, so each atlas index must equal the sum of
        // the earlier capacities. For example, capacities 2, 4 and 3 give starts 0, 2 and 6, and a
        // total of 9 quads.
        int next = 0;
        for (Node* child : batch->getChildren()) {
            // The cast relies on the batch holding only quad systems, which the refusal test
            // checks.
            auto* s = static_cast<ParticleSystemQuad*>(child);
            EXPECT_EQ(s->getAtlasIndex(), next) << s->getName();
            next += s->getTotalParticles();
            out += s->getName() + "@" + std::to_string(s->getAtlasIndex()) + " ";
        }
        EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), next);
        return out;
    }

    // Tags a system's run through the z coordinate, which particles never write.
    static void mark(ParticleBatchNode* batch, ParticleSystemQuad* s, float tag)
    {
        // Only topLeft's z is written, across every quad of the system's run.
        TexturedQuad* quads = batch->getTextureAtlas()->getQuads();
        for (int i = 0; i < s->getTotalParticles(); ++i)
            quads[s->getAtlasIndex() + i].topLeft.position.z = tag;
    }
    // Returns false at the first quad in the run without the tag. After a reorder, this shows that
    // quad contents moved along with the run.
    static bool marked(ParticleBatchNode* batch, ParticleSystemQuad* s, float tag)
    {
        TexturedQuad* quads = batch->getTextureAtlas()->getQuads();
        for (int i = 0; i < s->getTotalParticles(); ++i)
            if (quads[s->getAtlasIndex() + i].topLeft.position.z != tag)
                return false;
        return true;
    }

    Texture2D* texture = nullptr;
};

TEST_F(ParticleBatchNodeTest, ChildrenKeepContiguousRunsThroughAddReorderAndRemove)
{
    // The three capacities 3 + 2 + 4 = 9 fit within the 10 requested.
    ParticleBatchNode* batch = ParticleBatchNode::createWithTexture(texture, 10);
    ParticleSystemQuad* five = system("five", 3);
    ParticleSystemQuad* one = system("one", 2);
    ParticleSystemQuad* three = system("three", 4);
    // A self-drawing system's quads move into the atlas when it joins.
    five->setPositionType(ParticlePositionType::GROUPED);
    five->update(0.01f);
    const TexturedQuad firstQuad = five->getQuads()[0];

    // Children are added with Z values 5, 1 and 3 and tag 0. The layout comes out sorted by Z, not
    // in the order they were added.
    batch->addChild(five, 5, 0);
    batch->addChild(one, 1, 0);
    batch->addChild(three, 3, 0);
    EXPECT_EQ(layout(batch), "one@0 three@2 five@6 ");
    EXPECT_EQ(five->getQuads(), nullptr);
    EXPECT_EQ(five->getBatchNode(), batch);
    // The copied quad lands at index 6, where five's run begins.
    EXPECT_EQ(std::memcmp(&batch->getTextureAtlas()->getQuads()[6], &firstQuad, sizeof firstQuad), 0);

    mark(batch, one, 1);
    mark(batch, three, 3);
    mark(batch, five, 5);
    // Moving the first to Z 4 counts the new place without it: 3, 4, 5.
    batch->reorderChild(one, 4);
    EXPECT_EQ(layout(batch), "three@0 one@4 five@6 ");
    EXPECT_EQ(one->getLocalZOrder(), 4);
    EXPECT_TRUE(marked(batch, three, 3));
    EXPECT_TRUE(marked(batch, one, 1));
    EXPECT_TRUE(marked(batch, five, 5));
    // The Node's own setter stores Z first; the runs still follow it.
    five->setLocalZOrder(0);
    EXPECT_EQ(layout(batch), "five@0 three@3 one@7 ");
    EXPECT_TRUE(marked(batch, five, 5));
    EXPECT_TRUE(marked(batch, one, 1));

    // The extra reference keeps three alive through removal with cleanup, so it can be checked
    // afterwards. The release below balances it.
    three->retain();
    batch->removeChild(three, true);
    EXPECT_EQ(layout(batch), "five@0 one@3 ");
    EXPECT_TRUE(marked(batch, one, 1));
    // The freed quads at the end are cleared; the child draws by itself again.
    const TexturedQuad zero {};
    // Five quads remain (3 + 2). Indices 5 to 8 are the four vacated slots at the end.
    for (int i = 5; i < 9; ++i)
        EXPECT_EQ(std::memcmp(&batch->getTextureAtlas()->getQuads()[i], &zero, sizeof zero), 0) << i;
    EXPECT_EQ(three->getBatchNode(), nullptr);
    ASSERT_NE(three->getQuads(), nullptr);
    EXPECT_NE(three->getVertexBufferName(), 0u);
    EXPECT_EQ(three->getTexture(), texture);
    // Standing alone again, one update fills all 4 of its own slots.
    three->update(0.01f);
    EXPECT_EQ(three->getUpdateCursor(), 4);
    three->release();

    batch->removeAllChildrenWithCleanup(true);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 0);
}

TEST_F(ParticleBatchNodeTest, GrowingABatchedSystemTakesALargerRun)
{
    // A capacity of 5 exactly fits the runs of 2 and 3.
    ParticleBatchNode* batch = ParticleBatchNode::createWithTexture(texture, 5);
    ParticleSystemQuad* first = system("first", 2);
    ParticleSystemQuad* second = system("second", 3);
    batch->addChild(first, 1, 0);
    batch->addChild(second, 2, 0);
    // The tag on second shows whether first's growth or emission writes into second's run.
    mark(batch, second, 2);

    // Growing to 6 pushes second to index 6. The layout check expects 9 quads in total, more than
    // the 5 first requested.
    first->setTotalParticles(6);
    EXPECT_EQ(first->getBatchNode(), batch);
    EXPECT_EQ(layout(batch), "first@0 second@6 ");
    // Filling the larger capacity writes only inside its own run.
    first->update(0.1f);
    EXPECT_EQ(first->getParticleCount(), 6);
    EXPECT_TRUE(marked(batch, second, 2));
}

TEST_F(ParticleBatchNodeTest, RefusesChildrenThatAreNotQuadSystems)
{
    ParticleBatchNode* batch = ParticleBatchNode::createWithTexture(texture, 4);
    LogCapture log;
    // A plain Node with an int tag and a base ParticleSystem with a string tag are each refused.
    // Each refusal logs one line.
    batch->addChild(Node::create(), 0, 1);
    batch->addChild(ParticleSystem::createWithTotalParticles(4), 0, std::string("base"));
    EXPECT_EQ(batch->getChildrenCount(), 0);
    EXPECT_EQ(log.count(), 2u);
    EXPECT_TRUE(log.contains("only quad particle systems"));
    // A run past the atlas's 16-bit reach is refused too.
    batch->addChild(system("big", ParticleSystemQuad::kMaxQuadParticles), 0, 0);
    // The log is cleared after the full-size child, so the check below sees only what the next add
    // logs.
    log.clear();
    batch->addChild(system("more", 1), 0, 0);
    EXPECT_EQ(batch->getChildrenCount(), 1);
    EXPECT_TRUE(log.contains("do not fit"));
}

TEST_F(ParticleBatchNodeTest, SeveralSystemsDrawWithOneCall)
{
    // The batch uses its default capacity here.
    ParticleBatchNode* batch = ParticleBatchNode::createWithTexture(texture);
    scene->addChild(batch);
    const Vec2 places[] = { Vec2(30, 30), Vec2(80, 90), Vec2(130, 40) };
    for (const Vec2& place : places) {
        ParticleSystemQuad* s = system("s", 5);
        s->setPosition(place);
        batch->addChild(s, 0, 0);
        // Each of the three systems, of capacity 5, emits once at its own place before the frame.
        s->update(0.01f);
    }
    // renderFrame's result is expected to be 1 for all three systems together.
    EXPECT_EQ(renderFrame(), 1);
    saveFrame("batch-three");
    for (const Vec2& place : places)
        EXPECT_GE(pixel(int(place.x), int(place.y))[0], 250) << place.x;
    EXPECT_EQ(pixel(80, 60)[0], 0);

    // A dead particle's quad is blanked and no longer drawn.
    for (Node* child : batch->getChildren()) {
        auto* s = static_cast<ParticleSystemQuad*>(child);
        s->stopSystem();
        // After stopSystem, a 20-second step outlasts the 10-second life, so every particle dies.
        s->update(20);
        EXPECT_EQ(s->getParticleCount(), 0);
    }
    renderFrame();
    EXPECT_EQ(litPixels(), 0);
}

} // namespace
} // namespace calyx
