#pragma once

// Failures whose text holds one of the shared failure texts inside a longer
// text of the native's own: "<native>: <text>" (the parameter and uniform
// queries of "gl") and "<text>. Expecting: 2 <= args <= 5" (the sprite menu
// item's factory). jsb::Call reports the shared texts only whole, and the host
// keeps their spelling to itself, so the two texts these natives need are
// spelled here as well; the host's own table (Binding.cpp) is the one to
// follow.

#include "script/host/Binding.h"

#include <source_location>
#include <string>

namespace calyx::script {

// The shared text as the host spells it.
inline const char* sharedText(jsb::Text text)
{
    switch (text) {
    case jsb::Text::InvalidNumberOfArguments:
        return "Invalid number of arguments";
    case jsb::Text::ErrorProcessingArguments:
        return "Error processing arguments";
    default:
        return "";
    }
}

// Reports `before`, the shared text and `after` as one text of the native's
// own, in the form `how`; answers false.
inline bool failComposed(jsb::Call& call, const std::string& before, jsb::Text text, const char* after, jsb::Report how,
    std::source_location where = std::source_location::current())
{
    std::string message = before;
    message.append(sharedText(text)).append(after);
    return call.fail(message.c_str(), how, where);
}

} // namespace calyx::script
