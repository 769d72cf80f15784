#pragma once

// The helper's UTF-8 cut as scripts call it: whole numbers, where a count
// below zero means "to the end of the text" and a start below zero, which
// names no character, answers "" (as a start past the end does).

#include "engine/widgets/Helper.h"

#include <string>

namespace calyx::script {

inline std::string helperSubString(const std::string& text, long start, long count)
{
    if (start < 0)
        return "";
    const size_t length = count < 0 ? std::string::npos : static_cast<size_t>(count);
    return ui::Helper::getSubStringOfUTF8String(text, static_cast<size_t>(start), length);
}

} // namespace calyx::script
