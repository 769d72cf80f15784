// The demo's title scene (samples/demo/res/title.ccbi, written by
// scripts/make-ccbi.py from scripts/scenes/title.json) read from the demo's
// folder and drawn; and the generated fuzz seeds read as the documents they
// describe.
#include "ReaderTestSupport.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/ccb-reader/CCBReader.h"
#include "engine/core/Director.h"
#include "engine/menus/Menu.h"
#include "engine/menus/MenuItemSprite.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/text/Label.h"
#include "support/DirectorFixture.h"
#include "support/FrameShots.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace calyx;
using namespace calyxbuilder;

namespace {
namespace demoscene_test {

constexpr int kWidth = 480;
constexpr int kHeight = 320;

using DemoSceneTest = test::ReaderTest<kWidth, kHeight>;

TEST_F(DemoSceneTest, TitleSceneReadsAndDraws)
{
    FileUtils::getInstance()->addSearchPath(CALYX_SOURCE_DIR "/samples/demo/res", true);
    test::LogCapture log;
    auto* reader = new CCBReader(NodeLoaderLibrary::getInstance());
    reader->autorelease();
    Node* root = reader->readNodeGraphFromFile("title", nullptr, Size(kWidth, kHeight));
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(log.contains("Unexpected property"));
    EXPECT_FALSE(log.contains("cannot read"));

    // Outlets and the menu item's callback are recorded by name for the scripts.
    CCBAnimationManager* manager = reader->getAnimationManager();
    EXPECT_EQ(manager->getDocumentControllerName(), "TitleScene");
    std::vector<std::string> outlets;
    for (const Value& name : manager->getDocumentOutletNames())
        outlets.push_back(name.toString());
    EXPECT_EQ(outlets, (std::vector<std::string> { "background", "title", "hero", "start" }));
    ASSERT_EQ(manager->getDocumentCallbackNames().size(), 1u);
    EXPECT_EQ(manager->getDocumentCallbackNames()[0].toString(), "onStart");
    auto* start = dynamic_cast<MenuItemImage*>(manager->getDocumentCallbackNodes().at(0));
    ASSERT_NE(start, nullptr);
    EXPECT_NE(start->getNormalImage(), nullptr);
    ASSERT_NE(manager->getSequence(0), nullptr);
    EXPECT_EQ(manager->getKeyframeCallbacks().at(0).toString(), "1:introDone");

    ASSERT_EQ(root->getChildrenCount(), 4);
    auto* title = dynamic_cast<Label*>(root->getChildren().at(1));
    auto* hero = dynamic_cast<Sprite*>(root->getChildren().at(2));
    ASSERT_TRUE(title && hero);
    EXPECT_EQ(title->getString(), "Calyx");
    EXPECT_TRUE(hero->getPosition().equals(Vec2(240, 160)));
    EXPECT_TRUE(hero->getTextureRect().size.equals(Size(64, 64)));

    Scene* scene = Scene::create();
    scene->addChild(root);
    scene->onEnter();
    context->clear(0, 0, 0, 1);
    scene->render(Director::getInstance()->getRenderer());
    test::saveFrameIfAsked(*context, kWidth, kHeight, "ccbi-demo-title");

    // Gradient: blue at the top, purple at the bottom, opaque everywhere.
    const auto top = context->pixel(10, kHeight - 2);
    const auto bottom = context->pixel(10, 2);
    EXPECT_GT(top[2], top[0]);
    EXPECT_GT(bottom[0], top[0] + 40);
    // The hero (a green slime, 128 points wide) at its place.
    const auto slime = context->pixel(240 - 40, 160);
    EXPECT_GT(slime[1], slime[0] + 60) << int(slime[0]) << "," << int(slime[1]) << "," << int(slime[2]);
    // The start star, yellow, under the hero.
    const auto star = context->pixel(240, 54);
    EXPECT_GT(star[0], 200);
    EXPECT_GT(star[1], 150);
    EXPECT_LT(star[2], 100);
    // Light title text somewhere along its middle row.
    int light = 0;
    for (int x = 140; x < 340; ++x) {
        const auto p = context->pixel(x, 250);
        if (p[0] > 200 && p[1] > 200)
            ++light;
    }
    EXPECT_GT(light, 10);
    scene->onExit();
}

// The seeds scripts/make-ccbi.py writes are whole documents of their kind.
TEST_F(DemoSceneTest, GeneratedSeedsRead)
{
    FileUtils::getInstance()->addSearchPath(CALYX_SOURCE_DIR "/fuzz/corpus/ccbi", true);
    FileUtils::getInstance()->addSearchPath(CALYX_SOURCE_DIR "/samples/demo/res", true);
    const char* documents[]
        = { "empty-node", "layers", "sprite-and-label", "physics-and-extras", "negative-friction", "sequences",
              "every-property-type", "collecting-loaders", "menu-callbacks", "sub-file-overrides", "physics-polygon" };
    for (const char* name : documents) {
        CCBReader reader(NodeLoaderLibrary::getInstance());
        EXPECT_NE(reader.readNodeGraphFromFile(name), nullptr) << name;
    }
}

} // namespace demoscene_test
} // namespace
