/*
 * Builds ccbi scene documents byte by byte with the test writer, reads them with CCBReader through
 * the ReaderTest fixture, and checks the result: decoded integers, floats and strings, path and
 * unit conversions, node trees built by their loaders, sequences, keyframes, outlets, callbacks,
 * physics bodies, sub-documents and a drawn frame. sampleDocument is the shared reference
 * document; its bytes are reused by the node-graph, truncation and file tests. Malformed or
 * missing input must give null, and LogCapture checks the log line that comes with it. The last
 * test draws a read document into the fixture's render context and samples pixels.
 */
#include "engine/ccb-reader/CCBReader.h"
#include "CcbiWriter.h"
#include "ReaderTestSupport.h"
#include "engine/base/Array.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/String.h"
#include "engine/ccb-reader/BasicNodeLoaders.h"
#include "engine/core/Director.h"
#include "engine/menus/Menu.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/PhysicsShape.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/rendering/Image.h"
#include "engine/rendering/Renderer.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteFrame.h"
#include "engine/tilemaps/TMXTiledMap.h"
#include "support/DirectorFixture.h"
#include "support/FrameShots.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace calyx;
using namespace calyxbuilder;
using calyx::test::CcbiBytes;
using calyx::test::CcbiDocument;
using calyx::test::dataOf;

namespace {
namespace ccbreader_test {

// Size of the fixture's render target; the drawing test also passes it as the root's parent size,
// so relative sizes resolve against it.
constexpr int kWidth = 160;
constexpr int kHeight = 120;

class CCBReaderTest : public test::ReaderTest<kWidth, kHeight> { };

TEST_F(CCBReaderTest, PrimitivesDecodeBitByBit)
{
    // One single-byte encoded integer and the value the reader must return for it, read either
    // signed or unsigned.
    struct Case {
        std::vector<uint8_t> bytes;
        bool isSigned;
        int value;
    };
    // The same byte can mean different numbers: 0x02 is 1 unsigned but -1 signed, and 0x06 is 2
    // unsigned but 1 signed, so both kinds of read are checked.
    const Case cases[] = {
        { { 0x01 }, false, 0 },
        { { 0x02 }, false, 1 },
        { { 0x06 }, false, 2 },
        { { 0x04 }, false, 3 },
        { { 0x1C }, false, 6 },
        { { 0x01 }, true, 0 },
        { { 0x02 }, true, -1 },
        { { 0x06 }, true, 1 },
        { { 0x04 }, true, -2 },
        { { 0x14 }, true, 2 },
    };
    for (const Case& c : cases) {
        // A fresh reader per case, so a read position or malformed flag from one case cannot leak
        // into the next.
        CCBReader r;
        r.setData(dataOf(std::string(c.bytes.begin(), c.bytes.end())));
        // The byte is streamed as a number so that a failure names its case.
        EXPECT_EQ(r.readInt(c.isSigned), c.value) << int(c.bytes[0]);
        EXPECT_FALSE(r.isMalformed());
    }
    // Writer and reader agree on larger values, each realigned to a byte.
    CcbiBytes many;
    // Values from zero up to the largest positive 32-bit int, written with the writer's uint and
    // read back in the same order below.
    for (uint32_t v : { 0u, 7u, 255u, 65536u, 0x7fffffffu })
        many.uint(v);
    many.sint(-123456);
    // These raw bytes are the short float forms read back as the first five values of the float
    // loop; flt then writes 2.5 as the sixth.
    many.raw({ 0x00, 0x01, 0x02, 0x03, 0x04, 0x06 });
    many.flt(2.5f);
    // The explicit length keeps the embedded NUL among the five stored bytes. The reader returns
    // only "ab", and the empty string after it still reads correctly, so the reader skips the
    // whole stored length rather than stopping at the NUL.
    many.utf8(std::string("ab\0cd", 5));
    many.utf8("");
    CCBReader r;
    r.setData(dataOf(std::string(many.bytes.begin(), many.bytes.end())));
    for (int v : { 0, 7, 255, 65536, 0x7fffffff })
        EXPECT_EQ(r.readInt(false), v);
    EXPECT_EQ(r.readInt(true), -123456);
    for (float f : { 0.0f, 1.0f, -1.0f, 0.5f, 1.0f, 2.5f })
        EXPECT_EQ(r.readFloat(), f);
    EXPECT_EQ(r.readUTF8(), "ab");
    EXPECT_EQ(r.readUTF8(), "");
    EXPECT_FALSE(r.isMalformed());
    // Past the end: 0 and malformed, never a read beyond the data.
    EXPECT_EQ(r.readByte(), 0);
    EXPECT_TRUE(r.isMalformed());
}

TEST_F(CCBReaderTest, PathHelpers)
{
    EXPECT_EQ(CCBReader::lastPathComponent("a/b/c.ccbi"), "c.ccbi");
    EXPECT_EQ(CCBReader::lastPathComponent("plain"), "plain");
    // Only the last extension is removed; the dot inside "x.y" stays.
    EXPECT_EQ(CCBReader::deletePathExtension("dir/x.y.ccbi"), "dir/x.y");
    EXPECT_EQ(CCBReader::deletePathExtension("noext"), "noext");
    EXPECT_TRUE(CCBReader::endsWith("a.ccbi", ".ccbi"));
    // The comparison is case-sensitive, and a string shorter than the suffix simply gives false.
    EXPECT_FALSE(CCBReader::endsWith("a.CCBI", ".ccbi"));
    EXPECT_FALSE(CCBReader::endsWith("bi", ".ccbi"));
}

TEST_F(CCBReaderTest, RelativePositionsSizesAndScales)
{
    // Container for the position conversions below: 100 wide, 50 high.
    const Size box(100, 50);
    // Type 1 keeps x and measures y from the top: 50 - 20 = 30.
    EXPECT_TRUE((getAbsolutePosition(Vec2(10, 20), 1, 0, 0, box, "")).equals(Vec2(10, 30)));
    // Type 2 measures both axes from the top-right: 100 - 10 = 90 and 50 - 20 = 30.
    EXPECT_TRUE((getAbsolutePosition(Vec2(10, 20), 2, 0, 0, box, "")).equals(Vec2(90, 30)));
    // Type 3 measures x from the right, 100 - 10 = 90, and keeps y at 20.
    EXPECT_TRUE((getAbsolutePosition(Vec2(10, 20), 3, 0, 0, box, "")).equals(Vec2(90, 20)));
    // Unit 2 scales by the container: 0.5 × 101 = 50.5 and 0.25 × 50 = 12.5. The expected (50, 12)
    // shows that the fractions are dropped.
    EXPECT_TRUE((getAbsolutePosition(Vec2(0.5f, 0.25f), 0, 2, 2, Size(101, 50), "")).equals(Vec2(50, 12)));
    // An unknown position type gives the zero point rather than the input.
    EXPECT_TRUE((getAbsolutePosition(Vec2(10, 20), 9, 0, 0, box, "")).equals(Vec2(0, 0)));
    // The resolution scale is static on CCBReader, so it stays set for every call after this one
    // in the test.
    CCBReader::setResolutionScale(2.0f);
    // Unit 1 first multiplies by the resolution scale, 10 × 2 = 20; type 2 then measures from the
    // top-right, 100 - 20 = 80 on both axes.
    EXPECT_TRUE((getAbsolutePosition(Vec2(10, 10), 2, 1, 1, Size(100, 100), "")).equals(Vec2(80, 80)));
    Node* node = Node::create();
    // Scale type 1 multiplies by the resolution scale set above: 1.5 × 2 = 3 and 2 × 2 = 4.
    setRelativeScale(node, 1.5f, 2.0f, 1, "");
    EXPECT_FLOAT_EQ(node->getScaleX(), 3.0f);
    EXPECT_FLOAT_EQ(node->getScaleY(), 4.0f);
    // Scale type 0 stores the values unchanged.
    setRelativeScale(node, 1.5f, 2.0f, 0, "");
    EXPECT_FLOAT_EQ(node->getScaleX(), 1.5f);
}

// A root with the base properties, a block callback, outlets and custom
// properties; children of the layer, sprite and menu classes.
std::string sampleDocument()
{
    CcbiDocument doc;
    // One sequence with a callback and a sound keyframe, auto-play id 0.
    doc.sequenceCount = 1;
    CcbiBytes& s = doc.sequences;
    s.flt(2.0f);
    s.uint(doc.ref("intro"));
    s.uint(0);
    s.sint(-1);
    s.uint(1);
    s.flt(0.5f);
    s.uint(doc.ref("onHalf"));
    // The 1 written after the callback name comes back as the prefix of the "1:onHalf" string the
    // manager reports.
    s.uint(1);
    s.uint(1);
    s.flt(1.0f);
    // The path is stored with its folder, but the keyframe value holds only "boom.wav", its last
    // component.
    s.uint(doc.ref("sounds/boom.wav"));
    s.flt(1.0f);
    s.flt(0.0f);
    s.flt(1.0f);
    // Matches the id written for the sequence above.
    doc.autoPlay = 0;

    CcbiBytes& b = doc.body;
    // Root: nine regular properties, one extra, no outlet, and "MainScene" as document controller
    // name. The endNode(3) below announces its three children.
    doc.beginNode("CCNode", 9, 1, 0, "", "MainScene");
    doc.prop(0, "position");
    // Position record: x, y, a position-type byte and two unit bytes. Type 1 turns the 20 into a y
    // measured from the top, and the test expects 30.
    b.flt(10), b.flt(20), b.byte(1), b.byte(0), b.byte(0);
    doc.prop(1, "contentSize");
    // Content size record: width, height, a type byte and one unit byte. Type 3 changes the width
    // (the test expects 90) while the height stays 30.
    b.flt(10), b.flt(30), b.byte(3), b.byte(0);
    doc.prop(2, "anchorPoint");
    b.flt(0.5f), b.flt(0.5f);
    doc.prop(4, "scale");
    b.flt(2), b.flt(3), b.byte(0);
    // "tag" is a known property name and "level" is not, so level becomes a custom property of the
    // loader.
    doc.prop(6, "tag");
    b.sint(42);
    doc.prop(6, "level");
    b.sint(-3);
    // Type 24 is not handled for a CCNode. The reader logs "Unexpected property" for label and
    // carries on.
    doc.prop(24, "label");
    doc.str("hello"), b.byte(0);
    // Block callback with selector "tapped" and target 1. It lands in the manager's document
    // callbacks with the root as its node.
    doc.prop(25, "onTap");
    doc.str("tapped"), b.uint(1);
    doc.prop(9, "flagged");
    b.byte(1);
    doc.prop(7, "speed"); // extra: becomes an overridable name
    b.flt(1.5f);
    doc.endNode(3);

    // Outlet type 1 named background: the node goes to the document outlets.
    doc.beginNode("CCNodeColor", 3, 0, 1, "background");
    doc.prop(13, "color");
    // RGBA as floats; 1, 0, 0 becomes Color3B(255, 0, 0).
    b.flt(1.0f), b.flt(0.0f), b.flt(0.0f), b.flt(1.0f);
    doc.prop(7, "opacity");
    // 0.5 × 255 = 127.5, which reads back as 127.
    b.flt(0.5f);
    // CCNodeColor accepts this name without logging.
    doc.prop(9, "isMouseEnabled");
    b.byte(1);
    doc.endNode(0);

    // Outlet type 2 named hero: the node goes to the reader's owner outlets.
    doc.beginNode("CCSprite", 2, 0, 2, "hero");
    doc.prop(10, "spriteFrame");
    // The sheet does not exist, yet the test still expects a Sprite to be created.
    doc.str("missing-sheet/missing.png");
    doc.prop(15, "flip");
    // Two flip bytes, x first, then y.
    b.byte(1), b.byte(0);
    doc.endNode(0);

    // No properties and no children, so its content size stays zero.
    doc.beginNode("CCMenu", 0);
    doc.endNode(0);
    return doc.bytes();
}

TEST_F(CCBReaderTest, ReadsADocumentIntoNodes)
{
    test::LogCapture log;
    // read is the fixture helper, and reader is the fixture member that performed it.
    Node* root = read(sampleDocument());
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE((root->getPosition()).equals(Vec2(10, 30)));
    EXPECT_TRUE((root->getContentSize()).equals(Size(90, 30)));
    EXPECT_TRUE((root->getAnchorPoint()).equals(Vec2(0.5f, 0.5f)));
    EXPECT_FLOAT_EQ(root->getScaleX(), 2.0f);
    EXPECT_FLOAT_EQ(root->getScaleY(), 3.0f);
    EXPECT_EQ(root->getTag(), 42);
    EXPECT_TRUE(log.contains("Unexpected property: 'label'!"));

    // The manager: user object of the root, with the sequence and callbacks.
    auto* manager = dynamic_cast<CCBAnimationManager*>(root->getUserObject());
    ASSERT_NE(manager, nullptr);
    // The same manager is the root's user object and the reader's current manager.
    EXPECT_EQ(manager, reader->getAnimationManager());
    EXPECT_EQ(manager->getDocumentControllerName(), "MainScene");
    ASSERT_EQ(manager->getSequences().size(), 1);
    CCBSequence* intro = manager->getSequence(0);
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(intro->getName(), "intro");
    EXPECT_FLOAT_EQ(intro->getDuration(), 2.0f);
    EXPECT_EQ(intro->getChainedSequenceId(), -1);
    ASSERT_NE(intro->getSoundChannel(), nullptr);
    EXPECT_EQ(intro->getSoundChannel()->getKeyframes().at(0)->getValue().vectorRef().at(0).toString(), "boom.wav");
    EXPECT_EQ(manager->getAutoPlaySequenceId(), 0);
    ASSERT_EQ(manager->getKeyframeCallbacks().size(), 1u);
    EXPECT_EQ(manager->getKeyframeCallbacks()[0].toString(), "1:onHalf");
    ASSERT_EQ(manager->getDocumentCallbackNames().size(), 1u);
    EXPECT_EQ(manager->getDocumentCallbackNames()[0].toString(), "tapped");
    EXPECT_EQ(manager->getDocumentCallbackNodes().at(0), root);
    EXPECT_EQ(manager->getDocumentCallbackControlEvents()[0].toInt(), 32);
    // In a single document only the root carries a manager.
    ASSERT_EQ(reader->getNodesWithAnimationManagers().size(), 1);
    EXPECT_EQ(reader->getNodesWithAnimationManagers().at(0), root);

    // Children in file order, each from its loader.
    ASSERT_EQ(root->getChildrenCount(), 3);
    auto* colour = dynamic_cast<LayerColor*>(root->getChildren().at(0));
    auto* sprite = dynamic_cast<Sprite*>(root->getChildren().at(1));
    auto* menu = dynamic_cast<Menu*>(root->getChildren().at(2));
    // Each child's class follows its loader: CCNodeColor gives a LayerColor, CCSprite a Sprite and
    // CCMenu a Menu.
    ASSERT_TRUE(colour && sprite && menu);
    EXPECT_EQ(colour->getColor(), Color3B(255, 0, 0));
    EXPECT_EQ(colour->getOpacity(), 127);
    EXPECT_TRUE(sprite->isFlippedX());
    EXPECT_FALSE(sprite->isFlippedY());
    EXPECT_TRUE((menu->getContentSize()).equals(Size::Zero));
    EXPECT_FALSE(log.contains("isMouseEnabled"));

    // Outlets: type 1 to the document, type 2 to the owner.
    ASSERT_EQ(manager->getDocumentOutletNames().size(), 1u);
    EXPECT_EQ(manager->getDocumentOutletNames()[0].toString(), "background");
    EXPECT_EQ(manager->getDocumentOutletNodes().at(0), colour);
    ASSERT_EQ(reader->getOwnerOutletNames().size(), 1u);
    EXPECT_EQ(reader->getOwnerOutletNames()[0].toString(), "hero");
    EXPECT_EQ(reader->getOwnerOutletNodes().at(0), sprite);
}

TEST_F(CCBReaderTest, CustomPropertiesReachTheLoader)
{
    // The loader keeps the custom properties of the last node it read.
    CcbiDocument doc;
    doc.beginNode("CCNode", 3);
    doc.prop(6, "level"), doc.body.sint(-3);
    doc.prop(9, "flagged"), doc.body.byte(1);
    doc.prop(7, "speed"), doc.body.flt(1.5f);
    doc.endNode(0);
    ASSERT_NE(read(doc.bytes()), nullptr);
    // The loader comes from the shared library singleton, so its custom properties still hold what
    // the read above stored.
    ValueMap& custom = NodeLoaderLibrary::getInstance()->getNodeLoader("CCNode")->getCustomProperties();
    // Each custom value keeps the kind its property type gives: type 6 as int, 9 as bool, 7 as
    // float.
    EXPECT_EQ(custom["level"].toInt(), -3);
    EXPECT_TRUE(custom["flagged"].toBool());
    EXPECT_FLOAT_EQ(custom["speed"].toFloat(), 1.5f);
}

TEST_F(CCBReaderTest, LibraryKeepsTheFirstLoader)
{
    auto* library = NodeLoaderLibrary::newDefaultNodeLoaderLibrary();
    NodeLoader* first = library->getNodeLoader("CCSprite");
    auto* other = new SpriteLoader();
    // A second loader under a name already taken does not replace the first.
    library->registerNodeLoader("CCSprite", other);
    // The test drops its own reference right after registering.
    other->release();
    EXPECT_EQ(library->getNodeLoader("CCSprite"), first);
    // An unknown class name gives null, not a default loader.
    EXPECT_EQ(library->getNodeLoader("CCNope"), nullptr);
}

// Keyframes, base values of animated properties and a physics body, written
// by hand in record order.
TEST_F(CCBReaderTest, KeyframesBaseValuesAndPhysics)
{
    CcbiDocument doc;
    doc.sequenceCount = 1;
    // This sequence has id 3, so the lookups below use 3 and not a position index.
    doc.sequences.flt(1.0f), doc.sequences.uint(doc.ref("s")), doc.sequences.uint(3), doc.sequences.sint(-1);
    doc.sequences.uint(0), doc.sequences.uint(0); // no callback or sound keyframes: no channels
    CcbiBytes& b = doc.body;
    // The node header is written by hand so that the animated-property block can follow it
    // directly.
    doc.str("CCSprite"), doc.str(""), b.uint(0);
    b.uint(1); // one sequence of animated properties
    // Sequence id 3, then a count of three animated properties.
    b.uint(3), b.uint(3);
    // Each property: name, property type, keyframe count, then its keyframes.
    doc.str("opacity"), b.uint(12), b.uint(1);
    b.flt(0.0f), b.uint(1), b.byte(200); // linear: no option; a byte keyframe holds a bool
    doc.str("color"), b.uint(13), b.uint(1);
    // Keyframe at 0.5 s with easing 5 and option 0.3, then RGBA floats; the green 0.5 reads as
    // 127.
    b.flt(0.5f), b.uint(5), b.flt(0.3f), b.flt(1.0f), b.flt(0.5f), b.flt(0.0f), b.flt(1.0f); // elastic: option
    doc.str("position"), b.uint(0), b.uint(1);
    // Keyframe at 1 s, easing 0 with no option, value (3, 4).
    b.flt(1.0f), b.uint(0), b.flt(3.0f), b.flt(4.0f);
    // Two regular properties and no extras.
    b.uint(2), b.uint(0);
    // Position type 1: the stored base keeps 20 and type 1, while the node's y becomes 30.
    doc.prop(0, "position"), b.flt(10), b.flt(20), b.byte(1), b.byte(0), b.byte(0);
    doc.prop(13, "color"), b.flt(1.0f), b.flt(0.5f), b.flt(0.0f), b.flt(1.0f);
    // Circle body: three points, the last one in the file is the centre offset.
    b.byte(1), b.uint(1), b.flt(4.0f), b.uint(3);
    // The last point, (3, -1), is the one the shape reports as its offset.
    b.flt(1), b.flt(1), b.flt(2), b.flt(2), b.flt(3), b.flt(-1);
    // Flags and floats of the body; the test checks only that it is dynamic and can rotate.
    b.byte(1), b.byte(0), b.byte(0), b.flt(1.0f), b.flt(0.5f), b.flt(0.25f);
    // No children.
    b.uint(0);

    Node* root = read(doc.bytes());
    ASSERT_NE(root, nullptr);
    CCBAnimationManager* manager = reader->getAnimationManager();
    // With zero callback keyframes the sequence gets no callback channel.
    EXPECT_EQ(manager->getSequence(3)->getCallbackChannel(), nullptr);
    // Animated properties for a node, keyed by sequence id and then by property name.
    const NodeSequences* sequences = manager->getNodeSequences(root);
    ASSERT_NE(sequences, nullptr);
    const auto& properties = sequences->at(3);
    CCBKeyframe* opacity = properties.at("opacity")->getKeyframes().at(0);
    // The byte 200 came back as a bool, and nonzero reads as true.
    EXPECT_EQ(opacity->getValue().getKind(), Value::Kind::Bool);
    EXPECT_TRUE(opacity->getValue().toBool());
    CCBKeyframe* colour = properties.at("color")->getKeyframes().at(0);
    EXPECT_EQ(colour->getEasingType(), 5);
    EXPECT_FLOAT_EQ(colour->getEasingOpt(), 0.3f);
    EXPECT_EQ(colour->getValue().mapRef().at("g").toInt(), 127);
    CCBKeyframe* position = properties.at("position")->getKeyframes().at(0);
    EXPECT_FLOAT_EQ(position->getValue().vectorRef().at(1).toFloat(), 4.0f);

    // Base values: as in the file, before conversion.
    const Value* base = manager->getBaseValue(root, "position");
    ASSERT_NE(base, nullptr);
    // Five entries: x, y, position type and the two units, all unconverted.
    ASSERT_EQ(base->vectorRef().size(), 5u);
    EXPECT_FLOAT_EQ(base->vectorRef()[1].toFloat(), 20.0f);
    EXPECT_EQ(base->vectorRef()[2].toInt(), 1);
    EXPECT_TRUE(root->getPosition().equals(Vec2(10, 30)));
    ASSERT_NE(manager->getBaseValue(root, "color"), nullptr);
    EXPECT_EQ(manager->getBaseValue(root, "color")->mapRef().at("g").toInt(), 127);

    PhysicsBody* body = root->getPhysicsBody();
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->isDynamic());
    EXPECT_TRUE(body->isRotationEnabled());
    ASSERT_EQ(body->getShapes().size(), 1);
    EXPECT_TRUE(body->getShapes().at(0)->getOffset().equals(Vec2(3, -1)));
}

// Truncated and hostile documents: null and one log line, never a crash.
TEST_F(CCBReaderTest, MalformedDocumentsGiveNull)
{
    // The intact document must read, so each failure below comes from its damage alone.
    const std::string good = sampleDocument();
    ASSERT_NE(read(good), nullptr);
    // Every proper prefix must fail, the empty one included.
    for (size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_EQ(read(good.substr(0, cut)), nullptr) << "cut at " << cut;

    // Turns a lambda that fills a CcbiDocument for the given class name into that document's
    // bytes.
    auto withNode = [](const std::string& className, auto&& fill) {
        CcbiDocument doc;
        fill(doc, className);
        return doc.bytes();
    };
    struct Case {
        const char* what;
        std::string bytes;
        const char* log; // expected text, or null for a silent refusal
    };
    std::string badVersion = good;
    badVersion[4] = 0x1C; // version 6 -> code of 6 is 0x1C for 6? write 7 instead
    // Magic, then version 7, which the reader refuses.
    CcbiBytes v7;
    v7.raw({ 'i', 'b', 'c', 'c' });
    v7.uint(7);
    // Magic, then a version integer whose encoding runs past 32 bits.
    std::string longCode = "ibcc";
    longCode += std::string(5, '\0') + "\x01";
    const Case cases[] = {
        { "bad magic", "ccbi" + good.substr(4), "not a scene document: it does not start with \"ibcc\"" },
        { "empty", "", nullptr },
        { "version 7", std::string(v7.bytes.begin(), v7.bytes.end()),
            "Incompatible ccbi file version (file: 7 reader: 6)" },
        { "integer longer than 32 bits", longCode, "longer than 32 bits" },
        { "string reference beyond the cache",
            withNode("CCNode",
                [](CcbiDocument& d, const std::string& c) {
                    d.beginNode(c, 0);
                    d.endNode(0);
                    d.body.bytes[0] = 0x1C; // class name reference 6 of a 2-string cache
                }),
            "beyond the" },
        { "unknown property type",
            withNode("CCNode",
                [](CcbiDocument& d, const std::string& c) {
                    d.beginNode(c, 1);
                    // 31 is not among the property types the reader handles.
                    d.prop(31, "x");
                    d.endNode(0);
                }),
            "Unexpected property type: '31'!" },
        { "unregistered class",
            withNode("CCWidgetOfTheFuture",
                [](CcbiDocument& d, const std::string& c) {
                    // The root is valid and announces two children, so the failure comes from the
                    // first child's class.
                    d.beginNode("CCNode", 0);
                    d.endNode(2);
                    d.beginNode(c, 0);
                    d.endNode(0);
                    d.beginNode("CCNode", 0);
                    d.endNode(0);
                }),
            "no corresponding node loader for CCWidgetOfTheFuture" },
        { "nesting without end",
            withNode("CCNode",
                [](CcbiDocument& d, const std::string& c) {
                    // Each node claims one child, so the nodes nest 2000 deep.
                    for (int i = 0; i < 2000; ++i) {
                        d.beginNode(c, 0);
                        d.endNode(1);
                    }
                }),
            "nested deeper" },
        { "a billion children of an ended file",
            withNode("CCNode",
                [](CcbiDocument& d, const std::string& c) {
                    d.beginNode(c, 0);
                    // The child count is far more than the bytes left, so the read must fail when
                    // data runs out rather than trust the count.
                    d.endNode(1000000000);
                }),
            "data ends" },
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        EXPECT_EQ(read(c.bytes), nullptr) << c.what;
        // A null log text means this refusal must log nothing at all.
        if (c.log)
            EXPECT_TRUE(log.contains(c.log)) << c.what;
        else
            EXPECT_EQ(log.count(), 0u) << c.what;
    }
}

TEST_F(CCBReaderTest, FileNamesAndScenes)
{
    // The fixture's temporary directory holds the file where the reader finds it by name.
    dir.write("doc.ccbi", sampleDocument());
    CCBReader r(NodeLoaderLibrary::getInstance());
    // A name without the extension gets ".ccbi" added; a name that has it is used as it is.
    EXPECT_NE(r.readNodeGraphFromFile("doc"), nullptr);
    EXPECT_NE(r.readNodeGraphFromFile("doc.ccbi"), nullptr);
    {
        // A document that is not there is named, with its extension as the
        // reader looked for it.
        test::LogCapture log;
        // The extension check is case-sensitive, so ".ccbi" is appended once more.
        EXPECT_EQ(r.readNodeGraphFromFile("doc.CCBI"), nullptr);
        EXPECT_TRUE(log.contains("CCBReader: the scene document \"doc.CCBI.ccbi\" was not found")) << log.count();
    }
    // A null name gives null.
    EXPECT_EQ(r.readNodeGraphFromFile(nullptr), nullptr);
    const ssize_t bare = Scene::create()->getChildrenCount(); // a scene holds its camera
    Scene* scene = r.createSceneWithNodeGraphFromFile("doc");
    ASSERT_NE(scene, nullptr);
    // The read root is added as one child beside the camera.
    EXPECT_EQ(scene->getChildrenCount(), bare + 1);
    // A missing document still gives a scene, only without a node graph in it.
    Scene* empty = r.createSceneWithNodeGraphFromFile("nothing-here");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getChildrenCount(), bare);

    // A file that is not there, or is no document, gives null and a line
    // naming it.
    dir.write("text.ccbi", "not a scene document");
    struct Case {
        const char* name;
        const char* line;
    };
    const Case cases[] = {
        { "nothing-here", "CCBReader: the scene document \"nothing-here.ccbi\" was not found along the search paths" },
        { "text.ccbi", "CCBReader: \"text.ccbi\" is not a scene document" },
        { "", "CCBReader: a scene document needs a file name; none was given" },
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        EXPECT_EQ(r.readNodeGraphFromFile(c.name), nullptr) << c.name;
        // Each failure logs exactly one line.
        EXPECT_EQ(log.count(), 1u) << c.name;
        EXPECT_TRUE(log.contains(c.line)) << c.name;
    }
}

// A sub-document takes its placeholder's place, transform and tag; one that
// includes itself is left out with a log line.
TEST_F(CCBReaderTest, SubDocumentsReplaceTheirPlaceholder)
{
    CcbiDocument inner;
    // Inner root: one regular property and one extra; the extra marks opacity as overridable from
    // outside.
    inner.beginNode("CCNodeColor", 1, 1);
    inner.prop(1, "contentSize"), inner.body.flt(20), inner.body.flt(10), inner.body.byte(0), inner.body.byte(0);
    inner.prop(7, "opacity"), inner.body.flt(1.0f); // extra: overridable from outside
    inner.endNode(0);
    dir.write("inner.ccbi", inner.bytes());

    CcbiDocument loop;
    // A root whose only child is a CCBFile naming this same document.
    loop.beginNode("CCNode", 0);
    loop.endNode(1);
    loop.beginNode("CCBFile", 1);
    loop.prop(23, "ccbFile"), loop.str("loop.ccbi");
    loop.endNode(0);
    dir.write("loop.ccbi", loop.bytes());

    CcbiDocument outer;
    outer.beginNode("CCNode", 0);
    outer.endNode(1);
    // Four regular properties and two extras on the placeholder.
    outer.beginNode("CCBFile", 4, 2);
    // The stored path has a folder that was never written; the assertions below show the read
    // still reaches inner.ccbi.
    outer.prop(23, "ccbFile"), outer.str("folder/inner.ccbi");
    outer.prop(5, "rotation"), outer.body.flt(30);
    outer.prop(6, "tag"), outer.body.sint(7);
    outer.prop(0, "position"), outer.body.flt(5), outer.body.flt(6), outer.body.byte(0), outer.body.byte(0),
        outer.body.byte(0);
    outer.prop(7, "opacity"), outer.body.flt(0.5f); // listed by the sub-document: applied
    outer.prop(2, "anchorPoint"), outer.body.flt(1), outer.body.flt(1); // not listed: dropped
    outer.endNode(0);
    dir.write("outer.ccbi", outer.bytes());

    CCBReader r(NodeLoaderLibrary::getInstance());
    Node* root = r.readNodeGraphFromFile("outer");
    ASSERT_NE(root, nullptr);
    // The placeholder is not in the tree; its place holds the sub-document's root.
    ASSERT_EQ(root->getChildrenCount(), 1);
    auto* sub = dynamic_cast<LayerColor*>(root->getChildren().at(0));
    ASSERT_NE(sub, nullptr);
    EXPECT_FLOAT_EQ(sub->getRotation(), 30.0f);
    EXPECT_EQ(sub->getTag(), 7);
    EXPECT_TRUE((sub->getPosition()).equals(Vec2(5, 6)));
    // The placeholder's extra opacity 0.5 overrides the inner 1.0, giving 127.
    EXPECT_EQ(sub->getOpacity(), 127);
    EXPECT_FALSE(sub->getAnchorPoint().equals(Vec2(1, 1)));
    EXPECT_NE(dynamic_cast<CCBAnimationManager*>(sub->getUserObject()), nullptr);
    // The sub-document gets its own manager, separate from the outer root's.
    EXPECT_NE(sub->getUserObject(), root->getUserObject());

    test::LogCapture log;
    // Self-inclusion is not fatal: the outer graph still comes back.
    Node* looped = r.readNodeGraphFromFile("loop");
    ASSERT_NE(looped, nullptr);
    EXPECT_TRUE(log.contains("includes itself"));
}

// A small document drawn: a red colour layer with a blue one inside.
TEST_F(CCBReaderTest, DrawsAReadDocument)
{
    CcbiDocument doc;
    // Root colour layer: three properties and one child.
    doc.beginNode("CCNodeColor", 3);
    doc.prop(7, "opacity"), doc.body.flt(1);
    // Unit 2 sizes are fractions of the parent: 1 × (160, 120) fills the whole frame, as the
    // content-size check below expects.
    doc.prop(1, "contentSize"), doc.body.flt(1), doc.body.flt(1), doc.body.byte(2), doc.body.byte(2);
    doc.prop(13, "color"), doc.body.flt(1), doc.body.flt(0), doc.body.flt(0), doc.body.flt(1);
    doc.endNode(1);
    doc.beginNode("CCNodeColor", 4);
    doc.prop(7, "opacity"), doc.body.flt(1);
    // Position 0.25 of the root gives (40, 30) and size 0.5 gives (80, 60), so the blue layer
    // spans x 40..120 and y 30..90, centred on (80, 60).
    doc.prop(0, "position"), doc.body.flt(0.25f), doc.body.flt(0.25f), doc.body.byte(0), doc.body.byte(2),
        doc.body.byte(2);
    doc.prop(1, "contentSize"), doc.body.flt(0.5f), doc.body.flt(0.5f), doc.body.byte(2), doc.body.byte(2);
    doc.prop(13, "color"), doc.body.flt(0), doc.body.flt(0), doc.body.flt(1), doc.body.flt(1);
    doc.endNode(0);
    // The unit-2 values resolve against this parent size.
    Node* root = read(doc.bytes(), Size(kWidth, kHeight));
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE((root->getContentSize()).equals(Size(kWidth, kHeight)));
    Scene* scene = Scene::create();
    scene->addChild(root);
    // The scene is entered before drawing and exited at the end.
    scene->onEnter();
    context->clear(0, 0, 0, 1);
    scene->render(Director::getInstance()->getRenderer());
    test::saveFrameIfAsked(*context, kWidth, kHeight, "ccbi-colour-layers");
    // (5, 5) lies outside the blue layer whichever way rows run, so it shows red; the centre lies
    // inside the blue layer.
    const auto corner = context->pixel(5, 5);
    const auto middle = context->pixel(kWidth / 2, kHeight / 2);
    // Channel 0 is read as red and channel 2 as blue.
    EXPECT_EQ(corner[0], 255);
    EXPECT_EQ(corner[2], 0);
    EXPECT_EQ(middle[0], 0);
    EXPECT_EQ(middle[2], 255);
    scene->onExit();
}

} // namespace ccbreader_test
} // namespace
