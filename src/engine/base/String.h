#pragma once

#include "engine/base/Clonable.h"
#include "engine/base/Ref.h"

#include <cstdarg>
#include <string>

namespace calyx {

class ObjectVisitor;

// A reference-counted string, kept for older interfaces that pass texts as
// engine objects.
class __String : public Ref, public Clonable {
public:
    __String() = default;
    explicit __String(const std::string& text)
        : _string(text)
    {
    }

    // A new autoreleased string holding a copy of the text.
    static __String* create(const std::string& text);
    // A new autoreleased string holding the printf-style expansion, cut at
    // 102399 characters. Answers the object even when the expansion failed
    // (its text is then empty).
    static __String* createWithFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // Replaces the text with the printf-style expansion (cut at 102399
    // characters). False, text unchanged, when the format buffer cannot be
    // allocated or the format is null.
    bool setFormatted(const char* format, va_list args);

    const char* getCString() const { return _string.c_str(); }
    const std::string& getString() const { return _string; }
    // Length in bytes.
    unsigned int length() const { return static_cast<unsigned int>(_string.size()); }
    // strcmp of the text with the argument; a null argument compares as the empty text.
    int compare(const char* text) const;

    ~__String() override = default;
    // Byte-wise equality of the texts; false for null and for objects that
    // are not strings.
    virtual bool equals(const Ref* other) const;
    // Calls the visitor's string operation. A null visitor is ignored.
    virtual void accept(ObjectVisitor* visitor);
    // A new autoreleased string with the same text.
    __String* clone() const override;

private:
    std::string _string;
};

} // namespace calyx
