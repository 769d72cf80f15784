// The player's --type values as the keys it types: escapes, line breaks,
// UTF-8 text and several options in order; --tap and --drag as touches.

#include "app/PlayerOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace calyx::app {
namespace {

// Keys as text: T(...) a text run, R Return, B Backspace.
std::string describe(const std::vector<ScriptedKey>& keys)
{
    std::string out;
    for (const ScriptedKey& key : keys) {
        if (key.kind == ScriptedKey::Kind::Text)
            out += "T(" + key.text + ")";
        else
            out += key.kind == ScriptedKey::Kind::Return ? "R" : "B";
    }
    return out;
}

TEST(PlayerOptions, TypeValuesBecomeKeysInOrder)
{
    const struct {
        std::vector<const char*> args;
        const char* keys;
    } cases[] = {
        { { "--type", "hello" }, "T(hello)" },
        { { "--type", "a\\\\b" }, "T(a\\b)" },
        { { "--type", "x\ny\\nz" }, "T(x)RT(y)RT(z)" },
        { { "--type", "\\b\\bok" }, "BBT(ok)" },
        { { "--type", "\xc3\xa9t\xc3\xa9\\n" }, "T(\xc3\xa9t\xc3\xa9)R" },
        { { "--type", "one", "--type=two\\b" }, "T(one)T(two)B" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        std::vector<const char*> argv { "calyx-player" };
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        PlayerOptions options;
        std::string error;
        ASSERT_TRUE(parsePlayerOptions(static_cast<int>(argv.size()), argv.data(), options, error)) << error;
        EXPECT_EQ(describe(options.typing), c.keys);
    }
}

TEST(PlayerOptions, TapsAndDragsBecomeTouchesInOrder)
{
    const char* argv[] = { "calyx-player", "--tap", "3:10,20", "--drag=5:1.5,2:300,40", "--tap", "4:0,0" };
    PlayerOptions options;
    std::string error;
    ASSERT_TRUE(parsePlayerOptions(6, argv, options, error)) << error;
    ASSERT_EQ(options.taps.size(), 3u);
    const ScriptedTap& tap = options.taps[0];
    EXPECT_EQ(tap.frame, 3);
    EXPECT_EQ(tap.moves, 0);
    EXPECT_EQ(std::vector<float>({ tap.x, tap.y, tap.toX, tap.toY }), std::vector<float>({ 10, 20, 10, 20 }));
    const ScriptedTap& drag = options.taps[1];
    EXPECT_EQ(drag.frame, 5);
    EXPECT_EQ(drag.moves, kDragMoves);
    EXPECT_EQ(std::vector<float>({ drag.x, drag.y, drag.toX, drag.toY }), std::vector<float>({ 1.5f, 2, 300, 40 }));
    EXPECT_EQ(options.taps[2].frame, 4);
}

} // namespace
} // namespace calyx::app
