/*
 * Checks how SpriteBatchNode packs its sprite descendants into one texture atlas. Each descendant,
 * nested ones included, takes one quad whose atlas index equals its place in drawing order.
 * Adding, reordering, hiding and removing sprites must keep quads and indices in step.
 * expectConsistent states that invariant, and atlasOrder lists descendant names for order checks.
 * Tests use the SpriteFixture's scene, renderFrame and pixel reads, and share one 16 by 16 texture
 * with a different colour in each quadrant, so pixel colours reveal where sprites land and whether
 * they are flipped.
 */
#include "engine/scene/SpriteBatchNode.h"

#include "SpriteTestSupport.h"
#include "engine/rendering/TextureAtlas.h"
#include "engine/scene/Sprite.h"

#include <gtest/gtest.h>

namespace calyx {
namespace {

class SpriteBatchNodeTest : public test::SpriteFixture {
protected:
    void SetUp() override
    {
        SpriteFixture::SetUp();
        // Built after the fixture's own SetUp. The ASSERT stops the test if the texture could not
        // be made.
        texture = makeTexture("batch16", 16, 16, [](int x, int y) { return test::quadrantTexel(x, y, 16, 16); });
        ASSERT_NE(texture, nullptr);
    }

    // All sprites share the one texture. The name is what atlasOrder reports, and z sets the order
    // among siblings.
    Sprite* sprite(const char* name, int z = 0)
    {
        Sprite* s = Sprite::createWithTexture(texture);
        s->setName(name);
        s->setLocalZOrder(z);
        return s;
    }

    // Each descendant's atlas index is its position, and the atlas holds one
    // quad per descendant.
    static void expectConsistent(SpriteBatchNode* batch)
    {
        const auto& descendants = batch->getDescendants();
        // The cast is needed because the quad count is a signed ssize_t while size() is unsigned.
        EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), static_cast<ssize_t>(descendants.size()));
        for (size_t i = 0; i < descendants.size(); ++i)
            EXPECT_EQ(descendants[i]->getAtlasIndex(), static_cast<ssize_t>(i)) << descendants[i]->getName();
    }

    static std::vector<std::string> atlasOrder(SpriteBatchNode* batch)
    {
        std::vector<std::string> names;
        for (Sprite* s : batch->getDescendants())
            names.push_back(s->getName());
        return names;
    }

    Texture2D* texture = nullptr;
};

TEST_F(SpriteBatchNodeTest, CapacityDefaultsTo29AndGrowsByAThird)
{
    // Capacity 0 falls back to the default of 29. The expected values fit growth to four thirds of
    // the count needed, truncated: the 30th sprite needs 30, giving 40; the 41st needs 41, giving
    // 54.
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(texture, 0);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 29);
    for (int i = 0; i < 30; ++i)
        batch->addChild(sprite("s"));
    EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 40);
    for (int i = 0; i < 11; ++i)
        batch->addChild(sprite("s"));
    EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 54);
    expectConsistent(batch);
}

TEST_F(SpriteBatchNodeTest, NestedChildrenTakeAtlasSlotsInDrawingOrder)
{
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(texture, 0);
    scene->addChild(batch);
    Sprite* first = sprite("first");
    Sprite* parent = sprite("parent");
    // Children with negative z draw before their parent and positive ones after it, and the atlas
    // follows that order within the parent's subtree.
    parent->addChild(sprite("behind", -1));
    parent->addChild(sprite("front", 1));
    batch->addChild(first);
    batch->addChild(parent);
    Sprite* late = sprite("late");
    // Added after parent joined the batch, yet it must get a quad at once, hence 5 quads before
    // any frame.
    parent->addChild(late, -2);

    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 5);
    renderFrame();
    // After a frame the order is first, then parent's subtree sorted by z: late (-2), behind (-1),
    // parent itself, front (1).
    EXPECT_EQ(atlasOrder(batch), (std::vector<std::string> { "first", "late", "behind", "parent", "front" }));
    expectConsistent(batch);

    // Reordering moves the quads; the same Z changes nothing.
    batch->reorderChild(first, 0);
    renderFrame();
    EXPECT_EQ(atlasOrder(batch).front(), "first");
    // Z 5 is above parent's 0, so first and its quad move after parent's whole subtree.
    batch->reorderChild(first, 5);
    renderFrame();
    EXPECT_EQ(atlasOrder(batch), (std::vector<std::string> { "late", "behind", "parent", "front", "first" }));
    expectConsistent(batch);
    // The atlas quads moved with their sprites.
    const TexturedQuad* quads = batch->getTextureAtlas()->getQuads();
    // Each sprite's own quad must match the atlas quad at its index. This proves the quads moved,
    // not just that the indices were renumbered.
    for (Sprite* s : batch->getDescendants())
        EXPECT_EQ(quads[s->getAtlasIndex()].bottomLeft.position.x, s->getQuad().bottomLeft.position.x);
}

TEST_F(SpriteBatchNodeTest, RemovingASpriteShiftsLaterIndicesAndFreesIt)
{
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(texture, 0);
    Sprite* a = sprite("a");
    Sprite* b = sprite("b");
    Sprite* c = sprite("c");
    b->addChild(sprite("b-child"));
    batch->addChild(a);
    batch->addChild(b);
    batch->addChild(c);
    // Retained so b survives removal with cleanup for the checks below; it is released at the end.
    b->retain();

    // Removes b together with b-child, two quads, so c shifts from index 3 to index 1.
    batch->removeChild(b, true);
    EXPECT_EQ(atlasOrder(batch), (std::vector<std::string> { "a", "c" }));
    expectConsistent(batch);
    EXPECT_EQ(b->getBatchNode(), nullptr);
    EXPECT_EQ(b->getAtlasIndex(), Sprite::INDEX_NOT_INITIALIZED);
    EXPECT_EQ(b->getTextureAtlas(), nullptr);
    // Self-rendering again: positions in its own space.
    EXPECT_EQ(b->getQuad().topRight.position.x, 16);

    batch->removeAllChildrenWithCleanup(true);
    EXPECT_TRUE(batch->getDescendants().empty());
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 0);
    b->release();
}

TEST_F(SpriteBatchNodeTest, ChildOfAHiddenSpriteCollapsesUntilShownAgain)
{
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(texture, 0);
    scene->addChild(batch);
    Sprite* parent = sprite("parent");
    Sprite* child = sprite("child");
    // The offset keeps the child's batched quad away from the origin, so the zeroed check below
    // can tell hidden from shown.
    child->setPosition(30, 0);
    parent->addChild(child);
    batch->addChild(parent);
    renderFrame();
    const Vec3 shown = child->getQuad().bottomLeft.position;
    EXPECT_NE(shown.x, 0);

    parent->setVisible(false);
    renderFrame();
    // Hiding the parent marks the child hidden too. The child keeps its slot, but its atlas quad
    // collapses to a point at the origin, so it draws nothing.
    EXPECT_TRUE(child->shouldBeHidden());
    const TexturedQuad& atlasQuad = batch->getTextureAtlas()->getQuads()[child->getAtlasIndex()];
    for (const QuadVertex* v :
        { &atlasQuad.topLeft, &atlasQuad.bottomLeft, &atlasQuad.topRight, &atlasQuad.bottomRight })
        EXPECT_TRUE(v->position.x == 0 && v->position.y == 0 && v->position.z == 0);

    parent->setVisible(true);
    renderFrame();
    EXPECT_FALSE(child->shouldBeHidden());
    // Shown again, the child's quad is rebuilt at exactly the same position.
    EXPECT_EQ(child->getQuad().bottomLeft.position.x, shown.x);
    EXPECT_EQ(child->getQuad().bottomLeft.position.y, shown.y);
}

TEST_F(SpriteBatchNodeTest, NestedSpritesDrawInOneCallAtTheirPlaces)
{
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(texture, 0);
    scene->addChild(batch);
    // The batch offset of (20, 10) is included in every screen-centre note below.
    batch->setPosition(20, 10);
    Sprite* a = sprite("a");
    a->setPosition(20, 30); // screen centre (40, 40)
    Sprite* b = sprite("b");
    b->setPosition(80, 30); // screen centre (100, 40)
    Sprite* grandchild = sprite("grandchild");
    // In b's space (origin at its bottom-left corner): centre 40 right, 20 up
    // of it at scale 0.5 of b.
    grandchild->setPosition(40 + 8, 20 + 8);
    b->setScale(2.0f);
    b->addChild(grandchild);
    Sprite* flipped = sprite("flipped");
    flipped->setFlippedX(true);
    flipped->setPosition(140, 30); // screen centre (160, 40)
    batch->addChild(a);
    batch->addChild(b);
    batch->addChild(flipped);

    renderFrame();
    // Four sprites, one a grandchild and one flipped, still produce a single drawn batch.
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1);
    // a: upright quadrants.
    EXPECT_TRUE(pixelNear(36, 44, 255, 0, 0));
    EXPECT_TRUE(pixelNear(44, 36, 255, 255, 0));
    // b at scale 2 covers 84..116 x 24..56.
    EXPECT_TRUE(pixelNear(90, 50, 255, 0, 0));
    EXPECT_TRUE(pixelNear(110, 30, 255, 255, 0));
    // The grandchild: b's origin (84, 24) + 2 x (48, 28) = (180, 80), 32 wide.
    EXPECT_TRUE(pixelNear(172, 88, 255, 0, 0));
    EXPECT_TRUE(pixelNear(188, 72, 255, 255, 0));
    // flipped mirrors left and right.
    EXPECT_TRUE(pixelNear(156, 44, 0, 255, 0));
    EXPECT_TRUE(pixelNear(164, 36, 0, 0, 255));
    // Between the sprites nothing is drawn.
    EXPECT_TRUE(pixelNear(70, 40, 0, 0, 0));
}

TEST_F(SpriteBatchNodeTest, RefusesWhatItCannotDraw)
{
    // A null texture and an image file that fails to load both make creation return nullptr.
    EXPECT_EQ(SpriteBatchNode::createWithTexture(nullptr), nullptr);
    EXPECT_EQ(SpriteBatchNode::create(temp.path() + "missing.png"), nullptr);

    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(texture, 0);
    scene->addChild(batch);
    Node* plain = Node::create();
    batch->addChild(plain);
    // The batch refuses a plain Node, so the node never gets a parent.
    EXPECT_EQ(plain->getParent(), nullptr);
    Sprite* s = sprite("s");
    batch->addChild(s);
    s->addChild(Node::create());
    // A batched sprite likewise refuses a non-sprite child.
    EXPECT_TRUE(s->getChildren().empty());
    expectConsistent(batch);

    // Without quads no command is added.
    batch->removeAllChildrenWithCleanup(true);
    renderFrame();
    // Zero drawn batches confirms that the now empty batch issued no draw.
    EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 0);
}

} // namespace
} // namespace calyx
