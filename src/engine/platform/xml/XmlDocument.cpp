#include "engine/platform/xml/XmlDocument.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace calyx::platform {

namespace {

// XML white space as tinyxml2 skips it.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The content of an element written as <name ...>blanks</name>.
struct BlankContent {
    size_t element; // the element's place among all elements, in document order
    std::string_view name;
    std::string_view blanks;
};

// Finds every element whose whole content is blanks, by reading the text the
// way tinyxml2 does: declarations, comments, CDATA sections and other "<!"
// markup are skipped like tinyxml2 skips them, quoted attribute values may
// hold '>' and '/'. Only called on text tinyxml2 parsed without error, so
// its start tags and ours are the same ones.
std::vector<BlankContent> findBlankContents(std::string_view text)
{
    std::vector<BlankContent> found;
    size_t element = 0;
    size_t i = 0;
    // The position just past `close` searched from `from`; the end when missing.
    auto after = [&](size_t from, std::string_view close) {
        const size_t at = text.find(close, from);
        return at == std::string_view::npos ? text.size() : at + close.size();
    };
    while (i < text.size()) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("<?")) {
            i = after(i + 2, "?>");
        } else if (rest.starts_with("<!--")) {
            i = after(i + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            i = after(i + 9, "]]>");
        } else if (rest.starts_with("<!") || rest.starts_with("</")) {
            i = after(i + 2, ">");
        } else {
            size_t end = i + 1;
            while (end < text.size() && !isBlank(text[end]) && text[end] != '/' && text[end] != '>')
                ++end;
            const std::string_view name = text.substr(i + 1, end - i - 1);
            while (end < text.size() && text[end] != '>') {
                if (text[end] == '"' || text[end] == '\'') {
                    const size_t quote = text.find(text[end], end + 1);
                    if (quote == std::string_view::npos)
                        return found;
                    end = quote;
                }
                ++end;
            }
            if (end >= text.size())
                return found;
            const bool selfClosing = text[end - 1] == '/';
            i = end + 1;
            size_t blanksEnd = i;
            while (blanksEnd < text.size() && isBlank(text[blanksEnd]))
                ++blanksEnd;
            if (!selfClosing && blanksEnd > i && text.substr(blanksEnd).starts_with("</"))
                found.push_back({ element, name, text.substr(i, blanksEnd - i) });
            ++element;
        }
    }
    return found;
}

// Line ends as tinyxml2 gives them in text: CR LF and a lone CR become LF.
std::string normalisedLineEnds(std::string_view blanks)
{
    std::string out;
    for (size_t i = 0; i < blanks.size(); ++i) {
        if (blanks[i] == '\r') {
            out += '\n';
            if (i + 1 < blanks.size() && blanks[i + 1] == '\n')
                ++i;
        } else {
            out += blanks[i];
        }
    }
    return out;
}

// tinyxml2 drops text made only of blanks even when asked to preserve white
// space, so <string> </string> would read as an empty string. Such content
// is given back to its element as a text node. The tree's elements are met
// in the order their start tags were found; any disagreement (which a parsed
// document should never show) leaves the rest of the tree as tinyxml2 made it.
void restoreBlankContents(tinyxml2::XMLDocument& document, std::string_view text)
{
    const std::vector<BlankContent> blanks = findBlankContents(text);
    if (blanks.empty())
        return;
    size_t next = 0;
    size_t element = 0;
    // Elements in document order: depth first, parents before children.
    tinyxml2::XMLElement* node = document.FirstChildElement();
    while (node && next < blanks.size()) {
        if (element == blanks[next].element) {
            const BlankContent& content = blanks[next];
            if (content.name != node->Name() || node->FirstChild() || node->ClosingType() != tinyxml2::XMLElement::OPEN)
                return;
            node->InsertEndChild(document.NewText(normalisedLineEnds(content.blanks).c_str()));
            ++next;
        }
        ++element;
        if (tinyxml2::XMLElement* child = node->FirstChildElement()) {
            node = child;
            continue;
        }
        while (node && !node->NextSiblingElement()) {
            tinyxml2::XMLNode* parent = node->Parent();
            node = parent ? parent->ToElement() : nullptr;
        }
        if (node)
            node = node->NextSiblingElement();
    }
}

} // namespace

bool parseXmlDocument(tinyxml2::XMLDocument& document, const char* bytes, size_t size, std::string* reason)
{
    const tinyxml2::XMLError error = document.Parse(bytes, size);
    if (error == tinyxml2::XML_SUCCESS) {
        if (document.WhitespaceMode() == tinyxml2::PRESERVE_WHITESPACE && bytes) {
            // tinyxml2 reads up to the first NUL.
            const std::string_view text(bytes, size);
            restoreBlankContents(document, text.substr(0, text.find('\0')));
        }
        return true;
    }
    if (reason) {
        if (error == tinyxml2::XML_ELEMENT_DEPTH_EXCEEDED)
            *reason = "nesting too deep (the XML reader stops at " + std::to_string(TINYXML2_MAX_ELEMENT_DEPTH)
                + " levels, the document and text included)";
        else
            *reason = document.ErrorStr() ? document.ErrorStr() : "XML error";
    }
    return false;
}

} // namespace calyx::platform
