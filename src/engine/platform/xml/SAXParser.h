#pragma once

#include <cstddef>
#include <string>

namespace calyx {

// Receives the events of an XML document walked by SAXParser, in document
// order. Every call gets the calling SAXParser as an untyped context pointer.
// Pointers handed to a call are valid only during that call.
class SAXDelegator {
public:
    virtual ~SAXDelegator() { }

    // An element begins. atts is a null-terminated array laid out as name,
    // value, name, value, ..., null, in document order; an element without
    // attributes gets an array holding only the null.
    virtual void startElement(void* ctx, const char* name, const char** atts) = 0;
    // The element ends, after all of its children.
    virtual void endElement(void* ctx, const char* name) = 0;
    // A run of text (CDATA included) inside an element, entities already
    // replaced; len is its byte length and the text is also NUL-terminated.
    virtual void textHandler(void* ctx, const char* s, int len) = 0;
};

// Event-style XML reading: the document is parsed whole into a tree, then the
// tree is walked once and each element start, element end and text run
// becomes a call on the delegator. Comments, declarations and processing
// instructions are never reported. Any thread, one parse at a time per parser.
class SAXParser {
public:
    SAXParser();
    ~SAXParser();

    // The encoding is ignored (documents are read as UTF-8); answers true.
    bool init(const char* encoding);

    // Parses and walks length bytes of XML text (a terminating NUL is not
    // needed). A malformed document is not reported: the delegator sees the
    // events of whatever part was parsed, possibly none. Answers true, or
    // false (with a log line and no call) when no delegator is set, xmlData
    // is null with a non-zero length or elements nest deeper than tinyxml2's
    // depth bound (98 nested elements pass, 99 do not).
    bool parse(const char* xmlData, size_t dataLength);
    // Reads the file through FileUtils (the name is resolved along the search
    // paths) and parses it as above. A missing or empty file answers false
    // with no call and nothing logged.
    bool parse(const std::string& filename);

    // The receiver of the events; not owned, must outlive the parse.
    void setDelegator(SAXDelegator* delegator);

private:
    friend class XmlSaxHander;
    SAXDelegator* _delegator;
};

} // namespace calyx
