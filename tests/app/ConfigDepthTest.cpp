#include "app/LaunchConfig.h"
#include "app/Player.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/platform/files/StoragePaths.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using calyx::test::LogCapture;
using calyx::test::TempDir;

// A "config.json" nested far past the depth bound once crashed the player
// twice over, by stack overflow in the recursive parse of the game-name
// lookup and of the launch configuration. Both now refuse it with a line and
// keep their defaults.
TEST(ConfigDepthTest, TooDeepConfigKeepsTheDefaultsWithALogLine)
{
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        { "400 KB of opening brackets", std::string(400 * 1024, '[') },
        { "balanced, 200000 deep under init_cfg",
            "{\"init_cfg\": " + std::string(200000, '[') + std::string(200000, ']') + "}" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir game;
        TempDir writable;
        game.write("config.json", c.text);

        LogCapture log;
        const std::string folder = std::filesystem::path(game.path()).parent_path().filename().string();
        EXPECT_EQ(calyx::app::gameName(game.path()), folder);
        ASSERT_EQ(log.count(), 1u);
        EXPECT_NE(log.lines()[0].find("nesting deeper than 512 levels"), std::string::npos) << log.lines()[0];

        log.clear();
        calyx::platform::setStoragePaths({ game.path(), writable.path() });
        calyx::FileUtils::destroyInstance();
        LaunchConfig* config = LaunchConfig::getInstance();
        config->reset();
        config->readConfigFile();
        EXPECT_EQ(config->getInitViewSize().width, 960);
        EXPECT_EQ(config->getInitViewName(), "HelloJavascript");
        ASSERT_EQ(log.count(), 1u);
        EXPECT_NE(
            log.lines()[0].find("config.json is not valid JSON (nesting deeper than 512 levels"), std::string::npos)
            << log.lines()[0];
        config->reset();
    }
    calyx::FileUtils::destroyInstance();
}

} // namespace
