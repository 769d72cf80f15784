/*
 * Parses JSON with rapidjson's iterative reader, passing every event through DepthBound, which
 * forwards it to the document's own handler but refuses any object or array opened past
 * kMaxDocumentDepth. Document::Populate runs the generator lambda with the document as target. The
 * lambda records the parse result and whether the bound fired, so that the reason text can tell
 * depth from syntax errors.
 */
#include "engine/base/DocumentDepth.h"

#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cstdio>

namespace calyx {

namespace {

// Hands every parse event to the document and stops the parse at the first
// container past the depth bound.
class DepthBound {
public:
    explicit DepthBound(rapidjson::Document& document)
        : _document(document)
    {
    }

    bool Null() { return _document.Null(); }
    bool Bool(bool b) { return _document.Bool(b); }
    bool Int(int i) { return _document.Int(i); }
    bool Uint(unsigned u) { return _document.Uint(u); }
    bool Int64(int64_t i) { return _document.Int64(i); }
    bool Uint64(uint64_t u) { return _document.Uint64(u); }
    bool Double(double d) { return _document.Double(d); }
    bool RawNumber(const char* s, rapidjson::SizeType length, bool copy)
    {
        return _document.RawNumber(s, length, copy);
    }
    bool String(const char* s, rapidjson::SizeType length, bool copy) { return _document.String(s, length, copy); }
    bool Key(const char* s, rapidjson::SizeType length, bool copy) { return _document.Key(s, length, copy); }
    // enter runs before the document sees the start. A false answer makes the reader stop with a
    // termination error.
    bool StartObject() { return enter() && _document.StartObject(); }
    bool EndObject(rapidjson::SizeType members)
    {
        // Each end matches a start that was accepted, so the depth drops back to the enclosing
        // container's level.
        --_depth;
        return _document.EndObject(members);
    }
    bool StartArray() { return enter() && _document.StartArray(); }
    bool EndArray(rapidjson::SizeType elements)
    {
        --_depth;
        return _document.EndArray(elements);
    }

    bool exceeded() const { return _exceeded; }

private:
    bool enter()
    {
        // Example: with a bound of 512, the 512th nested array brings the depth to 512 and passes;
        // the 513th brings it to 513 and is refused.
        if (++_depth > kMaxDocumentDepth) {
            _exceeded = true;
            return false;
        }
        return true;
    }

    rapidjson::Document& _document;
    int _depth = 0;
    bool _exceeded = false;
};

} // namespace

bool parseJsonDocument(rapidjson::Document& document, const char* text, size_t length, std::string* reason)
{
    rapidjson::ParseResult result;
    bool exceeded = false;
    // Populate moves the built value into the document only when this lambda answers true.
    auto generate = [&](rapidjson::Document& target) {
        rapidjson::MemoryStream memory(text, length);
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(memory);
        DepthBound bound(target);
        rapidjson::Reader reader;
        // Iterative: the reader keeps its own heap stack, whatever the input.
        result = reader.Parse<rapidjson::kParseIterativeFlag>(input, bound);
        // Read after the parse so that it reflects a refused container.
        exceeded = bound.exceeded();
        return !result.IsError();
    };
    document.Populate(generate);
    if (!result.IsError())
        return true;
    // After a failed generator, Populate leaves the document's earlier value in place, so it is
    // reset here.
    document.SetNull();
    if (reason) {
        // snprintf cuts a longer reason to fit the 96 bytes.
        char line[96];
        // The depth message comes first because the reader then reports only a termination code.
        if (exceeded)
            std::snprintf(
                line, sizeof line, "nesting deeper than %d levels at offset %zu", kMaxDocumentDepth, result.Offset());
        else
            std::snprintf(
                line, sizeof line, "%s at offset %zu", rapidjson::GetParseError_En(result.Code()), result.Offset());
        *reason = line;
    }
    return false;
}

} // namespace calyx
