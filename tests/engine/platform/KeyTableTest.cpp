#include "engine/platform/input/KeyTable.h"
#include "engine/core/EventKeyboard.h"
#include "engine/platform/gl/GLContextHost.h"
#include "support/GLTestContext.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace calyx::test {
namespace {

using platform::KeyInput;
using platform::keyNamed;
using platform::keyTable;
using platform::TextInput;

// The table is one list: codes in order and each once, every name the
// window system's own for its key, the arrow keys on the d-pad codes the
// widgets' focus navigation reads.
TEST(KeyTable, CodesAreUniqueAndNamesAreTheWindowSystems)
{
    int previous = 0;
    std::set<std::int32_t> windowKeys;
    for (const platform::KeyTableEntry& entry : keyTable()) {
        SCOPED_TRACE(entry.name);
        EXPECT_GT(entry.code, previous);
        previous = entry.code;
        EXPECT_TRUE(windowKeys.insert(entry.windowKey).second);
        EXPECT_STREQ(SDL_GetKeyName(entry.windowKey), entry.name);
        EXPECT_EQ(platform::keyForWindowKey(entry.windowKey), &entry);
    }
    using Code = EventKeyboard::KeyCode;
    EXPECT_EQ(keyNamed("Left")->code, static_cast<int>(Code::KEY_DPAD_LEFT));
    EXPECT_EQ(keyNamed("Right")->code, static_cast<int>(Code::KEY_DPAD_RIGHT));
    EXPECT_EQ(keyNamed("Up")->code, static_cast<int>(Code::KEY_DPAD_UP));
    EXPECT_EQ(keyNamed("Down")->code, static_cast<int>(Code::KEY_DPAD_DOWN));
}

TEST(KeyTable, NamesFindKeysAsTheWindowSystemNamesThem)
{
    struct Case {
        const char* name;
        int code; // 0: no key of the table
    };
    const Case cases[] = {
        { "A", 65 },
        { "a", 65 },
        { "Z", 90 },
        { "0", 48 },
        { "Space", 32 },
        { "space", 32 },
        { "Return", 13 },
        { "Escape", 27 },
        { "Backspace", 8 },
        { "Tab", 9 },
        { "Left Shift", 140 },
        { "F12", 171 },
        { "Keypad Enter", 191 },
        { "/", 47 },
        { "F13", 0 }, // a key, but not one the game gets
        { "!", 0 }, // typed with Shift: no key of its own
        { "\xc3\xa9", 0 },
        { "Nope", 0 },
        { "", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::KeyTableEntry* entry = keyNamed(c.name);
        EXPECT_EQ(entry ? entry->code : 0, c.code);
    }
}

class QueuedKeys : public GLContextSuite<8, 8> {
protected:
    // What the host polls, in the order it came (each text placed after the
    // keys it says came before it): keys as "+code"/"-code" ("*code"
    // repeated), text as the text in brackets, Return as "[\n]" and
    // Backspace as "[\b]", each followed by "#tag" when it has a tag. With
    // `thenQueue`, it runs after the poll and a second poll appends to the
    // same lists, as the player's polls of one frame do.
    std::string poll(const std::function<void()>& thenQueue = nullptr)
    {
        std::vector<platform::HostEvent> lifecycle;
        std::vector<TextInput> typed;
        std::vector<KeyInput> keys;
        s_gl->host().pollEvents(lifecycle, nullptr, &typed, nullptr, &keys);
        if (thenQueue) {
            thenQueue();
            s_gl->host().pollEvents(lifecycle, nullptr, &typed, nullptr, &keys);
        }
        std::string heard;
        size_t key = 0;
        const auto keysUpTo = [&](size_t end) {
            for (; key < std::min(end, keys.size()); ++key)
                heard += std::string(heard.empty() ? "" : " ")
                    + (keys[key].repeat         ? "*"
                            : keys[key].pressed ? "+"
                                                : "-")
                    + std::to_string(keys[key].code);
        };
        for (const TextInput& text : typed) {
            keysUpTo(text.keysBefore);
            heard += std::string(heard.empty() ? "" : " ")
                + (text.kind == TextInput::Kind::Text           ? "[" + text.text + "]"
                        : text.kind == TextInput::Kind::Newline ? std::string("[\\n]")
                                                                : std::string("[\\b]"));
            if (text.tag >= 0)
                heard += "#" + std::to_string(text.tag);
        }
        keysUpTo(keys.size());
        return heard;
    }
};

// The characters of printable ASCII each come from one key of a US keyboard,
// with Shift or without; nothing else does.
TEST(KeyTable, TypedCharactersFindTheKeyAndShiftOfAUSKeyboard)
{
    struct Case {
        char32_t character;
        int code; // 0: no key types it
        bool shift;
    };
    const Case cases[] = {
        { 'a', 65, false },
        { 'A', 65, true },
        { 'z', 90, false },
        { 'Z', 90, true },
        { '0', 48, false },
        { ')', 48, true },
        { '1', 49, false },
        { '!', 49, true },
        { ' ', 32, false },
        { '`', 96, false },
        { '~', 96, true },
        { '-', 45, false },
        { '_', 45, true },
        { '=', 61, false },
        { '+', 61, true },
        { '[', 91, false },
        { '{', 91, true },
        { '\\', 92, false },
        { '|', 92, true },
        { ';', 59, false },
        { ':', 59, true },
        { '\'', 39, false },
        { '"', 39, true },
        { ',', 44, false },
        { '<', 44, true },
        { '/', 47, false },
        { '?', 47, true },
        { '\t', 0, false },
        { '\n', 0, false },
        { 0x7f, 0, false },
        { U'\u00e9', 0, false },
        { U'\u4e2d', 0, false },
        { U'\U0001F600', 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.character));
        bool shift = !c.shift;
        const platform::KeyTableEntry* key = platform::keyTyping(c.character, shift);
        EXPECT_EQ(key ? key->code : 0, c.code);
        EXPECT_EQ(shift, c.shift);
    }
    // Every printable ASCII character has its key.
    for (char32_t c = 0x20; c < 0x7f; ++c) {
        bool shift = false;
        EXPECT_NE(platform::keyTyping(c, shift), nullptr) << static_cast<char>(c);
    }
}

// Typed text goes as a keyboard sends it and comes back in that order: a
// character of one key as its press (Left Shift around it for a capital or
// a shifted symbol), its text and its release; other characters as text
// alone, a run as one edit, and text that is not UTF-8 whole; Return and
// Backspace as keys pressed and released that edit after their press. Each
// item's text comes back with its tag.
// Queued keys come back in order, a key the game does not get is dropped,
// and one held down repeats its press.
TEST_F(QueuedKeys, TypingAndKeysComeBackAsKeysAndText)
{
    platform::GLContextHost& host = s_gl->host();
    ASSERT_TRUE(host.queueTextInput(
        { { TextInput::Kind::Text, "Hi! w\xc3\xb6\xc3\xa9\tz", 4 }, { TextInput::Kind::Backspace, "", 4 },
            { TextInput::Kind::Newline, "" }, { TextInput::Kind::Text, "a\xff", 7 } }));
    EXPECT_EQ(poll(),
        "+140 +72 [H]#4 -72 -140 +73 [i]#4 -73 +140 +49 [!]#4 -49 -140 +32 [ ]#4 -32 +87 [w]#4 -87 "
        "[\xc3\xb6\xc3\xa9\t]#4 +90 [z]#4 -90 +8 [\\b]#4 -8 +13 [\\n] -13 [a\xff]#7");

    // In the window system's queue, as SDL has a keyboard send them: each
    // key's press, then its text, then its release.
    ASSERT_TRUE(host.queueTextInput({ { TextInput::Kind::Text, "A" } }));
    std::string raw;
    for (SDL_Event event; SDL_PollEvent(&event);) {
        if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP)
            raw += std::string(event.type == SDL_KEYDOWN ? "down " : "up ") + SDL_GetKeyName(event.key.keysym.sym)
                + ((event.key.keysym.mod & KMOD_SHIFT) ? "+shift" : "") + "; ";
        else if (event.type == SDL_TEXTINPUT)
            raw += std::string("text ") + event.text.text + "; ";
    }
    EXPECT_EQ(raw, "down Left Shift+shift; down A+shift; text A; up A+shift; up Left Shift; ");

    ASSERT_TRUE(host.queueKey(SDLK_LEFT, true));
    ASSERT_TRUE(host.queueKey(SDLK_F13, true));
    ASSERT_TRUE(host.queueKey(SDLK_RETURN, true));
    ASSERT_TRUE(host.queueKey(SDLK_LEFT, false));
    EXPECT_EQ(poll(), "+156 +13 [\\n] -156");
    // A second poll into the same lists places its text among all their keys.
    ASSERT_TRUE(host.queueTextInput({ { TextInput::Kind::Text, "a" } }));
    const auto typeB = [&] { ASSERT_TRUE(host.queueTextInput({ { TextInput::Kind::Text, "B" } })); };
    EXPECT_EQ(poll(typeB), "+65 [a] -65 +140 +66 [B] -66 -140");

    SDL_Event repeat {};
    repeat.type = SDL_KEYDOWN;
    repeat.key.repeat = 1;
    repeat.key.keysym.sym = SDLK_KP_7;
    ASSERT_EQ(SDL_PushEvent(&repeat), 1) << SDL_GetError();
    EXPECT_EQ(poll(), "*183");
}

} // namespace
} // namespace calyx::test
