#pragma once

#include <cstdarg>
#include <string>

namespace calyx {

// Size of the buffer the printf-style formatters expand into: output beyond
// kFormatBufferSize - 1 characters is cut.
constexpr size_t kFormatBufferSize = 102400;

// printf-style formatting into a string, cut at 102399 characters. Answers
// the empty string for a null format or when the buffer cannot be allocated.
std::string formatToString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatToStringV(const char* format, va_list args);

} // namespace calyx
