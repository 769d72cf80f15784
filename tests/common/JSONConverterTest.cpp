/*
 * Checks the JSON-to-ValueMap converter through its singleton: which value kinds the resulting
 * tree holds, that any text whose top level is not a non-empty object gives an empty map, and
 * where nesting depth and trailing text make the parse fail. Each case goes through the one parse
 * helper.
 */
#include "common/JSONConverter.h"

#include <gtest/gtest.h>

#include <string>

using namespace calyx;
using namespace calyx::common;

namespace {

// Hands the converter the string's C text; the null-pointer case is called directly further down.
ValueMap parse(const std::string& text)
{
    return JSONConverter::getInstance()->parseToValueMap(text.c_str());
}

TEST(JSONConverterTest, KindsOfTheTree)
{
    // There are eight members but "a" appears twice, so seven keys are expected. The escaped é and
    // newline must arrive as their UTF-8 bytes.
    const ValueMap map = parse(R"({"v": 7, "f": -2.5e1, "s": "a\u00e9\n", "n": null, "b": false,
        "list": [true, "two", {"three": 3}], "a": 1, "a": 2})");
    ASSERT_EQ(map.size(), 7u);
    EXPECT_EQ(map.at("v").getKind(), Value::Kind::Double); // integers too
    EXPECT_EQ(map.at("v").toDouble(), 7.0);
    EXPECT_EQ(map.at("f").toDouble(), -25.0);
    EXPECT_EQ(map.at("s").toString(), "a\xc3\xa9\n");
    EXPECT_EQ(map.at("n").getKind(), Value::Kind::None);
    EXPECT_EQ(map.at("n").toString(), "");
    EXPECT_EQ(map.at("b"), Value(false));
    EXPECT_EQ(map.at("a").toDouble(), 2.0); // the later member wins
    const ValueVector& list = map.at("list").vectorRef();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], Value(true));
    EXPECT_EQ(list[1], Value("two"));
    ASSERT_EQ(list[2].getKind(), Value::Kind::Map);
    EXPECT_EQ(list[2].mapRef().at("three"), Value(3.0));
}

TEST(JSONConverterTest, AnythingButAnObjectIsEmpty)
{
    // The last case wraps this in an object, so only its depth can make it fail. The "{}" case
    // gives an empty map just as a failure does.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    for (const std::string& text :
        { std::string(""), std::string("[1,2]"), std::string("\"s\""), std::string("42"), std::string("{}"),
            std::string("{\"a\":"), std::string("not json"), std::string("{\"a\":") + deep + "}" }) {
        EXPECT_TRUE(parse(text).empty()) << text.substr(0, 40);
    }
    EXPECT_TRUE(JSONConverter::getInstance()->parseToValueMap(nullptr).empty());
}

TEST(JSONConverterTest, NestingLimitAndTrailingText)
{
    // The object plus `depth` arrays: nested(511) is 512 levels and parses, while nested(512) is
    // 513 levels and gives an empty map.
    auto nested = [](int depth) { return "{\"a\":" + std::string(depth, '[') + std::string(depth, ']') + "}"; };
    const struct {
        std::string text;
        bool parsed;
    } cases[] = {
        { nested(510), true }, // 511 levels with the object
        { nested(511), true },
        { nested(512), false }, // past the engine's depth, still inside the parser's own limit
        { nested(999), false },
        { "{\"a\":1} \n\t", true },
        { "{\"a\":1} tail", false },
        { "{\"a\":1}{}", false },
    };
    // Whitespace after the object is accepted, but any other text, even a second object, empties
    // the result. Only 20 characters and the length are printed because the deep cases are long.
    for (const auto& c : cases)
        EXPECT_EQ(!parse(c.text).empty(), c.parsed) << c.text.substr(0, 20) << " (" << c.text.size() << ")";
}

} // namespace
