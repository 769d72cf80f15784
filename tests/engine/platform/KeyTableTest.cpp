#include "engine/platform/input/KeyTable.h"
#include "engine/core/EventKeyboard.h"
#include "engine/platform/gl/GLContextHost.h"
#include "support/GLTestContext.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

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
    // What the host polls: keys as "+code"/"-code" ("*code" repeated), text
    // as the text in brackets, Return as "[\n]" and Backspace as "[\b]".
    std::string poll()
    {
        std::vector<platform::HostEvent> lifecycle;
        std::vector<TextInput> typed;
        std::vector<KeyInput> keys;
        s_gl->host().pollEvents(lifecycle, nullptr, &typed, nullptr, &keys);
        std::string heard;
        for (const KeyInput& key : keys)
            heard += (key.repeat ? "*" : key.pressed ? "+" : "-") + std::to_string(key.code) + " ";
        heard += "|";
        for (const TextInput& text : typed) {
            heard += text.kind == TextInput::Kind::Text ? " [" + text.text + "]"
                : text.kind == TextInput::Kind::Newline ? std::string(" [\\n]")
                                                        : std::string(" [\\b]");
        }
        return heard;
    }
};

// Typed text goes as text; Return and Backspace as keys pressed and
// released that also edit. Queued keys come back in order, a key the game
// does not get is dropped, and one held down repeats its press.
TEST_F(QueuedKeys, TypingAndKeysComeBackAsKeysAndText)
{
    platform::GLContextHost& host = s_gl->host();
    ASSERT_TRUE(host.queueTextInput({ { TextInput::Kind::Text, "Hi! w\xc3\xb6" }, { TextInput::Kind::Backspace, "" },
        { TextInput::Kind::Newline, "" } }));
    EXPECT_EQ(poll(), "+8 -8 +13 -13 | [Hi! w\xc3\xb6] [\\b] [\\n]");

    ASSERT_TRUE(host.queueKey(SDLK_LEFT, true));
    ASSERT_TRUE(host.queueKey(SDLK_F13, true));
    ASSERT_TRUE(host.queueKey(SDLK_RETURN, true));
    ASSERT_TRUE(host.queueKey(SDLK_LEFT, false));
    EXPECT_EQ(poll(), "+156 +13 -156 | [\\n]");

    SDL_Event repeat {};
    repeat.type = SDL_KEYDOWN;
    repeat.key.repeat = 1;
    repeat.key.keysym.sym = SDLK_KP_7;
    ASSERT_EQ(SDL_PushEvent(&repeat), 1) << SDL_GetError();
    EXPECT_EQ(poll(), "*183 |");
}

} // namespace
} // namespace calyx::test
