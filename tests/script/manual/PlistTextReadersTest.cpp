// The two readers of property-list text side by side: the engine's
// PlistReader and the conversion to JSON behind cc.PlistParser. Both read
// numbers and blank text alike.

#include "engine/base/Value.h"
#include "engine/platform/xml/PlistReader.h"
#include "script/manual/PlistJson.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using calyx::Value;

// The engine's value in the JSON spelling of the conversion (integers and
// booleans are both Int there); "refused" when the reader failed.
std::string describe(const Value& value)
{
    switch (value.getKind()) {
    case Value::Kind::Map: {
        std::vector<std::string> members;
        for (const auto& [key, item] : value.mapRef())
            members.push_back("\"" + key + "\":" + describe(item));
        std::sort(members.begin(), members.end());
        std::string out = "{";
        for (const std::string& member : members)
            out += (out.size() > 1 ? "," : "") + member;
        return out + "}";
    }
    case Value::Kind::Vector: {
        std::string out = "[";
        for (const Value& item : value.vectorRef())
            out += (out.size() > 1 ? "," : "") + describe(item);
        return out + "]";
    }
    case Value::Kind::String:
        return "\"" + value.toString() + "\"";
    case Value::Kind::Int:
        return std::to_string(value.toInt());
    case Value::Kind::Double: {
        char text[32];
        std::snprintf(text, sizeof text, "%g", value.toDouble());
        return text;
    }
    default:
        return "refused";
    }
}

struct ReaderCase {
    const char* body; // the one value inside <plist>
    const char* json; // the conversion's text; "" when it refuses the list
    const char* engine; // describe() of the engine's reading
};

TEST(PlistTextReaders, NumbersAndBlankTextReadAlike)
{
    const ReaderCase cases[] = {
        // A leading zero is no octal mark.
        { "<integer>010</integer>", "10", "10" },
        { "<integer> -007 </integer>", "-7", "-7" },
        { "<integer>0x1A</integer>", "26", "26" },
        { "<integer>+0X1a</integer>", "26", "26" },
        { "<integer>-0</integer>", "0", "0" },
        // 2^32 + 5: the engine keeps the low 32 bits, a script the number.
        { "<integer>4294967301</integer>", "4294967301", "5" },
        // Integer text that is no integer refuses the whole list, Infinity
        // and fractions included.
        { "<integer>1e999</integer>", "", "refused" },
        { "<integer>1.5</integer>", "", "refused" },
        { "<integer>0x</integer>", "", "refused" },
        { "<integer></integer>", "", "refused" },
        { "<integer>18446744073709551616</integer>", "", "refused" },
        // Blank text is text.
        { "<string> </string>", "\" \"", "\" \"" },
        { "<string>\t\r\n</string>", "\"\\t\\n\"", "\"\t\n\"" },
        { "<dict><key> </key><string>  </string><key>e</key><string/></dict>", "{\" \":\"  \",\"e\":\"\"}",
            "{\" \":\"  \",\"e\":\"\"}" },
        // Blanks between elements are layout, not values.
        { "<dict>\n  <key>a</key>\n  <array>\n  </array>\n</dict>", "{\"a\":[]}", "{\"a\":[]}" },
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.body);
        const std::string text = "<?xml version=\"1.0\"?><plist version=\"1.0\">" + std::string(c.body) + "</plist>";
        __JSPlistDelegator* delegate = __JSPlistDelegator::getInstance();
        EXPECT_EQ(delegate->textToJson(text), c.json);
        EXPECT_EQ(delegate->refusal().empty(), *c.json != '\0');
        Value root;
        calyx::platform::PlistReader::read(text.data(), text.size(), calyx::platform::PlistReader::Xml, &root, "test");
        EXPECT_EQ(describe(root), c.engine);
    }
}

// Not a property list, but the values of nested value elements stay apart:
// each is its own token, never one number or string run into another.
TEST(PlistTextReaders, NestedValueElementsStayApart)
{
    __JSPlistDelegator* delegate = __JSPlistDelegator::getInstance();
    EXPECT_EQ(delegate->textToJson("<array><real><real>1</real>2</real></array>"), "[1,0]");
    EXPECT_EQ(delegate->textToJson("<array><real><real>0</real></real></array>"), "[0,0]");
}

} // namespace
