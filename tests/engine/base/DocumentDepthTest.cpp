/*
 * Checks parseJsonDocument, which parses a text of a given length into a rapidjson Document. It
 * rejects nesting past 512 levels, malformed text and trailing values, and gives a reason that can
 * name the offset. A failed parse leaves the document null, and a successful one leaves it
 * non-null.
 */
#include "engine/base/DocumentDepth.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>

namespace {

// Wraps "1" in depth copies of open and close; for example, nested(2, "[", "]") is "[[1]]" and
// nested(256, "[{\"k\":", "}]") reaches 512 levels.
std::string nested(int depth, const std::string& open, const std::string& close)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += open;
    text += "1";
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

TEST(DocumentDepthTest, JsonNestingIsBoundedWithoutRecursion)
{
    // A case with a null reason must parse; any other case must fail with a reason that contains
    // that text. The million-bracket case shows that very deep input stops at the bound.
    const struct {
        const char* name;
        std::string text;
        const char* reason; // nullptr: parses
    } cases[] = {
        { "512 arrays", nested(512, "[", "]"), nullptr },
        { "512 mixed", nested(256, "[{\"k\":", "}]"), nullptr },
        { "513 arrays", nested(513, "[", "]"), "nesting deeper than 512 levels at offset 512" },
        { "513 objects", nested(513, "{\"a\":", "}"), "nesting deeper than 512 levels" },
        { "400 KB of opening brackets", std::string(400 * 1024, '['), "nesting deeper than 512 levels" },
        { "a million balanced brackets", nested(1000000, "[", "]"), "nesting deeper than 512 levels" },
        { "malformed", "{\"a\": [1, }", "at offset 10" },
        { "trailing text", "{} x", "The document root must not be followed by other values. at offset 3" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rapidjson::Document document;
        std::string reason;
        const bool parsed = calyx::parseJsonDocument(document, c.text.data(), c.text.size(), &reason);
        EXPECT_EQ(parsed, c.reason == nullptr);
        if (c.reason) {
            // On failure, the document is left null rather than partly built.
            EXPECT_TRUE(document.IsNull());
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        } else {
            EXPECT_FALSE(document.IsNull());
        }
    }
    // The length bounds the text: what follows is not read.
    rapidjson::Document document;
    // The 11 bytes end at the closing brace of {"a":[1,2]}, so the "garbage" after them is never
    // parsed.
    ASSERT_TRUE(calyx::parseJsonDocument(document, "{\"a\":[1,2]}garbage", 11));
    EXPECT_EQ(document["a"].Size(), 2u);
}

} // namespace
