#pragma once

#include "engine/base/DocumentDepth.h"
#include "engine/base/Value.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace calyx::platform {

// Reads property lists into value trees. Stateless; callable from any thread.
//
// Kinds: strings become String values (UTF-8); true and false become Int 1
// and 0; integers of any width become Int from their low 32 bits; binary
// 4-byte reals become Float, every other real Double; dictionaries become
// Map, arrays Vector. Dates, data, UIDs, sets and nulls are dropped: the
// dictionary entry or array element is left out (a dropped root reads as a
// None value). Old text form holds only strings, dictionaries, arrays and
// data.
class PlistReader {
public:
    // The syntaxes a call accepts, as bits.
    enum Syntax : unsigned {
        Xml = 1,
        Binary = 2, // "bplist00"
        Text = 4, // the old text form, e.g. { key = value; list = (a, b); }
        Any = Xml | Binary | Text,
    };

    // Parses size bytes. On success stores the root in *root and answers
    // true. Malformed, truncated or hostile input (cycles, sizes beyond the
    // buffer, nesting deeper than kMaxDepth levels) answers false with *root None
    // and logs one line naming source.
    static bool read(const char* bytes, size_t size, unsigned syntaxes, Value* root, const char* source);

    // The number an XML "integer" element's text stands for: blanks around
    // it, an optional sign, then decimal digits, or hexadecimal ones after
    // "0x" (a leading 0 is no octal mark). False for any other text and for
    // a magnitude beyond 64 bits.
    static bool readIntegerText(std::string_view text, bool* negative, uint64_t* magnitude);

    // Nesting limit of containers (XML stops earlier, at tinyxml2's element
    // depth).
    static constexpr int kMaxDepth = kMaxDocumentDepth;
};

} // namespace calyx::platform
