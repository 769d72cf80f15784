/*
 * printf-style formatting into std::string. The variadic form only packs its arguments for
 * formatToStringV, which expands into a heap buffer and copies out at most kFormatBufferSize - 1
 * characters.
 */
#include "engine/base/StringUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace calyx {

std::string formatToString(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string result = formatToStringV(format, args);
    va_end(args);
    return result;
}

std::string formatToStringV(const char* format, va_list args)
{
    if (format == nullptr)
        return std::string();
    // On the heap: the buffer is far too large for a thread's stack.
    char* buffer = static_cast<char*>(std::malloc(kFormatBufferSize));
    if (buffer == nullptr)
        return std::string();
    const int written = std::vsnprintf(buffer, kFormatBufferSize, format, args);
    std::string result;
    // A failed or empty expansion leaves the result empty.
    if (written > 0)
        result.assign(buffer, std::min(static_cast<size_t>(written), kFormatBufferSize - 1));
    std::free(buffer);
    return result;
}

} // namespace calyx
