/*
 * Checks the text field against the IME dispatcher singleton: text and backspaces are sent through
 * the dispatcher to whichever delegate is attached, and each field's listener appends event names
 * to one shared vector. The tests show those events are queued and only reach the listener when
 * the field's update is called, so each check of events follows an update(0). Teardown detaches
 * any delegate still attached, so one test's field does not receive the next test's input. Cases
 * cover defaults, character-counted length limits, password masks, event order, touch-driven
 * attaching and cloning.
 */
#include "engine/widgets/TextField.h"

#include "WidgetTestSupport.h"
#include "engine/core/IMEDispatcher.h"
#include "engine/widgets/ObjectFactory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace calyx::test {
namespace {

using ui::TextField;
using Ev = TextField::EventType;

// Indexes the array by the enum value, so it assumes the event types are numbered 0 to 3 in the
// order attach, detach, insert, delete.
const char* eventName(Ev type)
{
    static const char* names[] = { "attach", "detach", "insert", "delete" };
    return names[static_cast<int>(type)];
}

class TextFieldTest : public WidgetFixture {
protected:
    // The dispatcher is process-wide, so the detach runs before the base teardown to leave no
    // delegate attached for the next test.
    void TearDown() override
    {
        if (IMEDispatcher::getInstance()->getAttachedDelegate())
            IMEDispatcher::getInstance()->getAttachedDelegate()->detachWithIME();
        WidgetFixture::TearDown();
    }

    // A field in the running scene whose events go to `events`.
    TextField* field()
    {
        TextField* f = TextField::create("name", "Thonburi", 12);
        f->setPosition(Vec2(48, 32));
        f->addEventListener([this](Ref*, Ev type) { events.push_back(eventName(type)); });
        scene->addChild(f);
        return f;
    }
    static void type(const std::string& text)
    {
        // Passing the byte count explicitly sends multi-byte UTF-8 input unchanged.
        IMEDispatcher::getInstance()->dispatchInsertText(text.data(), text.size());
    }
    static void backspace() { IMEDispatcher::getInstance()->dispatchDeleteBackward(); }
    // Reads the renderer's label text through the qualified Label call, which is the displayed
    // text (the masks in password mode), while getString gives the real text.
    static std::string shown(TextField* f) { return f->getTextRenderer()->Label::getString(); }

    std::vector<std::string> events;
};

TEST_F(TextFieldTest, DefaultsAndFactoryName)
{
    TextField* f = TextField::create();
    EXPECT_EQ(f->getDescription(), "TextField");
    EXPECT_EQ(f->getFontSize(), 10);
    EXPECT_EQ(f->getFontName(), "Thonburi");
    EXPECT_EQ(f->getPlaceHolder(), "input words here");
    EXPECT_EQ(f->getStringLength(), 16); // the placeholder is what shows
    EXPECT_EQ(f->getPasswordStyleText(), "");
    Ref* made = ObjectFactory::getInstance()->createObject("TextField");
    EXPECT_NE(dynamic_cast<TextField*>(made), nullptr);
}

TEST_F(TextFieldTest, TypedTextIsCutToTheMaximumInCharacters)
{
    TextField* f = field();
    f->setMaxLengthEnabled(true);
    f->setMaxLength(5);
    f->attachWithIME();
    type("abc");
    type("defg");
    EXPECT_EQ(f->getString(), "abcde");
    // This update delivers the queued attach and insert, so clearing afterwards leaves only what
    // the dropped "x" could raise.
    f->update(0);
    events.clear();
    type("x"); // full: dropped without an event
    f->update(0);
    EXPECT_EQ(f->getString(), "abcde");
    EXPECT_TRUE(events.empty());

    // Multi-byte characters count once each.
    TextField* g = field();
    g->setMaxLengthEnabled(true);
    g->setMaxLength(2);
    g->attachWithIME();
    type("\xC3\xA9\xC3\xA8\xC3\xA0");
    EXPECT_EQ(g->getString(), "\xC3\xA9\xC3\xA8");

    // setMaxLength cuts the present text only while the limit is on.
    TextField* h = field();
    h->setString("abcdef");
    h->setMaxLength(3);
    EXPECT_EQ(h->getString(), "abcdef");
    h->setMaxLengthEnabled(true);
    h->setMaxLength(3);
    EXPECT_EQ(h->getString(), "abc");
}

TEST_F(TextFieldTest, PasswordShowsOneMarkPerCharacter)
{
    TextField* f = field();
    f->setPasswordEnabled(true);
    f->attachWithIME();
    type("ab\xC3\xA9"
         "cd"); // five characters, six bytes
    EXPECT_EQ(shown(f), "*****");
    EXPECT_EQ(f->getString(),
        "ab\xC3\xA9"
        "cd");
    backspace();
    EXPECT_EQ(shown(f), "****");
    EXPECT_EQ(f->getString(),
        "ab\xC3\xA9"
        "c");

    f->setPasswordStyleText("#");
    EXPECT_EQ(shown(f), "####");
    // Refused masks keep '#', yet the widget remembers the text given.
    for (const char* refused : { "##", " ", "", "\x7F", "\xC3" }) {
        f->setPasswordStyleText(refused);
        EXPECT_EQ(shown(f), "####") << "mask " << refused;
        EXPECT_EQ(f->getPasswordStyleText(), refused);
    }

    f->setMaxLengthEnabled(true);
    f->setMaxLength(3);
    // The real text was four bytes but three characters (a, b and one two-byte character), so a
    // limit of 3 keeps all of it and the mask count stays three.
    EXPECT_EQ(shown(f), "###");
    EXPECT_EQ(f->getString(), "ab\xC3\xA9");
}

TEST_F(TextFieldTest, EventsArriveNextFrameInFixedOrder)
{
    TextField* f = field();
    f->attachWithIME();
    type("ab");
    backspace();
    // Attach, insert and delete have all happened, yet nothing reaches the listener before update.
    EXPECT_TRUE(events.empty());
    f->update(0);
    EXPECT_EQ(events, (std::vector<std::string> { "attach", "insert", "delete" }));
    EXPECT_EQ(f->getString(), "a");

    // A newline keeps what came before it, detaches, and is no insert itself.
    events.clear();
    type("cd\nef");
    // Only "cd" before the newline is appended to "a"; "ef" is dropped and the field detaches at
    // once, before any update.
    EXPECT_EQ(f->getString(), "acd");
    EXPECT_EQ(IMEDispatcher::getInstance()->getAttachedDelegate(), nullptr);
    f->update(0);
    // On update the detach is reported ahead of the insert.
    EXPECT_EQ(events, (std::vector<std::string> { "detach", "insert" }));

    events.clear();
    f->attachWithIME();
    f->update(0);
    events.clear();
    type("\n");
    f->update(0);
    // A lone newline detaches but raises no insert.
    EXPECT_EQ(events, (std::vector<std::string> { "detach" }));

    // setString raises an insert only in password mode.
    events.clear();
    f->setString("plain");
    f->update(0);
    EXPECT_TRUE(events.empty());
    f->setPasswordEnabled(true);
    f->setString("secret");
    f->update(0);
    EXPECT_EQ(events, (std::vector<std::string> { "insert" }));
    EXPECT_EQ(shown(f), "******");
}

TEST_F(TextFieldTest, TouchMovesTheInputBetweenFields)
{
    TextField* a = field();
    a->setTouchAreaEnabled(true);
    a->setTouchSize(Size(30, 20));
    a->setPosition(Vec2(20, 32));
    TextField* b = field();
    b->setTouchAreaEnabled(true);
    b->setTouchSize(Size(30, 20));
    b->setPosition(Vec2(70, 32));

    // The touch area lies around the node-space origin.
    const Vec2 pa = a->convertToWorldSpace(Vec2(0, 0));
    const Vec2 pb = b->convertToWorldSpace(Vec2(0, 0));
    touch(EventTouch::EventCode::BEGAN, pa.x, pa.y);
    touch(EventTouch::EventCode::ENDED, pa.x, pa.y);
    EXPECT_EQ(IMEDispatcher::getInstance()->getAttachedDelegate(), a->getTextRenderer());
    touch(EventTouch::EventCode::BEGAN, pb.x, pb.y);
    touch(EventTouch::EventCode::ENDED, pb.x, pb.y);
    EXPECT_EQ(IMEDispatcher::getInstance()->getAttachedDelegate(), b->getTextRenderer());
    a->update(0);
    b->update(0);
    // Both fields share the vector: a's update gives its attach and detach, then b's update gives
    // b's attach.
    EXPECT_EQ(events, (std::vector<std::string> { "attach", "detach", "attach" }));

    // Edges of the area (anchor 0.5, 0.5) are included.
    EXPECT_TRUE(a->hitTest(a->convertToWorldSpace(Vec2(-15, -10))));
    EXPECT_FALSE(a->hitTest(a->convertToWorldSpace(Vec2(16, 0))));
    touch(EventTouch::EventCode::ENDED, pb.x, pb.y);
    touch(EventTouch::EventCode::BEGAN, 95, 63);
    // A press outside both fields' areas leaves no delegate attached.
    EXPECT_EQ(IMEDispatcher::getInstance()->getAttachedDelegate(), nullptr);
}

TEST_F(TextFieldTest, CloneCarriesTextLimitsMaskAndCallback)
{
    TextField* f = field();
    f->setMaxLengthEnabled(true);
    f->setMaxLength(4);
    // With the limit of 4 already on, setString keeps "abcd", which the clone copies.
    f->setString("abcdef");
    f->setPlaceHolder("who");
    f->setPasswordStyleText("#");
    f->setInsertText(true);
    auto* c = dynamic_cast<TextField*>(f->clone());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getString(), "abcd");
    EXPECT_EQ(c->getPlaceHolder(), "who");
    EXPECT_EQ(c->getMaxLength(), 4);
    EXPECT_EQ(c->getPasswordStyleText(), "#");
    EXPECT_EQ(c->getFontSize(), 12);
    c->update(0);
    // The clone's update fires one insert through the listener copied from f into the same vector.
    EXPECT_EQ(events, (std::vector<std::string> { "insert" }));
}

} // namespace
} // namespace calyx::test
