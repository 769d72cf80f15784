// The text field: placeholder, typing through the IME dispatcher (text,
// newline, backspace), secure entry, delegate vetoes, and the window's key
// and text events as the platform host reports them.

#include "LabelTestSupport.h"
#include "engine/base/TextEncoding.h"
#include "engine/core/IMEDispatcher.h"
#include "engine/core/view/RecordingGLView.h"
#include "engine/platform/gl/GLContextHost.h"
#include "engine/text/TextFieldTTF.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace calyx {
namespace {

// Refuses the steps it is told to refuse.
struct VetoDelegate : TextFieldDelegate {
    // Each flag is the matching callback's answer, and true refuses: with attach set,
    // attachWithIME fails below.
    bool attach = false;
    bool detach = false;
    bool insert = false;
    bool newline = false;
    bool remove = false;
    bool draw = false;
    // Records the bytes each delete-backward offered, even when the delete is refused.
    std::string deleted;

    bool onTextFieldAttachWithIME(TextFieldTTF*) override { return attach; }
    bool onTextFieldDetachWithIME(TextFieldTTF*) override { return detach; }
    bool onTextFieldInsertText(TextFieldTTF*, const char* text, size_t len) override
    {
        // Only an insert of exactly one "\n" counts as a newline; any other text, even text
        // containing "\n", is judged by insert.
        return len == 1 && text[0] == '\n' ? newline : insert;
    }
    bool onTextFieldDeleteBackward(TextFieldTTF*, const char* text, size_t len) override
    {
        deleted.assign(text, len);
        return remove;
    }
    // True skips the field's drawing for that visit.
    bool onVisit(TextFieldTTF*, Renderer*, const Mat4&, uint32_t) override { return draw; }
};

class TextFieldTest : public test::LabelFixture {
protected:
    void SetUp() override
    {
        LabelFixture::SetUp();
        // The recording view lets the tests see the keyboard shown and hidden as the field
        // attaches and detaches.
        view = RecordingGLView::create(kWidth, kHeight);
        director->setOpenGLView(view);
        field = TextFieldTTF::textFieldWithPlaceHolder("Name", "DejaVu Sans", 20);
        ASSERT_NE(field, nullptr);
    }
    void TearDown() override
    {
        // Detaching here keeps the dispatcher singleton, which outlives every case, from staying
        // attached to this case's field.
        if (field)
            field->detachWithIME();
        LabelFixture::TearDown();
    }

    static void type(const std::string& text)
    {
        // The whole string goes in a single insert call.
        IMEDispatcher::getInstance()->dispatchInsertText(text.data(), text.size());
    }
    static void backspace() { IMEDispatcher::getInstance()->dispatchDeleteBackward(); }
    // Label::getString skips the field's override, giving what is displayed (placeholder, bullets
    // or text) instead of what was typed.
    std::string shown() const { return field->Label::getString(); }

    RecordingGLView* view = nullptr;
    TextFieldTTF* field = nullptr;
};

const Color4B kPlaceholderGrey(127, 127, 127, 255);

TEST_F(TextFieldTest, TypingReplacesThePlaceholderUntilTheLastCharacterGoes)
{
    // While empty, the field shows the placeholder in grey, and its own getString reports nothing.
    EXPECT_EQ(shown(), "Name");
    EXPECT_EQ(field->getTextColor(), kPlaceholderGrey);
    EXPECT_EQ(field->getString(), "");

    // A colour set while empty waits for the first character.
    field->setTextColor(Color4B(255, 0, 0, 255));
    EXPECT_EQ(field->getTextColor(), kPlaceholderGrey);

    ASSERT_TRUE(field->attachWithIME());
    EXPECT_TRUE(view->keyboardShown());
    // "a" plus the two-byte "é": three bytes, two characters.
    type("a\xc3\xa9");
    EXPECT_EQ(field->getString(), "a\xc3\xa9");
    EXPECT_EQ(shown(), "a\xc3\xa9");
    EXPECT_EQ(field->getCharCount(), 2);
    EXPECT_EQ(field->getTextColor(), Color4B(255, 0, 0, 255));

    backspace(); // both bytes of the two-byte character go at once
    EXPECT_EQ(field->getString(), "a");
    backspace();
    EXPECT_EQ(field->getString(), "");
    EXPECT_EQ(field->getCharCount(), 0);
    EXPECT_EQ(shown(), "Name");
    EXPECT_EQ(field->getTextColor(), kPlaceholderGrey);
    // Backspace on an empty field changes nothing.
    backspace();
    EXPECT_EQ(field->getString(), "");
}

TEST_F(TextFieldTest, NewlineKeepsTheTextBeforeItAndClosesTheKeyboard)
{
    ASSERT_TRUE(field->attachWithIME());
    // Only "ab" is kept; the newline detaches the field and hides the keyboard, and "cd" is
    // dropped.
    type("ab\ncd");
    EXPECT_EQ(field->getString(), "ab");
    EXPECT_EQ(IMEDispatcher::getInstance()->getAttachedDelegate(), nullptr);
    EXPECT_FALSE(view->keyboardShown());
    type("zz"); // nobody is attached any more
    EXPECT_EQ(field->getString(), "ab");
}

TEST_F(TextFieldTest, SecureEntryShowsOneBulletPerByte)
{
    field->setSecureTextEntry(true);
    ASSERT_TRUE(field->attachWithIME());
    type("a\xc3\xa9");
    // Three bytes give three bullets, while the character count stays at two.
    EXPECT_EQ(shown(), "\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2");
    EXPECT_EQ(field->getCharCount(), 2);
    field->setSecureTextEntry(false);
    EXPECT_EQ(shown(), "a\xc3\xa9");
}

TEST_F(TextFieldTest, DelegateRefusesEachStep)
{
    VetoDelegate veto;
    field->setDelegate(&veto);

    veto.attach = true;
    EXPECT_FALSE(field->attachWithIME());
    EXPECT_FALSE(view->keyboardShown());
    veto.attach = false;
    ASSERT_TRUE(field->attachWithIME());

    veto.insert = true;
    type("x");
    EXPECT_EQ(field->getString(), "");
    veto.insert = false;
    type("xy");

    veto.remove = true;
    backspace();
    // A refused delete still shows the delegate the last character, here "y", and leaves the text
    // as it was.
    EXPECT_EQ(veto.deleted, "y");
    EXPECT_EQ(field->getString(), "xy");
    veto.remove = false;

    veto.newline = true;
    type("\n");
    EXPECT_EQ(IMEDispatcher::getInstance()->getAttachedDelegate(), field) << "the refused newline keeps the keyboard";
    veto.detach = true;
    // A refused detach returns false and leaves the keyboard up.
    EXPECT_FALSE(field->detachWithIME());
    EXPECT_TRUE(view->keyboardShown());
    veto.detach = false;

    // A refused visit draws nothing.
    field->setAnchorPoint(Vec2::Zero);
    field->setPosition(Vec2(10, 10));
    scene->addChild(field);
    // Counts pixels whose red channel is above 128 in a 40 x 30 area from the field's corner.
    auto litPixels = [this]() {
        int lit = 0;
        for (int x = 10; x < 50; ++x) {
            for (int y = 10; y < 40; ++y)
                lit += context->pixel(x, y)[0] > 128 ? 1 : 0;
        }
        return lit;
    };
    renderFrame();
    // With the visit allowed, the typed "xy" lights some of them.
    EXPECT_GT(litPixels(), 0);
    veto.draw = true;
    renderFrame();
    EXPECT_EQ(litPixels(), 0);
    // Cleared before the local delegate goes out of scope, since TearDown still calls
    // detachWithIME on the field.
    field->setDelegate(nullptr);
}

TEST_F(TextFieldTest, BadUtf8IsKeptAsTypedAndDrawsTheLastValidText)
{
    ASSERT_TRUE(field->attachWithIME());
    type("ok");
    // The first two bytes of a three-byte sequence, stored as typed.
    type("\xe2\x82");
    EXPECT_EQ(field->getString(), "ok\xe2\x82");
    field->setAnchorPoint(Vec2::Zero);
    scene->addChild(field);
    renderFrame();
    // Laying out and drawing the bad text still leaves a non-zero width, from the last valid text.
    EXPECT_GT(field->getContentSize().width, 0.0f);
    backspace(); // the cut-short character goes as one
    EXPECT_EQ(field->getString(), "ok");
}

TEST_F(TextFieldTest, WindowKeysArriveAsTextNewlineAndBackspace)
{
    SDL_Event event {};
    event.type = SDL_TEXTINPUT;
    // A full buffer without a terminator must not be read past.
    std::memset(event.text.text, 'x', sizeof event.text.text);
    // SDL_PushEvent returns 1 when the event was queued.
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    event = SDL_Event {};
    event.type = SDL_TEXTINPUT;
    std::strcpy(event.text.text, "\xc3\xa9");
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    // Three key presses give only two entries, since the 'a' key adds nothing; with the two text
    // events that makes four.
    for (SDL_Keycode key : { SDLK_BACKSPACE, SDLK_RETURN, SDLK_a }) {
        event = SDL_Event {};
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = key;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    std::vector<platform::HostEvent> lifecycle;
    std::vector<platform::TextInput> typed;
    // Drains the queued SDL events; text and key entries land in typed in the order they were
    // pushed.
    context->host().pollEvents(lifecycle, nullptr, &typed);
    ASSERT_EQ(typed.size(), 4u);
    EXPECT_EQ(typed[0].kind, platform::TextInput::Kind::Text);
    // The unterminated buffer comes back as exactly its full size in 'x' bytes.
    EXPECT_EQ(typed[0].text, std::string(sizeof event.text.text, 'x'));
    EXPECT_EQ(typed[1].text, "\xc3\xa9");
    EXPECT_EQ(typed[2].kind, platform::TextInput::Kind::Backspace);
    EXPECT_EQ(typed[3].kind, platform::TextInput::Kind::Newline);
}

// Typing queued through the window system (the player's --type) comes back
// as the same keys, the text cut into event-sized pieces that each end
// between two characters.
TEST_F(TextFieldTest, QueuedTypingComesBackInPiecesThatEndBetweenCharacters)
{
    // 2 + 40 x 2 bytes: a cut after every full event would split a character.
    std::string text = "ab";
    for (int i = 0; i < 40; ++i)
        text += "\xc3\xa9";
    using Kind = platform::TextInput::Kind;
    // Queues the text and three keys through the host, to be read back by the same polling as real
    // events.
    ASSERT_TRUE(context->host().queueTextInput(
        { { Kind::Text, text }, { Kind::Backspace, "" }, { Kind::Newline, "" }, { Kind::Text, "z" } }));

    std::vector<platform::HostEvent> lifecycle;
    std::vector<platform::TextInput> typed;
    context->host().pollEvents(lifecycle, nullptr, &typed);
    std::string joined;
    size_t i = 0;
    // The leading entries are the text pieces; the loop stops at the first entry of another kind.
    for (; i < typed.size() && typed[i].kind == Kind::Text; ++i) {
        const std::string& piece = typed[i].text;
        // Strictly shorter than the event buffer, which leaves room for its terminator.
        EXPECT_LT(piece.size(), sizeof(SDL_TextInputEvent::text));
        const auto* cursor = reinterpret_cast<const UTF8*>(piece.data());
        // Each piece on its own must be legal UTF-8, which fails if a cut fell inside an "é".
        EXPECT_TRUE(isLegalUTF8String(cursor, cursor + piece.size())) << "piece " << i;
        joined += piece;
    }
    EXPECT_GE(i, 3u);
    // The pieces join back into exactly the queued bytes, with none lost or repeated at the cuts.
    EXPECT_EQ(joined, text);
    // After the pieces come exactly the three queued keys, in order.
    ASSERT_EQ(typed.size(), i + 3);
    EXPECT_EQ(typed[i].kind, Kind::Backspace);
    EXPECT_EQ(typed[i + 1].kind, Kind::Newline);
    EXPECT_EQ(typed[i + 2].text, "z");
}

} // namespace
} // namespace calyx
