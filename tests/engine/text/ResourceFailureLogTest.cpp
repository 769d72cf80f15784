// A missing, corrupt or oversized image, an unknown sprite frame and a bad
// or missing bitmap font each leave the node uncreated with exactly one log
// line naming the file (or frame) and the reason.

#include "LabelTestSupport.h"
#include "engine/scene/Sprite.h"
#include "fixtures/ImageFixtures.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace calyx {
namespace {

class ResourceFailureLogTest : public test::LabelFixture { };

TEST_F(ResourceFailureLogTest, EachFailureIsOneLineNamingTheResource)
{
    // A 4 x 4 RGBA PNG with 8 bits per channel, whose 64 pixel bytes are all 9; the corrupt and
    // oversized files are built from it.
    const fixtures::Bytes png
        = fixtures::encodePng({ 4, 4, PNG_COLOR_TYPE_RGB_ALPHA, 8, fixtures::Bytes(64, 9), {}, {} });
    // The same image made to claim 20000 x 10 pixels, the size the log line must quote.
    const fixtures::Bytes huge = fixtures::withPngSize(png, 20000, 10);
    // Only the first 45 bytes, so the file stops partway through.
    const std::string corrupt = temp.write("corrupt.png", std::string(png.begin(), png.begin() + 45));
    const std::string oversize = temp.write("huge.png", std::string(huge.begin(), huge.end()));
    const std::string page = writePng("fonts/page.png", 8, 8, [](int, int) { return Color4B(255, 255, 255, 255); });
    // Has a character but no page line, so there is no page image to name.
    const std::string noPage = temp.write("fonts/no-page.fnt", "common lineHeight=10\nchar id=65 width=4 xadvance=4\n");
    // Its page is looked up beside the font, so the log names fonts/absent.png rather than the
    // font file.
    const std::string missingPage
        = temp.write("fonts/missing-page.fnt", "common lineHeight=10\npage id=0 file=\"absent.png\"\n");
    const std::string noCharacters
        = temp.write("fonts/no-characters.fnt", "common lineHeight=10\npage id=0 file=\"page.png\"\n");
    const std::string missing = temp.path() + "absent.png";

    // Each case pairs a factory with the text its single log line must hold: the subject inside
    // double quotes, and a fragment of the reason.
    const struct {
        const char* name;
        std::function<Node*()> make;
        std::string subject;
        const char* reason;
    } cases[] = {
        { "sprite from a missing file", [&] { return Sprite::create(missing); }, missing, "missing" },
        { "sprite from a corrupt PNG", [&] { return Sprite::create(corrupt); }, corrupt, "corrupt" },
        { "sprite from an oversized PNG", [&] { return Sprite::create(oversize); }, oversize, "20000 x 10 pixels" },
        { "sprite from an unknown frame", [&] { return Sprite::createWithSpriteFrameName("nope.png"); }, "nope.png",
            "no sprite frame" },
        { "label from a missing font", [&] { return Label::createWithBMFont(temp.path() + "absent.fnt", "A"); },
            temp.path() + "absent.fnt", "cannot read" },
        { "label from a font without a page", [&] { return Label::createWithBMFont(noPage, "A"); }, noPage,
            "names no page image" },
        { "label from a font whose page is missing", [&] { return Label::createWithBMFont(missingPage, "A"); },
            temp.path() + "fonts/absent.png", "missing" },
        { "label from a font without characters", [&] { return Label::createWithBMFont(noCharacters, "A"); },
            noCharacters, "no characters" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A capture made for each case counts only that case's lines.
        test::LogCapture log;
        EXPECT_EQ(c.make(), nullptr);
        // ASSERT ends the whole test on a wrong count, which also keeps lines()[0] from being read
        // when nothing was logged.
        ASSERT_EQ(log.count(), 1u);
        const std::string line = log.lines()[0];
        EXPECT_NE(line.find("\"" + c.subject + "\""), std::string::npos) << line;
        EXPECT_NE(line.find(c.reason), std::string::npos) << line;
    }

    // A sprite asked to show an unknown frame keeps its frame, with a line.
    Sprite* sprite = Sprite::create(page);
    ASSERT_NE(sprite, nullptr);
    test::LogCapture log;
    // Here the failure leaves an existing sprite rather than a null result, and still logs exactly
    // once with the quoted name.
    sprite->setSpriteFrame("unknown-frame");
    ASSERT_EQ(log.count(), 1u);
    EXPECT_NE(log.lines()[0].find("\"unknown-frame\""), std::string::npos);
}

} // namespace
} // namespace calyx
