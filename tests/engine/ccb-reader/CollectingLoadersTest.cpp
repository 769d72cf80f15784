// The loaders that gather properties until the end of a node (nine-slice
// sprites, scroll views, buttons, TrueType labels), the particle loader, localized texts
// and relative sizes, all through documents read by the real reader.
#include "CcbiWriter.h"
#include "ReaderTestSupport.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/ccb-reader/CCBLocalizationManager.h"
#include "engine/ccb-reader/CCBReader.h"
#include "engine/ccb-reader/CollectingNodeLoaders.h"
#include "engine/controls/ControlButton.h"
#include "engine/controls/ScrollView.h"
#include "engine/particles/ParticleSystemQuad.h"
#include "engine/platform/device/DeviceProfile.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/rendering/Image.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/text/Label.h"
#include "engine/widgets/Scale9Sprite.h"
#include "support/DirectorFixture.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace calyx;
using namespace calyxbuilder;
using calyx::extension::Control;
using calyx::extension::ControlButton;
using calyx::test::CcbiDocument;

namespace {

// Fixture for these tests. read() and the temp folder dir come from the base fixture. writeImage
// puts image files in that folder so documents can name them by file name. Some tests change the
// device profile or the resolution scale before reading.
class CollectingLoadersTest : public test::ReaderTest<64, 64> {
protected:
    void TearDown() override
    {
        // LocalizedTextsByLanguage sets preferred languages through the device profile. The
        // default profile is restored here, before the base teardown, so no language leaks into
        // the next test.
        platform::setDeviceProfile(platform::DeviceProfile());
        ReaderTest::TearDown();
    }

    // A plain image of the size in the test folder.
    void writeImage(const std::string& name, int width, int height)
    {
        // Four bytes per pixel at 8 bits per component, every channel 200. For example, a 40 x 20
        // image needs 3200 bytes.
        std::vector<unsigned char> pixels(static_cast<size_t>(width * height * 4), 200);
        Image image;
        ASSERT_TRUE(image.initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), width, height, 8));
        // The file gets the bare name inside the test folder, and the documents later refer to it
        // by that name alone.
        ASSERT_TRUE(image.saveToFile(dir.path() + "/" + name, false));
    }
};

// Margins come before the frame in the file, yet insets are fractions of that
// frame; a second nine-slice node without margins starts again from zero.
TEST_F(CollectingLoadersTest, NineSliceInsetsComeFromTheFrameAndMargins)
{
    // The frame is 40 x 20, so marginTop 0.25 gives an inset of 0.25 * 20 = 5 and marginLeft 0.5
    // gives 0.5 * 40 = 20.
    writeImage("panel.png", 40, 20);
    CcbiDocument doc;
    // The root is a plain node with no properties and two children. Both nine-slice records follow
    // its endNode in child order.
    doc.beginNode("CCNode", 0);
    doc.endNode(2);
    // The count passed to beginNode must equal the number of prop calls that follow, here 7.
    // Otherwise the reader would take the next record's bytes as properties.
    doc.beginNode("CCSprite9Slice", 7);
    // The margins are written before spriteFrame. The loader must therefore keep them until the
    // frame is known, and only then turn them into insets.
    doc.prop(7, "marginTop"), doc.body.flt(0.25f);
    doc.prop(7, "marginLeft"), doc.body.flt(0.5f);
    doc.prop(10, "spriteFrame"), doc.str("panel.png");
    doc.prop(1, "contentSize"), doc.size(80, 60);
    doc.prop(13, "color"), doc.colour(0, 1, 0);
    // Opacity 0.5 becomes 127 on the 0..255 scale, since 127.5 is truncated.
    doc.prop(7, "opacity"), doc.body.flt(0.5f);
    doc.prop(16, "blendFunc"), doc.blend(1, 771);
    doc.endNode(0);
    // This second nine-slice sets only its frame. It checks that the margins gathered for the
    // first node do not carry over.
    doc.beginNode("CCSprite9Slice", 1);
    doc.prop(10, "spriteFrame"), doc.str("panel.png");
    doc.endNode(0);

    // Captures the log lines during the read, so the test can check that no property was reported
    // as unexpected.
    test::LogCapture log;
    Node* root = read(doc.bytes());
    ASSERT_NE(root, nullptr);
    // Children come back in the order their records were written.
    auto* first = dynamic_cast<ui::Scale9Sprite*>(root->getChildren().at(0));
    auto* second = dynamic_cast<ui::Scale9Sprite*>(root->getChildren().at(1));
    ASSERT_TRUE(first && second);
    EXPECT_FLOAT_EQ(first->getInsetTop(), 5.0f);
    EXPECT_FLOAT_EQ(first->getInsetLeft(), 20.0f);
    EXPECT_FLOAT_EQ(first->getInsetBottom(), 0.0f);
    EXPECT_FLOAT_EQ(first->getInsetRight(), 0.0f);
    EXPECT_TRUE(first->getPreferredSize().equals(Size(80, 60)));
    EXPECT_TRUE(first->getContentSize().equals(Size(80, 60)));
    EXPECT_TRUE(first->getAnchorPoint().equals(Vec2::Zero));
    EXPECT_EQ(first->getColor(), Color3B(0, 255, 0));
    EXPECT_EQ(first->getOpacity(), 127);
    for (float inset :
        { second->getInsetTop(), second->getInsetLeft(), second->getInsetBottom(), second->getInsetRight() })
        EXPECT_EQ(inset, 0.0f);
    // Every property of both nine-slice records was accepted by its loader.
    EXPECT_FALSE(log.contains("Unexpected property"));
}

// Returns the texture behind a state's background sprite, or null when that state has no
// background or the background has no inner sprite. Tests compare these pointers to tell whether
// two states show the same image.
Texture2D* backgroundTexture(ControlButton* button, Control::State state)
{
    ui::Scale9Sprite* background = button->getBackgroundSpriteForState(state);
    return background && background->getSprite() ? background->getSprite()->getTexture() : nullptr;
}

TEST_F(CollectingLoadersTest, ButtonGathersTitleEffectsAndStateFrames)
{
    writeImage("up.png", 16, 8);
    writeImage("down.png", 16, 8);
    CcbiDocument doc;
    doc.beginNode("CCNode", 0);
    doc.endNode(2);
    // First button, with 16 properties. It covers the title, the font, padding, the outline and
    // shadow effects, sizes, and state-suffixed names.
    doc.beginNode("CCButton", 16);
    doc.prop(24, "title"), doc.text("Play");
    doc.prop(29, "fontName"), doc.str("Helvetica");
    doc.prop(26, "fontSize"), doc.floatScale(20);
    // The padding is 10.9, and the expectation below is 10, so the value is truncated to an int on
    // its way into the margins.
    doc.prop(26, "horizontalPadding"), doc.floatScale(10.9f);
    doc.prop(26, "verticalPadding"), doc.floatScale(4);
    // Outline width 1.7 gives a stroke size of 1, truncated like the padding.
    doc.prop(26, "outlineWidth"), doc.floatScale(1.7f);
    // The alpha here is 0.2, yet the effect colour is expected with alpha 255.
    doc.prop(13, "outlineColor"), doc.colour(1, 0, 0, 0.2f);
    doc.prop(26, "shadowBlurRadius"), doc.floatScale(2);
    doc.prop(13, "shadowColor"), doc.colour(0, 0, 1);
    // Corner 0 and unit 0 keep the offset as written, so the shadow offset is (3, -3).
    doc.prop(0, "shadowOffset"), doc.position(3, -3);
    doc.prop(2, "labelAnchorPoint"), doc.point(0, 1);
    doc.prop(1, "preferredSize"), doc.size(90, 40);
    // maxSize is written so the loader has to accept it, but the test does not check its value.
    doc.prop(1, "maxSize"), doc.size(1, 1);
    // The part after the bar names the control state that the value applies to. Only Normal is
    // given here.
    doc.prop(10, "backgroundSpriteFrame|Normal"), doc.str("up.png");
    // A state-suffixed colour sets the title colour for that state only, checked below as yellow
    // for Highlighted.
    doc.prop(13, "labelColor|Highlighted"), doc.colour(1, 1, 0);
    doc.prop(13, "fontColor"), doc.colour(1, 1, 1);
    doc.endNode(0);
    // Second button, with its own highlighted frame and colour, zoom switched on, and interaction
    // switched off.
    doc.beginNode("CCButton", 5);
    doc.prop(10, "backgroundSpriteFrame|Normal"), doc.str("up.png");
    doc.prop(10, "backgroundSpriteFrame|Highlighted"), doc.str("down.png");
    doc.prop(13, "backgroundColor|Highlighted"), doc.colour(0, 1, 0);
    doc.prop(9, "zoomWhenHighlighted"), doc.check(true);
    // Expected to leave the button disabled, as checked further down.
    doc.prop(9, "userInteractionEnabled"), doc.check(false);
    doc.endNode(0);

    test::LogCapture log;
    Node* root = read(doc.bytes());
    ASSERT_NE(root, nullptr);
    auto* button = dynamic_cast<ControlButton*>(root->getChildren().at(0));
    auto* other = dynamic_cast<ControlButton*>(root->getChildren().at(1));
    ASSERT_TRUE(button && other);
    EXPECT_FALSE(log.contains("Unexpected property"));

    EXPECT_EQ(button->getTitleForState(Control::State::NORMAL), "Play");
    EXPECT_EQ(button->getTitleTTFForState(Control::State::NORMAL), "Helvetica");
    EXPECT_FLOAT_EQ(button->getTitleTTFSizeForState(Control::State::NORMAL), 20.0f);
    // 10.9 truncated to 10.
    EXPECT_EQ(button->getHorizontalOrigin(), 10);
    EXPECT_EQ(button->getVerticalMargin(), 4);
    EXPECT_TRUE(button->getLabelAnchorPoint().equals(Vec2(0, 1)));
    EXPECT_TRUE(button->getPreferredSize().equals(Size(90, 40)));
    EXPECT_EQ(button->getTitleColorForState(Control::State::HIGHLIGHTED), Color3B(255, 255, 0));
    // The first button never sets zoomWhenHighlighted and is expected to have zoom off.
    EXPECT_FALSE(button->getZoomOnTouchDown());
    auto* title = dynamic_cast<Label*>(button->getTitleLabelForState(Control::State::NORMAL));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->getEffectKind(), LabelEffectKind::Outline);
    EXPECT_EQ(title->getEffectColor(), Color4B(255, 0, 0, 255)); // colours are gathered opaque
    EXPECT_FLOAT_EQ(title->getFontDefinition()._stroke._strokeSize, 1.0f);
    EXPECT_TRUE(title->isShadowEnabled());
    EXPECT_TRUE(title->getShadowOffset().equals(Size(3, -3)));

    // The normal frame serves the highlighted and disabled states too; a
    // highlighted frame of its own replaces it for that state only.
    Texture2D* up = backgroundTexture(button, Control::State::NORMAL);
    ASSERT_NE(up, nullptr);
    // The highlighted state has no frame of its own, so it is expected to reuse the normal frame's
    // texture.
    EXPECT_EQ(backgroundTexture(button, Control::State::HIGHLIGHTED), up);
    EXPECT_EQ(backgroundTexture(button, Control::State::DISABLED), up);
    Texture2D* down = backgroundTexture(other, Control::State::HIGHLIGHTED);
    ASSERT_NE(down, nullptr);
    EXPECT_NE(down, up);
    // Both buttons load up.png for Normal and are expected to share one texture.
    EXPECT_EQ(backgroundTexture(other, Control::State::NORMAL), up);
    // The highlighted background colour reaches the highlighted background sprite: (0, 1, 0)
    // becomes (0, 255, 0).
    EXPECT_EQ(other->getBackgroundSpriteForState(Control::State::HIGHLIGHTED)->getColor(), Color3B(0, 255, 0));
    EXPECT_TRUE(other->getZoomOnTouchDown());
    EXPECT_FALSE(other->isEnabled());
    // Without an outline width or a blur radius no effect is switched on.
    auto* plain = dynamic_cast<Label*>(other->getTitleLabelForState(Control::State::NORMAL));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getEffectKind(), LabelEffectKind::None);
    EXPECT_FALSE(plain->isShadowEnabled());
}

TEST_F(CollectingLoadersTest, TrueTypeLabelDefaultsAndGatheredValues)
{
    CcbiDocument doc;
    // The root's 100 x 50 content size is the parent size that relative units on the children are
    // measured against.
    doc.beginNode("CCNode", 1);
    doc.prop(1, "contentSize"), doc.size(100, 50);
    doc.endNode(2);
    // A label with no properties at all, to check the loader's defaults: font size 12, opaque
    // black text, an empty string, and no effects.
    doc.beginNode("CCLabelTTF", 0);
    doc.endNode(0);
    doc.beginNode("CCLabelTTF", 13);
    doc.prop(18, "string"), doc.text("Hello");
    doc.prop(19, "fontName"), doc.str("DejaVu Sans");
    doc.prop(26, "fontSize"), doc.floatScale(10, 1); // scaled by the resolution scale: 20
    doc.prop(1, "dimensions"), doc.size(120, 30);
    // Alignments are written as signed integers. 2 is expected to give RIGHT and 1 to give CENTER.
    doc.prop(20, "horizontalAlignment"), doc.body.sint(2);
    doc.prop(20, "verticalAlignment"), doc.body.sint(1);
    // The alpha is 0.5, yet the text colour is expected with alpha 255.
    doc.prop(13, "fontColor"), doc.colour(1, 0, 0, 0.5f);
    doc.prop(13, "color"), doc.colour(0, 0, 1);
    doc.prop(26, "outlineWidth"), doc.floatScale(2);
    doc.prop(13, "outlineColor"), doc.colour(0, 1, 0);
    doc.prop(26, "shadowBlurRadius"), doc.floatScale(1);
    // x uses unit 0 and stays 2. y uses unit 2, a fraction of the parent's height: 0.5 * 50 = 25,
    // giving Size(2, 25).
    doc.prop(0, "shadowOffset"), doc.position(2, 0.5f, 0, 0, 2); // y: half the parent's height
    // Opacity 0.25 gives 63, since 63.75 is truncated.
    doc.prop(7, "opacity"), doc.body.flt(0.25f);
    doc.endNode(0);

    // The scale must be set before the read, because it is applied while the properties are
    // parsed. It doubles the type-1 font size (10 to 20) and the outline width (2 to 4).
    CCBReader::setResolutionScale(2.0f);
    test::LogCapture log;
    Node* root = read(doc.bytes());
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(log.contains("Unexpected property"));

    auto* bare = dynamic_cast<Label*>(root->getChildren().at(0));
    ASSERT_NE(bare, nullptr);
    EXPECT_FLOAT_EQ(bare->getSystemFontSize(), 12.0f);
    EXPECT_EQ(bare->getTextColor(), Color4B(0, 0, 0, 255));
    EXPECT_EQ(bare->getEffectKind(), LabelEffectKind::None);
    EXPECT_FALSE(bare->isShadowEnabled());
    EXPECT_EQ(bare->getString(), "");

    auto* label = dynamic_cast<Label*>(root->getChildren().at(1));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getString(), "Hello");
    EXPECT_EQ(label->getSystemFontName(), "DejaVu Sans");
    EXPECT_FLOAT_EQ(label->getSystemFontSize(), 20.0f);
    EXPECT_TRUE(label->getDimensions().equals(Size(120, 30)));
    EXPECT_EQ(label->getHorizontalAlignment(), TextHAlignment::RIGHT);
    EXPECT_EQ(label->getVerticalAlignment(), TextVAlignment::CENTER);
    EXPECT_EQ(label->getTextColor(), Color4B(255, 0, 0, 255));
    // The colour reaches the displayed colour, not the label's own.
    EXPECT_EQ(label->getDisplayedColor(), Color3B(0, 0, 255));
    EXPECT_EQ(label->getColor(), Color3B::White);
    EXPECT_EQ(label->getOpacity(), 63);
    // Outline width 2 at resolution scale 2.
    EXPECT_EQ(label->getEffectKind(), LabelEffectKind::Outline);
    EXPECT_FLOAT_EQ(label->getFontDefinition()._stroke._strokeSize, 4.0f);
    EXPECT_EQ(label->getEffectColor(), Color4B(0, 255, 0, 255));
    EXPECT_TRUE(label->isShadowEnabled());
    EXPECT_TRUE(label->getShadowOffset().equals(Size(2, 25)));
    // The content was brought up to date with everything above.
    EXPECT_EQ(label->getFontDefinition()._fontSize, 20);
    EXPECT_NE(label->getTextSprite(), nullptr);
}

// A sub-document read while a label's properties are parsed runs the same
// loader's hooks for its own label: the outer label keeps what it gathered.
TEST_F(CollectingLoadersTest, NestedDocumentKeepsTheOuterNodesValues)
{
    // The inner document is a single label with its own string and font size, saved so the outer
    // document can name it.
    CcbiDocument inner;
    inner.beginNode("CCLabelTTF", 2);
    inner.prop(18, "string"), inner.text("inner");
    inner.prop(26, "fontSize"), inner.floatScale(10);
    inner.endNode(0);
    dir.write("inner-label.ccbi", inner.bytes());

    CcbiDocument outer;
    // The outer string is set before the sub-document is read and the font size after it. This
    // checks the outer label's gathered values on both sides of the nested read.
    outer.beginNode("CCLabelTTF", 3);
    outer.prop(18, "string"), outer.text("outer");
    outer.prop(23, "ccbFile"), outer.str("inner-label.ccbi"); // not a label property: read, then reported
    outer.prop(26, "fontSize"), outer.floatScale(30);
    outer.endNode(0);
    test::LogCapture log;
    // The outer document's root is the label itself, so the read result is cast directly.
    auto* label = dynamic_cast<Label*>(read(outer.bytes()));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(log.contains("Unexpected property: 'ccbFile'!"));
    EXPECT_EQ(label->getString(), "outer");
    // 30 comes from the outer record, not the inner 10. The nested read did not overwrite it.
    EXPECT_FLOAT_EQ(label->getSystemFontSize(), 30.0f);
}

// A scroll view takes its view size, flags and scale as they come, its
// content from a sub-document, and its direction from both scroll flags at
// the end; each node starts with both flags off.
TEST_F(CollectingLoadersTest, ScrollViewTakesItsContentAndItsDirectionFromBothFlags)
{
    // The content document's root is a coloured node of 400 x 300. It is expected to become the
    // scroll view's container, a LayerColor.
    CcbiDocument content;
    content.beginNode("CCNodeColor", 1);
    content.prop(1, "contentSize"), content.size(400, 300);
    content.endNode(0);
    dir.write("content.ccbi", content.bytes());

    using Direction = extension::ScrollView::Direction;
    // Each combination of the two scroll flags, with the direction the loader is expected to
    // derive from them at the end of the node.
    const struct {
        bool horizontal, vertical;
        Direction direction;
    } cases[] = { { true, true, Direction::BOTH }, { true, false, Direction::HORIZONTAL },
        { false, true, Direction::VERTICAL }, { false, false, Direction::NONE } };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.horizontal << " " << c.vertical);
        CcbiDocument doc;
        doc.beginNode("CCNode", 0);
        doc.endNode(2);
        // Five fixed properties, plus one for each flag written, so the count matches the prop
        // calls exactly.
        doc.beginNode("CCScrollView", 5 + (c.horizontal ? 1 : 0) + (c.vertical ? 1 : 0));
        doc.prop(1, "contentSize"), doc.size(120, 80);
        doc.prop(9, "clippingToBounds"), doc.check(false);
        doc.prop(9, "bounces"), doc.check(false);
        if (c.horizontal)
            doc.prop(9, "horizontalScrollEnabled"), doc.check(true);
        if (c.vertical)
            doc.prop(9, "verticalScrollEnabled"), doc.check(true);
        // A type-23 property names a sub-document, and its root becomes the view's content.
        doc.prop(23, "contentNode"), doc.str("content.ccbi");
        doc.prop(7, "scale"), doc.body.flt(2.0f);
        doc.endNode(0);
        // A second view with no flags of its own.
        doc.beginNode("CCScrollView", 0);
        doc.endNode(0);

        Node* root = read(doc.bytes());
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(root->getChildrenCount(), 2);
        auto* view = dynamic_cast<extension::ScrollView*>(root->getChildren().at(0));
        ASSERT_NE(view, nullptr);
        EXPECT_FLOAT_EQ(view->getViewSize().width, 120.0f);
        EXPECT_FLOAT_EQ(view->getViewSize().height, 80.0f);
        EXPECT_FALSE(view->isClippingToBounds());
        EXPECT_FALSE(view->isBounceable());
        EXPECT_EQ(view->getDirection(), c.direction);
        EXPECT_FLOAT_EQ(view->getScale(), 2.0f);
        ASSERT_NE(dynamic_cast<LayerColor*>(view->getContainer()), nullptr);
        EXPECT_FLOAT_EQ(view->getContainer()->getContentSize().width, 400.0f);
        EXPECT_FLOAT_EQ(view->getContainer()->getContentSize().height, 300.0f);
        // The minimum offset is the view size less the container size: 120 - 400 = -280 and 80 -
        // 300 = -220.
        EXPECT_FLOAT_EQ(view->minContainerOffset().x, 120.0f - 400.0f);
        EXPECT_FLOAT_EQ(view->minContainerOffset().y, 80.0f - 300.0f);

        auto* plain = dynamic_cast<extension::ScrollView*>(root->getChildren().at(1));
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(plain->getDirection(), Direction::NONE);
        EXPECT_TRUE(plain->isClippingToBounds());
        EXPECT_TRUE(plain->isBounceable());
    }
}

// End hooks call the engine in a fixed order: recorded through loaders that
// make recording nodes.
std::vector<std::string>* calls = nullptr;
// Records only while calls points at a vector. Setter calls made outside an end hook, during
// creation or property parsing, are dropped.
void note(const char* what)
{
    if (calls)
        calls->push_back(what);
}

// A label that logs each setter the end hook may call and then forwards to Label, so its behaviour
// is unchanged apart from the record.
class RecordingLabel : public Label {
public:
    void setSystemFontName(const std::string& name) override { note("fontName"), Label::setSystemFontName(name); }
    void setSystemFontSize(float size) override { note("fontSize"), Label::setSystemFontSize(size); }
    void setString(const std::string& text) override { note("string"), Label::setString(text); }
    void setTextColor(const Color4B& colour) override { note("textColor"), Label::setTextColor(colour); }
    void enableShadow(const Color4B& colour, const Size& offset, int blur) override
    {
        note("shadow"), Label::enableShadow(colour, offset, blur);
    }
    void enableOutline(const Color4B& colour, int size) override
    {
        note("outline"), Label::enableOutline(colour, size);
    }
    void updateDisplayedColor(const Color3B& colour) override
    {
        note("displayedColor"), Label::updateDisplayedColor(colour);
    }
    void updateContent() override { note("updateContent"), Label::updateContent(); }
};

// Initializes the node and hands it to the autorelease pool. It returns the same pointer, so the
// caller holds no reference to release.
template <class T> T* started(T* node)
{
    node->init();
    node->autorelease();
    return node;
}

// Gives the reader RecordingLabel nodes. Recording is switched on only while the base class
// applies the gathered values.
class RecordingLabelLoader : public LabelTTFLoader {
protected:
    Node* createNode(Node*, CCBReader*) override { return started(new RecordingLabel()); }
    void onEndProperties(Node* node, Node* parent, CCBReader* reader) override
    {
        std::vector<std::string> recorded;
        // The vector is local, so calls is set back to null before the function returns. That way
        // note never writes to it once it is gone.
        calls = &recorded;
        LabelTTFLoader::onEndProperties(node, parent, reader);
        calls = nullptr;
        // The recorded sequence is printed into the node's name. The node is the only thing the
        // test gets back from read.
        node->setName(testing::PrintToString(recorded));
    }
};

// A button that logs margin changes, visits and layout requests before doing the normal work.
class RecordingButton : public ControlButton {
public:
    void setMargins(int h, int v) override { note("margins"), ControlButton::setMargins(h, v); }
    void visit() override { note("visit"), ControlButton::visit(); }
    void needsLayout() override { note("needsLayout"), ControlButton::needsLayout(); }
};

class RecordingButtonLoader : public ControlButtonLoader {
protected:
    // Built with a recording title label and an empty nine-slice background, so calls the end hook
    // makes on the title are recorded alongside the button's own.
    Node* createNode(Node*, CCBReader*) override
    {
        auto* button = new RecordingButton();
        button->initWithLabelAndBackgroundSprite(started(new RecordingLabel()), ui::Scale9Sprite::create());
        button->autorelease();
        return button;
    }
    void onEndProperties(Node* node, Node* parent, CCBReader* reader) override
    {
        std::vector<std::string> recorded;
        calls = &recorded;
        ControlButtonLoader::onEndProperties(node, parent, reader);
        calls = nullptr;
        // The button passes its colour down to the title as it lays out.
        recorded.erase(std::remove(recorded.begin(), recorded.end(), "displayedColor"), recorded.end());
        node->setName(testing::PrintToString(recorded));
    }
};

TEST_F(CollectingLoadersTest, EndHooksApplyInTheirFixedOrder)
{
    // A library that maps only these two class names to the recording loaders. The test drops its
    // own loader references once they are registered.
    auto* library = new NodeLoaderLibrary();
    library->autorelease();
    auto* labels = new RecordingLabelLoader();
    auto* buttons = new RecordingButtonLoader();
    library->registerNodeLoader("CCLabelTTF", labels);
    library->registerNodeLoader("CCButton", buttons);
    labels->release();
    buttons->release();

    struct Case {
        const char* className;
        std::vector<std::string> expected;
    };
    // The order in which the end hooks are expected to make their calls, for a label and for a
    // button, given an outline width and a blur radius.
    const Case cases[] = {
        { "CCLabelTTF",
            { "fontName", "fontSize", "string", "textColor", "shadow", "outline", "displayedColor", "updateContent" } },
        // Margins relayout at once; the title's effects come before the visit
        // that lays the button out and the final layout.
        { "CCButton", { "margins", "needsLayout", "outline", "shadow", "updateContent", "visit", "needsLayout" } },
    };
    for (const Case& c : cases) {
        CcbiDocument doc;
        // Both nodes get an outline width and a blur radius of 1, so both the outline and the
        // shadow are switched on.
        doc.beginNode(c.className, 2);
        doc.prop(26, "outlineWidth"), doc.floatScale(1);
        doc.prop(26, "shadowBlurRadius"), doc.floatScale(1);
        doc.endNode(0);
        // The document's root is the recording node, and its name carries the printed call list.
        Node* node = read(doc.bytes(), Size(100, 50), library);
        ASSERT_NE(node, nullptr) << c.className;
        EXPECT_EQ(node->getName(), testing::PrintToString(c.expected)) << c.className;
    }
}

TEST_F(CollectingLoadersTest, ParticlePropertiesReachTheirSetters)
{
    // Each varied particle property paired with a getter that returns its value and its variance
    // together.
    struct Varied {
        const char* name;
        std::pair<float, float> (*get)(const ParticleSystem* particles);
    };
    const Varied varied[] = {
        { "life", [](const ParticleSystem* p) { return std::make_pair(p->getLife(), p->getLifeVar()); } },
        { "startSize",
            [](const ParticleSystem* p) { return std::make_pair(p->getStartSize(), p->getStartSizeVar()); } },
        { "endSize", [](const ParticleSystem* p) { return std::make_pair(p->getEndSize(), p->getEndSizeVar()); } },
        { "startSpin",
            [](const ParticleSystem* p) { return std::make_pair(p->getStartSpin(), p->getStartSpinVar()); } },
        { "endSpin", [](const ParticleSystem* p) { return std::make_pair(p->getEndSpin(), p->getEndSpinVar()); } },
        { "angle", [](const ParticleSystem* p) { return std::make_pair(p->getAngle(), p->getAngleVar()); } },
        { "speed", [](const ParticleSystem* p) { return std::make_pair(p->getSpeed(), p->getSpeedVar()); } },
        { "tangentialAccel",
            [](const ParticleSystem* p) {
                return std::make_pair(p->getTangentialAccel(), p->getTangentialAccelVar());
            } },
        { "radialAccel",
            [](const ParticleSystem* p) { return std::make_pair(p->getRadialAccel(), p->getRadialAccelVar()); } },
        { "startRadius",
            [](const ParticleSystem* p) { return std::make_pair(p->getStartRadius(), p->getStartRadiusVar()); } },
        { "endRadius",
            [](const ParticleSystem* p) { return std::make_pair(p->getEndRadius(), p->getEndRadiusVar()); } },
        { "rotatePerSecond",
            [](const ParticleSystem* p) {
                return std::make_pair(p->getRotatePerSecond(), p->getRotatePerSecondVar());
            } },
    };
    writeImage("dot.png", 8, 4);
    const int varCount = static_cast<int>(std::size(varied));
    CcbiDocument doc;
    // One point property per varied name, plus 12 others: emitterMode twice, posVar, gravity,
    // emissionRate, duration, totalParticles, two colours, blendFunc, texture and the reset flag.
    doc.beginNode("CCParticleSystem", varCount + 12);
    for (int i = 0; i < varCount; ++i)
        doc.prop(8, varied[i].name), doc.point(float(i + 1), float(100 + i));
    // Mode 1 is expected to give RADIUS, as the later invalid value leaves it.
    doc.prop(20, "emitterMode"), doc.body.sint(1);
    doc.prop(2, "posVar"), doc.point(3, 4);
    doc.prop(2, "gravity"), doc.point(0, -9);
    doc.prop(7, "emissionRate"), doc.body.flt(30);
    doc.prop(7, "duration"), doc.body.flt(-1);
    doc.prop(6, "totalParticles"), doc.body.sint(77);
    // A type-14 value is two colours: the colour and then its variance.
    doc.prop(14, "startColor"), doc.colour(1, 0, 0, 1), doc.colour(0.1f, 0.2f, 0.3f, 0.4f);
    doc.prop(14, "endColor"), doc.colour(0, 0, 1, 0), doc.colour(0, 0, 0, 0.5f);
    doc.prop(16, "blendFunc"), doc.blend(770, 1);
    doc.prop(11, "texture"), doc.str("dot.png");
    doc.prop(9, "resetOnVisibilityToggle"), doc.check(true);
    doc.prop(20, "emitterMode"), doc.body.sint(9); // no such mode: logged, radius kept
    doc.endNode(0);

    test::LogCapture log;
    auto* emitter = dynamic_cast<ParticleSystemQuad*>(read(doc.bytes()));
    ASSERT_NE(emitter, nullptr);
    for (int i = 0; i < varCount; ++i) {
        EXPECT_FLOAT_EQ(varied[i].get(emitter).first, float(i + 1)) << varied[i].name;
        EXPECT_FLOAT_EQ(varied[i].get(emitter).second, float(100 + i)) << varied[i].name;
    }
    // The invalid mode 9 was logged and ignored, so RADIUS from the first emitterMode stays.
    EXPECT_EQ(emitter->getEmitterMode(), ParticleEmitterMode::RADIUS);
    EXPECT_TRUE(log.contains("emitter mode 9"));
    EXPECT_TRUE(emitter->getPosVar().equals(Vec2(3, 4)));
    EXPECT_TRUE(emitter->getGravity().equals(Vec2(0, -9)));
    EXPECT_FLOAT_EQ(emitter->getEmissionRate(), 30.0f);
    EXPECT_FLOAT_EQ(emitter->getDuration(), -1.0f);
    EXPECT_EQ(emitter->getTotalParticles(), 77);
    EXPECT_FLOAT_EQ(emitter->getStartColor().r, 1.0f);
    EXPECT_FLOAT_EQ(emitter->getStartColorVar().b, 0.3f);
    EXPECT_FLOAT_EQ(emitter->getEndColor().b, 1.0f);
    EXPECT_FLOAT_EQ(emitter->getEndColorVar().a, 0.5f);
    EXPECT_EQ(emitter->getBlendFunc().src, 770u);
    EXPECT_EQ(emitter->getBlendFunc().dst, 1u);
    ASSERT_NE(emitter->getTexture(), nullptr);
    // The texture has the 8 x 4 size of dot.png, so it was loaded from that file.
    EXPECT_TRUE(emitter->getTexture()->getContentSize().equals(Size(8, 4)));
    EXPECT_TRUE(emitter->isResetOnVisibilityToggle());
    EXPECT_FALSE(log.contains("Unexpected property"));
}

// A string table with entries for two languages, a repeated key, an empty
// text, entries that are not well formed, and Chinese texts in both scripts,
// in simplified characters only, and in traditional characters only.
constexpr const char* kStrings = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>activeLanguages</key><array><string>en</string><string>ja</string></array>
  <key>translations</key><array>
    <dict><key>key</key><string>title</string>
      <key>translations</key><dict><key>en</key><string>Start</string><key>ja</key><string>スタート</string></dict></dict>
    <dict><key>key</key><string>again</string>
      <key>translations</key><dict><key>en</key><string>first</string></dict></dict>
    <dict><key>key</key><string>again</string>
      <key>translations</key><dict><key>en</key><string>second</string></dict></dict>
    <dict><key>key</key><string>blank</string>
      <key>translations</key><dict><key>en</key><string></string></dict></dict>
    <string>not an entry</string>
    <dict><key>key</key><string>broken</string><key>translations</key><string>en</string></dict>
    <dict><key>translations</key><dict><key>en</key><string>no key</string></dict></dict>
    <dict><key>key</key><string>play</string>
      <key>translations</key><dict><key>zh-Hans</key><string>开始</string><key>zh-Hant</key><string>開始</string></dict></dict>
    <dict><key>key</key><string>simplified</string>
      <key>translations</key><dict><key>zh-Hans</key><string>设置</string><key>zh-Hant</key><string></string></dict></dict>
    <dict><key>key</key><string>traditional</string>
      <key>translations</key><dict><key>zh-Hant</key><string>設定</string></dict></dict>
  </array>
</dict></plist>)";

TEST_F(CollectingLoadersTest, LocalizedTextsByLanguage)
{
    // Each call sets the preferred language and builds a fresh manager that loads the string file
    // under that profile. Every case therefore looks up in its own table.
    auto table = [](const char* language) {
        platform::DeviceProfile profile;
        profile.preferredLanguages = { language };
        platform::setDeviceProfile(profile);
        auto* manager = new calyxBuilder::CCBLocalizationManager();
        manager->autorelease();
        manager->loadStringFile();
        return manager;
    };
    // No file: every key answers itself.
    EXPECT_EQ(table("en")->localizedStringForKey("title"), "title");

    // The table is written under the name the manager loads. Before this point no file exists.
    dir.write("LStrings.plist", kStrings);
    test::LogCapture log;
    struct Case {
        const char* language;
        const char* key;
        const char* text;
    };
    const Case cases[] = {
        { "en-GB", "title", "Start" },
        { "ja", "title", "スタート" },
        { "fr", "title", "title" }, // a language the table has no code for
        { "ja", "again", "again" }, // no Japanese text
        { "en", "again", "second" }, // the later entry wins
        { "en", "blank", "blank" }, // an empty text
        { "en", "missing", "missing" }, // not in the file
        { "en", "broken", "broken" }, // skipped
        // Chinese by script: traditional first, then simplified; a simplified
        // user never gets traditional text.
        { "zh-Hans", "play", "开始" },
        { "zh-Hant", "play", "開始" },
        { "zh_TW", "play", "開始" },
        { "zh-Hant", "simplified", "设置" }, // an empty traditional text
        { "zh-Hant", "traditional", "設定" },
        { "zh-Hans", "traditional", "traditional" },
        { "en", "play", "play" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(table(c.language)->localizedStringForKey(c.key), c.text) << c.language << " " << c.key;
    // The table holds three entries that are not well formed: a bare string, an entry whose
    // translations is a string, and one without a key. The log is expected to mention three
    // entries.
    EXPECT_TRUE(log.contains("3 entries of LStrings.plist"));

    // A document's localized string goes through the shared table; an
    // unmarked one is taken as written.
    table("ja");
    calyxBuilder::CCBLocalizationManager::sharedManager()->loadStringFile();
    CcbiDocument doc;
    doc.beginNode("CCNode", 0);
    doc.endNode(2);
    doc.beginNode("CCLabelTTF", 1);
    doc.prop(18, "string"), doc.text("title", true);
    doc.endNode(0);
    // The same text, unmarked this time, through another label class. It is expected to keep the
    // key as written.
    doc.beginNode("CCLabelBMFont", 1);
    doc.prop(18, "string"), doc.text("title", false);
    doc.endNode(0);
    Node* root = read(doc.bytes());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(static_cast<Label*>(root->getChildren().at(0))->getString(), "スタート");
    EXPECT_EQ(static_cast<Label*>(root->getChildren().at(1))->getString(), "title");
    // Restores the default language and reloads the shared table, so later tests do not read
    // localized strings in Japanese.
    platform::setDeviceProfile(platform::DeviceProfile());
    calyxBuilder::CCBLocalizationManager::sharedManager()->loadStringFile();
}

// Positions for each unit and corner, and sizes for each unit, through
// documents: children of a 100 x 50 node at resolution scale 2.
TEST_F(CollectingLoadersTest, RelativePositionsAndSizesForEveryUnit)
{
    // Scale 2 affects only unit 1, which multiplies by the resolution scale.
    CCBReader::setResolutionScale(2.0f);
    struct Position {
        Vec2 point;
        int corner, xUnit, yUnit;
        Vec2 expected;
    };
    // Corners against the 100 x 50 parent: corner 1 gives (10, 50 - 20), corner 2 gives (100 - 10,
    // 30), corner 3 gives (90, 20). With unit 2 at corner 2, 0.25 * 50 = 12.5 is truncated to 12
    // before it is taken from 50, giving 38.
    const Position positions[] = {
        { { 10, 20 }, 0, 0, 0, { 10, 20 } }, { { 10, 20 }, 1, 0, 0, { 10, 30 } }, { { 10, 20 }, 2, 0, 0, { 90, 30 } },
        { { 10, 20 }, 3, 0, 0, { 90, 20 } }, { { 10, 20 }, 4, 0, 0, { 0, 0 } }, // no such corner
        { { 10, 5 }, 0, 1, 1, { 20, 10 } }, // times the resolution scale
        { { 10, 5 }, 3, 1, 0, { 80, 5 } },
        { { 0.333f, 0.5f }, 0, 2, 2, { 33, 25 } }, // fractions of the parent, truncated
        { { 0.25f, 0.25f }, 2, 2, 2, { 75, 38 } }, { { 10, 20 }, 0, 3, 7, { 0, 0 } }, // no such unit
    };
    struct Sizes {
        Size size;
        int wUnit, hUnit;
        Size expected;
        bool logs;
    };
    // Sizes: unit 2 gives 0.333 * 50 = 16.65, truncated to 16. Unit 3 gives 100 - 10 = 90 and 50 -
    // 20 = 30. The last size has an unknown width unit and keeps 10 x 20.
    const Sizes sizes[] = {
        { { 10, 20 }, 0, 0, { 10, 20 }, false }, { { 10, 20 }, 1, 1, { 20, 40 }, false },
        { { 0.5f, 0.333f }, 2, 2, { 50, 16 }, false },
        { { 10, 20 }, 3, 3, { 90, 30 }, false }, // the parent less the value
        { { 10, 20 }, 4, 0, { 10, 20 }, true }, // unknown unit: kept, logged
    };
    CcbiDocument doc;
    doc.beginNode("CCNode", 1);
    doc.prop(1, "contentSize"), doc.size(100, 50);
    // The root holds 10 position children and 5 size children, 15 in all.
    doc.endNode(int(std::size(positions) + std::size(sizes)));
    for (const Position& p : positions) {
        doc.beginNode("CCNode", 1);
        doc.prop(0, "position"), doc.position(p.point.x, p.point.y, p.corner, p.xUnit, p.yUnit);
        doc.endNode(0);
    }
    for (const Sizes& s : sizes) {
        doc.beginNode("CCNode", 1);
        doc.prop(1, "contentSize"), doc.size(s.size.width, s.size.height, s.wUnit, s.hUnit);
        doc.endNode(0);
    }
    test::LogCapture log;
    // The size given to read differs from the root's own content size. The expectations show that
    // children are measured against the root node's 100 x 50.
    Node* root = read(doc.bytes(), Size(7, 7));
    ASSERT_NE(root, nullptr);
    size_t i = 0;
    for (const Position& p : positions) {
        const Vec2 at = root->getChildren().at(static_cast<ssize_t>(i++))->getPosition();
        EXPECT_TRUE(at.equals(p.expected))
            << "corner " << p.corner << " units " << p.xUnit << "/" << p.yUnit << ": " << at.x << ", " << at.y;
    }
    for (const Sizes& s : sizes) {
        const Size got = root->getChildren().at(static_cast<ssize_t>(i++))->getContentSize();
        EXPECT_TRUE(got.equals(s.expected))
            << "units " << s.wUnit << "/" << s.hUnit << ": " << got.width << " x " << got.height;
    }
    const auto lines = log.lines();
    // Across all children the line appears once, from the last size's width unit. Corner 4 and
    // position units 3 and 7 do not add to this count.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Unknown CCB type."), 1); // once per dimension
}

// Values a hostile file can put in the new loaders' properties are taken
// without undefined conversions; cutting a document that uses them anywhere
// gives null.
TEST_F(CollectingLoadersTest, HostileValuesAndTruncatedDocuments)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    CcbiDocument doc;
    doc.beginNode("CCNode", 0);
    doc.endNode(3);
    doc.beginNode("CCLabelTTF", 7);
    // A negative width and a NaN height are expected to leave the dimensions at zero.
    doc.prop(1, "dimensions"), doc.size(-5, nan);
    // A font size this negative is refused and logged, so the label keeps its default of 12.
    doc.prop(26, "fontSize"), doc.floatScale(-9e19f);
    doc.prop(26, "outlineWidth"), doc.floatScale(3e12f);
    // Alignment 7 is outside the range, so it is logged and the label stays LEFT.
    doc.prop(20, "horizontalAlignment"), doc.body.sint(7);
    // A NaN opacity gives 0.
    doc.prop(7, "opacity"), doc.body.flt(nan);
    doc.prop(18, "string"), doc.text("x");
    // A negative blur radius leaves the shadow off.
    doc.prop(26, "shadowBlurRadius"), doc.floatScale(-1);
    doc.endNode(0);
    doc.beginNode("CCButton", 4);
    doc.prop(26, "fontSize"), doc.floatScale(nan);
    // A NaN padding gives a horizontal origin of 0.
    doc.prop(26, "horizontalPadding"), doc.floatScale(nan);
    // -1e20 lies below the int range, and the vertical margin is expected to be the smallest int.
    doc.prop(26, "verticalPadding"), doc.floatScale(-1e20f);
    // Sideways is not a state, so the whole property name is reported as unexpected.
    doc.prop(10, "backgroundSpriteFrame|Sideways"), doc.str("none.png");
    doc.endNode(0);
    doc.beginNode("CCSprite9Slice", 2);
    doc.prop(7, "marginTop"), doc.body.flt(std::numeric_limits<float>::infinity());
    doc.prop(10, "spriteFrame"), doc.str("");
    doc.endNode(0);
    const std::string bytes = doc.bytes();

    test::LogCapture log;
    Node* root = read(bytes);
    ASSERT_NE(root, nullptr);
    auto* label = static_cast<Label*>(root->getChildren().at(0));
    EXPECT_TRUE(label->getDimensions().equals(Size::Zero));
    EXPECT_EQ(label->getHorizontalAlignment(), TextHAlignment::LEFT);
    EXPECT_TRUE(log.contains("horizontalAlignment 7 is not an alignment"));
    EXPECT_EQ(label->getOpacity(), 0);
    EXPECT_FALSE(label->isShadowEnabled());
    EXPECT_FLOAT_EQ(label->getSystemFontSize(), 12.0f);
    EXPECT_TRUE(log.contains("fontSize -9e+19 is not a usable font size"));
    auto* button = static_cast<ControlButton*>(root->getChildren().at(1));
    EXPECT_EQ(button->getHorizontalOrigin(), 0);
    EXPECT_EQ(button->getVerticalMargin(), std::numeric_limits<int>::min());
    EXPECT_TRUE(log.contains("fontSize nan is not a usable font size"));
    EXPECT_TRUE(log.contains("Unexpected property: 'backgroundSpriteFrame|Sideways'!"));

    // Every proper prefix of the document, from the empty input up to one byte short, must read as
    // null.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_EQ(read(bytes.substr(0, cut)), nullptr) << "cut at " << cut;
}

// A font size beyond the largest the text renderer draws is refused where
// the document is read, before any text is measured at it.
TEST_F(CollectingLoadersTest, FontSizesBeyondTheRendererAreRefused)
{
    CcbiDocument doc;
    doc.beginNode("CCNode", 0);
    doc.endNode(2);
    doc.beginNode("CCLabelTTF", 2);
    // 32768 at type 0 is expected to be refused with a log line, leaving the label at size 12.
    doc.prop(26, "fontSize"), doc.floatScale(32768);
    doc.prop(18, "string"), doc.text("Play");
    doc.endNode(0);
    doc.beginNode("CCButton", 2);
    doc.prop(24, "title"), doc.text("Play");
    // The button's font size is refused by the same check, as the log line printed with 4e+06
    // shows.
    doc.prop(26, "fontSize"), doc.floatScale(4.0e6f);
    doc.endNode(0);

    test::LogCapture log;
    Node* root = read(doc.bytes());
    ASSERT_NE(root, nullptr);
    EXPECT_FLOAT_EQ(static_cast<Label*>(root->getChildren().at(0))->getSystemFontSize(), 12.0f);
    EXPECT_TRUE(log.contains("fontSize 32768 is not a usable font size; ignored"));
    EXPECT_TRUE(log.contains("fontSize 4e+06 is not a usable font size; ignored"));
}

} // namespace
