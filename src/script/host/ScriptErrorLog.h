#pragma once

// How uncaught script errors reach the engine log. An error is logged as its
// first line ("JS: FILE:LINE:COLUMN MESSAGE") followed by one line per frame of
// its stack, innermost first ("    at NAME@FILE:LINE:COLUMN", NAME empty for
// top-level code), as the script engine gives them: an Error's own stack (where
// it was made, the place of its first line), any other value's the one it was
// thrown with.
//
// A script that fails the same way again and again (a frame callback that
// throws every frame) would bury everything else, so repeats are counted as
// RepeatLog counts them (the same message, place and stack is a repeat),
// however many errors take turns: "JS: the same error again (N times): FIRST
// LINE", the summaries of all errors together at most once a second and
// bounded in lines; flush() runs when the script context is torn down.
//
// Main thread only.

#include "engine/base/RepeatLog.h"

namespace calyx::script {

class ErrorRepeatLog : public calyx::RepeatLog {
public:
    ErrorRepeatLog()
        : RepeatLog("JS: ", "error")
    {
    }
};

} // namespace calyx::script
