#pragma once

// Property-list text to JSON text, for cc.PlistParser (PlistParserNatives.h):
// a SAX delegate writes the elements of a property list as JSON text, which
// the script engine's JSON parser then reads. Needs no script engine. Main
// thread only.

#include "engine/platform/xml/SAXParser.h"

#include <string>

// The process-wide delegate behind the parser binding. Created on first use
// and never destroyed.
class __JSPlistDelegator : public calyx::SAXDelegator {
public:
    static __JSPlistDelegator* getInstance();

    ~__JSPlistDelegator() override;

    // The parser that stands behind the script object of "PlistParser"; it is
    // never used for parsing.
    calyx::SAXParser* getParser() { return &_parser; }

    // The JSON text of a property list. Elements are written as they are met:
    // "dict" an object, "array" an array, "key" a member name, "string",
    // "date" and "data" strings (escaped as JSON), "integer" and "real"
    // numbers, "true" and "false" booleans; other elements ("plist") add
    // nothing. An integer is read as the engine's property-list reader reads
    // one (decimal, or hexadecimal after "0x", an optional sign, blanks
    // around it, within 64 bits) and written in decimal; any other integer
    // text refuses the whole list: the answer is empty and refusal() says
    // why. A real that JSON takes is written as it stands, another real as
    // its value, or 0 when it is no finite number. Text that is not a
    // property list gives an empty text. The text stays in the delegate until
    // the next call.
    std::string textToJson(const std::string& text);

    // Why the last textToJson refused the list; empty when it did not.
    const std::string& refusal() const { return _refusal; }

    void startElement(void* ctx, const char* name, const char** atts) override;
    void endElement(void* ctx, const char* name) override;
    void textHandler(void* ctx, const char* s, int len) override;

private:
    __JSPlistDelegator() = default;

    // A comma before a value written at its element's end, unless the text
    // so far ends where a value may start (after "{", "[", ":" or ",") or is
    // empty.
    void separateValue();

    calyx::SAXParser _parser;
    std::string _result;
    bool _isStoringCharacters = false;
    std::string _currentValue;
    std::string _refusal;
};
