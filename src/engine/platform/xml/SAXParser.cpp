#include "engine/platform/xml/SAXParser.h"

#include "engine/base/Log.h"
#include "engine/platform/files/FileUtils.h"
#include "engine/platform/xml/XmlDocument.h"

#include <tinyxml2.h>

#include <climits>
#include <cstring>
#include <vector>

namespace calyx {

// Walks a parsed document depth first and reports to the parser's delegator.
class XmlSaxHander : public tinyxml2::XMLVisitor {
public:
    explicit XmlSaxHander(SAXParser* parser)
        : _parser(parser)
    {
    }

    bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* firstAttribute) override
    {
        _attributes.clear();
        for (const tinyxml2::XMLAttribute* attribute = firstAttribute; attribute; attribute = attribute->Next()) {
            _attributes.push_back(attribute->Name());
            _attributes.push_back(attribute->Value());
        }
        _attributes.push_back(nullptr);
        _parser->_delegator->startElement(_parser, element.Value(), _attributes.data());
        return true;
    }

    bool VisitExit(const tinyxml2::XMLElement& element) override
    {
        _parser->_delegator->endElement(_parser, element.Value());
        return true;
    }

    bool Visit(const tinyxml2::XMLText& text) override
    {
        const char* value = text.Value();
        // A text run past 2 GiB cannot be described by the int length; it is
        // reported cut to what fits rather than with a wrapped length.
        const size_t length = std::strlen(value);
        const int reported = length > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
        _parser->_delegator->textHandler(_parser, value, reported);
        return true;
    }

private:
    SAXParser* _parser;
    // Reused from one element to the next; only valid during startElement.
    std::vector<const char*> _attributes;
};

SAXParser::SAXParser()
    : _delegator(nullptr)
{
}

SAXParser::~SAXParser() { }

bool SAXParser::init(const char* /*encoding*/)
{
    return true;
}

bool SAXParser::parse(const char* xmlData, size_t dataLength)
{
    if (_delegator == nullptr) {
        logMessage("SAXParser: parse called without a delegator");
        return false;
    }
    if (xmlData == nullptr && dataLength != 0) {
        logMessage("SAXParser: parse called with null data of length %zu", dataLength);
        return false;
    }
    // tinyxml2 takes (size_t)-1 as "measure with strlen", which would read
    // past a buffer whose length the caller did state.
    if (dataLength == static_cast<size_t>(-1)) {
        logMessage("SAXParser: parse called with an impossible length");
        return false;
    }

    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    // Other failures are deliberately not examined: a malformed document
    // still yields the events of the part that was read. Too deep a document
    // is refused as a whole.
    std::string reason;
    if (!platform::parseXmlDocument(document, xmlData, dataLength, &reason)
        && document.ErrorID() == tinyxml2::XML_ELEMENT_DEPTH_EXCEEDED) {
        logMessage("SAXParser: the document is refused: %s", reason.c_str());
        return false;
    }
    XmlSaxHander handler(this);
    return document.Accept(&handler);
}

bool SAXParser::parse(const std::string& filename)
{
    FileUtils* files = FileUtils::getInstance();
    if (files == nullptr)
        return false;
    Data data = files->getDataFromFile(filename);
    if (data.isNull())
        return false;
    return parse(reinterpret_cast<const char*>(data.getBytes()), static_cast<size_t>(data.getSize()));
}

void SAXParser::setDelegator(SAXDelegator* delegator)
{
    _delegator = delegator;
}

} // namespace calyx
