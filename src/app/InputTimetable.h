#pragma once

#include <cstddef>
#include <vector>

namespace calyx::app {

// The options of one kind of scripted input filed by the frames they act
// in, so that a frame finds its own without walking the rest: option i acts
// in every frame from its start to its start plus its span (a tap from its
// press to its release, a drag's steps between them; a wheel turn in its
// start frame alone). Main thread only.
class InputTimetable {
public:
    // Files the next option (the first added is option 0). `span` >= 0.
    void add(long start, long span);
    // The options acting in `frame`, in the order they were added. Frames
    // are asked for in order: a frame below the last asked for answers
    // nothing (the options left behind are not walked again), the same
    // frame again answers the same list.
    const std::vector<size_t>& actingIn(long frame);

private:
    struct Option {
        long start;
        long end;
    };
    std::vector<Option> _options;
    std::vector<size_t> _byStart; // option numbers by start, then number; made at the first question
    size_t _nextStart = 0; // in _byStart: the first option not begun yet
    std::vector<size_t> _acting; // by number
    long _frame = 0; // the last frame asked for
    bool _filed = false;
};

} // namespace calyx::app
