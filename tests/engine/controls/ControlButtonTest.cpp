/*
 * Tests ControlButton by building buttons from a fixed-size title and a solid scale-9 background,
 * placing them in the fixture's scene and sending synthetic touches with down, move, up and
 * cancel. The fixture's `record` ties a button's events to `log`, and the tests compare that log
 * with the expected event strings, so each test clears `log` after recording and before touching.
 * The tests cover the defaults, the order of events along several touch paths, the switch to
 * per-state titles and backgrounds with zoom, sizing from title plus margins or a preferred size,
 * refusal of unusable parts, and tracking one finger at a time.
 */
#include "ControlTestSupport.h"

#include "engine/controls/ControlButton.h"
#include "engine/scene/Protocols.h"
#include "engine/text/Label.h"
#include "engine/widgets/Scale9Sprite.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace calyx::test {
namespace {

using extension::ControlButton;
using ui::Scale9Sprite;
using State = Control::State;

// A title of a fixed size that remembers its text.
class FixedLabel : public Node, public LabelProtocol {
public:
    // The content size never follows the text, so button sizes are exact: a 100 x 20 title with
    // the default margins of 8 and 2 gives a 116 x 24 button.
    static FixedLabel* create(float w, float h, const std::string& text = "")
    {
        auto* label = new FixedLabel();
        label->init();
        label->setContentSize(Size(w, h));
        label->_text = text;
        label->autorelease();
        return label;
    }
    // Storing the text without resizing keeps the button's size tied only to the size given at
    // creation.
    void setString(const std::string& text) override { _text = text; }
    const std::string& getString() const override { return _text; }

private:
    std::string _text;
};

class ControlButtonTest : public ControlFixture {
protected:
    // The name is the PNG's file name, so different colours need different names or they share one
    // file.
    Scale9Sprite* solid(const std::string& name, Color4B colour)
    {
        return Scale9Sprite::create(writePng(name, 12, 12, [colour](int, int) { return colour; }));
    }

    // A 100 x 20 title on a grey background, centred at (96, 64): the
    // button covers 38..154 x 52..76.
    ControlButton* standard()
    {
        // The button is 100 + 2 * 8 = 116 wide and 20 + 2 * 2 = 24 high, so centred at (96, 64) it
        // spans 96 ± 58 and 64 ± 12.
        ControlButton* button
            = ControlButton::create(FixedLabel::create(100, 20, "OK"), solid("grey.png", { 90, 90, 90, 255 }));
        button->setPosition(Vec2(96, 64));
        scene->addChild(button);
        return button;
    }
};

// The margins of 8 and 2 checked here are the numbers behind every size in the other tests.
TEST_F(ControlButtonTest, FreshButtonDefaults)
{
    ControlButton* button = ControlButton::create();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->getState(), State::NORMAL);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(button->getZoomOnTouchDown());
    EXPECT_FLOAT_EQ(button->getScaleRatio(), 1.1f);
    EXPECT_EQ(button->getHorizontalOrigin(), 8);
    EXPECT_EQ(button->getVerticalMargin(), 2);
    EXPECT_TRUE(button->doesAdjustBackgroundImage());
    EXPECT_TRUE(button->getAnchorPoint().equals(Vec2(0.5f, 0.5f)));
    EXPECT_EQ(button->getTitleTTFForState(State::NORMAL), "Helvetica");
}

TEST_F(ControlButtonTest, TouchesBecomeEventsInOrder)
{
    struct Step {
        char phase; // d down, m move, u up, c cancel
        float x, y;
    };
    struct Case {
        const char* what;
        bool selected;
        std::vector<Step> steps;
        std::vector<std::string> events;
    };
    // (154, 76) is the exact right and top edge and still counts as inside. (30, 64) lies left of
    // 38, so the press is not claimed, and the later release at the centre reports nothing.
    const Case cases[] = {
        { "out and back in", false,
            { { 'd', 96, 64 }, { 'm', 10, 10 }, { 'm', 12, 10 }, { 'm', 96, 64 }, { 'm', 98, 64 }, { 'u', 98, 64 } },
            { "c down", "c drag-exit", "c drag-outside", "c drag-enter", "c drag-inside", "c up-inside" } },
        { "released outside", false, { { 'd', 96, 64 }, { 'm', 10, 10 }, { 'u', 10, 10 } },
            { "c down", "c drag-exit", "c up-outside" } },
        { "cancelled", false, { { 'd', 96, 64 }, { 'c', 96, 64 } }, { "c down", "c cancel" } },
        { "right and top edges", false, { { 'd', 154, 76 }, { 'u', 154, 76 } }, { "c down", "c up-inside" } },
        { "a miss", false, { { 'd', 30, 64 }, { 'u', 96, 64 } }, {} },
        // A selected button unhighlights silently on its first move.
        { "selected", true, { { 'd', 96, 64 }, { 'm', 97, 64 }, { 'm', 98, 64 }, { 'u', 98, 64 } },
            { "c down", "c up-inside" } },
    };
    // Each case gets a fresh button and removes it at the end, so one case's touches never reach a
    // button left over from an earlier case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ControlButton* button = standard();
        button->setSelected(c.selected);
        record(button);
        // Clearing after `record` limits the comparison to events caused by this case's touches.
        log.clear();
        for (const Step& s : c.steps) {
            switch (s.phase) {
            case 'd':
                down(s.x, s.y);
                break;
            case 'm':
                move(s.x, s.y);
                break;
            case 'u':
                up(s.x, s.y);
                break;
            default:
                cancel(s.x, s.y);
                break;
            }
        }
        EXPECT_EQ(log, c.events);
        // Every path ends in the same resting state, a cancel and a miss included.
        EXPECT_FALSE(button->isPushed());
        EXPECT_FALSE(button->isHighlighted());
        EXPECT_EQ(button->getState(), State::NORMAL);
        button->removeFromParent();
    }
}

TEST_F(ControlButtonTest, PressZoomsAndShowsTheHighlightedEntries)
{
    ControlButton* button = standard();
    auto* pressed = FixedLabel::create(60, 10);
    button->setTitleLabelForState(pressed, State::HIGHLIGHTED);
    button->setTitleColorForState(Color3B(255, 0, 0), State::HIGHLIGHTED);
    button->setTitleForState("Go", State::HIGHLIGHTED);
    // After "Go" the empty title falls back to "OK". The check after the press reads "OK" from the
    // highlighted label.
    button->setTitleForState("", State::HIGHLIGHTED); // back to the NORMAL title
    Scale9Sprite* pressedBackground = solid("red.png", { 200, 0, 0, 255 });
    button->setBackgroundSpriteForState(pressedBackground, State::HIGHLIGHTED);

    down(96, 64);
    EXPECT_EQ(button->getState(), State::HIGHLIGHTED);
    EXPECT_EQ(button->getTitleLabel(), pressed);
    EXPECT_EQ(button->getBackgroundSprite(), pressedBackground);
    EXPECT_EQ(pressed->getString(), "OK");
    EXPECT_EQ(pressed->getColor(), Color3B(255, 0, 0));
    // The highlighted title is 60 x 10, plus 16 and 4 of margins, which gives 76 x 14.
    EXPECT_TRUE(button->getContentSize().equals(Size(76, 14))); // follows the smaller title
    // The time advance lets the zoom run to the 1.1 ratio that the next line checks.
    advance(0.06f);
    EXPECT_FLOAT_EQ(button->getScale(), 1.1f);

    // On release the NORMAL label and size (116 x 24) come back, the highlighted label is hidden
    // and the scale returns to 1.0.
    up(96, 64);
    EXPECT_NE(button->getTitleLabel(), pressed);
    EXPECT_FALSE(pressed->isVisible());
    EXPECT_TRUE(button->getContentSize().equals(Size(116, 24)));
    advance(0.06f);
    EXPECT_FLOAT_EQ(button->getScale(), 1.0f);

    // Colour and opacity reach every state's parts, shown or not.
    button->setOpacity(100);
    button->setColor(Color3B(10, 20, 30));
    // This covers the hidden highlighted label and background as well as the title on show.
    for (Node* part : { static_cast<Node*>(pressed), static_cast<Node*>(pressedBackground), button->getTitleLabel() }) {
        EXPECT_EQ(part->getOpacity(), 100);
        EXPECT_EQ(part->getColor(), Color3B(10, 20, 30));
    }
}

TEST_F(ControlButtonTest, BackgroundFitsTheTitleWithMarginsOrThePreferredSize)
{
    ControlButton* button = standard();
    EXPECT_TRUE(button->getContentSize().equals(Size(116, 24)));
    // A real system-font title: the button is its width plus both margins.
    ControlButton* text = ControlButton::create("Play", "Helvetica", 20);
    ASSERT_NE(text, nullptr);
    text->setPosition(Vec2(96, 22));
    scene->addChild(text);
    renderFrame();
    saveFrame("control-button");
    // The background covers 38..154 x 52..76 and nothing beyond.
    EXPECT_TRUE(pixelNear(40, 54, 90, 90, 90));
    EXPECT_TRUE(pixelNear(152, 74, 90, 90, 90));
    EXPECT_TRUE(pixelNear(36, 64, 0, 0, 0));
    EXPECT_TRUE(pixelNear(96, 78, 0, 0, 0));

    // The first argument is the horizontal margin: 100 + 2 * 4 = 108 and 20 + 2 * 10 = 40.
    button->setMargins(4, 10);
    EXPECT_TRUE(button->getContentSize().equals(Size(108, 40)));
    // The zero height is replaced by the title's bare 20, with no margins added.
    button->setPreferredSize(Size(150, 0)); // a missing height follows the title
    EXPECT_FALSE(button->doesAdjustBackgroundImage());
    EXPECT_TRUE(button->getBackgroundSprite()->getContentSize().equals(Size(150, 20)));
    EXPECT_TRUE(button->getContentSize().equals(Size(150, 20)));
    // A zero preferred size turns adjustment back on and restores the size from title plus
    // margins.
    button->setPreferredSize(Size::Zero);
    EXPECT_TRUE(button->doesAdjustBackgroundImage());
    EXPECT_TRUE(button->getContentSize().equals(Size(108, 40)));

    const Size title = text->getTitleLabel()->getContentSize();
    EXPECT_GT(title.width, 10);
    // The default margins add 2 * 8 to the width and 2 * 2 to the height.
    EXPECT_TRUE(text->getContentSize().equals(Size(title.width + 16, title.height + 4)));
    EXPECT_EQ(text->getCurrentTitle(), "Play");
}

TEST_F(ControlButtonTest, RefusesWhatItCannotDrawAndPressesWithOneFingerOnly)
{
    LogCapture logs;
    // A null title, a node that is not a LabelProtocol, or a null background each makes create
    // return nullptr.
    EXPECT_EQ(ControlButton::create(nullptr, Scale9Sprite::create()), nullptr);
    EXPECT_EQ(ControlButton::create(Node::create(), Scale9Sprite::create()), nullptr); // not a label
    EXPECT_EQ(ControlButton::create(static_cast<Scale9Sprite*>(nullptr)), nullptr);

    ControlButton* button = standard();
    Node* title = button->getTitleLabel();
    // Null parts and a font file that cannot load are ignored and the title stays the same. The
    // missing font's name shows up in the captured log.
    button->setTitleLabelForState(nullptr, State::NORMAL);
    button->setBackgroundSpriteForState(nullptr, State::NORMAL);
    button->setTitleBMFontForState("missing.fnt", State::NORMAL);
    EXPECT_EQ(button->getTitleLabel(), title);
    EXPECT_TRUE(logs.contains("missing.fnt"));

    // A second finger is not claimed while the first one is tracked, and the
    // first one's release still answers for the press.
    record(button);
    log.clear();
    down(96, 64, 1);
    down(100, 64, 2);
    up(100, 64, 2);
    EXPECT_TRUE(button->isPushed());
    // Only finger 1's release counts: it is outside, so it reports up-outside, and finger 2 added
    // no events.
    up(10, 10, 1);
    EXPECT_EQ(log, (std::vector<std::string> { "c down", "c up-outside" }));

    // Neither a disabled button nor one under a hidden parent takes touches, so the log keeps its
    // two entries.
    button->setEnabled(false);
    down(96, 64);
    up(96, 64);
    button->setEnabled(true);
    button->getParent()->setVisible(false);
    down(96, 64);
    up(96, 64);
    EXPECT_EQ(log.size(), 2u);
}

} // namespace
} // namespace calyx::test
