#pragma once

// Property-list text to script values: cc.PlistParser.getInstance() answers
// one object whose "parse"(text) turns the XML text of a property list into
// plain script objects, arrays, strings, numbers and booleans.
//
// A SAX delegate writes the elements as JSON text, which the script engine's
// JSON parser then reads. Main thread only.

#include "engine/platform/SAXParser.h"
#include "script/host/ScriptEngineHeaders.h"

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
    // numbers (in JSON form; a value that is no number is written as 0),
    // "true" and "false" booleans; other elements ("plist") add nothing. Text
    // that is not a property list gives an empty text. The text stays in the
    // delegate until the next call.
    std::string textToJson(const std::string& text);

    void startElement(void* ctx, const char* name, const char** atts) override;
    void endElement(void* ctx, const char* name) override;
    void textHandler(void* ctx, const char* s, int len) override;

private:
    __JSPlistDelegator() = default;

    calyx::SAXParser _parser;
    std::string _result;
    bool _isStoringCharacters = false;
    std::string _currentValue;
};

// On the constructor "PlistParser": answers the one parser object (the same
// object on every call while it lives). Arguments and `this` are ignored.
bool js_PlistParser_getInstance(JSContext* cx, unsigned argc, JS::Value* vp);
// On the parser object: parses one property-list text (not a file name).
// Answers the parsed value; a text that does not convert gives null with the
// log line "js_PlistParser_parse : parse error" and no script error. A wrong
// count raises the count error with both counts, prefixed "js_PlistParser_parse
// : "; an argument without a string form logs and raises the bare
// argument-processing text.
bool js_PlistParser_parse(JSContext* cx, unsigned argc, JS::Value* vp);

// Defines "getInstance" on cc.PlistParser (registering that class first when
// the generated module did not), then "parse" on the one parser object, both
// read-only and permanent.
void jsb_register_plist_parser_natives(JSContext* cx, JS::HandleObject global);
