/*
 * Checks the SAX parser through a delegate that records each callback as one line, so every case
 * compares the full ordered walk of start, text and end events. setDelegator must precede parse,
 * while some tests parse without calling init. Further tests cover the attribute array for
 * elements without attributes, reading only the stated length, malformed input, a missing delegate
 * or null data, the file-path form, and a nesting limit that refuses the whole document with one
 * log line.
 */
#include "engine/platform/xml/SAXParser.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Writes every event as one line, so a case states its whole expected walk.
class Recorder : public calyx::SAXDelegator {
public:
    // The parser is kept only to check that every callback's ctx is that parser.
    explicit Recorder(calyx::SAXParser* parser)
        : _parser(parser)
    {
    }

    void startElement(void* ctx, const char* name, const char** atts) override
    {
        EXPECT_EQ(ctx, _parser);
        std::string line = std::string("<") + name;
        // Attributes come as name, value pairs ending at a null name, so the loop steps by two.
        for (const char** a = atts; *a; a += 2)
            line += std::string(" ") + a[0] + "=" + a[1];
        events.push_back(line + ">");
    }
    void endElement(void* ctx, const char* name) override
    {
        EXPECT_EQ(ctx, _parser);
        events.push_back(std::string("</") + name + ">");
    }
    void textHandler(void* ctx, const char* s, int len) override
    {
        EXPECT_EQ(ctx, _parser);
        // The length must equal strlen, so replaced text is NUL-terminated at its new length: "x
        // &amp; y&#65;" arrives as the 6 characters "x & yA".
        EXPECT_EQ(static_cast<size_t>(len), std::strlen(s)) << "length counts the replaced text";
        events.push_back("text:" + std::string(s, static_cast<size_t>(len)));
    }

    std::vector<std::string> events;

private:
    calyx::SAXParser* _parser;
};

struct WalkCase {
    const char* name;
    std::string xml;
    std::vector<std::string> events;
};

TEST(SAXParserTest, WalksDocumentsInOrder)
{
    // In the blank-content case the \r\n inside <b> arrives as \n, and the blanks around <f/> in
    // <e> are dropped because <e> has an element child.
    const WalkCase cases[] = {
        { "attributes in document order", R"(<a x="1" y="2"/>)", { "<a x=1 y=2>", "</a>" } },
        { "nesting with text between children", "<r>t1<c k=\"v\">in</c>t2<d/>t3</r>",
            { "<r>", "text:t1", "<c k=v>", "text:in", "</c>", "text:t2", "<d>", "</d>", "text:t3", "</r>" } },
        { "entities replaced in text and attributes", R"(<a v="&lt;&quot;">x &amp; y&#65;</a>)",
            { "<a v=<\">", "text:x & yA", "</a>" } },
        { "CDATA arrives as text", "<a><![CDATA[<b>&amp;]]></a>", { "<a>", "text:<b>&amp;", "</a>" } },
        { "whitespace kept", "<a>  x\n  </a>", { "<a>", "text:  x\n  ", "</a>" } },
        // Blanks as the whole content of an element are its text; blanks
        // between elements are layout and not reported.
        { "blank content kept", "<r>\n <a> </a> <b>\t\r\n</b><c/><d a='>/'>  </d><e>  <f/>  </e>\n</r>",
            { "<r>", "<a>", "text: ", "</a>", "<b>", "text:\t\n", "</b>", "<c>", "</c>", "<d a=>/>", "text:  ", "</d>",
                "<e>", "<f>", "</f>", "</e>", "</r>" } },
        { "declaration, comments and other markup not reported",
            "<?xml version=\"1.0\"?><!DOCTYPE a><!-- c --><a><!--d--><!DOCTYPE q>t</a>", { "<a>", "text:t", "</a>" } },
        { "empty buffer", "", {} },
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        calyx::SAXParser parser;
        Recorder recorder(&parser);
        // A fresh parser and recorder per case, so no events or state carry between cases.
        ASSERT_TRUE(parser.init("UTF-8"));
        parser.setDelegator(&recorder);
        // The buffer is passed with its size, so the empty case parses zero bytes and still
        // returns true.
        EXPECT_TRUE(parser.parse(c.xml.data(), c.xml.size()));
        EXPECT_EQ(recorder.events, c.events);
    }
}

TEST(SAXParserTest, ElementWithoutAttributesGetsOnlyTheNull)
{
    struct FirstEntry : calyx::SAXDelegator {
        // A null array would record "missing"; expecting nullptr shows the array exists and holds
        // only its terminating null.
        void startElement(void*, const char*, const char** atts) override { first = atts ? atts[0] : "missing"; }
        void endElement(void*, const char*) override { }
        void textHandler(void*, const char*, int) override { }
        const char* first = "unset";
    } delegator;
    calyx::SAXParser parser;
    // No init call here: parse works without it.
    parser.setDelegator(&delegator);
    ASSERT_TRUE(parser.parse("<plain/>", 8));
    EXPECT_EQ(delegator.first, nullptr);
}

TEST(SAXParserTest, ReadsOnlyTheStatedLength)
{
    // No terminating NUL needed, and nothing past the length is read.
    const char buffer[] = { '<', 'a', '/', '>', '<', 'b', '/', '>' };
    calyx::SAXParser parser;
    Recorder recorder(&parser);
    parser.setDelegator(&recorder);
    // Length 4 covers only "<a/>"; the following "<b/>" and the missing NUL are never touched.
    EXPECT_TRUE(parser.parse(buffer, 4));
    EXPECT_EQ(recorder.events, (std::vector<std::string> { "<a>", "</a>" }));
}

TEST(SAXParserTest, MalformedInputDoesNotCrash)
{
    // Each must return true and not crash: unbalanced tags, an unclosed tag, an unclosed
    // attribute, bad bytes, a lone end tag, an unknown entity, 5000 '<' and an element left open
    // after 3000 characters.
    const std::string inputs[] = { "<a><b></a>", "<a", "<a x=\"1></a>", "\xff\xfe<\0a>", "</a>", "<a>&bogus;</a>",
        std::string(5000, '<'), "<a>" + std::string(3000, 'x') };
    for (const std::string& xml : inputs) {
        calyx::SAXParser parser;
        Recorder recorder(&parser);
        parser.setDelegator(&recorder);
        EXPECT_TRUE(parser.parse(xml.data(), xml.size()));
    }
}

TEST(SAXParserTest, RefusesToRunWithoutDelegatorOrData)
{
    calyx::SAXParser parser;
    // No delegator yet: refused.
    EXPECT_FALSE(parser.parse("<a/>", 4));
    Recorder recorder(&parser);
    parser.setDelegator(&recorder);
    // Null data with a nonzero length is refused, while null with length 0 has nothing to read and
    // succeeds; neither reports events.
    EXPECT_FALSE(parser.parse(nullptr, 10));
    EXPECT_TRUE(parser.parse(nullptr, 0));
    EXPECT_TRUE(recorder.events.empty());
}

TEST(SAXParserTest, FileForm)
{
    calyx::test::TempDir dir;
    const std::string file = dir.write("map.xml", "<map w=\"2\"><layer/></map>");
    const std::string empty = dir.write("empty.xml", "");

    calyx::SAXParser parser;
    Recorder recorder(&parser);
    parser.setDelegator(&recorder);
    EXPECT_TRUE(parser.parse(file));
    EXPECT_EQ(recorder.events, (std::vector<std::string> { "<map w=2>", "<layer>", "</layer>", "</map>" }));

    recorder.events.clear();
    // An empty file is refused, unlike an empty buffer, which parses as true.
    EXPECT_FALSE(parser.parse(empty));
    EXPECT_FALSE(parser.parse(dir.path() + "missing.xml"));
    EXPECT_TRUE(recorder.events.empty());
}

} // namespace

namespace {

TEST(SAXParserTest, TooDeepDocumentsAreRefusedWithOneLine)
{
    auto nested = [](int depth) {
        std::string xml;
        for (int i = 0; i < depth; ++i)
            xml += "<e>";
        for (int i = 0; i < depth; ++i)
            xml += "</e>";
        return xml;
    };
    calyx::SAXParser parser;
    Recorder recorder(&parser);
    parser.setDelegator(&recorder);
    // One parser serves both depths, so a refusal leaves it usable for the later parse.
    for (int depth : { 99, 200000 }) {
        SCOPED_TRACE(depth);
        const std::string xml = nested(depth);
        calyx::test::LogCapture log;
        recorder.events.clear();
        // Refused as a whole: no event is delivered even for elements above the limit.
        EXPECT_FALSE(parser.parse(xml.data(), xml.size()));
        EXPECT_TRUE(recorder.events.empty());
        // One line per refused document, also for 200000 levels.
        ASSERT_EQ(log.count(), 1u);
        EXPECT_NE(log.lines()[0].find("nesting too deep"), std::string::npos) << log.lines()[0];
    }
    // 98 levels pass where 99 are refused.
    const std::string within = nested(98);
    recorder.events.clear();
    EXPECT_TRUE(parser.parse(within.data(), within.size()));
    // 98 start events plus 98 end events make 196.
    EXPECT_EQ(recorder.events.size(), 196u);
}

} // namespace
