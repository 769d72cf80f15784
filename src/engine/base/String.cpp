/*
 * Reference-counted text object whose factories hand out autoreleased instances. createWithFormat
 * starts from an empty object and fills it through setFormatted, and clone goes back through
 * create. Formatting expands into a heap buffer of kFormatBufferSize bytes, so longer output is
 * cut.
 */
#include "engine/base/String.h"

#include "engine/base/ObjectVisitor.h"
#include "engine/base/StringUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace calyx {

__String* __String::create(const std::string& text)
{
    auto* object = new __String(text);
    object->autorelease();
    return object;
}

__String* __String::createWithFormat(const char* format, ...)
{
    __String* object = create(std::string());
    va_list args;
    va_start(args, format);
    object->setFormatted(format, args);
    va_end(args);
    return object;
}

bool __String::setFormatted(const char* format, va_list args)
{
    if (format == nullptr)
        return false;
    char* buffer = static_cast<char*>(std::malloc(kFormatBufferSize));
    if (buffer == nullptr)
        return false;
    const int written = std::vsnprintf(buffer, kFormatBufferSize, format, args);
    // vsnprintf answers the length the full output would have had, so that length is capped at the
    // buffer's last usable index. A negative answer leaves the text empty.
    _string.assign(buffer, written > 0 ? std::min(static_cast<size_t>(written), kFormatBufferSize - 1) : 0);
    std::free(buffer);
    return true;
}

int __String::compare(const char* text) const
{
    return std::strcmp(_string.c_str(), text != nullptr ? text : "");
}

bool __String::equals(const Ref* other) const
{
    const auto* string = dynamic_cast<const __String*>(other);
    return string != nullptr && string->_string == _string;
}

void __String::accept(ObjectVisitor* visitor)
{
    if (visitor != nullptr)
        visitor->visit(this);
}

__String* __String::clone() const
{
    return create(_string);
}

} // namespace calyx
